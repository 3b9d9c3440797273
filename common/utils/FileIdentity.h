// Acting on a file by what it is (its device and inode) rather than by the
// name it had: another program may put another file under that name at any
// moment, and removing or replacing "the name" would then act on that one.
#pragma once

#include <sys/types.h>

#include <string>

namespace utils {

struct FileIdentity {
    dev_t dev = 0;
    ino_t ino = 0;
    bool known = false;

    bool operator==(const FileIdentity& other) const {
        return known && other.known && dev == other.dev && ino == other.ino;
    }
};

// The file an open descriptor leads to; unknown when fstat fails.
FileIdentity IdentityOf(int fd);
// The entry `name` of the open folder `folder` itself (a link is not
// followed); unknown when there is none.
FileIdentity IdentityAt(int folder, const std::string& name);

// What became of a file whose removal was asked by its identity.
enum class RemovalOutcome {
    kRemoved,  // the name led to the file, which is gone now
    kGone,     // nothing was left under the name to remove
    kOther,    // the name leads to another file, which stays where it is
    kFailed,   // the file could not be removed (why: *detail)
};

// Removes the file `path` names only when it is still `identity`, the file
// the caller read. The check and the removal are one step no other program
// can slip between: the file is first moved aside, in its own folder, under
// a hidden name of the caller's own ("." + tag + "-removing-XXXXXX-" + name),
// and compared there; another file is put back under its name (never over
// a file that took the name meanwhile: then it stays under the hidden name,
// which *detail gives). *detail tells why a file stays.
RemovalOutcome RemoveIfSame(const std::string& path, const FileIdentity& identity,
                            const std::string& tag, std::string* detail);

}  // namespace utils
