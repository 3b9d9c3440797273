// Preloaded into a program under test (LD_PRELOAD) to play file systems and
// disks that fail in ways a test folder cannot: no working flock, a log that
// cannot be synced, a disk that fills at a chosen moment. Each fault is
// chosen by an environment variable; without them every call is the real one.
//
//   KIT_FAULT_FLOCK=<errno>      every flock fails with that error number
//   KIT_FAULT_FLOCK=nfs          an exclusive flock on a descriptor not open
//                                for writing fails with EBADF, as on NFS
//   KIT_FAULT_FSYNC=<suffix>:<errno>
//                                fsync of a file whose name ends with suffix
//                                fails with that error number
//   KIT_FAULT_LOG_AFTER_REMOVING=<suffix>
//                                once a file whose name ends with suffix has
//                                been removed, writes to files named *.log
//                                fail with ENOSPC
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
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
    return g_log_failing && stream != nullptr && EndsWith(PathOf(::fileno(stream)), ".log");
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
    return real(fd);
}

int unlink(const char* path) {
    static const auto real = Real<int (*)(const char*)>("unlink");
    const int result = real(path);
    if (result == 0) {
        NoteRemoval(path);
    }
    return result;
}

int unlinkat(int dirfd, const char* path, int flags) {
    static const auto real = Real<int (*)(int, const char*, int)>("unlinkat");
    const int result = real(dirfd, path, flags);
    if (result == 0) {
        NoteRemoval(path);
    }
    return result;
}

int remove(const char* path) {
    static const auto real = Real<int (*)(const char*)>("remove");
    const int result = real(path);
    if (result == 0) {
        NoteRemoval(path);
    }
    return result;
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
