// The settings file where its name leads, and the calls on it that the
// storage (FastIniFileStorage.cpp) and the journal of a save in place
// (FastIniFileJournal.cpp) share: locks waited on within a bound, whole
// reads and writes, and the ACL and attributes a copy of the file takes.
#pragma once

#include "FastIniFileStorage.h"

#include "utils/Descriptor.h"

#include <sys/types.h>

#include <string>
#include <string_view>

namespace fastini {

// The tag of the engine's temporary files (".<name>.ini-save-XXXXXX"): a
// name no other program's temporary file takes by chance.
inline constexpr const char* kTemporaryTag = "ini-save";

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
int FindPlace(const std::string& fileName, Place& place);
// The folder's path, without its final slash.
std::string FolderPath(const Place& place);

std::string SystemError(int err);
[[noreturn]] void ThrowFileError(const char* action, const std::string& fileName, int err);
[[noreturn]] void ThrowFolderError(const std::string& folder, int err);
// A refusal to make or rename a file in a folder the user may not change.
bool FolderRefused(int err);

enum class Locked { Yes, Busy, NoLocks };

// Takes the lock of the file (flock, shared or exclusive) and then the
// record lock (fcntl) that other programs wait for, waiting at most a few
// seconds in all for another program to let go of either: Busy when one
// held it all that time. A file system that gives no flock is used without
// locks, as before locks were taken (NoLocks); any other refusal is thrown.
Locked LockWithin(int fd, bool exclusive, const std::string& fileName);
std::string HeldByAnother(const std::string& fileName);

// Opens the file in its folder without waiting (a FIFO would wait for a
// writer for ever) and keeps it only when it is a regular file. Answers -1
// for a missing file; throws for anything else.
utils::Descriptor OpenRegular(const Place& place, int flags, const char* action, const std::string& shown);

// The whole content of an open file, from its start; answers 0 or the error.
int ReadAllOf(int fd, std::string& content);
std::string ReadAll(int fd, const std::string& fileName);
// Writes all of `content` at `offset`; answers 0 or the error.
int WriteAllAt(int fd, std::string_view content, off_t offset);
// The whole content over the file itself, cut to its size and synced;
// answers 0 or the error.
int Overwrite(int fd, std::string_view content);

// Gives `to` the ACL and "user." attributes of `from`, and no ACL of its own
// (one a folder's default ACL gave it) when `from` has none. Answers 0 or
// the error that stopped it.
int CopyAttributes(int from, int to);
// Removes the ACL a folder's default ACL gave a new file.
void DropAcl(int fd);

// Adds a sentence for the user, once for each.
void Say(std::string& to, const std::string& sentence);

}  // namespace fastini
