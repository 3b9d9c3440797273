#include "utils/FileIdentity.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <vector>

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

// Both times, since the FUSE driver of FAT ignores a call that leaves the
// access time out (UTIME_OMIT).
bool SetTimes(int folder, const std::string& name, std::int64_t ns) {
    const struct timespec time{static_cast<time_t>(ns / 1'000'000'000),
                               static_cast<long>(ns % 1'000'000'000)};
    const struct timespec times[2] = {time, time};
    return ::utimensat(folder, name.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

// Whether a rename in `folder` sets the modification time of the file
// renamed (some FUSE drivers of FAT do), asked of the file system with an
// empty file of our own, so that no input's times are ever rewritten and a
// program writing an input meanwhile cannot sway the answer. 1: it sets it;
// 0: it keeps it; -1: it cannot be told.
int RenameSetsTime(int folder, const std::string& tag) {
    const std::string probe = "." + tag + "-probe-" + UnguessableChars();
    Descriptor made(
        ::openat(folder, probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (made.get() < 0) {
        return -1;
    }
    // A time long past, which every file system holds (FAT from 1980, to 2 s).
    constexpr std::int64_t kLongAgoNs = 946'684'800LL * 1'000'000'000;
    const std::string moved = "." + tag + "-probe-" + UnguessableChars();
    int answer = -1;
    const FileIdentity fresh = IdentityOf(made.get());
    made = Descriptor();  // closed first: a FUSE driver may set the time as it closes
    const bool set = SetTimes(folder, probe, kLongAgoNs);
    // Compared with the time as the file system gives it back (a FUSE driver
    // may round it, or shift it by a zone), which must differ from the new
    // file's own for the answer to mean anything.
    const FileIdentity old = IdentityAt(folder, probe);
    if (set && old.known && fresh.known && old.mtime_ns != fresh.mtime_ns &&
        RenameNewAt(folder, probe, moved) == 0) {
        const FileIdentity after = IdentityAt(folder, moved);
        answer = !after.known ? -1 : after.mtime_ns != old.mtime_ns ? 1 : 0;
        ::unlinkat(folder, moved.c_str(), 0);
    } else {
        ::unlinkat(folder, probe.c_str(), 0);
    }
    return answer;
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
    const std::filesystem::path whole(path);
    const std::string folder_name =
        whole.parent_path().empty() ? std::string(".") : whole.parent_path().string();
    const std::string name = whole.filename().string();
    const Descriptor folder(::open(folder_name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0 || name.empty()) {
        input.error = folder.get() < 0 ? errno : EISDIR;
        return input;
    }
    input.folder = IdentityOf(folder.get());
    input.fd = Descriptor(
        ::openat(folder.get(), name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (input.fd.get() < 0) {
        input.error = errno;
        return input;
    }
    input.file = IdentityOf(input.fd.get());
    input.entry = IdentityAt(folder.get(), name);
    if (!input.file.known) {
        input.error = errno;
        input.fd = Descriptor();
        return input;
    }
    // The name must still lead to what was opened: through the link it is,
    // or as the file itself.
    input.replaced = input.entry.IsLink()
                         ? !IdentityAt(folder.get(), name, true).SameFile(input.file)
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

RemovalOutcome RemoveIfSame(const std::string& path, const FileIdentity& folder_read,
                            const FileIdentity& entry, const FileIdentity& file,
                            const std::string& tag, std::string* detail) {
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
    if (folder_read.known && !IdentityOf(folder.get()).SameFile(folder_read)) {
        *detail = "it could not be checked: its folder " + folder_name +
                  " is no longer the one it was read from, as when a drive is detached";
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
                                 : "its size or times changed since it was read";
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

    // The look after the move rests only on what the move leaves as it was.
    bool same = StillWhatWasRead(folder.get(), aside, entry, file, true);
    bool untold = false;
    if (!same && !entry.IsLink()) {
        const FileIdentity moved = IdentityAt(folder.get(), aside);
        if (moved.SameFile(entry) && moved.type == entry.type && moved.size == entry.size &&
            moved.mtime_ns != entry.mtime_ns) {
            const int sets = RenameSetsTime(folder.get(), tag);
            same = sets == 1;
            untold = sets < 0;
        }
    }
    if (same && ::unlinkat(folder.get(), aside.c_str(), 0) == 0) {
        return RemovalOutcome::kRemoved;
    }
    const int unlink_error = errno;
    // Not what was read: the same entry (or one with its inode number, as a
    // FUSE FAT driver gives a file renamed over another) changed, or another.
    const bool written = !same && !untold && IdentityAt(folder.get(), aside).SameFile(entry);
    const RemovalOutcome other = untold    ? RemovalOutcome::kUnchecked
                                 : written ? RemovalOutcome::kChanged
                                           : RemovalOutcome::kOther;
    const std::string why =
        untold ? "it could not be told whether it changed during the run (its modification time "
                 "changed as it was moved aside)"
               : written ? "its size or times changed during the run"
                         : "another file took its name during the run";
    // Back under its own name, never over a file that took it meanwhile.
    const int back = RenameNewAt(folder.get(), aside, name);
    if (back != 0) {
        const std::string where = (whole.parent_path() / aside).string();
        *detail = (same ? "it could not be removed: " + std::string(std::strerror(unlink_error)) + "; "
                        : why + "; ") +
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
    *detail = why;
    return other;
}

namespace {

// The groups `uid` is in: this process's own from its credentials, any
// other user's from the account database (none for a user it lacks).
std::vector<gid_t> GroupsOf(uid_t uid) {
    std::vector<gid_t> groups;
    if (uid == ::geteuid()) {
        const int count = ::getgroups(0, nullptr);
        groups.resize(static_cast<std::size_t>(std::max(count, 0)));
        const int got = count > 0 ? ::getgroups(count, groups.data()) : 0;
        groups.resize(static_cast<std::size_t>(std::max(got, 0)));
        groups.push_back(::getegid());
        return groups;
    }
    passwd pw{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
        return groups;
    }
    groups.resize(64);
    int count = static_cast<int>(groups.size());
    if (::getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<std::size_t>(count));
        ::getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &count);
    }
    groups.resize(static_cast<std::size_t>(std::max(count, 0)));
    return groups;
}

}  // namespace

bool MayWriteAs(uid_t uid, const struct stat& file, int fd) {
    if (uid == 0) {
        return true;
    }
    if (uid == file.st_uid) {
        return (file.st_mode & S_IWUSR) != 0;
    }
    struct Entry {
        std::uint16_t tag;
        std::uint16_t perm;
        std::uint32_t id;
    };
    constexpr std::uint16_t kUser = 0x02, kGroupObj = 0x04, kGroup = 0x08, kMask = 0x10;
    std::vector<Entry> acl;
    std::string raw(4 + 8 * 64, '\0');
    ssize_t size = ::fgetxattr(fd, "system.posix_acl_access", raw.data(), raw.size());
    if (size < 0 && errno == ERANGE) {
        size = ::fgetxattr(fd, "system.posix_acl_access", nullptr, 0);
        raw.resize(static_cast<std::size_t>(std::max<ssize_t>(size, 0)));
        size = size > 0 ? ::fgetxattr(fd, "system.posix_acl_access", raw.data(), raw.size()) : -1;
    }
    raw.resize(static_cast<std::size_t>(std::max<ssize_t>(size, 0)));
    for (std::size_t at = 4; raw.size() >= 4 && at + 8 <= raw.size(); at += 8) {
        Entry e{};
        std::memcpy(&e.tag, raw.data() + at, 2);
        std::memcpy(&e.perm, raw.data() + at + 2, 2);
        std::memcpy(&e.id, raw.data() + at + 4, 4);
        acl.push_back(e);
    }
    unsigned mask = 7;
    unsigned groupObj = (file.st_mode >> 3) & 7;
    for (const Entry& e : acl) {
        if (e.tag == kMask) {
            mask = e.perm;
        }
        if (e.tag == kGroupObj) {
            groupObj = e.perm;
        }
    }
    for (const Entry& e : acl) {
        if (e.tag == kUser && e.id == uid) {
            return (e.perm & mask & 2) != 0;
        }
    }
    const std::vector<gid_t> groups = GroupsOf(uid);
    auto member = [&](gid_t g) { return std::find(groups.begin(), groups.end(), g) != groups.end(); };
    bool inAGroup = false;
    if (member(file.st_gid)) {
        inAGroup = true;
        if ((groupObj & mask & 2) != 0) {
            return true;
        }
    }
    for (const Entry& e : acl) {
        if (e.tag == kGroup && member(e.id)) {
            inAGroup = true;
            if ((e.perm & mask & 2) != 0) {
                return true;
            }
        }
    }
    return !inAGroup && (file.st_mode & S_IWOTH) != 0;
}

}  // namespace utils
