#include "utils/File.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace utils {

namespace {

// The whole of a JSON number: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool IsJsonNumber(const std::string& t) {
    const auto digit = [&t](std::size_t k) {
        return k < t.size() && std::isdigit(static_cast<unsigned char>(t[k])) != 0;
    };
    std::size_t k = 0;
    if (k < t.size() && t[k] == '-') {
        ++k;
    }
    if (k < t.size() && t[k] == '0') {
        ++k;
    } else if (digit(k)) {
        while (digit(k)) ++k;
    } else {
        return false;
    }
    if (k < t.size() && t[k] == '.') {
        ++k;
        if (!digit(k)) return false;
        while (digit(k)) ++k;
    }
    if (k < t.size() && (t[k] == 'e' || t[k] == 'E')) {
        ++k;
        if (k < t.size() && (t[k] == '+' || t[k] == '-')) ++k;
        if (!digit(k)) return false;
        while (digit(k)) ++k;
    }
    return k == t.size();
}

// A number too large for a double ("1e400") would make the parser refuse
// the whole document; each such number becomes an object naming it, a value
// of the wrong type for any key, so that only the key holding it keeps its
// default (with the warning of a wrong value).
std::string TameOverflowingNumbers(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    bool in_string = false;
    bool escaped = false;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (in_string) {
            out += c;
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
            ++i;
            continue;
        }
        if (c == '-' || std::isdigit(static_cast<unsigned char>(c)) != 0) {
            std::size_t j = i;
            while (j < text.size() && (std::isdigit(static_cast<unsigned char>(text[j])) != 0 ||
                                       text[j] == '+' || text[j] == '-' || text[j] == '.' ||
                                       text[j] == 'e' || text[j] == 'E')) {
                ++j;
            }
            const std::string token = text.substr(i, j - i);
            if (IsJsonNumber(token) && std::isinf(std::strtod(token.c_str(), nullptr))) {
                out += "{\"number out of range\": \"" + token + "\"}";
            } else {
                out += token;
            }
            i = j;
            continue;
        }
        in_string = c == '"';
        out += c;
        ++i;
    }
    return out;
}

// The file's text with its overflowing numbers tamed; throws when it cannot
// be read.
std::string ReadJsonText(const std::string& file_name) {
    std::ifstream in(file_name, std::ios::binary);
    if (!in.is_open()) {
        throw std::runtime_error("cannot open file");
    }
    std::ostringstream text;
    text << in.rdbuf();
    // An empty file leaves the stream failed, a folder throws or fails on the read.
    if (in.bad()) {
        throw std::runtime_error("cannot read file");
    }
    return TameOverflowingNumbers(text.str());
}

}  // namespace

bool File::IsValidJsonFile(const std::string& file_name,
                           const std::shared_ptr<spdlog::logger>& logger) {
    bool valid = false;
    try {
        // A folder opens but throws or fails on the first read.
        valid = nlohmann::json::accept(ReadJsonText(file_name));
    } catch (const std::exception&) {
        valid = false;
    }
    if (!valid && logger) {
        // Loaded only for the parser's explanation in the log.
        (void)LoadJsonFile(file_name, logger);
    }
    return valid;
}

File::JsonRead File::ReadJsonFile(int fd, const std::string& file_name,
                                  const std::shared_ptr<spdlog::logger>& logger) {
    JsonRead read;
    std::string text;
    char buffer[65536];
    std::string error;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            error = std::string("cannot read file: ") + std::strerror(errno);
            break;
        }
        if (n == 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    read.empty = error.empty() && text.empty();
    try {
        if (!error.empty()) {
            throw std::runtime_error(error);
        }
        read.value = nlohmann::json::parse(TameOverflowingNumbers(text));
        read.valid = true;
    } catch (const std::exception& e) {
        read.value = nullptr;
        if (logger) {
            logger->error("{}: Could not read json {}.", "LoadJsonFile", file_name);
            logger->error("{}: Exception message: {}", "LoadJsonFile", e.what());
        }
    }
    return read;
}

bool File::IsEmptyFile(const std::string& file_name) {
    std::ifstream in(file_name, std::ios::binary);
    if (!in.is_open()) {
        return true;
    }
    return in.peek() == std::ifstream::traits_type::eof();
}

nlohmann::json File::LoadJsonFile(const std::string& file_name,
                                  const std::shared_ptr<spdlog::logger>& logger) {
    nlohmann::json value;
    try {
        value = nlohmann::json::parse(ReadJsonText(file_name));
    } catch (const std::exception& e) {
        if (logger) {
            logger->error("{}: Could not read json {}.", "LoadJsonFile", file_name);
            logger->error("{}: Exception message: {}", "LoadJsonFile", e.what());
        }
        value = nullptr;
    }
    return value;
}

bool File::SaveJsonFile(const nlohmann::json& data, const std::string& file_name,
                        const std::shared_ptr<spdlog::logger>& logger) {
    // Dump before touching the file, so a value that cannot be written as
    // UTF-8 never truncates what is already there.
    std::string text;
    try {
        text = data.dump(4, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const std::exception& e) {
        if (logger) {
            logger->error("{}: Could save the file {}.", "SaveJsonFile", file_name);
            logger->error("{}: Exception message: {}", "SaveJsonFile", e.what());
        }
        return false;
    }
    std::ofstream out(file_name, std::ios::binary | std::ios::trunc);
    if (!out.is_open()) {
        if (logger) {
            logger->error("{}: Could save the file {}.", "SaveJsonFile", file_name);
        }
        return false;
    }
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
    const bool written = static_cast<bool>(out);
    out.close();
    if (!written || out.fail()) {
        if (logger) {
            logger->error("{}: Could not write the file {}.", "SaveJsonFile", file_name);
        }
        return false;
    }
    return true;
}

}  // namespace utils
