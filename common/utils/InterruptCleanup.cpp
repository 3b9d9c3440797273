#include "utils/InterruptCleanup.h"

#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

namespace utils::InterruptCleanup {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// A signal handler reaches nothing but static storage: the path lives here,
// written only while the signals are held.
char g_path[4096];
volatile std::sig_atomic_t g_registered = 0;

extern "C" void OnInterrupt(int sig) {
    if (g_registered != 0) {
        ::unlink(g_path);
    }
    // The default action, once this handler returns: the process ends by
    // the signal itself.
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

sigset_t Signals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : kSignals) {
        sigaddset(&set, sig);
    }
    return set;
}

}  // namespace

void Install() {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    action.sa_mask = Signals();
    for (const int sig : kSignals) {
        struct sigaction current {};
        if (::sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
            continue;
        }
        ::sigaction(sig, &action, nullptr);
    }
}

Hold::Hold() {
    const sigset_t set = Signals();
    ::sigprocmask(SIG_BLOCK, &set, &old_mask_);
}

Hold::~Hold() { ::sigprocmask(SIG_SETMASK, &old_mask_, nullptr); }

void HoldUntilExit() {
    const sigset_t set = Signals();
    ::sigprocmask(SIG_BLOCK, &set, nullptr);
}

int Pending() {
    sigset_t pending;
    if (::sigpending(&pending) != 0) {
        return 0;
    }
    for (const int sig : kSignals) {
        if (sigismember(&pending, sig) == 1) {
            return sig;
        }
    }
    return 0;
}

bool Register(const std::string& path) {
    if (path.size() >= sizeof g_path) {
        return false;
    }
    g_registered = 0;
    std::memcpy(g_path, path.c_str(), path.size() + 1);
    g_registered = 1;
    return true;
}

void Forget() { g_registered = 0; }

}  // namespace utils::InterruptCleanup
