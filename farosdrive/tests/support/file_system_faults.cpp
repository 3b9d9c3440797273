// Preloaded into a program under test (LD_PRELOAD) to play file systems and
// disks that fail in ways a test folder cannot: no working flock, a log that
// cannot be synced, a disk that fills at a chosen moment. Each fault is
// chosen by an environment variable; without them every call is the real one.
//
//   KIT_FAULT_FLOCK=<errno>      every flock fails with that error number
//   KIT_FAULT_FLOCK=nfs          NFS's emulation of flock by record locks: an
//                                exclusive flock on a descriptor not open for
//                                writing fails with EBADF, and closing any
//                                descriptor of a file drops the lock that the
//                                process holds on it through another
//   KIT_FAULT_FSYNC=<suffix>:<errno>
//                                fsync of a file whose name ends with suffix
//                                fails with that error number
//   KIT_FAULT_FSYNC_LOSES=<part>
//                                fsync of a file whose path holds part
//                                succeeds, but the file holds nothing: what
//                                was written through a descriptor of a file
//                                renamed while open went to a stray entry, as
//                                fusefat does with a file of a long name
//   KIT_FAULT_LOG_AFTER_REMOVING=<suffix>
//                                once a file whose name ends with suffix has
//                                been removed, writes to files named *.log
//                                fail with ENOSPC
//   KIT_FAULT_LOG_FULL=1         every write to a file named *.log fails with
//                                ENOSPC: the log's disk is full
//   KIT_FAULT_UNLINK=<suffix>:<errno>
//                                removing a file whose name ends with suffix
//                                fails with that error number
//   KIT_FAULT_HOLD=<suffix>:<flag file>
//                                the first removal or renaming of a file whose
//                                name (either name of a rename) ends with
//                                suffix creates the flag file and waits until
//                                it is gone, then goes on: a test acts while
//                                the program stands there
//   KIT_FAULT_HOLD_RENAME=<suffix>:<flag file>
//                                the same at the first renaming only
//   KIT_FAULT_HOLD_SECOND_RENAME=<suffix>:<flag file>
//                                the same at the second renaming only (a
//                                program at work on the file through both)
//   KIT_FAULT_EXFAT=1            no exclusive rename (renameat2 with flags fails
//                                with EINVAL) and no hard links (link and
//                                linkat fail with EPERM), as FAT and exFAT
//                                through their FUSE drivers answer
//   KIT_FAULT_RENAME_SETS_TIME=1 every rename sets the modification time of
//                                the file renamed to the time of the rename,
//                                and a time set with the access time left
//                                out (UTIME_OMIT) is not set, though the
//                                call succeeds, as FAT through one of its
//                                FUSE drivers (fusefat) does
//   KIT_FAULT_NO_SIZING=<errno>  sizing a file ahead (ftruncate to a larger
//                                size, fallocate) fails with that error
//                                number, as FAT through that driver answers
//   KIT_FAULT_LINK_AT_MKDIR=<name>:<target>
//                                the first mkdir or mkdirat of a folder named
//                                name plants a link to target under that name
//                                just before, as another program could
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

template <typename Fn>
Fn Real(const char* name) {
    return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

bool EndsWith(const std::string& text, const std::string& suffix) {
    return !suffix.empty() && text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The name a descriptor was opened under.
std::string PathOf(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t n = ::readlink(link, target, sizeof target);
    return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

std::atomic<bool> g_log_failing{false};

void NoteRemoval(const char* path) {
    const char* suffix = std::getenv("KIT_FAULT_LOG_AFTER_REMOVING");
    if (suffix != nullptr && path != nullptr && EndsWith(path, suffix)) {
        g_log_failing = true;
    }
}

bool LogFails(std::FILE* stream) {
    return (g_log_failing || std::getenv("KIT_FAULT_LOG_FULL") != nullptr) && stream != nullptr &&
           EndsWith(PathOf(::fileno(stream)), ".log");
}

// "<suffix>:<rest>" of an environment variable whose suffix ends `path`;
// the rest, or nullptr.
const char* Matching(const char* variable, const char* path) {
    const char* spec = std::getenv(variable);
    const char* colon = spec == nullptr ? nullptr : std::strrchr(spec, ':');
    if (colon == nullptr || path == nullptr ||
        !EndsWith(path, std::string(spec, static_cast<std::size_t>(colon - spec)))) {
        return nullptr;
    }
    return colon + 1;
}

// KIT_FAULT_UNLINK: answers -1 with errno set when the removal is to fail.
int RefusedRemoval(const char* path) {
    if (const char* err = Matching("KIT_FAULT_UNLINK", path)) {
        errno = std::atoi(err);
        return -1;
    }
    return 0;
}

// Makes the flag file and waits until the test removes it.
void WaitAtFlag(const char* flag) {
    static const auto real_open = Real<int (*)(const char*, int, ...)>("open");
    static const auto real_close = Real<int (*)(int)>("close");
    real_close(real_open(flag, O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    const timespec pause{0, 2'000'000};
    while (::access(flag, F_OK) == 0) {
        ::nanosleep(&pause, nullptr);
    }
}

// KIT_FAULT_HOLD (or another such variable), once per process.
void HoldAt(const char* path, const char* variable = "KIT_FAULT_HOLD") {
    static std::atomic<bool> held{false};
    const char* flag = Matching(variable, path);
    if (flag == nullptr || held.exchange(true)) {
        return;
    }
    WaitAtFlag(flag);
}

// The locks taken under KIT_FAULT_FLOCK=nfs: which descriptor holds the
// lock of which file. The programs lock few files at a time.
struct HeldLock {
    dev_t dev;
    ino_t ino;
    int fd;  // -1: a free slot
};
HeldLock g_locks[16] = {};
bool g_locks_ready = false;

bool NfsLocks() {
    const char* fault = std::getenv("KIT_FAULT_FLOCK");
    return fault != nullptr && std::strcmp(fault, "nfs") == 0;
}

HeldLock* LockSlot(int fd, bool any_descriptor) {
    if (!g_locks_ready) {
        for (HeldLock& lock : g_locks) {
            lock.fd = -1;
        }
        g_locks_ready = true;
    }
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        return nullptr;
    }
    for (HeldLock& lock : g_locks) {
        if (lock.fd >= 0 && lock.dev == st.st_dev && lock.ino == st.st_ino &&
            (any_descriptor || lock.fd == fd)) {
            return &lock;
        }
    }
    return nullptr;
}

// As NFS does: closing a descriptor of a locked file drops the lock.
void DropLockOnClose(int fd) {
    static const auto real_flock = Real<int (*)(int, int)>("flock");
    if (!NfsLocks()) {
        return;
    }
    if (HeldLock* lock = LockSlot(fd, true)) {
        if (lock->fd != fd) {
            real_flock(lock->fd, LOCK_UN);
        }
        lock->fd = -1;
    }
}

void NoteLock(int fd, int operation) {
    if ((operation & LOCK_UN) != 0) {
        if (HeldLock* lock = LockSlot(fd, false)) {
            lock->fd = -1;
        }
        return;
    }
    struct stat st {};
    if (LockSlot(fd, false) != nullptr || ::fstat(fd, &st) != 0) {
        return;
    }
    for (HeldLock& lock : g_locks) {
        if (lock.fd < 0) {
            lock = {st.st_dev, st.st_ino, fd};
            return;
        }
    }
}

}  // namespace

extern "C" {

int flock(int fd, int operation) {
    static const auto real = Real<int (*)(int, int)>("flock");
    if (const char* fault = std::getenv("KIT_FAULT_FLOCK"); fault != nullptr) {
        if (std::strcmp(fault, "nfs") == 0) {
            const int flags = ::fcntl(fd, F_GETFL);
            if ((operation & LOCK_EX) != 0 && flags >= 0 && (flags & O_ACCMODE) == O_RDONLY) {
                errno = EBADF;
                return -1;
            }
            const int result = real(fd, operation);
            if (result == 0) {
                NoteLock(fd, operation);
            }
            return result;
        } else {
            errno = std::atoi(fault);
            return -1;
        }
    }
    return real(fd, operation);
}

int fsync(int fd) {
    static const auto real = Real<int (*)(int)>("fsync");
    if (const char* fault = std::getenv("KIT_FAULT_FSYNC"); fault != nullptr) {
        const std::string spec(fault);
        const std::size_t colon = spec.rfind(':');
        if (colon != std::string::npos && EndsWith(PathOf(fd), spec.substr(0, colon))) {
            errno = std::atoi(spec.c_str() + colon + 1);
            return -1;
        }
    }
    if (const char* part = std::getenv("KIT_FAULT_FSYNC_LOSES");
        part != nullptr && PathOf(fd).find(part) != std::string::npos) {
        static const auto real_ftruncate = Real<int (*)(int, off_t)>("ftruncate");
        real_ftruncate(fd, 0);
    }
    return real(fd);
}

int unlink(const char* path) {
    static const auto real = Real<int (*)(const char*)>("unlink");
    HoldAt(path);
    const int result = RefusedRemoval(path) != 0 ? -1 : real(path);
    if (result == 0) {
        NoteRemoval(path);
    }
    return result;
}

int unlinkat(int dirfd, const char* path, int flags) {
    static const auto real = Real<int (*)(int, const char*, int)>("unlinkat");
    HoldAt(path);
    const int result = RefusedRemoval(path) != 0 ? -1 : real(dirfd, path, flags);
    if (result == 0) {
        NoteRemoval(path);
    }
    return result;
}

int remove(const char* path) {
    static const auto real = Real<int (*)(const char*)>("remove");
    HoldAt(path);
    const int result = RefusedRemoval(path) != 0 ? -1 : real(path);
    if (result == 0) {
        NoteRemoval(path);
    }
    return result;
}

void HoldAtRename(const char* from, const char* to) {
    for (const char* variable : {"KIT_FAULT_HOLD", "KIT_FAULT_HOLD_RENAME"}) {
        HoldAt(from, variable);
        HoldAt(to, variable);
    }
    static std::atomic<int> renamings{0};
    const char* variable = "KIT_FAULT_HOLD_SECOND_RENAME";
    if ((Matching(variable, from) != nullptr || Matching(variable, to) != nullptr) &&
        ++renamings == 2) {
        WaitAtFlag(Matching(variable, from) != nullptr ? Matching(variable, from)
                                                       : Matching(variable, to));
    }
}

// KIT_FAULT_RENAME_SETS_TIME: the file renamed takes the time of the rename.
int Renamed(int result, int to_dir, const char* to) {
    if (result == 0 && std::getenv("KIT_FAULT_RENAME_SETS_TIME") != nullptr) {
        const int err = errno;
        const timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
        static const auto real_utimensat =
            Real<int (*)(int, const char*, const struct timespec*, int)>("utimensat");
        real_utimensat(to_dir, to, times, AT_SYMLINK_NOFOLLOW);
        errno = err;
    }
    return result;
}

int rename(const char* from, const char* to) {
    static const auto real = Real<int (*)(const char*, const char*)>("rename");
    HoldAtRename(from, to);
    return Renamed(real(from, to), AT_FDCWD, to);
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
    static const auto real = Real<int (*)(int, const char*, int, const char*)>("renameat");
    HoldAtRename(from, to);
    return Renamed(real(from_dir, from, to_dir, to), to_dir, to);
}

int utimensat(int dir, const char* path, const struct timespec times[2], int flags) {
    static const auto real =
        Real<int (*)(int, const char*, const struct timespec*, int)>("utimensat");
    if (std::getenv("KIT_FAULT_RENAME_SETS_TIME") != nullptr && times != nullptr &&
        times[0].tv_nsec == UTIME_OMIT) {
        return 0;
    }
    return real(dir, path, times, flags);
}

// KIT_FAULT_NO_SIZING: answers -1 with errno set when sizing is to fail.
int RefusedSizing() {
    if (const char* err = std::getenv("KIT_FAULT_NO_SIZING")) {
        errno = std::atoi(err);
        return -1;
    }
    return 0;
}

int ftruncate(int fd, off_t length) {
    static const auto real = Real<int (*)(int, off_t)>("ftruncate");
    struct stat st {};
    if (::fstat(fd, &st) == 0 && length > st.st_size && RefusedSizing() != 0) {
        return -1;
    }
    return real(fd, length);
}

int fallocate(int fd, int mode, off_t offset, off_t length) {
    static const auto real = Real<int (*)(int, int, off_t, off_t)>("fallocate");
    if (RefusedSizing() != 0) {
        return -1;
    }
    return real(fd, mode, offset, length);
}

bool Exfat() { return std::getenv("KIT_FAULT_EXFAT") != nullptr; }

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
    static const auto real =
        Real<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
    if (flags != 0 && Exfat()) {
        errno = EINVAL;
        return -1;
    }
    HoldAtRename(from, to);
    return Renamed(real(from_dir, from, to_dir, to, flags), to_dir, to);
}

int link(const char* from, const char* to) {
    static const auto real = Real<int (*)(const char*, const char*)>("link");
    if (Exfat()) {
        errno = EPERM;
        return -1;
    }
    return real(from, to);
}

int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
    static const auto real = Real<int (*)(int, const char*, int, const char*, int)>("linkat");
    if (Exfat()) {
        errno = EPERM;
        return -1;
    }
    return real(from_dir, from, to_dir, to, flags);
}

int close(int fd) {
    static const auto real = Real<int (*)(int)>("close");
    DropLockOnClose(fd);
    return real(fd);
}

int fclose(std::FILE* stream) {
    static const auto real = Real<int (*)(std::FILE*)>("fclose");
    if (stream != nullptr) {
        DropLockOnClose(::fileno(stream));
    }
    return real(stream);
}

// KIT_FAULT_LINK_AT_MKDIR: a link planted under the folder's name first.
void PlantLink(int dirfd, const char* path) {
    static std::atomic<bool> planted{false};
    const char* spec = std::getenv("KIT_FAULT_LINK_AT_MKDIR");
    const char* colon = spec == nullptr ? nullptr : std::strchr(spec, ':');
    if (colon == nullptr || path == nullptr) {
        return;
    }
    const std::string name(spec, static_cast<std::size_t>(colon - spec));
    const std::string folder(path);
    const std::size_t slash = folder.find_last_of('/');
    if (folder.substr(slash == std::string::npos ? 0 : slash + 1) == name &&
        !planted.exchange(true)) {
        ::symlinkat(colon + 1, dirfd, path);
    }
}

int mkdir(const char* path, mode_t mode) {
    static const auto real = Real<int (*)(const char*, mode_t)>("mkdir");
    PlantLink(AT_FDCWD, path);
    return real(path, mode);
}

int mkdirat(int dirfd, const char* path, mode_t mode) {
    static const auto real = Real<int (*)(int, const char*, mode_t)>("mkdirat");
    PlantLink(dirfd, path);
    return real(dirfd, path, mode);
}

std::size_t fwrite(const void* data, std::size_t size, std::size_t count, std::FILE* stream) {
    static const auto real =
        Real<std::size_t (*)(const void*, std::size_t, std::size_t, std::FILE*)>("fwrite");
    if (LogFails(stream)) {
        errno = ENOSPC;
        return 0;
    }
    return real(data, size, count, stream);
}

int fflush(std::FILE* stream) {
    static const auto real = Real<int (*)(std::FILE*)>("fflush");
    if (LogFails(stream)) {
        errno = ENOSPC;
        return EOF;
    }
    return real(stream);
}

}  // extern "C"
