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
// a folder that takes no new file or refuses the rename. Every save holds
// an exclusive lock (flock, and a record lock that fcntl and lockf users
// see) on the file it replaces or writes, and a load a shared one; neither
// waits more than a few seconds for another program's lock of either kind:
// then a save is refused and a load reads the file as it is, each with a
// sentence that says so. A save is the last writer: it replaces whatever
// another program wrote since the load.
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
// beside the file ("<name>.nuevo-<user id>", synced): its old text and the
// whole new one. What ties a journal to the file is what survives a reboot
// or a remount: the folder it lies in (beside the file's own name or
// another hard-link name of it there) and the file's content, which must
// be the old text or a torn mix of the old and the new one. The next load,
// whoever's, finishes the save when the journal's user could write the
// file (he could have written that text himself) and the loading user may
// write it; a journal whose file holds another text since (or whose user
// may not write the file that holds its old text) is set aside by a load
// that may move it ("<journal>.not-applied", one kept per journal name).
// Otherwise a torn file is read as it is, the load says so in a sentence
// naming the journal, and no save of that object writes it. A journal of
// the earlier version ("<name>.nuevo", the new text alone) goes when the
// file holds its text, else is told the same way. A journal that cannot be
// removed once applied is marked so and never applied again. Where the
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
// not be saved (it may be torn), empty otherwise.
struct IniLoadNotes {
    std::string warning;
    std::string refusal;
};

// Reads the whole file, after any stopped save in place is finished or set
// aside. Answers false when it does not exist (nor the folders on its way);
// throws EIniFileError for any other failure.
bool ReadIniFile(const std::string& fileName, std::string& content, IniLoadNotes& notes,
                 const std::shared_ptr<spdlog::logger>& log);

// Writes `content` as the whole file; throws EIniFileError, the file then
// as it was.
void WriteIniFile(const std::string& fileName, const std::string& content,
                  const std::shared_ptr<spdlog::logger>& log);

// A log of its own on standard error, for an engine whose caller gives none.
std::shared_ptr<spdlog::logger> IniStandardErrorLog();
