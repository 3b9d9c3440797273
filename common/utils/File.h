// JSON files: validate, test for emptiness, load, save.
#pragma once

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <memory>
#include <string>

namespace utils {

class File {
public:
    File() = default;
    virtual ~File() = default;

    // True when the whole file is exactly one JSON value (blanks around it
    // allowed). When not, and a logger is given, the parser's complaint is logged.
    // Here and in LoadJsonFile a number too large for a double (1e400) does
    // not spoil the document: it reads as {"number out of range": "1e400"},
    // a value no key takes, so only its key keeps its default.
    static bool IsValidJsonFile(const std::string& file_name,
                                const std::shared_ptr<spdlog::logger>& logger);
    // True when the file has no first byte; a file that cannot be opened counts as empty.
    static bool IsEmptyFile(const std::string& file_name);
    // The parsed value, or null when nothing could be read (logged when a logger is given).
    static nlohmann::json LoadJsonFile(const std::string& file_name,
                                       const std::shared_ptr<spdlog::logger>& logger);
    // What IsEmptyFile, IsValidJsonFile and LoadJsonFile tell of a file,
    // from one reading through the open descriptor `fd`: a file whose name
    // is given to another file meanwhile cannot answer one question for the
    // other. `file_name` names it in the log, which gets the parser's
    // complaint as IsValidJsonFile logs it.
    struct JsonRead {
        bool empty = false;
        bool valid = false;
        nlohmann::json value;  // null unless valid
    };
    static JsonRead ReadJsonFile(int fd, const std::string& file_name,
                                 const std::shared_ptr<spdlog::logger>& logger);
    // Writes the value indented by 4 blanks, without a final line feed. False
    // when the file cannot be opened, the value is not valid UTF-8, or any
    // write (including the final flush on close) fails.
    static bool SaveJsonFile(const nlohmann::json& data, const std::string& file_name,
                             const std::shared_ptr<spdlog::logger>& logger);
};

}  // namespace utils
