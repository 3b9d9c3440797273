// The Faros recorder's recording configuration, FAROS.CFG.
#pragma once

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <cstdint>
#include <memory>
#include <string>

namespace ravlune::readers {

class FarosJsonFile {
public:
    static constexpr std::int8_t kMaxDurationDays = 7;
    static constexpr std::int16_t kMinutesInADay = 1440;

    // Starts from the complete default configuration; file_name is where Save() writes.
    FarosJsonFile(std::shared_ptr<spdlog::logger> logger, std::string file_name);
    virtual ~FarosJsonFile() = default;

    // 0 (custom, written as 0 minutes) to kMaxDurationDays.
    static bool IsValidDuration(std::uint16_t days);
    // Sets the recording length; an invalid number of days changes nothing.
    void SetDuration(std::uint16_t days);
    // Written as the number 1 or 0, which is what the recorder reads.
    void SetAutoStart(bool auto_start);
    // Writes the whole configuration to a new file beside its final name
    // (whatever held that name is unlinked first, never written through),
    // flushes it to the medium and only then renames it into place, so the
    // recorder never finds a half-written file. False (logged) when any step
    // fails; an existing file then stays as it was.
    bool Save();
    // Save() into the open folder `folder`, the folder of file_name, every
    // step relative to that descriptor: a link put in place of the folder
    // meanwhile is never followed.
    bool SaveIn(int folder);
    // Why the last Save() failed, as one clause; empty after a success.
    const std::string& SaveFailure() const;
    nlohmann::json GetJson() const;

private:
    // Keeps and logs why a save failed; answers false.
    bool SaveFailed(const std::string& reason);

    nlohmann::json config_;
    std::shared_ptr<spdlog::logger> logger_;
    std::string file_name_;
    std::string failure_;
};

}  // namespace ravlune::readers
