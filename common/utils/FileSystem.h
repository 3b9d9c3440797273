// The search for the newest recording folder and file on a Faros drive, the
// drive a path lies on, and the kit's one way to list an open folder.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace utils {

// One entry of a folder's listing.
struct FolderEntry {
    std::string_view name;  // never "." or ".."; valid only during the visit
    unsigned char type;     // DT_REG, DT_DIR, DT_LNK, ...; DT_UNKNOWN where the
                            // file system does not say (look with fstatat)
    off_t next;             // where the listing goes on after this entry
};

// Lists the open folder `folder` from `from` (0: its start; an entry's
// `next`: just after that entry), handing every entry but "." and ".." to
// `visit` until it answers false or the folder ends. Answers 0, or the error
// number of a listing that failed part way (the entries before were
// visited). The listing reads through `folder` itself, moving its place, and
// opens nothing: a walk that keeps one folder open at a time costs no more
// descriptors for it. `buffer` may be kept by a caller that lists many
// folders; without one, 32 KiB are taken for the call.
int ListFolder(int folder, const std::function<bool(const FolderEntry&)>& visit, off_t from = 0,
               std::vector<char>* buffer = nullptr);

class FileSystem {
public:
    FileSystem() = default;
    virtual ~FileSystem() = default;

    // The sub-folder (any depth) whose path text is greatest, compared byte by
    // byte; empty when there is none. Entries that cannot be read are skipped.
    static std::string GetNewestDir(const std::string& path);
    // The regular file with the greatest path text inside GetNewestDir(path);
    // empty when there is no sub-folder or it holds no file.
    static std::string GetNewestFileByName(const std::string& path);
    // The regular file (any depth) with the latest last-write time; the first
    // one met wins a tie.
    static std::string GetNewestFile(const std::string& path);
    // The root folder of the mount `path` lies on (a link under its own name
    // followed): the highest folder above it on the same mount, told by the
    // kernel's mount id, so that a folder bind-mounted from the same file
    // system is a drive of its own. This is what a drive's root folder is on
    // Windows. Empty when the path cannot be reached.
    static std::string GetDriveRoot(const std::string& path);
};

}  // namespace utils
