#include "FastIniFile.h"

#include "utils/Descriptor.h"
#include "utils/Windows1252.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

bool IsBlank(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 1 && u <= 32;
}

// Trims characters with codes up to 32 from both ends.
std::string_view TrimBlanks(std::string_view s) {
    std::size_t b = 0;
    std::size_t e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
    return s.substr(b, e - b);
}

std::size_t CharCount(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); ++n) utils::NextUtf8(s, i);
    return n;
}

// The first `chars` characters of s.
std::string_view FirstChars(std::string_view s, std::size_t chars) {
    std::size_t i = 0;
    for (std::size_t n = 0; n < chars && i < s.size(); ++n) utils::NextUtf8(s, i);
    return s.substr(0, i);
}

// Upper-casing of the Windows-1252 repertoire: ASCII letters and the Latin-1
// and extended Latin pairs that the code page holds.
char32_t FoldLocale(char32_t c) {
    if (c >= U'a' && c <= U'z') return c - 32;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
    switch (c) {
        case 0xFF: return 0x178;   // ÿ Ÿ
        case 0x161: return 0x160;  // š Š
        case 0x153: return 0x152;  // œ Œ
        case 0x17E: return 0x17D;  // ž Ž
        default: return c;
    }
}

char32_t FoldAscii(char32_t c) { return (c >= U'a' && c <= U'z') ? c - 32 : c; }

std::uint32_t Rotl2(std::uint32_t h) { return (h << 2) | (h >> 30); }

// Position of the first ";" outside double quotes, or npos.
std::size_t FindComment(std::string_view value) {
    bool inside = false;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '"') {
            inside = !inside;
        } else if (value[i] == ';' && !inside) {
            return i;
        }
    }
    return std::string_view::npos;
}

// What a read answers for a stored value: the comment cut off, then one pair
// of surrounding quotes removed.
std::string ValueAsRead(std::string_view stored, bool stripComments) {
    std::string_view v = stored;
    if (stripComments) {
        const std::size_t pos = FindComment(v);
        if (pos != std::string_view::npos) v = TrimBlanks(v.substr(0, pos));
    }
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
        v = v.substr(1, v.size() - 2);
    }
    return std::string(v);
}

// The value as a reload of the file leaves it: from the first non-blank to
// the last character above code 32.
std::string_view ValueAsParsed(std::string_view s) {
    std::size_t b = 0;
    while (b < s.size() && IsBlank(s[b])) ++b;
    std::size_t e = s.size();
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
    return s.substr(b, e - b);
}

bool ReadsBack(std::string_view stored, std::string_view wanted, bool withComment) {
    if (ValueAsParsed(stored) != stored) return false;
    if (ValueAsRead(stored, true) != wanted) return false;
    if (withComment && ValueAsRead(std::string(stored) + " ;", true) != wanted) return false;
    return true;
}

// Chooses how a value is stored so that reading it back, also after a reload,
// gives exactly the value: as it stands, else between double quotes, else
// between single quotes. Answers false when no form survives.
bool EncodeValue(std::string_view value, bool withComment, std::string& stored) {
    const std::string forms[] = {std::string(value), "\"" + std::string(value) + "\"",
                                 "'" + std::string(value) + "'"};
    for (const std::string& form : forms) {
        if (ReadsBack(form, value, withComment)) {
            stored = form;
            return true;
        }
    }
    return false;
}

void CheckStorable(std::string_view what, std::string_view text) {
    if (text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
        throw std::invalid_argument("INI " + std::string(what) +
                                    " holds a line end or a NUL character");
    }
    if (!utils::IsUtf8(text)) {
        throw std::invalid_argument("INI " + std::string(what) + " is not valid UTF-8 text");
    }
}

// A key is found again only under the name a reload of its line gives, and
// only in a section that has a name.
void CheckName(std::string_view section, std::string_view key) {
    if (section.empty()) throw std::invalid_argument("INI key without a section name");
    if (key.find('=') != std::string_view::npos || TrimBlanks(key) != key || key.front() == ';' ||
        key.front() == '[') {
        throw std::invalid_argument("INI key name cannot be stored so that it reads back: " +
                                    std::string(key));
    }
}

std::string SystemError(int err) { return std::strerror(err); }

[[noreturn]] void ThrowFileError(const char* action, const std::string& fileName, int err) {
    throw EIniFileError(std::string("Cannot ") + action + " file \"" + fileName + "\". " +
                        SystemError(err));
}

// What sits beside the settings file while a save is under way: the
// temporary file of a save ("<name>.tmp-" and six letters or digits) and the
// whole new text of an in-place save.
constexpr std::string_view kTemporaryMark = ".tmp-";
constexpr std::size_t kTemporaryUnique = 6;
constexpr std::string_view kCopySuffix = ".nuevo";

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

// Takes a lock (flock), waiting for it. A file system that gives no locks
// is used without them, as before locks were taken.
void Lock(int fd, int how) {
    while (::flock(fd, how) != 0 && errno == EINTR) {
    }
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

// The whole content of an open file, from its start.
std::string ReadAll(int fd, const std::string& fileName) {
    std::string content;
    if (struct stat st {}; ::fstat(fd, &st) == 0 && st.st_size > 0) {
        content.reserve(static_cast<std::size_t>(st.st_size));
    }
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(content.size()));
        if (n < 0) {
            if (errno == EINTR) continue;
            ThrowFileError("read", fileName, errno);
        }
        if (n == 0) break;
        content.append(buffer, static_cast<std::size_t>(n));
    }
    return content;
}

// Writes all of `content` at `offset`; answers 0 or the error.
int WriteAllAt(int fd, const std::string& content, off_t offset) {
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

// A file of this save beside the target, under a temporary name: created,
// locked while it lives (a later load takes a file nobody holds for a dead
// save's and removes it) and, once filled, renamed to its place.
struct Temporary {
    utils::Descriptor fd;
    std::string path;
};

// Creates and locks the temporary file; answers 0 or the error of the
// folder.
int CreateTemporary(const std::string& target, Temporary& t) {
    // A load that sweeps between our creating the file and locking it may
    // remove it; then the name no longer leads to our file and another one
    // is made.
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string name = target + std::string(kTemporaryMark) + std::string(kTemporaryUnique, 'X');
        utils::Descriptor fd(::mkostemp(name.data(), O_CLOEXEC));
        if (fd.get() < 0) return errno;
        Lock(fd.get(), LOCK_EX);
        if (utils::SameFile(fd.get(), name)) {
            t.fd = std::move(fd);
            t.path = std::move(name);
            return 0;
        }
    }
    return EAGAIN;
}

// Gives the temporary file the old file's ownership and mode (or the usual
// ones for a new file) and the whole content, synced; answers 0 or the error.
int FillTemporary(const Temporary& t, const struct stat* old, const std::string& content) {
    if (old != nullptr) {
        // One at a time: an ordinary user may give the file a group he belongs
        // to but never another owner, and a single call for both would fail
        // as a whole. What cannot be kept is no error.
        [[maybe_unused]] const int group = ::fchown(t.fd.get(), static_cast<uid_t>(-1), old->st_gid);
        [[maybe_unused]] const int owner = ::fchown(t.fd.get(), old->st_uid, static_cast<gid_t>(-1));
    }
    // After the owner and group, which may clear the set-id bits.
    if (::fchmod(t.fd.get(), old != nullptr ? (old->st_mode & 07777) : 0644) != 0) return errno;
    if (const int err = WriteAllAt(t.fd.get(), content, 0); err != 0) return err;
    return utils::Sync(t.fd.get());
}

// Removes the temporary files beside the target that no live save holds: a
// save holds its file locked from its creation to its rename, so a file whose
// lock can be taken belongs to a save that was killed. Where the file system
// gives no locks nothing is removed, since nothing tells a live save there.
void RemoveDeadTemporaries(const std::string& target) {
    const std::string folder = FolderOf(target);
    const std::string prefix = target.substr(folder.size()) + std::string(kTemporaryMark);
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() != prefix.size() + kTemporaryUnique || name.compare(0, prefix.size(), prefix) != 0 ||
            !std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                         [](unsigned char c) { return std::isalnum(c) != 0; })) {
            continue;
        }
        const std::string path = folder + name;
        // Opened for writing: NFS gives an exclusive lock only on a file open
        // for writing. Never a link, never what is not a regular file.
        const utils::Descriptor fd(
            ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat st {};
        if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            if (utils::NoLocksHere(errno)) return;
            continue;  // a live save's
        }
        // Still the file the name leads to, not one a save renamed away.
        if (utils::SameFile(fd.get(), path)) ::unlink(path.c_str());
    }
}

// What fills a shorter text up to the old file's length: blanks on one line
// of their own, which the reader takes for no key at all (two bytes or less:
// empty lines).
std::string Padding(std::size_t bytes) {
    if (bytes < 3) return std::string(bytes, '\n');
    return std::string(bytes - 2, ' ') + "\r\n";
}

// A refusal to make or rename a file in a folder the user may not change.
bool FolderRefused(int err) { return err == EACCES || err == EPERM || err == EROFS; }

// Puts the whole new text beside the target under the name a load looks
// for, synced with its name; answers false when the folder takes no new
// file. Throws for any other failure, the target untouched.
bool WriteCopy(const std::string& target, const struct stat& old, const std::string& content) {
    Temporary t;
    if (const int err = CreateTemporary(target, t); err != 0) {
        if (FolderRefused(err)) return false;
        ThrowFolderError(FolderOf(target), err);
    }
    const std::string copy = target + std::string(kCopySuffix);
    int err = FillTemporary(t, &old, content);
    if (err == 0 && ::rename(t.path.c_str(), copy.c_str()) != 0) err = errno;
    if (err == 0) err = utils::SyncFolder(FolderOf(target));
    if (err != 0) {
        ::unlink(t.path.c_str());
        ::unlink(copy.c_str());
        ThrowFileError("write", target, err);
    }
    return true;
}

// Writes the content over the file itself, for a file that cannot be
// replaced: its folder takes no new file, or other names link to it and
// would keep the old content. The file is locked for the whole save, so two
// savers never mix their texts, and loads wait. Where the folder takes a new
// file, the whole new text goes beside it first, so that a save stopped at
// any point is finished by the next load. Elsewhere a shorter text goes in
// padded to the old length and synced before the file is cut, so that a save
// stopped between the two leaves the new text and a blank line rather than
// the new text followed by the tail of the old one; a stop inside the write
// itself cannot be helped there. The old bytes are written back when the new
// ones do not fit (a full disk), so a failed save leaves the file as it was.
void WriteInPlace(const std::string& target, const std::string& content, bool folderTakesFiles) {
    utils::Descriptor fd = OpenRegular(target, O_RDWR, "write");
    if (fd.get() < 0) ThrowFileError("write", target, ENOENT);
    Lock(fd.get(), LOCK_EX);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) ThrowFileError("write", target, errno);
    const std::string old = ReadAll(fd.get(), target);
    const bool copied = folderTakesFiles && WriteCopy(target, st, content);
    const std::string copy = target + std::string(kCopySuffix);
    auto fail = [&](int err) {
        if (WriteAllAt(fd.get(), old, 0) == 0 && ::ftruncate(fd.get(), static_cast<off_t>(old.size())) == 0 &&
            copied) {
            ::unlink(copy.c_str());
        }
        ThrowFileError("write", target, err);
    };
    if (copied) {
        if (const int err = Overwrite(fd.get(), content); err != 0) fail(err);
        // Not synced: a copy that a power cut brings back holds the text the
        // file already has, and the next folder sync of any save makes its
        // removal last.
        ::unlink(copy.c_str());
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

// Saves the whole content. Normally it goes to a temporary file beside the
// target, is synced and renamed over the target, so that the old file stays
// whole whatever goes wrong before the rename; the new file keeps the old
// one's mode, its group where the user may set it and its owner where the
// user may. A file with other hard links, and a writable file whose folder
// refuses the temporary file or the rename, are written in place instead. A
// file that the user may not write is left as it is and reported; every
// error names the file or the folder that refused.
void SaveWholeFile(const std::string& fileName, const std::string& content) {
    if (fileName.empty()) ThrowFileError("create", fileName, ENOENT);
    std::string target;
    if (const int err = FollowLinks(fileName, target); err != 0) ThrowFileError("write", fileName, err);
    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (exists) {
        // Only an open for writing tells: mode bits, ownership, a read-only
        // mount and the immutable flag all count there, as for an in-place write.
        utils::Descriptor probe(::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (probe.get() < 0) ThrowFileError("write", target, errno);
    }
    const bool inPlacePossible = exists && S_ISREG(old.st_mode);
    if (inPlacePossible && old.st_nlink > 1) {
        WriteInPlace(target, content, true);
        return;
    }
    Temporary t;
    if (const int err = CreateTemporary(target, t); err != 0) {
        if (inPlacePossible && FolderRefused(err)) {
            WriteInPlace(target, content, false);
            return;
        }
        ThrowFolderError(FolderOf(target), err);
    }
    if (const int err = FillTemporary(t, exists ? &old : nullptr, content); err != 0) {
        ::unlink(t.path.c_str());
        ThrowFileError("write", target, err);
    }
    // Renamed while still locked: a load that sweeps would otherwise take
    // the finished file for a dead save's.
    if (::rename(t.path.c_str(), target.c_str()) != 0) {
        const int err = errno;
        ::unlink(t.path.c_str());
        // A sticky folder lets the user make a file but not replace another's.
        if (inPlacePossible && FolderRefused(err)) {
            WriteInPlace(target, content, true);
            return;
        }
        if (FolderRefused(err)) ThrowFolderError(FolderOf(target), err);
        ThrowFileError("create", target, err);
    }
    t.fd.Close();
    // The new name must reach the medium, or a power cut can bring the old
    // file back.
    if (const int err = utils::SyncFolder(FolderOf(target)); err != 0) {
        throw EIniFileError("File \"" + target + "\" was saved, but its folder could not be synced, so "
                            "the change may not survive a power cut. " + SystemError(err));
    }
}

// When a save in place was stopped after putting its whole new text beside
// the file, finishes it: the text is written over the file (under the
// exclusive lock; the shared one `fd` holds is let go first) and the copy
// removed. Answers false when there is no copy. A user who may not write the
// file reads the new text and leaves the copy for one who may.
bool FinishStoppedSave(const std::string& target, utils::Descriptor& fd, std::string& content) {
    const std::string copy = target + std::string(kCopySuffix);
    struct stat st {};
    if (::lstat(copy.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    auto readCopy = [&](std::string& text) {
        const utils::Descriptor c(::open(copy.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (c.get() < 0 || ::fstat(c.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
        text = ReadAll(c.get(), copy);
        return true;
    };
    utils::Descriptor rw(::open(target.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (rw.get() < 0) return readCopy(content);
    fd.Close();
    Lock(rw.get(), LOCK_EX);
    // Another load may have finished it while the lock was let go.
    if (!readCopy(content)) {
        content = ReadAll(rw.get(), target);
        return true;
    }
    if (Overwrite(rw.get(), content) == 0) {
        ::unlink(copy.c_str());
        utils::SyncFolder(FolderOf(target));
    }
    return true;
}

// Reads a whole file, after any save in place has ended. Answers false when
// it does not exist (nor the folders on its way); throws for any other
// failure. Dead saves' temporary files beside it go first.
bool ReadWholeFile(const std::string& fileName, std::string& content) {
    std::string target;
    const bool followed = FollowLinks(fileName, target) == 0;
    if (followed) RemoveDeadTemporaries(target);
    utils::Descriptor fd = OpenRegular(fileName, O_RDONLY, "open");
    if (fd.get() < 0) return false;
    Lock(fd.get(), LOCK_SH);
    if (followed && FinishStoppedSave(target, fd, content)) return true;
    content = ReadAll(fd.get(), fileName);
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------

void TStatistics::Add(TIniLineKind kind, int delta) {
    switch (kind) {
        case TIniLineKind::Empty: Empty += delta; break;
        case TIniLineKind::Comment: Comments += delta; break;
        case TIniLineKind::Section: Sections += delta; break;
        default: Others += delta; break;
    }
}

bool IniNamesMatch(std::string_view a, std::string_view b, TIniFolding folding) {
    if (a.empty() || b.empty()) return false;
    if (folding == TIniFolding::Exact) return a == b;
    if (folding == TIniFolding::Ascii) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (FoldAscii(static_cast<unsigned char>(a[i])) !=
                FoldAscii(static_cast<unsigned char>(b[i]))) {
                return false;
            }
        }
        return true;
    }
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (FoldLocale(utils::NextUtf8(a, i)) != FoldLocale(utils::NextUtf8(b, j))) return false;
    }
    return i == a.size() && j == b.size();
}

std::uint32_t IniNameHash(std::string_view name, TIniFolding folding) {
    std::uint32_t h = 0;
    if (folding == TIniFolding::Locale) {
        for (std::size_t i = 0; i < name.size();)
            h = Rotl2(h) ^ FoldLocale(utils::NextUtf8(name, i));
        return h;
    }
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        h = Rotl2(h) ^ (folding == TIniFolding::Ascii ? FoldAscii(u) : u);
    }
    return h;
}

// ---------------------------------------------------------------------------

TSectionEntry* TSectionItems::Find(std::string_view name) const {
    if (name.empty()) return nullptr;
    const auto& bucket = buckets_[IniNameHash(name, folding_) & 0xFF];
    for (auto it = bucket.rbegin(); it != bucket.rend(); ++it) {
        if (IniNamesMatch((*it)->name, name, folding_)) return it->get();
    }
    return nullptr;
}

TSectionEntry& TSectionItems::Add(std::string name, std::size_t startLine) {
    auto entry = std::make_unique<TSectionEntry>();
    entry->name = std::move(name);
    entry->startLine = startLine;
    auto& bucket = buckets_[IniNameHash(entry->name, folding_) & 0xFF];
    bucket.push_back(std::move(entry));
    return *bucket.back();
}

void TSectionItems::Remove(const TSectionEntry* entry) {
    auto& bucket = buckets_[IniNameHash(entry->name, folding_) & 0xFF];
    std::erase_if(bucket, [&](const auto& e) { return e.get() == entry; });
}

void TSectionItems::Clear() {
    for (auto& bucket : buckets_) bucket.clear();
}

void TSectionItems::ShiftStarts(std::size_t from, std::ptrdiff_t delta) {
    for (auto& bucket : buckets_) {
        for (auto& e : bucket) {
            if (e->startLine > from) {
                e->startLine = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(e->startLine) + delta);
            }
        }
    }
}

void TSectionItems::DropKeyIndexes() {
    for (auto& bucket : buckets_) {
        for (auto& e : bucket) e->keyIndex.reset();
    }
}

// ---------------------------------------------------------------------------

TIniItems::TIniItems(TIniFolding folding) : folding_(folding), sections_(folding) {}

const TIniLine& TIniItems::Line(std::size_t i) const {
    if (i >= lines_.size()) {
        throw EListError("List index out of bounds (" + std::to_string(i) + ")");
    }
    return lines_[i];
}

TIniLine& TIniItems::Line(std::size_t i) {
    return const_cast<TIniLine&>(static_cast<const TIniItems&>(*this).Line(i));
}

void TIniItems::PutText(std::size_t i, std::string text) {
    TIniLine& line = Line(i);
    line.text = std::move(text);
    line.raw.reset();
}

void TIniItems::Clear() {
    lines_.clear();
    lines_.shrink_to_fit();
    capacity_ = 0;
    sections_.Clear();
    statistics_ = {};
    lastSection_ = nullptr;
    byteOrderMark_ = false;
    layoutChanged_ = true;
}

void TIniItems::Reserve(std::size_t wanted) {
    capacity_ = wanted;
    lines_.reserve(wanted);
    layoutChanged_ = true;
}

void TIniItems::Grow() {
    std::size_t step;
    if (capacity_ <= 256) {
        step = 128;
    } else if (capacity_ <= 1024) {
        step = 512;
    } else {
        step = capacity_ / 4;
    }
    Reserve(capacity_ + step);
}

void TIniItems::Insert(std::size_t at, TIniLine line) {
    if (at > lines_.size()) {
        throw EListError("List index out of bounds (" + std::to_string(at) + ")");
    }
    if (lines_.size() >= capacity_) Grow();
    statistics_.Add(line.kind, 1);
    // A line added at the end moves no section, and a load appends every
    // line: walking the section table there would make the load quadratic.
    const bool atEnd = at == lines_.size();
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
    layoutChanged_ = true;
    if (!atEnd) sections_.ShiftStarts(at, 1);
}

TSectionEntry* TIniItems::Append(TIniLineKind kind, std::string text) {
    const std::size_t at = lines_.size();
    std::string name;
    if (kind == TIniLineKind::Section) name = text.substr(1, text.size() - 2);
    TIniLine line;
    line.kind = kind;
    line.text = std::move(text);
    Insert(at, std::move(line));
    return kind == TIniLineKind::Section ? &sections_.Add(std::move(name), at + 1) : nullptr;
}

void TIniItems::Delete(std::size_t first, std::size_t count) {
    if (count == 0) return;
    if (first + count > lines_.size()) {
        throw EListError("List index out of bounds (" + std::to_string(first + count - 1) + ")");
    }
    for (std::size_t i = first; i < first + count; ++i) statistics_.Add(lines_[i].kind, -1);
    const auto b = lines_.begin() + static_cast<std::ptrdiff_t>(first);
    lines_.erase(b, b + static_cast<std::ptrdiff_t>(count));
    layoutChanged_ = true;
    sections_.ShiftStarts(first + count - 1, -static_cast<std::ptrdiff_t>(count));
}

void TIniItems::LoadFromText(std::string_view text) {
    Clear();
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
        byteOrderMark_ = true;
        text.remove_prefix(kByteOrderMark.size());
    }
    // Lines are decoded one by one only in a file that is not UTF-8 as a whole.
    const bool allUtf8 = utils::IsUtf8(text);
    // Room for every line at once: growing a large list step by step would
    // move all the lines read so far each time.
    std::size_t lines = 0;
    for (std::size_t k = 0; k < text.size(); ++k) {
        if (text[k] == '\n' || (text[k] == '\r' && (k + 1 == text.size() || text[k + 1] != '\n'))) ++lines;
    }
    // A little more, so that the first keys a save adds do not move them either.
    Reserve(std::max(text.size() / 16, lines + 1 + 128));
    std::size_t start = 0;
    std::size_t i = 0;
    auto classify = [](std::string_view line) {
        if (line.empty()) return TIniLineKind::Empty;
        if (line.front() == ';') return TIniLineKind::Comment;
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') return TIniLineKind::Section;
        return TIniLineKind::Unparsed;
    };
    // A line of another program in Windows-1252 (or one cut inside a letter)
    // reads as such, and is written back as it came.
    auto add = [&](std::size_t end) {
        const std::string_view line = text.substr(start, end - start);
        if (allUtf8 || utils::IsUtf8(line)) {
            Append(classify(line), std::string(line));
        } else {
            std::string decoded = utils::Windows1252ToUtf8(line);
            const TIniLineKind kind = classify(decoded);
            Append(kind, std::move(decoded));
            lines_.back().raw = std::make_unique<std::string>(line);
        }
    };
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\n' || c == '\r') {
            add(i);
            i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
            start = i;
        } else {
            ++i;
        }
    }
    if (start < text.size()) add(text.size());
    if (statistics_.Sections > 0 && statistics_.Others / statistics_.Sections >= 250) {
        indexing_ = true;
    }
}

std::string TIniItems::SaveToText() const {
    std::string out;
    std::size_t size = 3;
    for (const auto& line : lines_) size += line.text.size() + line.value.size() + (line.raw ? line.raw->size() : 0) + 3;
    out.reserve(size);
    if (byteOrderMark_) out += "\xEF\xBB\xBF";
    for (const auto& line : lines_) {
        if (line.raw) {
            out += *line.raw;
            out += "\r\n";
            continue;
        }
        out += line.text;
        if (line.kind == TIniLineKind::KeyLine) {
            out += '=';
            out += line.value;
        }
        out += "\r\n";
    }
    return out;
}

void TIniItems::Parse(std::size_t i) {
    TIniLine& line = Line(i);
    if (line.kind != TIniLineKind::Unparsed) return;
    const std::string_view s = line.text;
    std::size_t p = 0;
    while (p < s.size() && IsBlank(s[p])) ++p;
    const std::size_t eq = s.find('=', p);
    if (eq == std::string_view::npos) {
        if (p > 0) {
            std::string text(s.substr(p));
            if (!line.raw) line.raw = std::make_unique<std::string>(std::move(line.text));
            line.text = std::move(text);
        }
        line.kind = TIniLineKind::TextLine;
        return;
    }
    std::size_t nameEnd = eq;
    while (nameEnd > p && IsBlank(s[nameEnd - 1])) --nameEnd;
    std::string name(s.substr(p, nameEnd - p));
    std::string value(ValueAsParsed(s.substr(eq + 1)));
    // The blanks a parse drops stay in the file until a write changes the line.
    if (!line.raw && name.size() + 1 + value.size() != s.size()) {
        line.raw = std::make_unique<std::string>(std::move(line.text));
    }
    line.hash = IniNameHash(name, folding_);
    line.text = std::move(name);
    line.value = std::move(value);
    line.kind = TIniLineKind::KeyLine;
}

std::size_t TIniItems::SectionEnd(std::size_t start) const {
    std::size_t i = start;
    while (i < lines_.size() && lines_[i].kind != TIniLineKind::Section) ++i;
    return i;
}

void TIniItems::ForgetSection(const TSectionEntry* entry) {
    if (lastSection_ == entry) lastSection_ = nullptr;
    sections_.Remove(entry);
}

TSectionEntry* TIniItems::FindSection(std::string_view name, bool create) {
    if (lastSection_ != nullptr && IniNamesMatch(lastSection_->name, name, folding_)) {
        return lastSection_;
    }
    if (TSectionEntry* found = sections_.Find(name)) {
        lastSection_ = found;
        return found;
    }
    if (!create) return nullptr;
    if (!lines_.empty() && lines_.back().kind != TIniLineKind::Empty) {
        Append(TIniLineKind::Empty, {});
    }
    lastSection_ = Append(TIniLineKind::Section, "[" + std::string(name) + "]");
    return lastSection_;
}

std::size_t TIniItems::AddKey(TSectionEntry& section, std::string_view key) {
    const std::size_t end = SectionEnd(section.startLine);
    std::size_t at = section.startLine;
    for (std::size_t i = section.startLine; i < end; ++i) {
        const TIniLineKind kind = lines_[i].kind;
        if (kind == TIniLineKind::KeyLine || kind == TIniLineKind::TextLine ||
            kind == TIniLineKind::Unparsed) {
            at = i + 1;
        }
    }
    TIniLine line;
    line.kind = TIniLineKind::KeyLine;
    line.text = std::string(TrimBlanks(key));
    line.hash = IniNameHash(line.text, folding_);
    Insert(at, std::move(line));
    return at;
}

std::size_t TIniItems::FindKey(std::string_view section, std::string_view key, bool create,
                               bool useIndex) {
    TSectionEntry* sec = FindSection(section, create);
    if (sec == nullptr) return npos;
    const std::uint32_t hash = IniNameHash(key, folding_);
    auto matches = [&](std::size_t i) {
        const TIniLine& line = lines_[i];
        return line.kind == TIniLineKind::KeyLine && line.hash == hash &&
               IniNamesMatch(line.text, key, folding_);
    };
    if (useIndex && indexing_) {
        if (layoutChanged_) {
            sections_.DropKeyIndexes();
            layoutChanged_ = false;
        }
        if (!sec->keyIndex) {
            auto index = std::make_unique<TSectionEntry::KeyIndex>();
            for (std::size_t i = sec->startLine;
                 i < lines_.size() && lines_[i].kind != TIniLineKind::Section; ++i) {
                Parse(i);
                if (lines_[i].kind == TIniLineKind::KeyLine) {
                    (*index)[lines_[i].hash & 0xFF].push_back(i);
                }
            }
            sec->keyIndex = std::move(index);
        }
        const auto& bucket = (*sec->keyIndex)[hash & 0xFF];
        for (auto it = bucket.rbegin(); it != bucket.rend(); ++it) {
            if (matches(*it)) return *it;
        }
    } else {
        for (std::size_t i = sec->startLine;
             i < lines_.size() && lines_[i].kind != TIniLineKind::Section; ++i) {
            Parse(i);
            if (matches(i)) return i;
        }
    }
    return create ? AddKey(*sec, key) : npos;
}

// ---------------------------------------------------------------------------

TFastIniFile::TFastIniFile(std::string fileName)
    : fileName_(std::move(fileName)),
      items_(caseSensitive_ ? TIniFolding::Exact
                            : (localeFolding_ ? TIniFolding::Locale : TIniFolding::Ascii)) {}

void TFastIniFile::EnsureLoaded() {
    if (!loaded_) LoadValues();
}

void TFastIniFile::LoadValues() {
    std::string content;
    if (!fileName_.empty() && ReadWholeFile(fileName_, content)) {
        // A file with NUL bytes is not text and would come back mangled from
        // a save; it is reported and left alone.
        if (content.find('\0') != std::string::npos) {
            throw EIniFileError("Cannot read file \"" + fileName_ + "\". It is not a text file");
        }
        items_.LoadFromText(content);
        modified_ = false;
    } else {
        Clear();
    }
    loaded_ = true;
}

void TFastIniFile::Clear() {
    items_.Clear();
    loaded_ = false;
    modified_ = false;
}

void TFastIniFile::SaveValues() {
    if (!modified_) return;
    SaveWholeFile(fileName_, items_.SaveToText());
    modified_ = false;
}

void TFastIniFile::UpdateFile() { SaveValues(); }

std::string TFastIniFile::ReadString(std::string_view Section, std::string_view Ident,
                                     const std::string& Default) {
    EnsureLoaded();
    const std::size_t i = items_.FindKey(Section, Ident, false, true);
    if (i == TIniItems::npos) return Default;
    return ValueAsRead(items_.Line(i).value, stripComments_);
}

void TFastIniFile::WriteString(std::string_view Section, std::string_view Ident,
                               std::string_view Value) {
    CheckStorable("section name", Section);
    CheckStorable("key name", Ident);
    CheckStorable("value", Value);
    if (!Ident.empty()) CheckName(Section, Ident);
    EnsureLoaded();
    if (Ident.empty()) {
        if (!Value.empty()) return;
        if (Section.empty()) {
            SaveValues();
        } else {
            EraseSection(Section);
        }
        return;
    }
    const std::size_t i = items_.FindKey(Section, Ident, true, true);
    TIniLine& line = items_.Line(i);
    std::string_view old = line.value;
    std::size_t pos = std::string_view::npos;
    std::string comment;
    if (stripComments_) {
        pos = FindComment(old);
        if (pos != std::string_view::npos) {
            comment = std::string(FirstChars(old.substr(pos), 255));
            old = TrimBlanks(old.substr(0, pos));
        }
    }
    std::string stored;
    const bool keepComment = pos != std::string_view::npos &&
                             EncodeValue(Value, true, stored);
    if (!keepComment) {
        if (!EncodeValue(Value, false, stored)) {
            throw std::invalid_argument("INI value cannot be stored so that it reads back: " +
                                        std::string(Value));
        }
    }
    // A stored form that already reads as the value is left as the user wrote it.
    if (old == stored || ValueAsRead(old, false) == Value) return;
    line.raw.reset();
    if (!keepComment) {
        line.value = std::move(stored);
    } else {
        // Columns count characters, so a comment stays where the user put it.
        const std::size_t column = CharCount(line.value.substr(0, pos));
        const std::size_t length = CharCount(stored);
        const std::size_t blanks = column <= length ? 1 : column - length;
        line.value = stored + std::string(blanks, ' ') + comment;
    }
    modified_ = true;
}

void TFastIniFile::DeleteKey(std::string_view Section, std::string_view Ident) {
    EnsureLoaded();
    const std::size_t i = items_.FindKey(Section, Ident, false, false);
    if (i == TIniItems::npos) return;
    items_.Delete(i, 1);
    modified_ = true;
}

void TFastIniFile::EraseSection(std::string_view Section) {
    EnsureLoaded();
    if (TSectionEntry* sec = items_.FindSection(Section, false)) {
        const std::size_t header = sec->startLine - 1;
        std::size_t last = header;
        int n = 0;
        for (std::size_t i = sec->startLine;
             i < items_.Count() && items_.Line(i).kind != TIniLineKind::Section; ++i) {
            switch (items_.Line(i).kind) {
                case TIniLineKind::Comment:
                    n = -1;
                    break;
                case TIniLineKind::Empty:
                    if (++n > 0) last = i;
                    break;
                default:
                    last = i;
                    n = 0;
                    break;
            }
        }
        items_.ForgetSection(sec);
        items_.Delete(header, last - header + 1);
    }
    modified_ = true;
}

void TFastIniFile::ReadSection(std::string_view Section, std::vector<std::string>& Strings) {
    Strings.clear();
    EnsureLoaded();
    TSectionEntry* sec = items_.FindSection(Section, false);
    if (sec == nullptr) return;
    const std::size_t end = items_.SectionEnd(sec->startLine);
    for (std::size_t i = sec->startLine; i < end; ++i) {
        items_.Parse(i);
        if (items_.Line(i).kind == TIniLineKind::KeyLine) Strings.push_back(items_.Line(i).text);
    }
}

void TFastIniFile::ReadSections(std::vector<std::string>& Strings) {
    Strings.clear();
    EnsureLoaded();
    for (std::size_t i = 0; i < items_.Count(); ++i) {
        const TIniLine& line = items_.Line(i);
        if (line.kind == TIniLineKind::Section) {
            Strings.push_back(line.text.substr(1, line.text.size() - 2));
        }
    }
}

void TFastIniFile::ReadSectionValues(std::string_view Section, std::vector<std::string>& Strings) {
    std::vector<std::string> names;
    ReadSection(Section, names);
    Strings.clear();
    for (const auto& name : names) Strings.push_back(name + "=" + ReadString(Section, name, ""));
}

int TFastIniFile::CompareLists(const std::vector<std::string>& A,
                               const std::vector<std::string>& B) {
    if (A.size() > B.size()) return 1;
    if (A.size() < B.size()) return -1;
    for (std::size_t i = 0; i < A.size(); ++i) {
        const int c = A[i].compare(B[i]);
        if (c != 0) return c < 0 ? -1 : 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Typed values

bool IniTextToInteger(std::string_view text, std::int32_t& value) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        const std::string_view digits = text.substr(2);
        if (digits.size() > 8) return false;
        std::uint32_t u = 0;
        const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), u, 16);
        if (ec != std::errc() || ptr != digits.data() + digits.size()) return false;
        value = static_cast<std::int32_t>(u);
        return true;
    }
    std::string_view t = text;
    if (!t.empty() && t[0] == '+') t.remove_prefix(1);
    if (t.empty() || t[0] == '+') return false;
    std::int32_t v = 0;
    const auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v, 10);
    if (ec != std::errc() || ptr != t.data() + t.size()) return false;
    value = v;
    return true;
}

bool IniTextToFloat(std::string_view text, double& value) {
    const std::string_view t = TrimBlanks(text);
    // [sign] digits [sep digits] [e [sign] digits], at least one mantissa digit.
    std::string normal;
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
        if (t[i] == '-') normal += '-';
        ++i;
    }
    std::size_t digits = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') normal += t[i++], ++digits;
    if (i < t.size() && (t[i] == '.' || t[i] == ',')) {
        normal += '.';
        ++i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') normal += t[i++], ++digits;
    }
    if (digits == 0) return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        normal += 'e';
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) normal += t[i++];
        std::size_t expDigits = 0;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') normal += t[i++], ++expDigits;
        if (expDigits == 0) return false;
    }
    if (i != t.size()) return false;
    double v = 0;
    const auto [ptr, ec] = std::from_chars(normal.data(), normal.data() + normal.size(), v);
    if (ec != std::errc() || ptr != normal.data() + normal.size() || !std::isfinite(v)) {
        return false;
    }
    value = v;
    return true;
}

std::string IniFloatToText(double value) {
    if (!std::isfinite(value)) throw std::invalid_argument("a real value that is not a number");
    if (value == 0) return "0";
    // 15 significant digits: d.dddddddddddddde±x
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.14e", value);
    std::string s(buf);
    const std::size_t e = s.find('e');
    const int exponent = std::stoi(s.substr(e + 1));
    std::string sign;
    std::string mantissa = s.substr(0, e);
    if (mantissa[0] == '-') {
        sign = "-";
        mantissa.erase(0, 1);
    }
    std::string digits = mantissa.substr(0, 1) + mantissa.substr(2);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    if (exponent >= -5 && exponent < 15) {
        std::string out;
        if (exponent < 0) {
            out = "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
        } else if (static_cast<std::size_t>(exponent) + 1 >= digits.size()) {
            out = digits + std::string(static_cast<std::size_t>(exponent) + 1 - digits.size(), '0');
        } else {
            out = digits.substr(0, static_cast<std::size_t>(exponent) + 1) + "." +
                  digits.substr(static_cast<std::size_t>(exponent) + 1);
        }
        return sign + out;
    }
    std::string out = digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    return sign + out + "E" + std::to_string(exponent);
}

std::int32_t TFastIniFile::ReadInteger(std::string_view Section, std::string_view Ident,
                                       std::int32_t Default) {
    std::int32_t v = 0;
    return IniTextToInteger(ReadString(Section, Ident, ""), v) ? v : Default;
}

void TFastIniFile::WriteInteger(std::string_view Section, std::string_view Ident,
                                std::int32_t Value) {
    WriteString(Section, Ident, std::to_string(Value));
}

bool TFastIniFile::ReadBool(std::string_view Section, std::string_view Ident, bool Default) {
    return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

void TFastIniFile::WriteBool(std::string_view Section, std::string_view Ident, bool Value) {
    WriteString(Section, Ident, Value ? "1" : "0");
}

double TFastIniFile::ReadFloat(std::string_view Section, std::string_view Ident, double Default) {
    double v = 0;
    return IniTextToFloat(ReadString(Section, Ident, ""), v) ? v : Default;
}

void TFastIniFile::WriteFloat(std::string_view Section, std::string_view Ident, double Value) {
    WriteString(Section, Ident, IniFloatToText(Value));
}
