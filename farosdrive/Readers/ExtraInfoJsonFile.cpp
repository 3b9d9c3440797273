/*
 * Builds an ExtraInfo record from a JSON document, starting with default values and letting the
 * document's content be loaded over them. A call by file name first checks the file: one that
 * fails the check yields the plain defaults, otherwise the parsed JSON goes through the same path
 * as a document passed in directly. That path hands one record to a loader per section, and a
 * section that is missing or null leaves its part of the record as it was. The defaults must
 * therefore be filled in before the loaders run. The logger is the only member state used here;
 * the record is passed along by pointer and returned by value.
 */
#include "Readers/ExtraInfoJsonFile.h"

#include "logger/Logger.h"
#include "utils/File.h"
#include "utils/JsonUtils.h"

namespace ravlune::readers {

namespace {

const std::string kValueNotInformed = "Value not informed";

// The section's value, or null when the document holds no such section.
const nlohmann::json& Section(const nlohmann::json& json, const std::string& name) {
    // Static because the function returns a reference: the null value has to outlive the call. A
    // default-constructed json is null, which is what the loaders test for.
    static const nlohmann::json kNone;
    // Both branches are const lvalues, so no copy is made and the result refers into the caller's
    // document. It is valid only while that document lives.
    return utils::JsonUtils::Exists(json, name) ? json.at(name) : kNone;
}

}  // namespace

ExtraInfoJsonFile::ExtraInfoJsonFile() : logger_(Logger::GetLog(Logger::kDefaultLogName)) {}

// Covers patient, organization and study purpose only. The pacemaker values, the medications, the
// study's id and hv_id, dsn and rsn are not assigned here, so they start as the struct itself
// initialises them.
structs::ExtraInfo ExtraInfoJsonFile::GetDefaultValues() const {
    structs::ExtraInfo info;
    info.patient.id = 0;
    info.patient.name = kValueNotInformed;
    info.patient.surname = kValueNotInformed;
    // From here to the height, the defaults are ordinary-looking values rather than the "not
    // informed" text, so a consumer cannot tell them from loaded ones by looking at the record.
    info.patient.birthday = "01/01/1991";
    info.patient.gender = "X";
    info.patient.weight = 80.0;
    info.patient.height = 170;
    info.patient.document_type = kValueNotInformed;
    info.patient.document = kValueNotInformed;
    info.patient.health_plan = kValueNotInformed;
    info.patient.affiliate_number = kValueNotInformed;
    info.organization.institution_name = kValueNotInformed;
    info.organization.requesting_name = kValueNotInformed;
    info.organization.requesting_surname = kValueNotInformed;
    info.organization.responsible_name = kValueNotInformed;
    info.organization.responsible_surname = kValueNotInformed;
    info.study.purpose = kValueNotInformed;
    return info;
}

structs::ExtraInfo ExtraInfoJsonFile::GetExtraInfo(const std::string& file_name) {
    if (!utils::File::IsValidJsonFile(file_name, logger_)) {
        // The result alone does not show that the file was rejected: it equals that of a document
        // with no content to load.
        return GetDefaultValues();
    }
    // The parsed document is a temporary that lives until the full expression ends, long enough
    // for the section references taken inside the call.
    return ExtraInfoFrom(utils::File::LoadJsonFile(file_name, nullptr));
}

// Given {"study": {"purpose": "Control"}}, the patient, organization and pacemaker loaders return
// at their null checks, and only the study loader goes on to read keys.
structs::ExtraInfo ExtraInfoJsonFile::ExtraInfoFrom(const nlohmann::json& json) {
    structs::ExtraInfo info = GetDefaultValues();
    LoadPatientInfo(json, &info);
    LoadOrganizationInfo(json, &info);
    LoadPacemakerInfo(json, &info);
    LoadStudyInfo(json, &info);
    // These two keys sit at the top level of the document, so they are read from it directly and
    // need no section check.
    utils::JsonUtils::LoadValue(json, "dsn", &info.dsn, logger_);
    utils::JsonUtils::LoadValue(json, "rsn", &info.rsn, logger_);
    return info;
}

void ExtraInfoJsonFile::LoadPatientInfo(const nlohmann::json& json, structs::ExtraInfo* info) {
    using utils::JsonUtils;
    const nlohmann::json& section = Section(json, "patient");
    // Catches an absent section as well as one written as an explicit null, before any key is
    // looked up in it.
    if (section.is_null()) {
        return;
    }
    auto& patient = info->patient;
    JsonUtils::LoadValue(section, "id", &patient.id, logger_);
    JsonUtils::LoadValue(section, "name", &patient.name, logger_);
    JsonUtils::LoadValue(section, "surname", &patient.surname, logger_);
    JsonUtils::LoadValue(section, "birthday", &patient.birthday, logger_);
    JsonUtils::LoadValue(section, "gender", &patient.gender, logger_);
    JsonUtils::LoadValue(section, "weight", &patient.weight, logger_);
    JsonUtils::LoadValue(section, "height", &patient.height, logger_);
    JsonUtils::LoadValue(section, "document_type", &patient.document_type, logger_);
    JsonUtils::LoadValue(section, "document", &patient.document, logger_);
    JsonUtils::LoadValue(section, "health_plan", &patient.health_plan, logger_);
    JsonUtils::LoadValue(section, "affiliate_number", &patient.affiliate_number, logger_);
    // The one list among the patient's fields, hence the array loader instead of LoadValue.
    JsonUtils::LoadArrayValues(section, "medications_in_use", &patient.medications_in_use,
                               logger_);
}

void ExtraInfoJsonFile::LoadOrganizationInfo(const nlohmann::json& json,
                                             structs::ExtraInfo* info) {
    using utils::JsonUtils;
    const nlohmann::json& section = Section(json, "organization");
    if (section.is_null()) {
        return;
    }
    auto& organization = info->organization;
    JsonUtils::LoadValue(section, "institution_name", &organization.institution_name, logger_);
    JsonUtils::LoadValue(section, "requesting_name", &organization.requesting_name, logger_);
    JsonUtils::LoadValue(section, "requesting_surname", &organization.requesting_surname, logger_);
    JsonUtils::LoadValue(section, "responsible_name", &organization.responsible_name, logger_);
    JsonUtils::LoadValue(section, "responsible_surname", &organization.responsible_surname,
                         logger_);
}

// No defaults are set for this part beforehand, so without the section the pacemaker keeps its
// struct's initial values.
void ExtraInfoJsonFile::LoadPacemakerInfo(const nlohmann::json& json, structs::ExtraInfo* info) {
    using utils::JsonUtils;
    const nlohmann::json& section = Section(json, "pacemaker");
    if (section.is_null()) {
        return;
    }
    auto& pacemaker = info->pacemaker;
    JsonUtils::LoadValue(section, "av_interval", &pacemaker.av_interval, logger_);
    // The key is matched as spelled here, and so is the next one; changing the spelling would stop
    // existing documents from supplying these values.
    JsonUtils::LoadValue(section, "histeresis", &pacemaker.histeresis, logger_);
    JsonUtils::LoadValue(section, "histeresis_percent", &pacemaker.histeresis_percent, logger_);
    JsonUtils::LoadValue(section, "max_hr", &pacemaker.max_hr, logger_);
    JsonUtils::LoadValue(section, "min_hr", &pacemaker.min_hr, logger_);
    JsonUtils::LoadValue(section, "type", &pacemaker.type, logger_);
}

void ExtraInfoJsonFile::LoadStudyInfo(const nlohmann::json& json, structs::ExtraInfo* info) {
    using utils::JsonUtils;
    const nlohmann::json& section = Section(json, "study");
    if (section.is_null()) {
        return;
    }
    auto& study = info->study;
    JsonUtils::LoadValue(section, "id", &study.id, logger_);
    JsonUtils::LoadValue(section, "hv_id", &study.hv_id, logger_);
    // Of the three study fields, this is the only one that GetDefaultValues has already filled.
    JsonUtils::LoadValue(section, "purpose", &study.purpose, logger_);
}

}  // namespace ravlune::readers
