// The INI file on disk: its whole text read and written so that a reader
// sees the old or the new text, never a mix.
//
// A save replaces the file atomically through a temporary file beside it
// (common/utils' TemporaryOutput: ".<name>.ini-save-XXXXXX"), renamed over
// it. The new file keeps the old one's owner, group, mode, POSIX ACL and
// "user." attributes; where it cannot (a user who is not the file's owner,
// a group the user is not in, a file system that takes no such attribute
// on a new file), the file is written in place instead, and so are a file
// with other hard links, a name mounted on its own, and a writable file in
// a folder that takes no new file or refuses the rename. Every file the
// engine makes beside a settings file is its maker's alone from the moment
// it exists, and gets the settings file's rights (a journal its group only
// where it can be given the file's group) before a byte of text goes in; a
// first save's file has the usual rights of a new file (0666 less the
// maker's umask) before its text goes in. Every save holds
// an exclusive lock (flock, and a record lock that fcntl and lockf users
// see) on the file it replaces or writes, and a load a shared one; neither
// waits more than a few seconds for another program's lock of either kind:
// then a save is refused and a load reads the file as it is, each with a
// sentence that says so. A save after a load that read the file without its
// lock first reads it as a load does (a save stopped since is finished)
// and then again under the save's lock, and makes its own changes on the
// text it finds there (a file it may not read again is not saved). A
// save is otherwise the last writer: it replaces whatever another program
// wrote since the load.
//
// Every name the engine makes beside the file (temporary files, journals,
// set-aside journals) is made new through the descriptor of the file's
// folder: never through a link, never over a file that is there; a name in
// the way is named in the refusal. A load removes only the engine's own
// temporary files of that file (".<name>.ini-save-" and six letters or
// digits, also with "unlocked-" before them when empty) that no live save
// holds; other programs' files stay.
//
// Where the folder takes a new file, a save in place first puts a journal
// beside the file ("<name>.nuevo-<user id>", synced): its old text, the
// whole new one, a checksum of both and an end line (FastIniFileJournal.h).
// What ties a journal to the file is what survives a reboot or a remount:
// the folder it lies in (beside the file's own name or another hard-link
// name of it there), its being a file of its own (one link), and the
// file's content, which must be the old text or a torn mix of the old and
// the new one (in a folder the user may not list, only his own journal and
// an earlier version's are looked for, by name). A journal whose size is
// not the one its head declares, or
// whose content does not prove whole, is never applied. The next load,
// whoever's, finishes the save when the journal's user could write the
// file (he could have written that text himself) and the loading user may
// write it; a loading user who may not write it reads the new text from the
// journal and is told so. A journal whose file holds another text since
// (or whose user may not write the file that holds its old text) is set
// aside by a load that may move it ("<journal>.not-applied", one kept per
// journal name). A torn file whose journal's user may not write it is read
// as it is, the load says so in a sentence naming the journal, and no save
// of that object writes it. A journal of an earlier version
// ("<name>.nuevo", the new text alone) is never written over the file,
// since without the old text nothing tells a torn file from one changed
// since: it goes when the file holds its text, is left alone when it has
// other links or its user may not write the file (the owner's saves go
// on), and is otherwise set aside and told once, by name, the file read as
// it is. A journal that cannot be removed once applied is marked so and
// never applied again. Where the
// folder takes no new file, a shorter text is padded with a line of blanks
// and synced before the file is cut, and a failed write puts the old bytes
// back; but a save stopped in the middle of its write leaves the new text's
// start followed by the old file's tail.
//
// A file the user may not write is reported and left as it is, a symbolic
// link is followed (its target is saved, the link stays), and anything that
// is not a regular file is refused. Errors name the file or folder that
// refused.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace spdlog {
class logger;
}

// A file that cannot be read, created or written, or that does not hold text.
class EIniFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a load has to say although it read the file: `warning` for the
// user (another program held the file, so it was read without its lock; a
// stopped save it could not finish), and `refusal` when the text read must
// not be saved (it may be torn), empty otherwise. `unlocked`: read without
// the lock, so a save must read the file again under its own.
struct IniLoadNotes {
    std::string warning;
    std::string refusal;
    bool unlocked = false;
};

// What a save after a load without the lock makes its changes on again:
// the text that load read, and how the changes are made on another text.
struct IniRebase {
    std::string read;
    std::function<std::string(const std::string& now)> apply;
};

// Reads the whole file, after any stopped save in place is finished or set
// aside. Answers false when it does not exist (nor the folders on its way);
// throws EIniFileError for any other failure.
bool ReadIniFile(const std::string& fileName, std::string& content, IniLoadNotes& notes,
                 const std::shared_ptr<spdlog::logger>& log);

// Writes `content` as the whole file; throws EIniFileError, the file then
// as it was. With `rebase`, the file is first read as ReadIniFile reads it
// (refused where that load could not take the lock or holds its text
// back), then read again under the save's lock
// and, where it no longer holds `rebase->read`, what `rebase->apply` makes
// of its text is written instead.
void WriteIniFile(const std::string& fileName, const std::string& content,
                  const std::shared_ptr<spdlog::logger>& log, const IniRebase* rebase = nullptr);

// A log of its own on standard error, for an engine whose caller gives none.
std::shared_ptr<spdlog::logger> IniStandardErrorLog();
