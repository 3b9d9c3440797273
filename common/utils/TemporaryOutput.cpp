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
#include <system_error>

#include "utils/FileIdentity.h"
#include "utils/InterruptCleanup.h"

namespace utils {

namespace {

namespace fs = std::filesystem;

// Characters that mkstemp puts in place of "XXXXXX".
constexpr std::size_t kUniqueChars = 6;

// Where the output really goes: a link to a regular file is followed, so
// that it names the new file as it named the old one; anything else that
// is not a regular file is refused with the reason in `error`.
fs::path Resolve(const std::string& output, std::string* error) {
    fs::path resolved(output);
    std::error_code ec;
    const fs::file_status status = fs::status(resolved, ec);
    if (fs::exists(status)) {
        if (!fs::is_regular_file(status)) {
            *error = output + " exists and is not a regular file";
            return resolved;
        }
        resolved = fs::canonical(resolved, ec);
        if (ec) {
            *error = "cannot resolve " + output + ": " + ec.message();
        }
    }
    return resolved;
}

fs::path FolderOf(const fs::path& resolved) {
    return resolved.parent_path().empty() ? fs::path(".") : resolved.parent_path();
}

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

}  // namespace

TemporaryOutput::TemporaryOutput(const std::string& output, const std::string& tag,
                                 const std::shared_ptr<spdlog::logger>& logger)
    : mark_(Mark(tag)) {
    output_ = Resolve(output, &error_);
    if (!error_.empty()) {
        return;
    }
    folder_ = FolderOf(output_);
    // A name that another run took meanwhile gives another try.
    for (int attempt = 0; attempt < 8 && path_.empty() && error_.empty(); ++attempt) {
        Make(logger);
    }
    if (path_.empty() && error_.empty()) {
        error_ = "cannot keep a temporary file in " + folder_.string();
        error_number_ = EAGAIN;
    }
}

TemporaryOutput::~TemporaryOutput() {
    if (!path_.empty() && !committed_) {
        const InterruptCleanup::Hold hold;
        ::unlink(path_.c_str());
        InterruptCleanup::Forget();
    }
}

bool TemporaryOutput::Commit() {
    {
        const InterruptCleanup::Hold hold;
        if (::rename(path_.c_str(), output_.c_str()) != 0) {
            error_number_ = errno;
            error_ = "cannot rename " + path_ + " to " + output_.string() + ": " +
                     std::strerror(errno);
            return false;
        }
        InterruptCleanup::Forget();
        committed_ = true;
    }
    // The new name must reach the medium before the caller relies on it.
    if (const int err = SyncFolder(folder_.string()); err != 0) {
        error_number_ = err;
        error_ = "cannot sync the folder " + folder_.string() + ": " + std::strerror(err);
        return false;
    }
    return true;
}

// Creates, locks and registers the temporary file; leaves path_ empty when
// its locked name was taken meanwhile, so that another is made.
//
// The file is made under a name no run ever removes (".<output>.<tag>-
// unlocked-XXXXXX") and takes the name that later runs sweep only once its
// lock is held: a file whose run could not lock it (a folder without locks
// on this machine, beside runs on another machine that get them) is never
// taken for the file of a dead run.
void TemporaryOutput::Make(const std::shared_ptr<spdlog::logger>& logger) {
    const std::string stem = (folder_ / ("." + output_.filename().string() + mark_)).string();
    std::string fresh = stem + kUnlocked + "XXXXXX";
    // Made and registered for removal on an interrupt in one step.
    const InterruptCleanup::Hold hold;
    Descriptor fd(::mkostemp(fresh.data(), O_CLOEXEC));
    if (fd.get() < 0) {
        error_number_ = errno;
        error_ = "cannot create a file in " + folder_.string() + ": " + std::strerror(errno);
        return;
    }
    if (!InterruptCleanup::Register(fresh)) {
        ::unlink(fresh.c_str());
        error_number_ = ENAMETOOLONG;
        error_ = "the path " + fresh + " is too long";
        return;
    }
    std::string name = fresh;
    // A new file nobody else knows: the lock is free, or never given. Not
    // waiting keeps a slow lock service from holding up an interrupt.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        if (!NoLocksHere(err)) {
            error_number_ = err;
            error_ = "cannot lock " + fresh + ": " + std::strerror(err);
            ::unlink(fresh.c_str());
            InterruptCleanup::Forget();
            return;
        }
        // Written as before locks were taken: a file system without locks
        // must not stop a conversion. Such a folder's sweep removes nothing.
        logger->warn("{}: The file system of the folder {} gives no locks ({}): {} is written "
                     "without one, and no temporary file of another run is removed there.",
                     "TemporaryOutput", folder_.string(), std::strerror(err), fresh);
    } else {
        name = stem + fresh.substr(fresh.size() - kUniqueChars);
        const int err = RenameNew(fresh, name);
        if (err == EEXIST) {
            ::unlink(fresh.c_str());
            InterruptCleanup::Forget();
            return;
        }
        if (err != 0) {
            // Still locked, but under a name no later run removes.
            logger->warn("{}: {} could not take the name {} ({}): should this run be killed, "
                         "its file must be removed by hand.",
                         "TemporaryOutput", fresh, name, std::strerror(err));
            name = fresh;
        }
        InterruptCleanup::Register(name);
    }
    // mkstemp makes the file private; the output gets the usual rights.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd.get(), 0666 & ~mask);
    lock_ = std::move(fd);
    path_ = name;
}

void TemporaryOutput::RemoveAbandoned(const std::string& output, const std::string& tag,
                                      const std::shared_ptr<spdlog::logger>& logger) {
    std::string unused;
    const fs::path resolved = Resolve(output, &unused);
    const fs::path folder = FolderOf(resolved);
    const std::string mark = Mark(tag);
    const std::string own_lock = "." + resolved.filename().string() + mark + kLock;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const std::size_t at = name.rfind(mark);
        const std::size_t tail = at == std::string::npos ? 0 : name.size() - at;
        const std::size_t unlocked_tail = mark.size() + std::strlen(kUnlocked) + kUniqueChars;
        // Made, but not (yet) locked and renamed by its run.
        const bool unlocked = at != std::string::npos && tail == unlocked_tail &&
                              name.compare(at + mark.size(), std::strlen(kUnlocked), kUnlocked) == 0;
        // The lock file of an output whose run was killed outright. This
        // run's own is never opened here: on NFS, closing a second
        // descriptor of it would drop the lock this run holds.
        const bool lock_file = at != std::string::npos &&
                               tail == mark.size() + std::strlen(kLock) &&
                               name.ends_with(kLock) && name != own_lock;
        if (name.size() < 2 || name[0] != '.' || at == std::string::npos || at < 2 ||
            (tail != mark.size() + kUniqueChars && !unlocked && !lock_file) ||
            (!lock_file && !std::all_of(name.end() - kUniqueChars, name.end(),
                         [](unsigned char c) { return std::isalnum(c) != 0; }))) {
            continue;
        }
        const std::string path = it->path().string();
        struct stat st {};
        // Only a regular file is opened: opening a device or a pipe that
        // merely bears the name could act on it.
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            continue;
        }
        // A file made a moment ago may be about to be locked by its run:
        // taking its lock now, even to test it, would make that run fail.
        const bool new_file = std::chrono::system_clock::now() -
                                  std::chrono::system_clock::from_time_t(st.st_mtim.tv_sec) <
                              kUnlockedAge;
        if (lock_file && new_file) {
            continue;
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
                continue;
            }
            if (new_file) {
                continue;
            }
        }
        // Opened for writing: NFS gives an exclusive lock only on a file
        // open for writing, and would refuse every test otherwise.
        const Descriptor fd(
            ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
        if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
            continue;
        }
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            if (NoLocksHere(err)) {
                // No lock tells a live run from a dead one here: nothing goes.
                logger->warn("{}: The file system of the folder {} gives no locks ({}): no "
                             "temporary file of another run is removed there.",
                             "RemoveAbandoned", folder.string(), std::strerror(err));
                return;
            }
            continue;  // held by a live run
        }
        // Still the file the name leads to, not one put in its place since.
        if (!SameFile(fd.get(), path)) {
            continue;
        }
        if (lock_file) {
            // Nobody holds it: whoever opened it before it goes finds, once
            // it has the lock, that the name no longer leads to it.
            ::unlink(path.c_str());
            logger->debug("{}: Removed {}, the lock file of a run that ended without finishing.",
                          "RemoveAbandoned", path);
            continue;
        }
        if (::unlink(path.c_str()) == 0) {
            logger->info("{}: Removed {}, the temporary file of a run that ended without "
                         "finishing ({} bytes).",
                         "RemoveAbandoned", path, static_cast<std::uint64_t>(st.st_size));
        } else {
            logger->warn("{}: The temporary file {} of a run that ended without finishing "
                         "could not be removed: {}",
                         "RemoveAbandoned", path, std::strerror(errno));
        }
    }
}

OutputLock::OutputLock(const std::string& output, const std::string& tag,
                       const std::shared_ptr<spdlog::logger>& logger) {
    std::string unused;
    const fs::path resolved = Resolve(output, &unused);
    path_ = (FolderOf(resolved) / ("." + resolved.filename().string() + Mark(tag) + kLock))
                .string();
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
