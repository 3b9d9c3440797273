// Removal of a half-written file when the program is interrupted (SIGINT,
// SIGTERM, SIGHUP, or SIGPIPE when its output is closed): the file goes,
// then the process ends as the signal would have ended it, with the status a
// shell expects of that signal.
#pragma once

#include <signal.h>

#include <string>

namespace utils::InterruptCleanup {

// Installs the handler for each of these signals that is not ignored
// (a program started under nohup keeps ignoring SIGHUP).
void Install();

// Holds these signals back for its lifetime, so that a file and its
// registration change together: a signal in between could otherwise leave
// the file behind, or remove a file that was already renamed.
class Hold {
public:
    Hold();
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    sigset_t old_mask_;
};

// Holds these signals back for the rest of the process: a last step that
// must finish once begun (the removal of a program's inputs) is then never
// split, and a signal that came meanwhile is dropped at exit. Answers
// nothing; Pending() tells afterwards whether one came.
void HoldUntilExit();
// The held signal that is waiting, or 0.
int Pending();

// The file the handler removes (one at a time); call inside a Hold. A path
// too long to keep is refused with false.
bool Register(const std::string& path);
void Forget();
// The same for the lock file a run holds for its output (OutputLock),
// removed besides.
bool RegisterLock(const std::string& path);
void ForgetLock();

}  // namespace utils::InterruptCleanup
