#include "FastIniFileStorage.h"

#include "FastIniFileJournal.h"
#include "FastIniFilePlace.h"

#include "utils/Descriptor.h"
#include "utils/TemporaryOutput.h"

#include <spdlog/logger.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

using namespace fastini;

namespace {

// What fills a shorter text up to the old file's length: blanks on one line
// of their own, which the reader takes for no key at all (two bytes or less:
// empty lines).
std::string Padding(std::size_t bytes) {
    if (bytes < 3) return std::string(bytes, '\n');
    return std::string(bytes - 2, ' ') + "\r\n";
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
// (a first save's file has the usual rights of a new one already, the
// maker's umask taken off) and the whole content, synced; answers
// 0 or the error. `kept` tells whether all of the old file's were given:
// where not, the old file is to be written in place instead.
int FillTemporary(int fd, const struct stat* old, int oldFd, const std::string& content, bool& kept) {
    kept = true;
    // The file is its maker's alone until then, so that nobody the old file
    // does not let read it opens it meanwhile and reads the text later.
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
    if (old != nullptr && ::fchmod(fd, old->st_mode & 07777) != 0) return errno;
    if (const int err = WriteAllAt(fd, content, 0); err != 0) return err;
    return utils::Sync(fd);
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
    std::optional<std::string> fromJournal;
    if (locked == Locked::Busy) {
        Say(notes.warning, HeldByAnother(fileName) + " It was read without its lock.");
        notes.unlocked = true;
        log->warn("{}", notes.warning);
    } else {
        FinishStoppedSaves(place, fd, notes, fromJournal, log);
    }
    content = fromJournal ? std::move(*fromJournal) : ReadAll(fd.get(), fileName);
    return true;
}

namespace {

// The text to write after a load made without the lock: `content`, or the
// changes made again on the text the file holds now, read under the save's
// lock (`held`, -1 for a file that is gone). A file this user may write but
// not read cannot be read again: the save is refused, nothing written.
std::string ContentToWrite(const Place& place, int held, const std::string& content, const IniRebase& rebase) {
    std::string now;
    if (held >= 0) {
        if (const int err = ReadAllOf(held, now); err != 0) {
            throw EIniFileError("Cannot write file \"" + place.path + "\". It was read without its lock, and "
                                "cannot be read again under it (" + SystemError(err) + "): nothing was written.");
        }
    }
    return now == rebase.read ? content : rebase.apply(now);
}

}  // namespace

// Normally the content goes to a temporary file beside the target, is
// synced and renamed over the target, so that the old file stays whole
// whatever goes wrong before the rename. A file the user may not write is
// left as it is and reported; every error names the file or the folder that
// refused.
void WriteIniFile(const std::string& fileName, const std::string& given, const std::shared_ptr<spdlog::logger>& log,
                  const IniRebase* rebase) {
    if (fileName.empty()) ThrowFileError("create", fileName, ENOENT);
    Place place;
    if (const int err = FindPlace(fileName, place); err != 0) {
        if (place.shownFolder.empty()) ThrowFileError("write", fileName, err);
        ThrowFolderError(place.shownFolder, err);
    }
    if (rebase != nullptr) {
        // Read as any load reads it first: a save of another program's that
        // stopped since the load without the lock is finished, so that the
        // changes are made on its whole text, never on a torn one.
        std::string text;
        IniLoadNotes notes;
        if (ReadIniFile(fileName, text, notes, log) && (notes.unlocked || !notes.refusal.empty())) {
            throw EIniFileError("Cannot write file \"" + place.path + "\". " + notes.warning + " Nothing was written.");
        }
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
    std::string rebased;
    if (rebase != nullptr) rebased = ContentToWrite(place, held.get(), given, *rebase);
    const std::string& content = rebase != nullptr ? rebased : given;
    if (exists && old.st_nlink > 1) {
        WriteInPlace(place, std::move(held), content, true, log);
        return;
    }
    // A copy of a file is its maker's alone until it has that file's rights;
    // a first save's file has the usual rights of a new file from the start.
    utils::TemporaryOutput t(place.folder.get(), FolderPath(place), place.name, kTemporaryTag, log,
                             exists ? utils::TemporaryOutput::Rights::kMakerOnly
                                    : utils::TemporaryOutput::Rights::kUsual);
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
