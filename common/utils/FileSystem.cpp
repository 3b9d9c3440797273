#include "utils/FileSystem.h"

#include "utils/Descriptor.h"
#include "utils/FileIdentity.h"
#include "utils/TemporaryOutput.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <filesystem>
#include <functional>
#include <system_error>

namespace fs = std::filesystem;

namespace utils {

namespace {

// Walks the folder depth first, without following symbolic links to folders.
// A folder that cannot be listed, or an entry whose type cannot be read, is
// skipped instead of ending the walk: one bad card sector must not hide the
// recording next to it.
void Walk(const fs::path& folder, const std::function<void(const fs::directory_entry&)>& visit) {
    std::error_code ec;
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    if (ec) {
        return;
    }
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) {
            return;
        }
        const fs::directory_entry& entry = *it;
        visit(entry);
        std::error_code type_ec;
        if (entry.is_directory(type_ec) && !entry.is_symlink(type_ec)) {
            Walk(entry.path(), visit);
        }
    }
}

bool IsRegularFile(const fs::directory_entry& entry) {
    std::error_code ec;
    return entry.is_regular_file(ec);
}

// std::string compares through char_traits<char>, which orders bytes as
// unsigned char: exactly the byte-by-byte order of UTF-8 texts.
void KeepGreatest(std::string& best, const std::string& candidate) {
    if (best.empty() || candidate.compare(best) > 0) {
        best = candidate;
    }
}

}  // namespace

int ListFolder(int folder, const std::function<bool(const FolderEntry&)>& visit, off_t from,
               std::vector<char>* buffer) {
    std::vector<char> own;
    if (buffer == nullptr) {
        own.resize(32768);
        buffer = &own;
    }
    if (::lseek(folder, from, SEEK_SET) < 0) {
        return errno;
    }
    for (;;) {
        const ssize_t got = ::getdents64(folder, buffer->data(), buffer->size());
        if (got < 0) {
            return errno;
        }
        if (got == 0) {
            return 0;
        }
        for (ssize_t at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer->data() + at);
            at += entry->d_reclen;
            const std::string_view name = entry->d_name;
            if (name == "." || name == "..") {
                continue;
            }
            if (!visit(FolderEntry{name, entry->d_type, entry->d_off})) {
                return 0;
            }
        }
    }
}

std::string FileSystem::GetNewestDir(const std::string& path) {
    std::string best;
    Walk(path, [&](const fs::directory_entry& entry) {
        if (!IsRegularFile(entry)) {
            KeepGreatest(best, entry.path().string());
        }
    });
    return best;
}

std::string FileSystem::GetNewestFileByName(const std::string& path) {
    const std::string dir = GetNewestDir(path);
    if (dir.empty()) {
        return {};
    }
    std::string best;
    Walk(dir, [&](const fs::directory_entry& entry) {
        if (IsRegularFile(entry)) {
            KeepGreatest(best, entry.path().string());
        }
    });
    return best;
}

std::string FileSystem::GetNewestFile(const std::string& path) {
    std::string best;
    fs::file_time_type best_time{};
    Walk(path, [&](const fs::directory_entry& entry) {
        if (!IsRegularFile(entry)) {
            return;
        }
        std::error_code ec;
        const auto time = entry.last_write_time(ec);
        if (ec) {
            return;
        }
        if (best.empty() || time > best_time) {
            best = entry.path().string();
            best_time = time;
        }
    });
    return best;
}

std::string FileSystem::GetDriveRoot(const std::string& path) {
    // The folder of the file the path names, its own links followed.
    std::string target;
    if (path.empty() || LinkTarget(path, target) != 0) {
        return {};
    }
    Descriptor at(::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (at.get() < 0) {
        if (errno != ENOTDIR) {
            return {};
        }
        std::string folder;
        std::string name;
        SplitPath(target, folder, name);
        at = Descriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    FileIdentity here = IdentityOf(at.get());
    if (at.get() < 0 || !here.known) {
        return {};
    }
    // Up through ".." while on the same mount: the mount's own root is where
    // the drive begins, whether a device or a folder bind-mounted there.
    for (;;) {
        Descriptor up(::openat(at.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        const FileIdentity above = IdentityOf(up.get());
        if (up.get() < 0 || !above.SameMount(here) || above.SameFile(here)) {
            break;
        }
        at = std::move(up);
        here = above;
    }
    // Named as the kernel names the folder reached.
    std::string name(4096, '\0');
    const std::string link = "/proc/self/fd/" + std::to_string(at.get());
    const ssize_t length = ::readlink(link.c_str(), name.data(), name.size());
    if (length <= 0 || name[0] != '/') {
        return {};
    }
    name.resize(static_cast<std::size_t>(length));
    return name;
}

}  // namespace utils
