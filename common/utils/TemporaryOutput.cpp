#include "utils/TemporaryOutput.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <system_error>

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
    const fs::path folder = FolderOf(Resolve(output, &unused));
    const std::string mark = Mark(tag);
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const std::size_t at = name.rfind(mark);
        const std::size_t tail = at == std::string::npos ? 0 : name.size() - at;
        if (name.size() < 2 || name[0] != '.' || at == std::string::npos || at < 2 ||
            tail != mark.size() + kUniqueChars ||
            !std::all_of(name.end() - kUniqueChars, name.end(),
                         [](unsigned char c) { return std::isalnum(c) != 0; })) {
            continue;
        }
        const std::string path = it->path().string();
        struct stat st {};
        // Only a regular file is opened: opening a device or a pipe that
        // merely bears the name could act on it.
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            continue;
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

}  // namespace utils
