#include "FastIniFilePlace.h"

#include "utils/TemporaryOutput.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fastini {

namespace {

// How long a load or a save waits for another program's lock.
constexpr std::chrono::seconds kLockWait{5};

constexpr const char* kAclAccess = "system.posix_acl_access";

bool KeptAttribute(std::string_view name) { return name == kAclAccess || name.rfind("user.", 0) == 0; }

// One try at the record lock (fcntl, lockf) over the whole file, of the
// open file itself, so that it lives and ends with `fd` as the flock does:
// answers 0 (held, or the file system gives none), EAGAIN while another
// program holds a conflicting one, or another error.
int TryRecordLock(int fd, bool exclusive) {
    struct flock want {};
    want.l_type = static_cast<short>(exclusive ? F_WRLCK : F_RDLCK);
    want.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_SETLK, &want) == 0) return 0;
    int err = errno;
    if (err == EINVAL) {
        // A kernel without locks of the open file: the other program's
        // lock is waited for, and none is taken here.
        struct flock test = want;
        if (::fcntl(fd, F_GETLK, &test) == 0) return test.l_type == F_UNLCK ? 0 : EAGAIN;
        err = errno;
    }
    if (err == EACCES || err == EAGAIN) return EAGAIN;
    return utils::NoLocksHere(err) ? 0 : err;
}

// The names of the file's ACL and "user." attributes; a file system without
// attributes has none.
int KeptAttributes(int fd, std::vector<std::string>& names) {
    std::string list;
    for (;;) {
        const ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size < 0) return errno == ENOTSUP || errno == ENOSYS ? 0 : errno;
        list.resize(static_cast<std::size_t>(size));
        const ssize_t got = size == 0 ? 0 : ::flistxattr(fd, list.data(), list.size());
        if (got >= 0) {
            list.resize(static_cast<std::size_t>(got));
            break;
        }
        if (errno != ERANGE) return errno;  // grown meanwhile: asked again
    }
    for (std::size_t at = 0; at < list.size();) {
        const std::size_t end = std::min(list.find('\0', at), list.size());
        const std::string name = list.substr(at, end - at);
        if (KeptAttribute(name)) names.push_back(name);
        at = end + 1;
    }
    return 0;
}

int AttributeValue(int fd, const std::string& name, std::string& value) {
    for (;;) {
        const ssize_t size = ::fgetxattr(fd, name.c_str(), nullptr, 0);
        if (size < 0) return errno;
        value.resize(static_cast<std::size_t>(size));
        const ssize_t got = size == 0 ? 0 : ::fgetxattr(fd, name.c_str(), value.data(), value.size());
        if (got >= 0) {
            value.resize(static_cast<std::size_t>(got));
            return 0;
        }
        if (errno != ERANGE) return errno;
    }
}

}  // namespace

std::string SystemError(int err) { return std::strerror(err); }

[[noreturn]] void ThrowFileError(const char* action, const std::string& fileName, int err) {
    throw EIniFileError(std::string("Cannot ") + action + " file \"" + fileName + "\". " +
                        SystemError(err));
}

// Answers 0, or the error of following the name or of opening the folder.
int FindPlace(const std::string& fileName, Place& place) {
    if (const int err = utils::LinkTarget(fileName, place.path); err != 0) return err;
    const std::size_t slash = place.path.rfind('/');
    place.shownFolder = slash == std::string::npos ? "./" : place.path.substr(0, slash + 1);
    place.name = slash == std::string::npos ? place.path : place.path.substr(slash + 1);
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : place.path.substr(0, slash);
    place.folder = utils::Descriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (place.folder.get() < 0 && errno == EACCES) {
        // A folder the user may pass through but not list: its files are
        // still read and written, though nothing beside them is looked for.
        place.folder = utils::Descriptor(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
    return place.folder.get() < 0 ? errno : 0;
}

std::string FolderPath(const Place& place) {
    return place.shownFolder.size() > 1 ? place.shownFolder.substr(0, place.shownFolder.size() - 1)
                                        : place.shownFolder == "/" ? "/" : ".";
}

[[noreturn]] void ThrowFolderError(const std::string& folder, int err) {
    throw EIniFileError("Cannot create a file in folder \"" + folder + "\". " + SystemError(err));
}

bool FolderRefused(int err) { return err == EACCES || err == EPERM || err == EROFS; }

// Takes the lock of the file (flock, shared or exclusive) and then the
// record lock (fcntl) that other programs wait for, waiting at most
// kLockWait in all for another program to let go of either: Busy when one
// held it all that time. A file system that gives no flock is used without
// locks, as before locks were taken (NoLocks); any other refusal is thrown.
Locked LockWithin(int fd, bool exclusive, const std::string& fileName) {
    const auto deadline = std::chrono::steady_clock::now() + kLockWait;
    auto pause = std::chrono::milliseconds(1);
    bool flocked = false;
    for (;;) {
        if (!flocked) {
            if (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) {
                flocked = true;
            } else if (errno == EINTR) {
                continue;
            } else if (utils::NoLocksHere(errno)) {
                return Locked::NoLocks;
            } else if (errno != EWOULDBLOCK) {
                ThrowFileError("lock", fileName, errno);
            }
        }
        if (flocked) {
            const int err = TryRecordLock(fd, exclusive);
            if (err == 0) return Locked::Yes;
            if (err != EAGAIN) ThrowFileError("lock", fileName, err);
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return Locked::Busy;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
}

std::string HeldByAnother(const std::string& fileName) {
    return "File \"" + fileName + "\" is held locked by another program (waited " +
           std::to_string(kLockWait.count()) + " seconds).";
}

// Opens the file in its folder without waiting (a FIFO would wait for a
// writer for ever) and keeps it only when it is a regular file. Answers -1
// for a missing file; throws for anything else.
utils::Descriptor OpenRegular(const Place& place, int flags, const char* action, const std::string& shown) {
    utils::Descriptor fd(
        ::openat(place.folder.get(), place.name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT) return fd;
        ThrowFileError(action, shown, errno);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) ThrowFileError(action, shown, errno);
    if (S_ISDIR(st.st_mode)) ThrowFileError("read", shown, EISDIR);
    if (!S_ISREG(st.st_mode)) {
        throw EIniFileError("Cannot read file \"" + shown + "\". It is not a regular file");
    }
    return fd;
}

// The whole content of an open file, from its start; answers 0 or the error.
int ReadAllOf(int fd, std::string& content) {
    content.clear();
    if (struct stat st {}; ::fstat(fd, &st) == 0 && st.st_size > 0) {
        content.reserve(static_cast<std::size_t>(st.st_size));
    }
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(content.size()));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return 0;
        content.append(buffer, static_cast<std::size_t>(n));
    }
}

std::string ReadAll(int fd, const std::string& fileName) {
    std::string content;
    if (const int err = ReadAllOf(fd, content); err != 0) ThrowFileError("read", fileName, err);
    return content;
}

// Writes all of `content` at `offset`; answers 0 or the error.
int WriteAllAt(int fd, std::string_view content, off_t offset) {
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::pwrite(fd, content.data() + done, content.size() - done,
                                   offset + static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// The whole content over the file itself, cut to its size and synced;
// answers 0 or the error.
int Overwrite(int fd, std::string_view content) {
    if (const int err = WriteAllAt(fd, content, 0); err != 0) return err;
    if (::ftruncate(fd, static_cast<off_t>(content.size())) != 0) return errno;
    return utils::Sync(fd);
}

// Gives `to` the ACL and "user." attributes of `from`, and no ACL of its own
// (one a folder's default ACL gave it) when `from` has none. Answers 0 or
// the error that stopped it.
int CopyAttributes(int from, int to) {
    std::vector<std::string> names;
    if (const int err = KeptAttributes(from, names); err != 0) return err;
    for (const std::string& name : names) {
        std::string value;
        if (const int err = AttributeValue(from, name, value); err != 0) {
            if (err == ENODATA) continue;  // removed meanwhile
            return err;
        }
        if (::fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0) return errno;
    }
    if (std::find(names.begin(), names.end(), kAclAccess) == names.end() &&
        ::fremovexattr(to, kAclAccess) != 0 && errno != ENODATA && errno != ENOTSUP) {
        return errno;
    }
    return 0;
}

void DropAcl(int fd) { ::fremovexattr(fd, kAclAccess); }

// Adds a sentence for the user, once for each.
void Say(std::string& to, const std::string& sentence) {
    if (to.find(sentence) != std::string::npos) return;
    if (!to.empty()) to += " ";
    to += sentence;
}

}  // namespace fastini
