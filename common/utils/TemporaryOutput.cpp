#include "utils/TemporaryOutput.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>

#include "utils/FileIdentity.h"
#include "utils/FileSystem.h"
#include "utils/InterruptCleanup.h"

namespace utils {

void SplitPath(const std::string& path, std::string& folder, std::string& name) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        folder = ".";
        name = path;
        return;
    }
    folder = slash == 0 ? std::string("/") : path.substr(0, slash);
    name = path.substr(slash + 1);
}

namespace {


std::string Mark(const std::string& tag) { return "." + tag + "-"; }

// What follows the output's name and tag in the name of a file that is not
// (yet) locked.
constexpr const char* kUnlocked = "unlocked-";
// What follows the output's name and tag in the name of its lock file.
constexpr const char* kLock = "lock";
// How long an empty, unlocked temporary file, or a lock file, must have
// stood unchanged before its lock is tested: a run takes the lock of a file
// it made a moment after making it.
constexpr auto kUnlockedAge = std::chrono::minutes(1);

// The folder an output (its link followed) goes to, and its name there.
void OutputPlace(const std::string& output, std::string& folder, std::string& name) {
    std::string target;
    LinkTarget(output, target);
    SplitPath(target, folder, name);
}

Descriptor OpenFolder(const std::string& folder) {
    return Descriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

}  // namespace

int LinkTarget(const std::string& name, std::string& path) {
    path = name;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            return 0;
        }
        std::string link(256, '\0');
        for (;;) {
            const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
            if (n < 0) {
                return errno;
            }
            if (static_cast<std::size_t>(n) < link.size()) {
                link.resize(static_cast<std::size_t>(n));
                break;
            }
            link.resize(link.size() * 2);
        }
        if (link.empty()) {
            return ENOENT;
        }
        if (link.front() != '/') {
            const std::size_t slash = path.rfind('/');
            if (slash != std::string::npos) {
                link = path.substr(0, slash + 1) + link;
            }
        }
        path = std::move(link);
    }
    return ELOOP;
}

TemporaryOutput::TemporaryOutput(const std::string& output, const std::string& tag,
                                 const std::shared_ptr<spdlog::logger>& logger)
    : mark_(Mark(tag)) {
    std::string target;
    if (const int err = LinkTarget(output, target); err != 0) {
        error_number_ = err;
        error_ = "cannot follow " + output + ": " + std::strerror(err);
        return;
    }
    SplitPath(target, folder_path_, name_);
    // Messages and the interrupt's clean-up name the folder in full.
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(folder_path_, ec).lexically_normal();
    if (!ec) {
        folder_path_ = absolute.string();
        if (folder_path_.size() > 1 && folder_path_.back() == '/') {
            folder_path_.pop_back();
        }
    }
    folder_ = OpenFolder(folder_path_);
    if (folder_.get() < 0) {
        error_number_ = errno;
        error_ = "cannot open the folder " + folder_path_ + ": " + std::strerror(errno);
        return;
    }
    struct stat st {};
    if (::fstatat(folder_.get(), name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISREG(st.st_mode)) {
        error_ = output + " exists and is not a regular file";
        return;
    }
    Start(tag, logger);
}

TemporaryOutput::TemporaryOutput(int folder, const std::string& folder_path,
                                 const std::string& name, const std::string& tag,
                                 const std::shared_ptr<spdlog::logger>& logger, Rights rights)
    : folder_(::fcntl(folder, F_DUPFD_CLOEXEC, 0)),
      folder_path_(folder_path),
      name_(name),
      mark_(Mark(tag)),
      rights_(rights) {
    if (folder_.get() < 0) {
        error_number_ = errno;
        error_ = "cannot open the folder " + folder_path_ + ": " + std::strerror(errno);
        return;
    }
    Start(tag, logger);
}

void TemporaryOutput::Start(const std::string&, const std::shared_ptr<spdlog::logger>& logger) {
    // A name that another run took meanwhile gives another try.
    for (int attempt = 0; attempt < 8 && path_.empty() && error_.empty(); ++attempt) {
        Make(logger);
    }
    if (path_.empty() && error_.empty()) {
        error_ = "cannot keep a temporary file in " + folder_path_;
        error_number_ = EAGAIN;
    }
}

TemporaryOutput::~TemporaryOutput() {
    if (!path_.empty() && !committed_) {
        const InterruptCleanup::Hold hold;
        ::unlinkat(folder_.get(), entry_.c_str(), 0);
        InterruptCleanup::Forget();
    }
}

std::string TemporaryOutput::InFolder(const std::string& name) const {
    return folder_path_ == "/" ? "/" + name : folder_path_ + "/" + name;
}

bool TemporaryOutput::Rename(const std::string& name, bool replace) {
    {
        const InterruptCleanup::Hold hold;
        const int err = replace ? (::renameat(folder_.get(), entry_.c_str(), folder_.get(),
                                              name.c_str()) == 0
                                       ? 0
                                       : errno)
                                : RenameNewAt(folder_.get(), entry_, name);
        if (err != 0) {
            error_number_ = err;
            error_ = "cannot rename " + path_ + " to " + InFolder(name) + ": " +
                     std::strerror(err);
            return false;
        }
        InterruptCleanup::Forget();
        committed_ = true;
    }
    // The new name must reach the medium before the caller relies on it. A
    // folder the user may pass through but not list is open only as a
    // path, which takes no sync: its file system is synced through the file.
    int err = Sync(folder_.get());
    if (err == EBADF) {
        err = ::syncfs(lock_.get()) == 0 ? 0 : errno;
    }
    if (err != 0) {
        error_number_ = err;
        error_ = "cannot sync the folder " + folder_path_ + ": " + std::strerror(err);
        return false;
    }
    return true;
}

bool TemporaryOutput::Commit() { return Rename(name_, true); }

bool TemporaryOutput::CommitNew(const std::string& name) { return Rename(name, false); }

// Creates, locks and registers the temporary file; leaves path_ empty when
// its name was taken meanwhile, so that another is made. The file is made
// new in the folder itself: never through a link, never an existing file.
//
// The file is made under a name no run ever removes (".<output>.<tag>-
// unlocked-XXXXXX") and takes the name that later runs sweep only once its
// lock is held: a file whose run could not lock it (a folder without locks
// on this machine, beside runs on another machine that get them) is never
// taken for the file of a dead run.
void TemporaryOutput::Make(const std::shared_ptr<spdlog::logger>& logger) {
    const std::string stem = "." + name_ + mark_;
    const std::string fresh = stem + kUnlocked + UnguessableChars();
    // Made and registered for removal on an interrupt in one step.
    const InterruptCleanup::Hold hold;
    Descriptor fd(::openat(folder_.get(), fresh.c_str(),
                           O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0) {
        if (errno == EEXIST) {
            return;  // another try
        }
        error_number_ = errno;
        error_ = "cannot create a file in " + folder_path_ + ": " + std::strerror(errno);
        return;
    }
    if (!InterruptCleanup::Register(InFolder(fresh))) {
        ::unlinkat(folder_.get(), fresh.c_str(), 0);
        error_number_ = ENAMETOOLONG;
        error_ = "the path " + InFolder(fresh) + " is too long";
        return;
    }
    std::string name = fresh;
    // A new file nobody else knows: the lock is free, or never given. Not
    // waiting keeps a slow lock service from holding up an interrupt.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        if (!NoLocksHere(err)) {
            error_number_ = err;
            error_ = "cannot lock " + InFolder(fresh) + ": " + std::strerror(err);
            ::unlinkat(folder_.get(), fresh.c_str(), 0);
            InterruptCleanup::Forget();
            return;
        }
        // Written as before locks were taken: a file system without locks
        // must not stop a conversion. Such a folder's sweep removes nothing.
        logger->warn("{}: The file system of the folder {} gives no locks ({}): {} is written "
                     "without one, and no temporary file of another run is removed there.",
                     "TemporaryOutput", folder_path_, std::strerror(err), InFolder(fresh));
    } else {
        name = stem + fresh.substr(fresh.size() - kUnguessableChars);
        const int err = RenameNewAt(folder_.get(), fresh, name);
        if (err == EEXIST) {
            ::unlinkat(folder_.get(), fresh.c_str(), 0);
            InterruptCleanup::Forget();
            return;
        }
        if (err != 0) {
            // Still locked, but under a name no later run removes.
            logger->warn("{}: {} could not take the name {} ({}): should this run be killed, "
                         "its file must be removed by hand.",
                         "TemporaryOutput", InFolder(fresh), InFolder(name), std::strerror(err));
            name = fresh;
        }
        InterruptCleanup::Register(InFolder(name));
    }
    // Made private; the output gets the usual rights unless its caller
    // gives it others.
    if (rights_ == Rights::kUsual) {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd.get(), 0666 & ~mask);
    }
    lock_ = std::move(fd);
    entry_ = name;
    path_ = InFolder(name);
}

namespace {

// The sweep of a folder; `only` names the one output whose files go (its
// lock files never), or is null for every output's.
void Sweep(int folder_fd, const std::string& folder, const std::string* only,
           const std::string& output_name, const std::string& tag,
           const std::shared_ptr<spdlog::logger>& logger) {
    const std::string mark = Mark(tag);
    const std::string own_lock = "." + output_name + mark + kLock;
    const std::string own_stem = only == nullptr ? std::string() : "." + *only + mark;
    // Each entry: true to go on to the next.
    ListFolder(folder_fd, [&](const FolderEntry& entry) {
        const std::string name(entry.name);
        const std::size_t at = name.rfind(mark);
        const std::size_t tail = at == std::string::npos ? 0 : name.size() - at;
        const std::size_t unlocked_tail = mark.size() + std::strlen(kUnlocked) + kUnguessableChars;
        // Made, but not (yet) locked and renamed by its run.
        const bool unlocked = at != std::string::npos && tail == unlocked_tail &&
                              name.compare(at + mark.size(), std::strlen(kUnlocked), kUnlocked) == 0;
        // The lock file of an output whose run was killed outright. This
        // run's own is never opened here: on NFS, closing a second
        // descriptor of it would drop the lock this run holds.
        const bool lock_file = only == nullptr && at != std::string::npos &&
                               tail == mark.size() + std::strlen(kLock) &&
                               name.ends_with(kLock) && name != own_lock;
        if (name.size() < 2 || name[0] != '.' || at == std::string::npos || at < 2 ||
            (tail != mark.size() + kUnguessableChars && !unlocked && !lock_file) ||
            (!lock_file && !std::all_of(name.end() - kUnguessableChars, name.end(),
                         [](unsigned char c) { return std::isalnum(c) != 0; }))) {
            return true;
        }
        // Only the files the one output's own runs made.
        if (only != nullptr && (at + mark.size() != own_stem.size() || name.rfind(own_stem, 0) != 0)) {
            return true;
        }
        const std::string path = folder == "/" ? "/" + name : folder + "/" + name;
        struct stat st {};
        // Only a regular file is opened: opening a device or a pipe that
        // merely bears the name could act on it.
        if (::fstatat(folder_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode)) {
            return true;
        }
        // A file made a moment ago may be about to be locked by its run:
        // taking its lock now, even to test it, would make that run fail.
        const bool new_file = std::chrono::system_clock::now() -
                                  std::chrono::system_clock::from_time_t(st.st_mtim.tv_sec) <
                              kUnlockedAge;
        if (lock_file && new_file) {
            return true;
        }
        if (unlocked) {
            // Not locked by its run, which was killed before it took the
            // lock, is about to take it, or writes without locks, from a
            // machine or file system that gives none. Only an empty one that
            // has not changed for a while is a dead run's; one with data is
            // named.
            if (st.st_size != 0) {
                logger->warn("{}: Left {} ({} bytes), a temporary file made without a lock: a "
                             "run without locks may still be writing it; remove it by hand once "
                             "none is.",
                             "RemoveAbandoned", path, static_cast<std::uint64_t>(st.st_size));
                return true;
            }
            if (new_file) {
                return true;
            }
        }
        // Opened for writing: NFS gives an exclusive lock only on a file
        // open for writing, and would refuse every test otherwise (and a
        // shared one only on a file open for reading). A file the user may
        // not open is another user's, for that user's runs.
        const Descriptor fd(::openat(folder_fd, name.c_str(),
                                     (lock_file ? O_RDWR : O_WRONLY) | O_CLOEXEC | O_NOFOLLOW |
                                         O_NONBLOCK | O_NOCTTY));
        if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
            return true;
        }
        // A lock file is tested with a shared lock: a run that comes for it
        // meanwhile then tells this sweep from a live run (OutputLock).
        if (::flock(fd.get(), (lock_file ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
            const int err = errno;
            if (NoLocksHere(err)) {
                // No lock tells a live run from a dead one here: nothing goes.
                logger->warn("{}: The file system of the folder {} gives no locks ({}): no "
                             "temporary file of another run is removed there.",
                             "RemoveAbandoned", folder, std::strerror(err));
                return false;
            }
            return true;  // held by a live run
        }
        // Still the file the name leads to, not one put in its place since.
        if (!IdentityOf(fd.get()).SameFile(IdentityAt(folder_fd, name))) {
            return true;
        }
        if (lock_file) {
            // Nobody holds it: whoever opened it before it goes finds, once
            // it has the lock, that the name no longer leads to it.
            ::unlinkat(folder_fd, name.c_str(), 0);
            logger->debug("{}: Removed {}, the lock file of a run that ended without finishing.",
                          "RemoveAbandoned", path);
            return true;
        }
        if (::unlinkat(folder_fd, name.c_str(), 0) == 0) {
            logger->info("{}: Removed {}, the temporary file of a run that ended without "
                         "finishing ({} bytes).",
                         "RemoveAbandoned", path, static_cast<std::uint64_t>(st.st_size));
        } else if (errno == EPERM || errno == EACCES) {
            // Another user's in a sticky folder, or a folder this user may
            // not change: its own user's next run removes it, and a warning
            // at every run of ours would say nothing new.
            logger->debug("{}: {} cannot be removed by this user ({}); it is left to its own "
                          "user's runs.",
                          "RemoveAbandoned", path, std::strerror(errno));
        } else {
            logger->warn("{}: The temporary file {} of a run that ended without finishing "
                         "could not be removed: {}",
                         "RemoveAbandoned", path, std::strerror(errno));
        }
        return true;
    });
}

}  // namespace

void TemporaryOutput::RemoveAbandoned(const std::string& output, const std::string& tag,
                                      const std::shared_ptr<spdlog::logger>& logger) {
    std::string folder;
    std::string name;
    OutputPlace(output, folder, name);
    const Descriptor dir = OpenFolder(folder);
    if (dir.get() >= 0) {
        Sweep(dir.get(), folder, nullptr, name, tag, logger);
    }
}

void TemporaryOutput::RemoveAbandonedOf(int folder, const std::string& folder_path,
                                        const std::string& name, const std::string& tag,
                                        const std::shared_ptr<spdlog::logger>& logger) {
    Sweep(folder, folder_path, &name, name, tag, logger);
}

OutputLock::OutputLock(const std::string& output, const std::string& tag,
                       const std::shared_ptr<spdlog::logger>& logger) {
    std::string folder;
    std::string name;
    OutputPlace(output, folder, name);
    path_ = (folder == "/" ? "/" : folder + "/") + "." + name + Mark(tag) + kLock;
    // A sweep holds a lock file shared for two looks and a removal: a moment,
    // but a loaded machine or a slow drive may stretch it. It is waited out
    // for as long as only sweeps hold the file; a sweeping run stopped for
    // good (a debugger, SIGSTOP) is told after a minute.
    constexpr auto kSweepPatience = std::chrono::minutes(1);
    const auto started = std::chrono::steady_clock::now();
    bool told = false;
    for (int attempt = 0; attempt < 8; ++attempt) {
        // Made and registered for removal on an interrupt in one step.
        const InterruptCleanup::Hold hold;
        bool created = true;
        Descriptor fd(::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                             0666));
        if (fd.get() < 0 && errno == EEXIST) {
            created = false;
            fd = Descriptor(::open(path_.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            if (fd.get() < 0 && errno == ENOENT) {
                continue;  // its holder ended and removed it meanwhile
            }
        }
        struct stat st {};
        if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
            // The conversion itself tells why its folder takes no file.
            error_ = "cannot open " + path_ + ": " +
                     (fd.get() < 0 ? std::strerror(errno) : "not a regular file");
            logger->warn("{}: {}; the run goes on without a lock on its output.", "OutputLock",
                         error_);
            state_ = State::kNoLocks;
            return;
        }
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            if (err == EWOULDBLOCK) {
                // A live run holds it exclusively. A sweep of another run
                // that tests whether the file is a dead run's holds it shared,
                // for a moment, and then removes it: that one is waited for.
                if (::flock(fd.get(), LOCK_SH | LOCK_NB) == 0) {
                    ::flock(fd.get(), LOCK_UN);
                    const auto waited = std::chrono::steady_clock::now() - started;
                    if (waited < kSweepPatience) {
                        if (!told && waited > std::chrono::seconds(1)) {
                            logger->info("{}: {} is held by another run's sweep of stale lock "
                                         "files; this run waits for it.",
                                         "OutputLock", path_);
                            logger->flush();
                            told = true;
                        }
                        --attempt;
                        ::usleep(5000);
                        continue;
                    }
                    error_ = path_ + " has been held for a minute by another run's sweep "
                             "of stale lock files, and that run seems stopped (by a debugger "
                             "or SIGSTOP); this run was refused and touched nothing: let that "
                             "run go on, or end it, and run this one again";
                    state_ = State::kFailed;
                    return;
                }
                state_ = State::kBusy;
                return;
            }
            // No run can hold a file that gives no lock: one made here goes.
            if (created) {
                ::unlink(path_.c_str());
            }
            if (NoLocksHere(err)) {
                logger->warn("{}: The file system of {} gives no locks ({}): nothing keeps another "
                             "run from writing the same output meanwhile.",
                             "OutputLock", path_, std::strerror(err));
                state_ = State::kNoLocks;
                return;
            }
            error_ = "cannot lock " + path_ + ": " + std::strerror(err);
            state_ = State::kFailed;
            return;
        }
        // A file its holder removed as it ended locks nothing any more.
        if (!SameFile(fd.get(), path_)) {
            continue;
        }
        if (InterruptCleanup::RegisterLock(path_)) {
            fd_ = std::move(fd);
            state_ = State::kHeld;
            return;
        }
        ::unlink(path_.c_str());
        error_ = "the path " + path_ + " is too long";
        state_ = State::kFailed;
        return;
    }
    error_ = path_ + " was replaced again and again";
    state_ = State::kFailed;
}

OutputLock::~OutputLock() {
    if (state_ != State::kHeld) {
        return;
    }
    const InterruptCleanup::Hold hold;
    if (SameFile(fd_.get(), path_)) {
        ::unlink(path_.c_str());
    }
    InterruptCleanup::ForgetLock();
}

}  // namespace utils
