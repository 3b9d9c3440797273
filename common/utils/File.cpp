#include "utils/File.h"

#include <fstream>

namespace utils {

bool File::IsValidJsonFile(const std::string& file_name,
                           const std::shared_ptr<spdlog::logger>& logger) {
    bool valid = false;
    {
        std::ifstream in(file_name, std::ios::binary);
        if (in.is_open()) {
            // A folder opens but throws on the first read.
            try {
                valid = nlohmann::json::accept(in);
            } catch (const std::exception&) {
                valid = false;
            }
        }
    }
    if (!valid && logger) {
        // Loaded only for the parser's explanation in the log.
        (void)LoadJsonFile(file_name, logger);
    }
    return valid;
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
        std::ifstream in(file_name, std::ios::binary);
        if (!in.is_open()) {
            throw std::runtime_error("cannot open file");
        }
        value = nlohmann::json::parse(in);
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
