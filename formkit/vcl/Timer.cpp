/*
 * Wraps a QTimer so that both setters funnel into Update, which stops and restarts the count;
 * setting an unchanged value leaves a running count undisturbed. An empty OnTimer is skipped at
 * timeout.
 */
#include "vcl/Timer.h"

namespace vcl {

TTimer::TTimer() {
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        if (OnTimer) {
            OnTimer();
        }
    });
    Update();
}

void TTimer::SetInterval(int msec) {
    if (msec < 0) {
        msec = 0;
    }
    if (msec == interval_) {
        return;
    }
    interval_ = msec;
    Update();
}

void TTimer::SetEnabled(bool enabled) {
    if (enabled == enabled_) {
        return;
    }
    enabled_ = enabled;
    Update();
}

void TTimer::Update() {
    timer_.stop();
    if (enabled_ && interval_ > 0) {
        timer_.start(interval_);
    }
}

}  // namespace vcl
