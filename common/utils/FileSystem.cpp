#include "utils/FileSystem.h"

#include <dirent.h>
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
    std::error_code ec;
    const fs::path real = fs::canonical(path, ec);
    struct stat st {};
    if (ec || ::stat(real.c_str(), &st) != 0) {
        return {};
    }
    const dev_t device = st.st_dev;
    fs::path root = fs::is_directory(real, ec) ? real : real.parent_path();
    while (root.has_relative_path()) {
        const fs::path parent = root.parent_path();
        if (::stat(parent.c_str(), &st) != 0 || st.st_dev != device) {
            break;
        }
        root = parent;
    }
    return root.string();
}

}  // namespace utils
