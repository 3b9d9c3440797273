// Acting on a file by what it is rather than by the name it had: another
// program may put another file under that name at any moment, and removing
// or replacing "the name" would then act on that one. What a file is: its
// device and inode (which file), the mount it was reached through (whose
// folder), and what a rewrite changes (its size, modification and change
// times), since a copy over a file in place keeps the inode, and some FUSE
// file systems give a file renamed over another the inode number of the
// file it replaced.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>

#include "utils/Descriptor.h"

namespace utils {

struct FileIdentity {
    bool known = false;
    dev_t dev = 0;
    ino_t ino = 0;
    mode_t type = 0;          // st_mode & S_IFMT
    std::uint64_t mount = 0;  // the kernel's mount id; 0 where it gives none
    std::int64_t size = 0;
    std::int64_t mtime_ns = 0;  // since the epoch
    std::int64_t ctime_ns = 0;

    // The same file: device and inode.
    bool SameFile(const FileIdentity& other) const {
        return known && other.known && dev == other.dev && ino == other.ino;
    }
    // The same file, still holding what it held when `before` was taken:
    // neither written (size, modification time) nor touched otherwise
    // (change time: a copy that sets the old modification time back).
    bool Unchanged(const FileIdentity& before) const {
        return SameFile(before) && size == before.size && mtime_ns == before.mtime_ns &&
               ctime_ns == before.ctime_ns;
    }
    // Unchanged, but for the change time, which a rename sets on some file
    // systems: for a file this process has just renamed itself.
    bool UnchangedButRenamed(const FileIdentity& before) const {
        return SameFile(before) && size == before.size && mtime_ns == before.mtime_ns;
    }
    // On the same mount: by mount id, which tells a folder bind-mounted from
    // the same file system apart too; by device where the kernel gives none.
    bool SameMount(const FileIdentity& other) const {
        if (!known || !other.known) {
            return false;
        }
        return mount != 0 && other.mount != 0 ? mount == other.mount : dev == other.dev;
    }
    bool IsLink() const;
    bool IsRegular() const;
    bool IsFolder() const;
};

// The file an open descriptor leads to; unknown (errno set) when it cannot
// be read.
FileIdentity IdentityOf(int fd);
// The entry `name` of the open folder `folder` (AT_FDCWD: of the working
// directory), a link itself unless `follow_link`; unknown (errno set) when
// there is none or it cannot be read.
FileIdentity IdentityAt(int folder, const std::string& name, bool follow_link = false);

// Whether the descriptor and the name lead to the same file now (the name
// itself, not where a link there points, unless `follow_link`, for a file
// that was opened through a link): a file found by name and then opened or
// locked may have been replaced in between.
bool SameFile(int fd, const std::string& name, bool follow_link = false);

// An input opened for reading by its name (a link there followed), with
// what the name itself led to and what was opened, taken together: the
// entry under the name (the link, when it is one) and the file read.
struct OpenedInput {
    Descriptor fd;
    // The folder the name was found in: the removal acts only there, never
    // in whatever folder the path leads to by then (a drive detached).
    FileIdentity folder;
    FileIdentity entry;
    FileIdentity file;
    int error = 0;  // errno of a failed open; fd is then -1
    // The entry changed between the open and its look (another file put
    // under the name meanwhile): what was opened is not what the name names.
    bool replaced = false;
};
// Opened without waiting (a pipe or a device under the name must not hold
// the run) and without becoming a controlling terminal.
OpenedInput OpenInput(const std::string& path);

// What became of a file whose removal was asked by what it was.
enum class RemovalOutcome {
    kRemoved,    // the name led to the file as read, which is gone now
    kGone,       // its folder is there and holds nothing under the name
    kOther,      // the name leads to another file, which stays
    kChanged,    // the same file, written since it was read: it stays
    kUnchecked,  // the name could not be looked at (its folder unreachable,
                 // a drive pulled, an I/O error): nothing was removed
    kFailed,     // the file could not be removed
};

// Removes the input `path` names only when the name still leads to what was
// read: `entry` (what the name itself led to, a link being removed as the
// link it is) and, through it, `file`, both as they were then, in `folder`,
// the folder it was read in (when known): a path that leads to another
// folder by then (the drive detached, the mount point's own folder showing)
// tells nothing of the input, which is then unchecked, never gone. The check and
// the removal are one step no other program can slip between: the entry is
// first moved aside, in its own folder, under a hidden name of the caller's
// own (HiddenName), and compared there; anything else is put back under its
// name (never over a file that took the name meanwhile: then it stays under
// the hidden name, which *detail gives). The look after the move rests only
// on what the move leaves: the file, its size, and its modification time
// unless the move itself set it (FAT through some FUSE drivers does), which
// the file system is asked with an empty file of the caller's own, never by
// rewriting the input's times. *detail tells why a file stays.
RemovalOutcome RemoveIfSame(const std::string& path, const FileIdentity& folder,
                            const FileIdentity& entry, const FileIdentity& file,
                            const std::string& tag, std::string* detail);

// The tag of the hidden names ravlune moves its inputs aside under to remove
// them: a later ravlune run and tessmar look for names of it.
inline constexpr const char* kRavluneRemovalTag = "ravlune";

// The hidden name RemoveIfSame moves `name` aside under, for the unique
// text `unique`: "." + tag + "-removing-" + unique + "-" + name, with the
// name cut (at a character's start) so that the whole fits in `name_max`
// bytes.
std::string HiddenName(const std::string& tag, const std::string& unique, const std::string& name,
                       std::size_t name_max = 255);
// Whether `hidden` is a name HiddenName makes for the tag, of the name
// `name` when that is not empty (a cut name matching its start).
bool IsHiddenName(const std::string& hidden, const std::string& tag,
                  const std::string& name = std::string());

// Whether the user `uid` may write the file `file` (open as `fd`), as its
// mode bits and its POSIX ACL say, in the kernel's order: owner, named
// users, the groups, the others. This process's own user is judged by its
// own credentials (effective group and supplementary groups), which hold
// also for a user the account database does not know; any other user by
// the groups the account database gives him.
bool MayWriteAs(uid_t uid, const struct stat& file, int fd);

}  // namespace utils
