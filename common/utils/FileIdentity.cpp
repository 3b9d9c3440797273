#include "utils/FileIdentity.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace utils {

namespace {


std::int64_t Nanoseconds(const struct statx_timestamp& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

FileIdentity Look(int folder, const char* name, int flags) {
    struct statx stx {};
    if (::statx(folder, name, flags, STATX_BASIC_STATS | STATX_MNT_ID, &stx) != 0) {
        return {};
    }
    FileIdentity id;
    id.known = true;
    id.dev = ::makedev(stx.stx_dev_major, stx.stx_dev_minor);
    id.ino = stx.stx_ino;
    id.type = stx.stx_mode & S_IFMT;
    id.mount = (stx.stx_mask & STATX_MNT_ID) != 0 ? stx.stx_mnt_id : 0;
    id.size = static_cast<std::int64_t>(stx.stx_size);
    id.mtime_ns = Nanoseconds(stx.stx_mtime);
    id.ctime_ns = Nanoseconds(stx.stx_ctime);
    return id;
}

std::string Prefix(const std::string& tag) { return "." + tag + "-removing-"; }

// The longest name the folder takes, in bytes.
std::size_t NameMax(int folder) {
    const long max = ::fpathconf(folder, _PC_NAME_MAX);
    return max > 0 && max < 255 ? static_cast<std::size_t>(max) : 255;
}

// Whether the entry under the name is still `entry` and leads to `file`
// as it was read. `renamed`: the entry is one this process has just moved,
// whose change time the move may have set.
bool StillWhatWasRead(int folder, const std::string& name, const FileIdentity& entry,
                      const FileIdentity& file, bool renamed) {
    const FileIdentity now = IdentityAt(folder, name);
    if (entry.IsLink()) {
        // A link is never rewritten in place; what it leads to is looked at.
        return now.SameFile(entry) && IdentityAt(folder, name, true).Unchanged(file);
    }
    return renamed ? now.UnchangedButRenamed(entry) : now.Unchanged(entry);
}

}  // namespace

bool FileIdentity::IsLink() const { return known && type == S_IFLNK; }
bool FileIdentity::IsRegular() const { return known && type == S_IFREG; }
bool FileIdentity::IsFolder() const { return known && type == S_IFDIR; }

FileIdentity IdentityOf(int fd) { return Look(fd, "", AT_EMPTY_PATH); }

FileIdentity IdentityAt(int folder, const std::string& name, bool follow_link) {
    return Look(folder, name.c_str(), follow_link ? 0 : AT_SYMLINK_NOFOLLOW);
}

bool SameFile(int fd, const std::string& name, bool follow_link) {
    return IdentityOf(fd).SameFile(IdentityAt(AT_FDCWD, name, follow_link));
}

OpenedInput OpenInput(const std::string& path) {
    OpenedInput input;
    input.fd = Descriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (input.fd.get() < 0) {
        input.error = errno;
        return input;
    }
    input.file = IdentityOf(input.fd.get());
    input.entry = IdentityAt(AT_FDCWD, path);
    if (!input.file.known) {
        input.error = errno;
        input.fd = Descriptor();
        return input;
    }
    // The name must still lead to what was opened: through the link it is,
    // or as the file itself.
    input.replaced = input.entry.IsLink()
                         ? !IdentityAt(AT_FDCWD, path, true).SameFile(input.file)
                         : !input.entry.SameFile(input.file);
    return input;
}

std::string HiddenName(const std::string& tag, const std::string& unique, const std::string& name,
                       std::size_t name_max) {
    const std::string prefix = Prefix(tag) + unique + "-";
    if (prefix.size() + name.size() <= name_max) {
        return prefix + name;
    }
    // Cut, never inside a character: a FUSE file system may refuse a name
    // that is not whole UTF-8.
    std::size_t keep = name_max > prefix.size() ? name_max - prefix.size() : 0;
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) {
        --keep;
    }
    return prefix + name.substr(0, keep);
}

bool IsHiddenName(const std::string& hidden, const std::string& tag, const std::string& name) {
    const std::string prefix = Prefix(tag);
    const std::size_t rest = prefix.size() + kUnguessableChars + 1;
    if (hidden.size() <= rest || hidden.compare(0, prefix.size(), prefix) != 0 ||
        hidden[rest - 1] != '-' ||
        !std::all_of(hidden.begin() + static_cast<long>(prefix.size()),
                     hidden.begin() + static_cast<long>(rest - 1),
                     [](unsigned char c) { return std::isalnum(c) != 0; })) {
        return false;
    }
    if (name.empty()) {
        return true;
    }
    const std::string kept = hidden.substr(rest);
    // A cut name: the hidden one is as long as a name can be, give or take
    // the bytes of a character the cut went back over.
    return kept == name || (name.size() > kept.size() && name.compare(0, kept.size(), kept) == 0 &&
                            hidden.size() + 4 > 255);
}

RemovalOutcome RemoveIfSame(const std::string& path, const FileIdentity& entry,
                            const FileIdentity& file, const std::string& tag,
                            std::string* detail) {
    detail->clear();
    const std::filesystem::path whole(path);
    const std::string name = whole.filename().string();
    const std::string folder_name =
        whole.parent_path().empty() ? std::string(".") : whole.parent_path().string();
    // Only a folder that can be looked into tells that a name is gone: one
    // that cannot be reached (a drive pulled) tells nothing of it.
    const Descriptor folder(::open(folder_name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) {
        *detail = "it could not be checked: its folder " + folder_name + " cannot be reached (" +
                  std::strerror(errno) + ")";
        return RemovalOutcome::kUnchecked;
    }
    const FileIdentity named = IdentityAt(folder.get(), name);
    if (!named.known) {
        if (errno == ENOENT) {
            return RemovalOutcome::kGone;
        }
        *detail = std::string("it could not be checked: ") + std::strerror(errno);
        return RemovalOutcome::kUnchecked;
    }
    if (!named.SameFile(entry)) {
        *detail = "another file has taken its name since it was read";
        return RemovalOutcome::kOther;
    }
    if (!StillWhatWasRead(folder.get(), name, entry, file, false)) {
        *detail = entry.IsLink() ? "the file it leads to has changed since it was read"
                                 : "it has been written since it was read (its size or times "
                                   "differ)";
        return RemovalOutcome::kChanged;
    }

    // Aside under a name of our own: from there on no other program can
    // change what that name leads to without meaning to.
    const std::size_t name_max = NameMax(folder.get());
    std::string aside;
    int err = EEXIST;
    for (int attempt = 0; attempt < 8 && err == EEXIST; ++attempt) {
        aside = HiddenName(tag, UnguessableChars(), name, name_max);
        err = RenameNewAt(folder.get(), name, aside);
    }
    if (err == ENOENT) {
        return RemovalOutcome::kGone;
    }
    if (err != 0) {
        *detail = std::string("it could not be moved aside to be removed: ") + std::strerror(err);
        return RemovalOutcome::kFailed;
    }

    const bool same = StillWhatWasRead(folder.get(), aside, entry, file, true);
    if (same && ::unlinkat(folder.get(), aside.c_str(), 0) == 0) {
        return RemovalOutcome::kRemoved;
    }
    const int unlink_error = errno;
    // Not what was read: the same entry, written meanwhile, or another.
    const bool written = !same && IdentityAt(folder.get(), aside).SameFile(entry);
    const RemovalOutcome other = written ? RemovalOutcome::kChanged : RemovalOutcome::kOther;
    // Back under its own name, never over a file that took it meanwhile.
    const int back = RenameNewAt(folder.get(), aside, name);
    if (back != 0) {
        const std::string where = (whole.parent_path() / aside).string();
        *detail = (same ? "it could not be removed: " + std::string(std::strerror(unlink_error)) + "; "
                        : std::string(written ? "it was written during the run; "
                                              : "another file had taken its name; ")) +
                  "it is kept as " + where +
                  (back == EEXIST ? ", since yet another file has its name now"
                                  : std::string(", since it could not be put back: ") +
                                        std::strerror(back));
        return same ? RemovalOutcome::kFailed : other;
    }
    if (same) {
        *detail = std::string("it could not be removed: ") + std::strerror(unlink_error);
        return RemovalOutcome::kFailed;
    }
    *detail = written ? "it was written during the run" : "another file took its name during the run";
    return other;
}

}  // namespace utils
