// The search for the newest recording folder and file on a Faros drive.
#pragma once

#include <string>

namespace utils {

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
    // The folder at which the file system holding `path` is mounted: the
    // highest folder above the path's real location (links resolved) that
    // lies on the same device. This is what a drive's root folder is on
    // Windows. Empty when the path cannot be resolved.
    static std::string GetDriveRoot(const std::string& path);
};

}  // namespace utils
