// An open file descriptor owned by one scope, and what the programs writing
// files need around it: the sync of a file or a folder, whether a refused lock
// means the file system has none, and a rename that never replaces a file.
#pragma once

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <random>
#include <string>
#include <utility>

namespace utils {

// Closes its descriptor when it goes out of scope; -1 holds none.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            if (fd_ >= 0) {
                ::close(fd_);
            }
            fd_ = other.release();
        }
        return *this;
    }

    int get() const { return fd_; }
    // Gives the descriptor up without closing it.
    int release() { return std::exchange(fd_, -1); }
    // Closes now, so that an error of the close itself is seen.
    bool Close() { return ::close(release()) == 0; }

private:
    int fd_;
};

// Pushes what was written through `fd` (a file's data, a folder's entries)
// out to the medium; answers 0 or the error number. A file system that has
// nothing to push out counts as done: EINVAL (it cannot sync this kind of
// file, as some FUSE and special file systems answer) and EROFS (mounted
// read-only, so nothing of it is pending).
inline int Sync(int fd) {
    if (::fsync(fd) == 0) {
        return 0;
    }
    const int err = errno;
    return err == EINVAL || err == EROFS ? 0 : err;
}

// A lock refused for a reason of the file system rather than of the file:
// no lock service (ENOLCK), no locks at all (EOPNOTSUPP, ENOSYS), or none
// for this kind of file (EINVAL).
inline bool NoLocksHere(int err) {
    return err == ENOLCK || err == EOPNOTSUPP || err == ENOSYS || err == EINVAL;
}

// Gives the entry `from` of the open folder `folder` the name `to` there,
// never over an existing entry: 0, EEXIST when the name is taken, or
// another error number when it cannot be done. A file system without an
// exclusive rename (NFS) makes a second link and removes the first; one
// without hard links either (FAT and exFAT through FUSE) has the name looked
// at first and then takes a plain rename, which a name nobody else chooses
// (a hidden name of the caller's own, or a name freed a moment ago) needs.
inline int RenameNewAt(int folder, const std::string& from, const std::string& to) {
    if (::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
        return errno;
    }
    if (::linkat(folder, from.c_str(), folder, to.c_str(), 0) == 0) {
        ::unlinkat(folder, from.c_str(), 0);
        return 0;
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS && errno != EMLINK) {
        return errno;
    }
    struct stat st {};
    if (::fstatat(folder, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        return EEXIST;
    }
    if (errno != ENOENT) {
        return errno;
    }
    return ::renameat(folder, from.c_str(), folder, to.c_str()) == 0 ? 0 : errno;
}

// The same for a file named by its path.
inline int RenameNew(const std::string& from, const std::string& to) {
    return RenameNewAt(AT_FDCWD, from, to);
}

// How many letters or digits the unique part of a hidden name has: the
// names' readers count on it to tell such a name from a look-alike.
inline constexpr std::size_t kUnguessableChars = 6;

// kUnguessableChars letters or digits nobody can guess, as mkstemp chooses
// them: the unique part of a hidden name a program makes beside a file.
inline std::string UnguessableChars() {
    static constexpr char kChars[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;
    std::string text(kUnguessableChars, ' ');
    for (char& c : text) {
        c = kChars[device() % (sizeof kChars - 1)];
    }
    return text;
}

// Sync for a folder named by its path (a new or renamed name in it).
inline int SyncFolder(const std::string& folder) {
    const Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) {
        return errno;
    }
    return Sync(dir.get());
}

}  // namespace utils
