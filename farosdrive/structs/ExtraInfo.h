// Patient, organization, pacemaker and study data of a recording, as given by
// the program that ordered it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ravlune::structs {

struct PatientInfo {
    std::uint32_t id = 0;
    std::string name;
    std::string surname;
    std::string birthday;  // "dd/mm/yyyy", not checked here
    std::string gender;    // "F", "M" or "X", not checked here
    double weight = 0.0;   // kilograms
    std::int16_t height = 0;  // centimetres
    std::string document_type;
    std::string document;
    std::string health_plan;
    std::string affiliate_number;
    std::vector<std::string> medications_in_use;
    bool operator==(const PatientInfo&) const = default;
};

struct PacemakerInfo {
    std::uint8_t type = 0;
    std::int16_t min_hr = 0;
    std::int16_t max_hr = 0;
    std::uint8_t histeresis = 0;
    std::uint8_t histeresis_percent = 0;
    std::int16_t av_interval = 0;
    bool operator==(const PacemakerInfo&) const = default;
};

struct OrganizationInfo {
    std::string responsible_name;
    std::string responsible_surname;
    std::string requesting_name;
    std::string requesting_surname;
    std::string institution_name;
    bool operator==(const OrganizationInfo&) const = default;
};

struct StudyInfo {
    std::int32_t id = 0;
    std::int32_t hv_id = 0;
    std::string purpose;
    bool operator==(const StudyInfo&) const = default;
};

struct ExtraInfo {
    PatientInfo patient;
    PacemakerInfo pacemaker;
    OrganizationInfo organization;
    StudyInfo study;
    std::int16_t rsn = 0;
    std::int16_t dsn = 0;
    bool operator==(const ExtraInfo&) const = default;
};

}  // namespace ravlune::structs
