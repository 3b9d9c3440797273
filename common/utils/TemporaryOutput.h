// A file written under a hidden temporary name in its folder and renamed over
// its real name only once it is complete and on the medium: a failure never
// leaves a file that looks whole, nor destroys an earlier one. Unless
// committed, the temporary file goes with the object, or with the process
// when an interrupt ends it (InterruptCleanup).
//
// A run killed outright (SIGKILL, a power cut) cannot remove its file, so
// each run holds an exclusive lock (flock) on its temporary file while it
// writes, and a later run removes the temporary files of the folder whose
// lock it can take: the kernel drops a lock with the last descriptor of its
// holder, so a file nobody holds belongs to a run that is no longer alive,
// whatever became of its process id. A file takes the name that later runs
// sweep only once its lock is held. Locks are those of the machine the run
// is on; a file system that gives none (an NFS mount without its lock
// service, some FUSE file systems) still gets its file, without the lock
// and under a name no run removes, and there no file of another run is
// taken for a dead one. Every name is made new in the output's folder,
// through a descriptor of that folder: never opened through a link that
// another user put under it, never over a file that is there already.
#pragma once

#include <spdlog/spdlog.h>

#include <memory>
#include <string>

#include "utils/Descriptor.h"

namespace utils {

// The file a name stands for: a symbolic link under the name is followed
// (a chain of them too, and to a file that does not exist yet), so that a
// program writes the file a shared link leads to and leaves the link in
// place. Only the name given is followed; the names a program makes itself
// beside its output never are. Answers 0 or the error (ELOOP after 40 links).
int LinkTarget(const std::string& name, std::string& path);

// The folder part of a path (with no trailing slash; "." for a bare name)
// and the name in it.
void SplitPath(const std::string& path, std::string& folder, std::string& name);

class TemporaryOutput {
public:
    // The temporary name is ".<output's name>.<tag>-XXXXXX" in the output's
    // folder; an output that is a link is replaced where the link leads
    // (LinkTarget), one that is not a regular file is refused. Made() tells
    // whether the file is there; Error() why not.
    TemporaryOutput(const std::string& output, const std::string& tag,
                    const std::shared_ptr<spdlog::logger>& logger);
    // Who may read the file as it is made: anyone the usual rights of a new
    // file let (0666 less the umask), or its maker alone (0600) until the
    // caller gives it rights, for a copy of a file others may not read.
    enum class Rights { kUsual, kMakerOnly };
    // The same for the output `name` in the open folder `folder` (whose path
    // is `folder_path`), taken as it is: nothing there is followed.
    TemporaryOutput(int folder, const std::string& folder_path, const std::string& name,
                    const std::string& tag, const std::shared_ptr<spdlog::logger>& logger,
                    Rights rights = Rights::kUsual);
    ~TemporaryOutput();
    TemporaryOutput(const TemporaryOutput&) = delete;
    TemporaryOutput& operator=(const TemporaryOutput&) = delete;

    bool Made() const { return !path_.empty(); }
    const std::string& Path() const { return path_; }
    // The descriptor that holds the lock: the file is to be written through
    // it, since on NFS closing any descriptor of the file drops the lock.
    int Fd() const { return lock_.get(); }
    const std::string& Error() const { return error_; }
    // The system's error number behind Error(), or 0 when there is none
    // (an output that is not a regular file).
    int ErrorNumber() const { return error_number_; }

    // Puts the finished (written and synced) file in the output's place and
    // pushes the new name out to the medium. When only that last push
    // failed, Committed() says that the new file is in place all the same.
    bool Commit();
    // The same under `name` in the output's folder, which must be free: the
    // file never replaces an entry there, nor goes where a link there leads
    // (ErrorNumber() is then EEXIST).
    bool CommitNew(const std::string& name);
    bool Committed() const { return committed_; }

    // Removes the temporary files (of any output, made with `tag`) in the
    // folder `output` is written to that no live run holds, and logs each.
    // A program calls it first, whatever becomes of its own run. On a file
    // system without locks it removes nothing and says so.
    static void RemoveAbandoned(const std::string& output, const std::string& tag,
                                const std::shared_ptr<spdlog::logger>& logger);
    // The same for the temporary files of the output `name` of the open
    // folder `folder` alone, lock files left: for a folder other programs
    // share, whose own temporary files may bear any other name.
    static void RemoveAbandonedOf(int folder, const std::string& folder_path,
                                  const std::string& name, const std::string& tag,
                                  const std::shared_ptr<spdlog::logger>& logger);

private:
    void Start(const std::string& tag, const std::shared_ptr<spdlog::logger>& logger);
    void Make(const std::shared_ptr<spdlog::logger>& logger);
    bool Rename(const std::string& name, bool replace);
    std::string InFolder(const std::string& name) const;

    Descriptor folder_;
    std::string folder_path_;
    std::string name_;  // the output's name in its folder
    std::string mark_;
    std::string entry_;  // the temporary file's name in the folder
    std::string path_;
    std::string error_;
    int error_number_ = 0;
    Descriptor lock_;  // holds the lock while the run writes
    bool committed_ = false;
    Rights rights_ = Rights::kUsual;
};

// One run at a time per output: an exclusive lock (flock, not waited for)
// on ".<output's name>.<tag>-lock" in the output's folder, held for the
// object's life, from before the inputs are chosen to after the last of
// them is removed. A second run would otherwise convert an older recording
// over the first run's data file, or remove what the first one chose. The
// lock file goes with the object (or with the process on an interrupt),
// while still held; a run that finds a lock file whose name no longer
// leads to it (its holder removed it as it ended) takes a new one.
class OutputLock {
public:
    enum class State {
        kHeld,     // this run holds the output
        kBusy,     // another live run holds it: refuse at once, touch nothing
        kNoLocks,  // the file system gives no locks: go on, and say so
        kFailed,   // the lock was refused for another reason (Error())
    };

    OutputLock(const std::string& output, const std::string& tag,
               const std::shared_ptr<spdlog::logger>& logger);
    ~OutputLock();
    OutputLock(const OutputLock&) = delete;
    OutputLock& operator=(const OutputLock&) = delete;

    State state() const { return state_; }
    const std::string& Path() const { return path_; }
    const std::string& Error() const { return error_; }

private:
    std::string path_;
    std::string error_;
    State state_ = State::kFailed;
    Descriptor fd_;
};

}  // namespace utils
