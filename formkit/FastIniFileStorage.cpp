#include "FastIniFileStorage.h"

#include "utils/Descriptor.h"
#include "utils/FileIdentity.h"
#include "utils/TemporaryOutput.h"

#include <spdlog/logger.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <memory>
#include <pwd.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// The tag of the engine's temporary files (".<name>.ini-save-XXXXXX"): a
// name no other program's temporary file takes by chance.
constexpr const char* kTemporaryTag = "ini-save";
// The journal of a save in place: "<name>.nuevo-<user id>", its first line
// telling whether it was applied. An earlier version put the whole new text
// alone under "<name>.nuevo".
constexpr std::string_view kJournalMark = ".nuevo-";
constexpr std::string_view kEarlierJournalSuffix = ".nuevo";
constexpr std::string_view kJournalOpen = "INI journal\n";
constexpr std::string_view kJournalApplied = "INI applied\n";
constexpr std::string_view kSetAsideMark = ".not-applied";
// How long a load or a save waits for another program's lock.
constexpr std::chrono::seconds kLockWait{5};

std::string SystemError(int err) { return std::strerror(err); }

[[noreturn]] void ThrowFileError(const char* action, const std::string& fileName, int err) {
    throw EIniFileError(std::string("Cannot ") + action + " file \"" + fileName + "\". " +
                        SystemError(err));
}

// The settings file where its name leads: its folder, open, and its name
// there. Every name the engine makes beside the file goes through that
// folder's descriptor, so it lands beside the file that was opened.
struct Place {
    utils::Descriptor folder;
    std::string shownFolder;  // with its final slash, for messages
    std::string name;
    std::string path;  // the file, as messages name it

    std::string Beside(const std::string& entry) const { return shownFolder + entry; }
};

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

// A refusal to make or rename a file in a folder the user may not change.
bool FolderRefused(int err) { return err == EACCES || err == EPERM || err == EROFS; }

enum class Locked { Yes, Busy, NoLocks };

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
int Overwrite(int fd, const std::string& content) {
    if (const int err = WriteAllAt(fd, content, 0); err != 0) return err;
    if (::ftruncate(fd, static_cast<off_t>(content.size())) != 0) return errno;
    return utils::Sync(fd);
}

// What fills a shorter text up to the old file's length: blanks on one line
// of their own, which the reader takes for no key at all (two bytes or less:
// empty lines).
std::string Padding(std::size_t bytes) {
    if (bytes < 3) return std::string(bytes, '\n');
    return std::string(bytes - 2, ' ') + "\r\n";
}

// ---------------------------------------------------------------------------
// The ACL and the attributes a replacing save gives the new file.

constexpr const char* kAclAccess = "system.posix_acl_access";

bool KeptAttribute(std::string_view name) { return name == kAclAccess || name.rfind("user.", 0) == 0; }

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

// Whether the user `uid` may write the file, as its mode bits and its ACL
// say (the kernel's order: owner, named users, the groups, the others).
bool MayWriteAs(uid_t uid, const struct stat& file, int fd) {
    if (uid == 0) return true;
    if (uid == file.st_uid) return (file.st_mode & S_IWUSR) != 0;
    struct Entry {
        std::uint16_t tag;
        std::uint16_t perm;
        std::uint32_t id;
    };
    constexpr std::uint16_t kUser = 0x02, kGroupObj = 0x04, kGroup = 0x08, kMask = 0x10;
    std::vector<Entry> acl;
    std::string raw;
    if (AttributeValue(fd, kAclAccess, raw) == 0 && raw.size() >= 4) {
        for (std::size_t at = 4; at + 8 <= raw.size(); at += 8) {
            Entry e{};
            std::memcpy(&e.tag, raw.data() + at, 2);
            std::memcpy(&e.perm, raw.data() + at + 2, 2);
            std::memcpy(&e.id, raw.data() + at + 4, 4);
            acl.push_back(e);
        }
    }
    unsigned mask = 7;
    unsigned groupObj = (file.st_mode >> 3) & 7;
    for (const Entry& e : acl) {
        if (e.tag == kMask) mask = e.perm;
        if (e.tag == kGroupObj) groupObj = e.perm;
    }
    for (const Entry& e : acl) {
        if (e.tag == kUser && e.id == uid) return (e.perm & mask & 2) != 0;
    }
    // The user's groups, as the system knows them.
    std::vector<gid_t> groups(64);
    passwd pw{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
        int count = static_cast<int>(groups.size());
        if (::getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &count) < 0) {
            groups.resize(static_cast<std::size_t>(count));
            ::getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &count);
        }
        groups.resize(static_cast<std::size_t>(std::max(count, 0)));
    } else {
        groups.clear();
    }
    auto member = [&](gid_t g) { return std::find(groups.begin(), groups.end(), g) != groups.end(); };
    bool inAGroup = false;
    if (member(file.st_gid)) {
        inAGroup = true;
        if ((groupObj & mask & 2) != 0) return true;
    }
    for (const Entry& e : acl) {
        if (e.tag == kGroup && member(e.id)) {
            inAGroup = true;
            if ((e.perm & mask & 2) != 0) return true;
        }
    }
    return !inAGroup && (file.st_mode & S_IWOTH) != 0;
}

// ---------------------------------------------------------------------------
// The journal of a save in place.

std::string JournalName(const std::string& name) {
    return name + std::string(kJournalMark) + std::to_string(::geteuid());
}

// The header line, the sizes, then the old text and the new one. Nothing in
// it names the file by device or inode: a reboot or a remount may give both
// other numbers, and the journal must still be finished.
std::string JournalText(const std::string& old, const std::string& content) {
    std::string text(kJournalOpen);
    text += std::to_string(old.size()) + " " + std::to_string(content.size()) + "\n";
    text.reserve(text.size() + old.size() + content.size());
    return text + old + content;
}

struct Journal {
    bool applied = false;
    std::string_view old;
    std::string_view text;
};

// Reads a journal's text; answers false for anything this engine did not
// write whole. The journals of the version before carry the file's device
// and inode before the sizes, which are passed over.
bool ParseJournal(std::string_view text, Journal& j) {
    if (text.rfind(kJournalOpen, 0) == 0) {
        j.applied = false;
    } else if (text.rfind(kJournalApplied, 0) == 0) {
        j.applied = true;
    } else {
        return false;
    }
    const std::size_t start = kJournalOpen.size();
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) return false;
    std::vector<unsigned long long> numbers;
    const char* p = text.data() + start;
    const char* const last = text.data() + end;
    while (p != last && numbers.size() < 5) {
        if (!numbers.empty() && *p++ != ' ') return false;
        unsigned long long n = 0;
        const auto [next, ec] = std::from_chars(p, last, n);
        if (ec != std::errc()) return false;
        numbers.push_back(n);
        p = next;
    }
    if (p != last || (numbers.size() != 2 && numbers.size() != 4)) return false;
    const unsigned long long oldSize = numbers[numbers.size() - 2];
    const unsigned long long newSize = numbers[numbers.size() - 1];
    const std::size_t body = end + 1;
    if (oldSize > text.size() || newSize > text.size() || text.size() - body != oldSize + newSize) return false;
    j.old = text.substr(body, oldSize);
    j.text = text.substr(body + oldSize, newSize);
    return true;
}

// Whether `file` is what writing `text` over `old` in place can leave when
// stopped anywhere, also with its blocks reaching the disk out of order:
// every byte one of theirs at its place, as long as the shorter at least
// and never beyond the longer. The old text and the new one are such mixes.
bool TornMix(std::string_view file, std::string_view old, std::string_view text) {
    if (file.size() < std::min(old.size(), text.size()) || file.size() > std::max(old.size(), text.size())) {
        return false;
    }
    for (std::size_t i = 0; i < file.size(); ++i) {
        const bool fromOld = i < old.size() && file[i] == old[i];
        const bool fromText = i < text.size() && file[i] == text[i];
        if (!fromOld && !fromText) return false;
    }
    return true;
}

// Renames a journal that is not applied to a name that says so, in place of
// an earlier one set aside under that name (only one is kept for each
// journal name, each as large as the file twice); answers where it went, or
// why it stays.
std::string SetAside(const Place& place, const std::string& journal) {
    const std::string name = journal + std::string(kSetAsideMark);
    int err = utils::RenameNewAt(place.folder.get(), journal, name);
    if (err == EEXIST) {
        struct stat st {};
        if (::fstatat(place.folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            st.st_uid == ::geteuid() && st.st_nlink == 1) {
            err = ::renameat(place.folder.get(), journal.c_str(), place.folder.get(), name.c_str()) == 0 ? 0 : errno;
        } else {
            return "it stays: \"" + place.Beside(name) + "\", where it would be set aside, is another file";
        }
    }
    if (err == 0) {
        utils::Sync(place.folder.get());
        return "it is kept as \"" + place.Beside(name) + "\"";
    }
    return "it could not be set aside (" + SystemError(err) + ")";
}

// Puts the journal beside the file under its user's name, made new (never
// over another file, never where a link leads), synced with its name;
// answers false when the folder takes no new file. Throws for any other
// failure, the file untouched.
bool WriteJournal(const Place& place, int fileFd, const struct stat& file, const std::string& old,
                  const std::string& content, const std::shared_ptr<spdlog::logger>& log) {
    const std::string journal = JournalName(place.name);
    utils::TemporaryOutput t(place.folder.get(), FolderPath(place), place.name, kTemporaryTag, log);
    if (!t.Made()) {
        if (FolderRefused(t.ErrorNumber())) return false;
        ThrowFolderError(place.shownFolder, t.ErrorNumber());
    }
    // Readable as the file is (its ACL too, where it can be given), and
    // always by its saver.
    int err = ::fchmod(t.Fd(), (file.st_mode & 0666) | 0600) != 0 ? errno : 0;
    if (err == 0) {
        [[maybe_unused]] const int copied = CopyAttributes(fileFd, t.Fd());
        err = ::fchmod(t.Fd(), (file.st_mode & 0666) | 0600) != 0 ? errno : 0;
    }
    if (err == 0) err = WriteAllAt(t.Fd(), JournalText(old, content), 0);
    if (err == 0) err = utils::Sync(t.Fd());
    if (err != 0) ThrowFileError("write", place.path, err);
    if (!t.CommitNew(journal)) {
        if (t.Committed()) {
            ::unlinkat(place.folder.get(), journal.c_str(), 0);
            ThrowFileError("write", place.path, t.ErrorNumber());
        }
        if (t.ErrorNumber() == EEXIST) {
            throw EIniFileError("Cannot write file \"" + place.path + "\": the file \"" + place.Beside(journal) +
                                "\", which its save must make new, is in the way. Nothing was written.");
        }
        ThrowFileError("write", place.path, t.ErrorNumber());
    }
    return true;
}

// Writes the content over the file itself (`fd`, open for reading and
// writing and locked), for a file that cannot be replaced: its folder takes
// no new file, other names link to it and would keep the old content, the
// name is a mount of its own, or a new file could not keep its owner,
// group, ACL or attributes. Where the folder takes a new file, the journal
// goes beside it first, so that a save stopped at any point is finished by
// the next load. Elsewhere a shorter text goes in padded to the old length
// and synced before the file is cut, so that a save stopped between the two
// leaves the new text and a blank line rather than the new text followed by
// the tail of the old one; a stop inside the write itself cannot be helped
// there. The old bytes are written back when the new ones do not fit (a
// full disk), so a failed save leaves the file as it was.
void WriteInPlace(const Place& place, utils::Descriptor fd, const std::string& content, bool folderTakesFiles,
                  const std::shared_ptr<spdlog::logger>& log) {
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) ThrowFileError("write", place.path, errno);
    const std::string old = ReadAll(fd.get(), place.path);
    const bool journaled = folderTakesFiles && WriteJournal(place, fd.get(), st, old, content, log);
    const std::string journal = JournalName(place.name);
    auto fail = [&](int err) {
        if (WriteAllAt(fd.get(), old, 0) == 0 && ::ftruncate(fd.get(), static_cast<off_t>(old.size())) == 0 &&
            journaled) {
            ::unlinkat(place.folder.get(), journal.c_str(), 0);
        }
        ThrowFileError("write", place.path, err);
    };
    if (journaled) {
        if (const int err = Overwrite(fd.get(), content); err != 0) fail(err);
        // Not synced: a journal that a power cut brings back holds the text
        // the file already has, and the next folder sync of any save makes
        // its removal last.
        ::unlinkat(place.folder.get(), journal.c_str(), 0);
    } else {
        // Written over the old bytes before the file is cut to size: the file
        // never needs more room than both the old and the new content.
        const bool shorter = content.size() < old.size();
        const std::string padded = shorter ? content + Padding(old.size() - content.size()) : content;
        if (const int err = WriteAllAt(fd.get(), padded, 0); err != 0) fail(err);
        if (shorter) {
            if (const int err = utils::Sync(fd.get()); err != 0) fail(err);
            if (::ftruncate(fd.get(), static_cast<off_t>(content.size())) != 0) fail(errno);
        }
        if (const int err = utils::Sync(fd.get()); err != 0) fail(err);
    }
    if (!fd.Close()) ThrowFileError("write", place.path, errno);
}

// Gives the new file the old file's owner, group, ACL, attributes and mode
// (or the usual mode for a new file) and the whole content, synced; answers
// 0 or the error. `kept` tells whether all of the old file's were given:
// where not, the old file is to be written in place instead.
int FillTemporary(int fd, const struct stat* old, int oldFd, const std::string& content, bool& kept) {
    kept = true;
    if (old != nullptr) {
        // One at a time: an ordinary user may give the file a group he belongs
        // to but never another owner, and a single call for both would fail
        // as a whole.
        [[maybe_unused]] const int group = ::fchown(fd, static_cast<uid_t>(-1), old->st_gid);
        [[maybe_unused]] const int owner = ::fchown(fd, old->st_uid, static_cast<gid_t>(-1));
        struct stat now {};
        if (::fstat(fd, &now) != 0 || now.st_uid != old->st_uid || now.st_gid != old->st_gid ||
            CopyAttributes(oldFd, fd) != 0) {
            kept = false;
            return 0;
        }
    }
    // After the owner, which may clear the set-id bits, and the ACL, whose
    // mask the group bits are.
    if (::fchmod(fd, old != nullptr ? (old->st_mode & 07777) : 0644) != 0) return errno;
    if (const int err = WriteAllAt(fd, content, 0); err != 0) return err;
    return utils::Sync(fd);
}

// A journal beside the file: this version's ("<its name>.nuevo-<id>") or an
// earlier one's ("<its name>.nuevo"), of the file's own name or of another
// name of the same file in its folder (a second hard link saved through).
struct FoundJournal {
    std::string name;
    bool earlier = false;
};

std::vector<FoundJournal> JournalsBeside(const Place& place, int fd) {
    std::vector<FoundJournal> found;
    const int listed = ::fcntl(place.folder.get(), F_DUPFD_CLOEXEC, 0);
    DIR* dir = listed < 0 ? nullptr : ::fdopendir(listed);
    if (dir == nullptr) {
        if (listed >= 0) ::close(listed);
        return found;
    }
    const std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, ::closedir);
    // A copy of the folder's descriptor shares its place in the listing.
    ::rewinddir(dir);
    const utils::FileIdentity file = utils::IdentityOf(fd);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        std::string_view of;
        bool earlier = false;
        if (name.ends_with(kEarlierJournalSuffix)) {
            of = name.substr(0, name.size() - kEarlierJournalSuffix.size());
            earlier = true;
        } else if (const std::size_t at = name.rfind(kJournalMark); at != std::string_view::npos) {
            const std::string_view id = name.substr(at + kJournalMark.size());
            if (id.empty() || id.find_first_not_of("0123456789") != std::string_view::npos) continue;
            of = name.substr(0, at);
        } else {
            continue;
        }
        if (of.empty()) continue;
        if (of != place.name && !utils::IdentityAt(place.folder.get(), std::string(of)).SameFile(file)) continue;
        found.push_back({std::string(name), earlier});
    }
    // This file's own name first, then in a fixed order.
    std::sort(found.begin(), found.end(), [](const FoundJournal& a, const FoundJournal& b) { return a.name < b.name; });
    return found;
}

// Adds a sentence for the user, once for each.
void Say(std::string& to, const std::string& sentence) {
    if (to.find(sentence) != std::string::npos) return;
    if (!to.empty()) to += " ";
    to += sentence;
}

// Removes a journal whose text the file holds; one that cannot be removed
// is marked as applied, so that it is never applied again.
void RemoveApplied(const Place& place, const std::string& journal, int jfd, bool mine,
                   const std::shared_ptr<spdlog::logger>& log) {
    if (::unlinkat(place.folder.get(), journal.c_str(), 0) == 0) {
        utils::Sync(place.folder.get());
        return;
    }
    const int err = errno;
    const bool marked = WriteAllAt(jfd, kJournalApplied, 0) == 0 && utils::Sync(jfd) == 0;
    // Another user's that stays as it was is his loads' to remove: not
    // told again at each of ours.
    log->log(marked || mine ? spdlog::level::warn : spdlog::level::debug, "The journal \"{}\" cannot be removed ({}); {}.", place.Beside(journal), SystemError(err),
              marked ? "it is marked as applied and never applied again"
                     : "nor can it be marked as applied: its own user's next load removes it");
}

// A journal that belongs to no text the file holds, set aside with a line
// in the log. Another user's that cannot be moved (a sticky folder keeps it
// his) is left to that user's loads, without a warning at each of ours.
void NotApplied(const Place& place, const std::string& journal, bool mine, const std::string& reason,
                const std::shared_ptr<spdlog::logger>& log) {
    std::string kept = SetAside(place, journal);
    const bool moved = kept.rfind("it is kept", 0) == 0;
    if (!mine && !moved) {
        log->debug("The journal \"{}\" of another user was not applied ({}); {}.", place.Beside(journal), reason, kept);
        return;
    }
    log->warn("The journal \"{}\" of a stopped save of \"{}\" was not applied: {}; the file is left as it is and {}.",
              place.Beside(journal), place.path, reason, kept);
}

// Settles the journals of saves in place that stopped beside the file (see
// the header). `fd` holds the file open with a shared lock; it may be given
// the descriptor that took the exclusive one instead, which the caller then
// reads.
void FinishStoppedSaves(const Place& place, utils::Descriptor& fd, IniLoadNotes& notes,
                        const std::shared_ptr<spdlog::logger>& log) {
    const std::vector<FoundJournal> journals = JournalsBeside(place, fd.get());
    if (journals.empty()) return;
    // The exclusive lock, if the user may write the file: no save of it is
    // under way then, and none starts before this load ends.
    bool mayWrite = false;
    {
        utils::Descriptor rw(::openat(place.folder.get(), place.name.c_str(),
                                      O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (rw.get() >= 0 && utils::IdentityOf(rw.get()).SameFile(utils::IdentityOf(fd.get()))) {
            fd = std::move(rw);  // the shared lock goes with the other descriptor
            const Locked locked = LockWithin(fd.get(), true, place.path);
            if (locked == Locked::Busy) {
                Say(notes.warning, HeldByAnother(place.path) + " It was read without its lock.");
                log->warn("{}", notes.warning);
                return;
            }
            mayWrite = true;
        }
    }
    struct stat file {};
    if (::fstat(fd.get(), &file) != 0) ThrowFileError("read", place.path, errno);
    std::string now;
    if (const int err = ReadAllOf(fd.get(), now); err != 0) ThrowFileError("read", place.path, err);
    const uid_t me = ::geteuid();
    for (const FoundJournal& found : journals) {
        const std::string shown = place.Beside(found.name);
        utils::Descriptor j(::openat(place.folder.get(), found.name.c_str(),
                                     O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (j.get() < 0 && errno == EACCES) {
            j = utils::Descriptor(::openat(place.folder.get(), found.name.c_str(),
                                           O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        }
        struct stat js {};
        if (j.get() < 0) {
            // Gone meanwhile (finished by another load), or a link or
            // anything else under such a name: nobody's journal.
            if (errno != EACCES) {
                log->debug("\"{}\" is not read as a journal: {}.", shown, SystemError(errno));
                continue;
            }
            // Unreadable: only a user who could write the file himself may
            // hold it back with a journal.
            if (::fstatat(place.folder.get(), found.name.c_str(), &js, AT_SYMLINK_NOFOLLOW) != 0 ||
                !S_ISREG(js.st_mode) || !MayWriteAs(js.st_uid, file, fd.get())) {
                continue;
            }
            const std::string sentence = "File \"" + place.path + "\" may hold a stopped save of user " +
                                         std::to_string(js.st_uid) + ", whose journal \"" + shown +
                                         "\" this user may not read; the file was read as it is.";
            Say(notes.warning, sentence);
            Say(notes.refusal, sentence);
            continue;
        }
        if (::fstat(j.get(), &js) != 0 || !S_ISREG(js.st_mode)) continue;
        std::string text;
        if (ReadAllOf(j.get(), text) != 0) continue;
        const bool mine = js.st_uid == me;
        if (found.earlier) {
            // The whole new text alone, without the old one: nothing tells
            // a torn file from one changed since, so it is finished by its
            // user's right to write the file alone, as that version did.
            if (now != text && mayWrite && MayWriteAs(js.st_uid, file, fd.get())) {
                if (const int err = Overwrite(fd.get(), text); err != 0) ThrowFileError("write", place.path, err);
                now = text;
                log->info("A stopped save of \"{}\" by an earlier version was finished from \"{}\".", place.path,
                          shown);
            }
            if (now == text) {
                if (::unlinkat(place.folder.get(), found.name.c_str(), 0) != 0) {
                    log->debug("\"{}\", whose text the file holds, stays: {}.", shown, SystemError(errno));
                }
                continue;
            }
            const std::string sentence =
                "File \"" + place.path + "\" may hold a save of an earlier version that stopped in the middle, "
                "which this user may not finish for its user: its whole new text is in \"" + shown + "\". The file "
                "was read as it is and is not saved while that file is there.";
            Say(notes.warning, sentence);
            Say(notes.refusal, sentence);
            continue;
        }
        Journal parsed;
        if (!ParseJournal(text, parsed)) {
            // Another user's file that merely bears such a name stays his.
            if (mine) NotApplied(place, found.name, mine, "it is not a whole journal of a save", log);
            continue;
        }
        if (parsed.applied) {
            // Applied once and then not removable: never applied again.
            ::unlinkat(place.folder.get(), found.name.c_str(), 0);
            continue;
        }
        if (now == parsed.text) {
            // Finished, all but its removal.
            RemoveApplied(place, found.name, j.get(), mine, log);
            continue;
        }
        if (!TornMix(now, parsed.old, parsed.text)) {
            // Its file was changed since (edited, replaced, saved again):
            // the journal belongs to no text the file holds.
            NotApplied(place, found.name, mine, "the file was changed since that save began", log);
            continue;
        }
        // Its user could have written that text into the file himself.
        const bool theirs = MayWriteAs(js.st_uid, file, fd.get());
        if (theirs && mayWrite) {
            if (const int err = Overwrite(fd.get(), std::string(parsed.text)); err != 0) {
                // The file may be torn now; the journal stays for the next load.
                ThrowFileError("write", place.path, err);
            }
            now = std::string(parsed.text);
            RemoveApplied(place, found.name, j.get(), mine, log);
            log->info("A stopped save of \"{}\" was finished from its journal \"{}\".", place.path, shown);
            continue;
        }
        if (now == parsed.old) {
            // Stopped before it wrote a byte, or never a save of that user's
            // (who may not write the file): the file is whole.
            if (!theirs) NotApplied(place, found.name, mine, "its user may not write the file", log);
            continue;
        }
        const std::string who = mine ? std::string("this user's") : "user " + std::to_string(js.st_uid) + "'s";
        const std::string sentence =
            theirs ? "File \"" + place.path + "\" holds " + who + " save stopped in the middle, which the next load by "
                     "a user who may write the file finishes from its journal \"" + shown + "\"; it was read as it is."
                   : "File \"" + place.path + "\" holds " + who + " save stopped in the middle, by a user who may not "
                     "write it; its journal \"" + shown + "\" was not applied. The file was read as it is and is not "
                     "saved while that journal is there.";
        Say(notes.warning, sentence);
        Say(notes.refusal, sentence);
    }
    if (!notes.warning.empty()) log->warn("{}", notes.warning);
}

}  // namespace

std::shared_ptr<spdlog::logger> IniStandardErrorLog() {
    return std::make_shared<spdlog::logger>("ini", std::make_shared<spdlog::sinks::stderr_sink_mt>());
}

bool ReadIniFile(const std::string& fileName, std::string& content, IniLoadNotes& notes,
                 const std::shared_ptr<spdlog::logger>& log) {
    Place place;
    if (const int err = FindPlace(fileName, place); err != 0) {
        if (err == ENOENT || err == ENOTDIR) return false;
        ThrowFileError("open", fileName, err);
    }
    utils::TemporaryOutput::RemoveAbandonedOf(place.folder.get(), FolderPath(place), place.name, kTemporaryTag, log);
    utils::Descriptor fd = OpenRegular(place, O_RDONLY, "open", fileName);
    if (fd.get() < 0) return false;
    const Locked locked = LockWithin(fd.get(), false, place.path);
    if (locked == Locked::Busy) {
        Say(notes.warning, HeldByAnother(fileName) + " It was read without its lock.");
        log->warn("{}", notes.warning);
    } else {
        FinishStoppedSaves(place, fd, notes, log);
    }
    content = ReadAll(fd.get(), fileName);
    return true;
}

// Normally the content goes to a temporary file beside the target, is
// synced and renamed over the target, so that the old file stays whole
// whatever goes wrong before the rename. A file the user may not write is
// left as it is and reported; every error names the file or the folder that
// refused.
void WriteIniFile(const std::string& fileName, const std::string& content,
                  const std::shared_ptr<spdlog::logger>& log) {
    if (fileName.empty()) ThrowFileError("create", fileName, ENOENT);
    Place place;
    if (const int err = FindPlace(fileName, place); err != 0) {
        if (place.shownFolder.empty()) ThrowFileError("write", fileName, err);
        ThrowFolderError(place.shownFolder, err);
    }
    // The old file, locked for the whole save. Only an open for writing
    // tells whether the user may write it: mode bits, ownership, a
    // read-only mount and the immutable flag all count there.
    const int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    utils::Descriptor held(::openat(place.folder.get(), place.name.c_str(), O_RDWR | flags));
    if (held.get() < 0 && errno == EACCES) {
        held = utils::Descriptor(::openat(place.folder.get(), place.name.c_str(), O_WRONLY | flags));
    }
    if (held.get() < 0 && errno != ENOENT) ThrowFileError("write", place.path, errno);
    struct stat old {};
    const bool exists = held.get() >= 0;
    if (exists) {
        if (::fstat(held.get(), &old) != 0) ThrowFileError("write", place.path, errno);
        if (!S_ISREG(old.st_mode)) {
            throw EIniFileError("Cannot write file \"" + place.path + "\". It is not a regular file");
        }
        if (LockWithin(held.get(), true, place.path) == Locked::Busy) {
            throw EIniFileError("Cannot write file \"" + place.path + "\". " + HeldByAnother(place.path) +
                                " Nothing was written.");
        }
    }
    if (exists && old.st_nlink > 1) {
        WriteInPlace(place, std::move(held), content, true, log);
        return;
    }
    utils::TemporaryOutput t(place.folder.get(), FolderPath(place), place.name, kTemporaryTag, log);
    if (!t.Made()) {
        if (exists && FolderRefused(t.ErrorNumber())) {
            WriteInPlace(place, std::move(held), content, false, log);
            return;
        }
        ThrowFolderError(place.shownFolder, t.ErrorNumber());
    }
    bool kept = true;
    if (const int err = FillTemporary(t.Fd(), exists ? &old : nullptr, held.get(), content, kept); err != 0) {
        ThrowFileError("write", place.path, err);
    }
    if (!kept) {
        // A file another user owns, or shared through its group or ACL,
        // stays as it is but for its content: written in place.
        WriteInPlace(place, std::move(held), content, true, log);
        return;
    }
    // Renamed while the old file is still locked, so that no save in place
    // writes into it meanwhile.
    if (!t.Commit()) {
        const int err = t.ErrorNumber();
        if (t.Committed()) {
            // The new name must reach the medium, or a power cut can bring
            // the old file back.
            throw EIniFileError("File \"" + place.path + "\" was saved, but its folder could not be synced, so "
                                "the change may not survive a power cut. " + SystemError(err));
        }
        // A sticky folder lets the user make a file but not replace
        // another's; a file mounted on its own name cannot be replaced.
        if (exists && (FolderRefused(err) || err == EBUSY || err == EXDEV)) {
            WriteInPlace(place, std::move(held), content, true, log);
            return;
        }
        if (FolderRefused(err)) ThrowFolderError(place.shownFolder, err);
        ThrowFileError("create", place.path, err);
    }
}
