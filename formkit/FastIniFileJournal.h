// The journal of a save written over the file itself, and what a load does
// with the journals a stopped save left beside the file (see
// FastIniFileStorage.h for the rules).
//
// A journal is "<name>.nuevo-<user id>": a header line, the two sizes and a
// checksum of both texts, the old text, the new one, and an end line; a
// journal is taken as whole only when its size, its checksum and its end
// line all agree. The journals of earlier versions are still read, each
// with the checks its form allows: without a checksum, sizes that account
// for every byte and texts without a NUL byte; "<name>.nuevo", the new text
// alone, only where the file already holds it.
#pragma once

#include "FastIniFilePlace.h"

#include <optional>
#include <sys/stat.h>

namespace fastini {

// Puts the journal beside the file under its user's name, made new (never
// over another file, never where a link leads), synced with its name;
// answers false when the folder takes no new file. Throws for any other
// failure, the file untouched.
bool WriteJournal(const Place& place, int fileFd, const struct stat& file, const std::string& old,
                  const std::string& content, const std::shared_ptr<spdlog::logger>& log);

// This user's journal of the file `name`.
std::string JournalName(const std::string& name);

// Settles the journals of saves in place that stopped beside the file. `fd`
// holds the file open with a shared lock; it may be given the descriptor
// that took the exclusive one instead, which the caller then reads.
// `fromJournal` is given the text the load is to read in place of the
// file's: a stopped save's new text, for a user who may not finish it.
void FinishStoppedSaves(const Place& place, utils::Descriptor& fd, IniLoadNotes& notes,
                        std::optional<std::string>& fromJournal, const std::shared_ptr<spdlog::logger>& log);

}  // namespace fastini
