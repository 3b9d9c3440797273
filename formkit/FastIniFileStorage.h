// The INI file on disk: its whole text read and written so that a reader
// sees the old or the new text, never a mix.
//
// A save replaces the file atomically through a temporary file beside it
// (common/utils' TemporaryOutput: ".<name>.tmp-XXXXXX", a name that loads
// sweep only once its save holds its lock), renamed over it, keeping its
// mode, its POSIX ACL and "user." attributes, its group where the user may
// set it and its owner where the user may. A file with other hard links, a
// writable file in a folder that takes no new file, and one whose ACL or
// attributes cannot be given to a new file are written in place. Every save
// holds an exclusive lock (flock) on the file it replaces or writes, and a
// load a shared one; neither waits more than a few seconds for another
// program's lock: then a save is refused and a load reads the file as it
// is, each with a sentence that says so. A save is the last writer: it
// replaces whatever another program wrote since the load.
//
// Where the folder takes a new file, a save in place first puts a journal
// beside the file ("<name>.nuevo-<user id>", synced): the file's device and
// inode, its old text and the whole new one. A load that finds its user's
// journal (its save stopped) finishes the write, but only into the file it
// was written for, only when the user owns it and may write the file, and
// only while the file still holds the old text or a torn mix of the old and
// the new one; otherwise the file is left as it is and the journal set
// aside ("<journal>.not-applied"), with a line in the log. A journal that
// cannot be removed once applied is marked so and never applied again.
// Where the folder takes no new file, a shorter text is padded with a line
// of blanks and synced before the file is cut, and a failed write puts the
// old bytes back; but a save stopped in the middle of its write leaves the
// new text's start followed by the old file's tail.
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

// Reads the whole file, after any stopped save in place is finished or set
// aside. Answers false when it does not exist (nor the folders on its way);
// throws EIniFileError for any other failure. `warning` receives a sentence
// when the file was read without its lock, another program holding it.
bool ReadIniFile(const std::string& fileName, std::string& content, std::string& warning,
                 const std::shared_ptr<spdlog::logger>& log);

// Writes `content` as the whole file; throws EIniFileError, the file then
// as it was.
void WriteIniFile(const std::string& fileName, const std::string& content,
                  const std::shared_ptr<spdlog::logger>& log);

// A log of its own on standard error, for an engine whose caller gives none.
std::shared_ptr<spdlog::logger> IniStandardErrorLog();
