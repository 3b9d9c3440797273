#include "utils/FileIdentity.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#include "utils/Descriptor.h"

namespace utils {

namespace {

FileIdentity FromStat(const struct stat& st) { return {st.st_dev, st.st_ino, true}; }

// Six characters nobody can guess, as mkstemp would choose them.
std::string Unique() {
    static constexpr char kChars[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;
    std::string text(6, ' ');
    for (char& c : text) {
        c = kChars[device() % (sizeof kChars - 1)];
    }
    return text;
}

}  // namespace

FileIdentity IdentityOf(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? FromStat(st) : FileIdentity{};
}

FileIdentity IdentityAt(int folder, const std::string& name) {
    struct stat st {};
    return ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? FromStat(st)
                                                                          : FileIdentity{};
}

RemovalOutcome RemoveIfSame(const std::string& path, const FileIdentity& identity,
                            const std::string& tag, std::string* detail) {
    detail->clear();
    const std::filesystem::path whole(path);
    const std::string name = whole.filename().string();
    const std::string folder_name =
        whole.parent_path().empty() ? std::string(".") : whole.parent_path().string();
    const Descriptor folder(::open(folder_name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) {
        if (errno == ENOENT) {
            return RemovalOutcome::kGone;
        }
        *detail = std::string("its folder cannot be opened: ") + std::strerror(errno);
        return RemovalOutcome::kFailed;
    }
    const FileIdentity named = IdentityAt(folder.get(), name);
    if (!named.known) {
        if (errno == ENOENT) {
            return RemovalOutcome::kGone;
        }
        *detail = std::strerror(errno);
        return RemovalOutcome::kFailed;
    }
    if (!(named == identity)) {
        *detail = "another file has taken its name since it was read";
        return RemovalOutcome::kOther;
    }

    // Aside under a name of our own: from there on no other program can
    // change what that name leads to without meaning to.
    std::string aside;
    int err = EEXIST;
    for (int attempt = 0; attempt < 8 && err == EEXIST; ++attempt) {
        aside = "." + tag + "-removing-" + Unique() + "-" + name;
        if (::renameat2(folder.get(), name.c_str(), folder.get(), aside.c_str(),
                        RENAME_NOREPLACE) == 0) {
            err = 0;
        } else if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
            // No exclusive rename here: the name is one nobody else can
            // have chosen, and is looked at first.
            struct stat st {};
            if (::fstatat(folder.get(), aside.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
                continue;
            }
            err = ::renameat(folder.get(), name.c_str(), folder.get(), aside.c_str()) == 0 ? 0
                                                                                            : errno;
        } else {
            err = errno;
        }
    }
    if (err == ENOENT) {
        return RemovalOutcome::kGone;
    }
    if (err != 0) {
        *detail = std::strerror(err);
        return RemovalOutcome::kFailed;
    }

    const bool same = IdentityAt(folder.get(), aside) == identity;
    if (same && ::unlinkat(folder.get(), aside.c_str(), 0) == 0) {
        return RemovalOutcome::kRemoved;
    }
    const int unlink_error = errno;
    // Back under its own name, never over a file that took it meanwhile.
    const int back = RenameNewAt(folder.get(), aside, name);
    if (back != 0) {
        const std::string where = (whole.parent_path() / aside).string();
        *detail = (same ? std::string(std::strerror(unlink_error)) + "; "
                        : std::string("another file had taken its name; ")) +
                  "it is kept as " + where +
                  (back == EEXIST ? ", since yet another file has its name now"
                                  : std::string(", since it could not be put back: ") +
                                        std::strerror(back));
        return same ? RemovalOutcome::kFailed : RemovalOutcome::kOther;
    }
    if (same) {
        *detail = std::strerror(unlink_error);
        return RemovalOutcome::kFailed;
    }
    *detail = "another file took its name during the run";
    return RemovalOutcome::kOther;
}

}  // namespace utils
