// Reader of extra_info.json: patient, organization, pacemaker and study data
// of a recording, with a default for everything the file does not give.
#pragma once

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <memory>
#include <string>

#include "structs/ExtraInfo.h"

namespace ravlune::readers {

class ExtraInfoJsonFile {
public:
    ExtraInfoJsonFile();
    virtual ~ExtraInfoJsonFile() = default;

    // Never fails: an unreadable file gives the defaults (logged); a missing or
    // null section or key keeps its default silently; a value of the wrong type
    // or out of its field's range keeps its default with a warning.
    structs::ExtraInfo GetExtraInfo(const std::string& file_name);
    // The same from a document already read (a valid one: see
    // utils::File::ReadJsonFile).
    structs::ExtraInfo ExtraInfoFrom(const nlohmann::json& json);
    structs::ExtraInfo GetDefaultValues() const;

    // Each takes the whole document and overwrites the fields of its section
    // that the document holds.
    void LoadPatientInfo(const nlohmann::json& json, structs::ExtraInfo* info);
    void LoadOrganizationInfo(const nlohmann::json& json, structs::ExtraInfo* info);
    void LoadPacemakerInfo(const nlohmann::json& json, structs::ExtraInfo* info);
    void LoadStudyInfo(const nlohmann::json& json, structs::ExtraInfo* info);

private:
    std::shared_ptr<spdlog::logger> logger_;
};

}  // namespace ravlune::readers
