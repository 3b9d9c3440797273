// A timer with the VCL rules the monitor's handlers rely on: it runs while
// Enabled and the interval is above 0 (an interval of 0 never fires), a
// change of the interval restarts the count, and the handler runs on the
// GUI thread from the event loop.
#pragma once

#include <QTimer>

#include <functional>

namespace vcl {

class TTimer {
public:
    TTimer();
    TTimer(const TTimer&) = delete;
    TTimer& operator=(const TTimer&) = delete;

    void SetInterval(int msec);
    int Interval() const { return interval_; }
    void SetEnabled(bool enabled);
    bool Enabled() const { return enabled_; }
    // True while the underlying timer counts (enabled and interval > 0).
    bool Running() const { return timer_.isActive(); }
    std::function<void()> OnTimer;

private:
    void Update();

    QTimer timer_;
    int interval_ = 1000;
    bool enabled_ = true;
};

}  // namespace vcl
