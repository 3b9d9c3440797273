#include "utils/InterruptCleanup.h"

#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

namespace utils::InterruptCleanup {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// A signal handler reaches nothing but static storage: the paths live here,
// written only while the signals are held.
struct Slot {
    char path[4096];
    volatile std::sig_atomic_t registered;
};
Slot g_output{};
Slot g_lock{};

extern "C" void OnInterrupt(int sig) {
    if (g_output.registered != 0) {
        ::unlink(g_output.path);
    }
    // Last, while the lock is still held: the process ends right after.
    if (g_lock.registered != 0) {
        ::unlink(g_lock.path);
    }
    // The default action, once this handler returns: the process ends by
    // the signal itself.
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

bool Put(Slot& slot, const std::string& path) {
    if (path.size() >= sizeof slot.path) {
        return false;
    }
    slot.registered = 0;
    std::memcpy(slot.path, path.c_str(), path.size() + 1);
    slot.registered = 1;
    return true;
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

bool Register(const std::string& path) { return Put(g_output, path); }

void Forget() { g_output.registered = 0; }

bool RegisterLock(const std::string& path) { return Put(g_lock, path); }

void ForgetLock() { g_lock.registered = 0; }

}  // namespace utils::InterruptCleanup
