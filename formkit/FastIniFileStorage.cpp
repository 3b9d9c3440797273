#include "FastIniFileStorage.h"

#include "utils/Descriptor.h"
#include "utils/TemporaryOutput.h"

#include <spdlog/logger.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// The tag of the engine's temporary files (".<name>.tmp-XXXXXX").
constexpr const char* kTemporaryTag = "tmp";
// The journal of a save in place: "<name>.nuevo-<user id>", its first line
// telling whether it was applied.
constexpr std::string_view kJournalMark = ".nuevo-";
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

// The file that a name stands for: symbolic links are followed, also to a
// target that does not exist yet, so that a save replaces the file a shared
// link leads to and leaves the link in place. Answers 0 or the error.
int FollowLinks(const std::string& fileName, std::string& path) {
    path = fileName;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return 0;
        std::string link(256, '\0');
        for (;;) {
            const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
            if (n < 0) return errno;
            if (static_cast<std::size_t>(n) < link.size()) {
                link.resize(static_cast<std::size_t>(n));
                break;
            }
            link.resize(link.size() * 2);
        }
        if (link.empty()) return ENOENT;
        if (link.front() != '/') {
            const std::size_t slash = path.rfind('/');
            if (slash != std::string::npos) link = path.substr(0, slash + 1) + link;
        }
        path = std::move(link);
    }
    return ELOOP;
}

// The folder a path lies in, with its final slash.
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
}

[[noreturn]] void ThrowFolderError(const std::string& folder, int err) {
    throw EIniFileError("Cannot create a file in folder \"" + folder + "\". " + SystemError(err));
}

// A refusal to make or rename a file in a folder the user may not change.
bool FolderRefused(int err) { return err == EACCES || err == EPERM || err == EROFS; }

enum class Locked { Yes, Busy };

// Takes a lock (flock), waiting at most kLockWait for another holder to let
// go. A file system that gives no locks is used without them, as before
// locks were taken.
Locked LockWithin(int fd, int how) {
    const auto deadline = std::chrono::steady_clock::now() + kLockWait;
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        if (::flock(fd, how | LOCK_NB) == 0) return Locked::Yes;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return Locked::Yes;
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

// Opens a file without waiting (a FIFO would wait for a writer for ever) and
// keeps it only when it is a regular file. Answers -1 for a missing file
// (or a missing folder on its way); throws for anything else.
utils::Descriptor OpenRegular(const std::string& fileName, int flags, const char* action) {
    utils::Descriptor fd(::open(fileName.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return fd;
        ThrowFileError(action, fileName, errno);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) ThrowFileError(action, fileName, errno);
    if (S_ISDIR(st.st_mode)) ThrowFileError("read", fileName, EISDIR);
    if (!S_ISREG(st.st_mode)) {
        throw EIniFileError("Cannot read file \"" + fileName + "\". It is not a regular file");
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

// ---------------------------------------------------------------------------
// The journal of a save in place.

std::string JournalOf(const std::string& target) {
    return target + std::string(kJournalMark) + std::to_string(::geteuid());
}

// The header line, then the old text and the new one.
std::string JournalText(const struct stat& file, const std::string& old, const std::string& content) {
    std::string text(kJournalOpen);
    text += std::to_string(file.st_dev) + " " + std::to_string(file.st_ino) + " " + std::to_string(old.size()) +
            " " + std::to_string(content.size()) + "\n";
    text.reserve(text.size() + old.size() + content.size());
    return text + old + content;
}

struct Journal {
    bool applied = false;
    unsigned long long device = 0;
    unsigned long long inode = 0;
    std::string_view old;
    std::string_view text;
};

// Reads a journal's text; answers false for anything this engine did not
// write whole.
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
    unsigned long long numbers[4] = {};
    const char* p = text.data() + start;
    const char* const last = text.data() + end;
    for (int i = 0; i < 4; ++i) {
        if (i > 0 && (p == last || *p++ != ' ')) return false;
        const auto [next, ec] = std::from_chars(p, last, numbers[i]);
        if (ec != std::errc()) return false;
        p = next;
    }
    if (p != last) return false;
    const std::size_t body = end + 1;
    if (numbers[2] > text.size() || numbers[3] > text.size() ||
        text.size() - body != numbers[2] + numbers[3]) {
        return false;
    }
    j.device = numbers[0];
    j.inode = numbers[1];
    j.old = text.substr(body, numbers[2]);
    j.text = text.substr(body + numbers[2], numbers[3]);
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

// Renames a journal that is not applied to a name that says so; answers the
// new name, or why it stays.
std::string SetAside(const std::string& journal) {
    std::string name = journal + std::string(kSetAsideMark);
    int err = 0;
    for (int n = 2; n < 100; ++n) {
        err = utils::RenameNew(journal, name);
        if (err != EEXIST) break;
        name = journal + std::string(kSetAsideMark) + "-" + std::to_string(n);
    }
    if (err == 0) {
        utils::SyncFolder(FolderOf(journal));
        return "it is kept as \"" + name + "\"";
    }
    return "it could not be set aside (" + SystemError(err) + ")";
}

// Puts the journal beside the target under its user's name, synced with its
// name; answers false when the folder takes no new file. Throws for any
// other failure, the target untouched.
bool WriteJournal(const std::string& target, const struct stat& file, const std::string& old,
                  const std::string& content, const std::shared_ptr<spdlog::logger>& log) {
    const std::string journal = JournalOf(target);
    utils::TemporaryOutput t(journal, kTemporaryTag, log);
    if (!t.Made()) {
        if (FolderRefused(t.ErrorNumber())) return false;
        if (t.ErrorNumber() == 0) {
            throw EIniFileError("Cannot write file \"" + target + "\": the journal of its save cannot be made. " +
                                t.Error());
        }
        ThrowFolderError(FolderOf(target), t.ErrorNumber());
    }
    // Readable as the file is, and always by its saver, who alone applies it.
    int err = ::fchmod(t.Fd(), (file.st_mode & 0666) | 0600) != 0 ? errno : 0;
    if (err == 0) err = WriteAllAt(t.Fd(), JournalText(file, old, content), 0);
    if (err == 0) err = utils::Sync(t.Fd());
    if (err != 0) ThrowFileError("write", target, err);
    if (!t.Commit()) {
        if (t.Committed()) {
            ::unlink(journal.c_str());
            ThrowFileError("write", target, t.ErrorNumber());
        }
        // The name is another user's (a sticky folder keeps it his).
        throw EIniFileError("Cannot write file \"" + target + "\": the file \"" + journal +
                            "\", which its save must replace, is in the way. " + SystemError(t.ErrorNumber()));
    }
    return true;
}

// Writes the content over the file itself (`fd`, open for reading and
// writing and locked), for a file that cannot be replaced: its folder takes
// no new file, other names link to it and would keep the old content, or
// its attributes cannot be given to a new file. Where the folder takes a new
// file, the journal goes beside it first, so that a save stopped at any
// point is finished by the next load. Elsewhere a shorter text goes in
// padded to the old length and synced before the file is cut, so that a save
// stopped between the two leaves the new text and a blank line rather than
// the new text followed by the tail of the old one; a stop inside the write
// itself cannot be helped there. The old bytes are written back when the new
// ones do not fit (a full disk), so a failed save leaves the file as it was.
void WriteInPlace(const std::string& target, utils::Descriptor fd, const std::string& content,
                  bool folderTakesFiles, const std::shared_ptr<spdlog::logger>& log) {
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) ThrowFileError("write", target, errno);
    const std::string old = ReadAll(fd.get(), target);
    const bool journaled = folderTakesFiles && WriteJournal(target, st, old, content, log);
    const std::string journal = JournalOf(target);
    auto fail = [&](int err) {
        if (WriteAllAt(fd.get(), old, 0) == 0 && ::ftruncate(fd.get(), static_cast<off_t>(old.size())) == 0 &&
            journaled) {
            ::unlink(journal.c_str());
        }
        ThrowFileError("write", target, err);
    };
    if (journaled) {
        if (const int err = Overwrite(fd.get(), content); err != 0) fail(err);
        // Not synced: a journal that a power cut brings back holds the text
        // the file already has, and the next folder sync of any save makes
        // its removal last.
        ::unlink(journal.c_str());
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
    if (!fd.Close()) ThrowFileError("write", target, errno);
}

// Gives the new file the old file's ownership, ACL, attributes and mode (or
// the usual mode for a new file) and the whole content, synced; answers 0 or
// the error. `kept` tells whether the ACL and attributes were given.
int FillTemporary(int fd, const struct stat* old, int oldFd, const std::string& content, bool& kept) {
    kept = true;
    if (old != nullptr) {
        // One at a time: an ordinary user may give the file a group he belongs
        // to but never another owner, and a single call for both would fail
        // as a whole. What cannot be kept is no error.
        [[maybe_unused]] const int group = ::fchown(fd, static_cast<uid_t>(-1), old->st_gid);
        [[maybe_unused]] const int owner = ::fchown(fd, old->st_uid, static_cast<gid_t>(-1));
        if (CopyAttributes(oldFd, fd) != 0) {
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

// When a save in place stopped after putting its journal beside the file,
// finishes it or sets the journal aside (see the header). `fd` holds the
// file open with a shared lock; it may be given the descriptor that took the
// exclusive one instead, which the caller then reads.
void FinishStoppedSave(const std::string& target, utils::Descriptor& fd, std::string& warning,
                       const std::shared_ptr<spdlog::logger>& log) {
    const std::string journal = JournalOf(target);
    struct stat js {};
    if (::lstat(journal.c_str(), &js) != 0) return;
    // The exclusive lock, if the user may write the file: no save of it is
    // under way then, and none starts before this load ends.
    bool mayWrite = false;
    {
        utils::Descriptor rw(::open(target.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat byRw {};
        struct stat byFd {};
        if (rw.get() >= 0 && ::fstat(rw.get(), &byRw) == 0 && ::fstat(fd.get(), &byFd) == 0 &&
            byRw.st_dev == byFd.st_dev && byRw.st_ino == byFd.st_ino) {
            fd = std::move(rw);  // the shared lock goes with the other descriptor
            if (LockWithin(fd.get(), LOCK_EX) == Locked::Busy) {
                warning = HeldByAnother(target) + " It was read without its lock.";
                log->warn("{}", warning);
                return;
            }
            mayWrite = true;
        }
    }
    auto notApplied = [&](const std::string& reason) {
        const std::string kept = SetAside(journal);
        log->warn("The journal \"{}\" of a stopped save of \"{}\" was not applied: {}; the file is left as it "
                  "is and {}.",
                  journal, target, reason, kept);
    };
    const utils::Descriptor j(::open(journal.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (j.get() < 0) {
        if (errno == ENOENT) return;  // finished or set aside by another load meanwhile
        if (::lstat(journal.c_str(), &js) == 0 && js.st_uid != ::geteuid()) {
            notApplied("it belongs to another user");
        } else {
            notApplied("it cannot be opened (" + SystemError(errno) + ")");
        }
        return;
    }
    if (::fstat(j.get(), &js) != 0 || !S_ISREG(js.st_mode)) {
        notApplied("it is not a regular file");
        return;
    }
    if (js.st_uid != ::geteuid()) {
        notApplied("it belongs to another user");
        return;
    }
    std::string text;
    Journal parsed;
    if (ReadAllOf(j.get(), text) != 0 || !ParseJournal(text, parsed)) {
        notApplied("it is not a whole journal of a save");
        return;
    }
    if (parsed.applied) {
        // Applied once and then not removable: never applied again.
        if (::unlink(journal.c_str()) != 0) {
            log->warn("The journal \"{}\", applied to \"{}\" before, cannot be removed ({}); it is not applied again.",
                      journal, target, SystemError(errno));
        }
        return;
    }
    if (!mayWrite) {
        notApplied("this user may not write the file");
        return;
    }
    struct stat file {};
    if (::fstat(fd.get(), &file) != 0 || file.st_dev != parsed.device || file.st_ino != parsed.inode) {
        notApplied("it was written for another file (the file was replaced since)");
        return;
    }
    std::string now;
    if (ReadAllOf(fd.get(), now) != 0 || !TornMix(now, parsed.old, parsed.text)) {
        notApplied("the file was changed since that save began");
        return;
    }
    if (now != parsed.text) {
        if (const int err = Overwrite(fd.get(), std::string(parsed.text)); err != 0) {
            // The file may be torn now; the journal stays for the next load.
            ThrowFileError("write", target, err);
        }
    }
    if (::unlink(journal.c_str()) == 0) {
        utils::SyncFolder(FolderOf(target));
    } else {
        const int err = errno;
        const bool marked = WriteAllAt(j.get(), kJournalApplied, 0) == 0 && utils::Sync(j.get()) == 0;
        log->warn("The journal \"{}\" cannot be removed ({}); {}.", journal, SystemError(err),
                  marked ? "it is marked as applied" : "nor can it be marked as applied");
    }
    log->info("A stopped save of \"{}\" was finished from its journal.", target);
}

}  // namespace

std::shared_ptr<spdlog::logger> IniStandardErrorLog() {
    return std::make_shared<spdlog::logger>("ini", std::make_shared<spdlog::sinks::stderr_sink_mt>());
}

bool ReadIniFile(const std::string& fileName, std::string& content, std::string& warning,
                 const std::shared_ptr<spdlog::logger>& log) {
    std::string target;
    const bool followed = FollowLinks(fileName, target) == 0;
    if (followed) utils::TemporaryOutput::RemoveAbandoned(target, kTemporaryTag, log);
    utils::Descriptor fd = OpenRegular(fileName, O_RDONLY, "open");
    if (fd.get() < 0) return false;
    if (LockWithin(fd.get(), LOCK_SH) == Locked::Busy) {
        warning = HeldByAnother(fileName) + " It was read without its lock.";
        log->warn("{}", warning);
    } else if (followed) {
        FinishStoppedSave(target, fd, warning, log);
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
    std::string target;
    if (const int err = FollowLinks(fileName, target); err != 0) ThrowFileError("write", fileName, err);
    // The old file, locked for the whole save. Only an open for writing
    // tells whether the user may write it: mode bits, ownership, a
    // read-only mount and the immutable flag all count there.
    utils::Descriptor held(::open(target.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (held.get() < 0 && errno == EACCES) {
        held = utils::Descriptor(::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    }
    if (held.get() < 0 && errno != ENOENT) ThrowFileError("write", target, errno);
    struct stat old {};
    const bool exists = held.get() >= 0;
    if (exists) {
        if (::fstat(held.get(), &old) != 0) ThrowFileError("write", target, errno);
        if (!S_ISREG(old.st_mode)) {
            throw EIniFileError("Cannot write file \"" + target + "\". It is not a regular file");
        }
        if (LockWithin(held.get(), LOCK_EX) == Locked::Busy) {
            throw EIniFileError("Cannot write file \"" + target + "\". " + HeldByAnother(target) +
                                " Nothing was written.");
        }
    }
    if (exists && old.st_nlink > 1) {
        WriteInPlace(target, std::move(held), content, true, log);
        return;
    }
    utils::TemporaryOutput t(target, kTemporaryTag, log);
    if (!t.Made()) {
        if (exists && FolderRefused(t.ErrorNumber())) {
            WriteInPlace(target, std::move(held), content, false, log);
            return;
        }
        if (t.ErrorNumber() == 0) throw EIniFileError("Cannot write file \"" + target + "\". " + t.Error());
        ThrowFolderError(FolderOf(target), t.ErrorNumber());
    }
    bool kept = true;
    if (const int err = FillTemporary(t.Fd(), exists ? &old : nullptr, held.get(), content, kept); err != 0) {
        ThrowFileError("write", target, err);
    }
    if (!kept) {
        // A file shared through its ACL stays shared: written in place.
        WriteInPlace(target, std::move(held), content, true, log);
        return;
    }
    // Renamed while the old file is still locked, so that no save in place
    // writes into it meanwhile.
    if (!t.Commit()) {
        const int err = t.ErrorNumber();
        if (t.Committed()) {
            // The new name must reach the medium, or a power cut can bring
            // the old file back.
            throw EIniFileError("File \"" + target + "\" was saved, but its folder could not be synced, so "
                                "the change may not survive a power cut. " + SystemError(err));
        }
        // A sticky folder lets the user make a file but not replace another's.
        if (exists && FolderRefused(err)) {
            WriteInPlace(target, std::move(held), content, true, log);
            return;
        }
        if (FolderRefused(err)) ThrowFolderError(FolderOf(target), err);
        ThrowFileError("create", target, err);
    }
}
