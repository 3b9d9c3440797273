/*
 * Checks how a JSON file with patient, organization, pacemaker and study data becomes an
 * ExtraInfo, and what is logged on the way. Most tests write a document into a temporary folder,
 * read it back through GetExtraInfo and compare the result with the default values plus the
 * expected changes. The log is part of the contract: accepted input leaves it empty, a rejected
 * value or a lost fraction adds a warning, and an unreadable file adds errors. Since log_ is
 * shared by the cases of a test, the table-driven tests clear it before each read. The last test
 * calls the section loaders directly on a parsed document.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "Readers/ExtraInfoJsonFile.h"
#include "ProgramLogTest.h"
#include "TempDir.h"

using kit_test::TempDir;
using ravlune::readers::ExtraInfoJsonFile;
using ravlune::structs::ExtraInfo;
using testing::HasSubstr;

namespace {

class ExtraInfoTest : public kit_test::ProgramLogTest {
protected:
    // Reuses one file name, so a later call in the same test replaces the earlier document. The
    // text goes through the file system and GetExtraInfo, which covers opening and parsing as well
    // as the field conversion.
    ExtraInfo Read(const std::string& text) {
        const auto file = dir_ / "extra_info.json";
        kit_test::WriteFile(file, text);
        return ExtraInfoJsonFile().GetExtraInfo(file.string());
    }

    TempDir dir_;
};

// Spells the defaults out as literals, because the other tests take them from GetDefaultValues and
// would not notice if one of them changed.
TEST_F(ExtraInfoTest, DefaultsAreTheDocumentedOnes) {
    const ExtraInfo d = ExtraInfoJsonFile().GetDefaultValues();
    const std::string nv = "Value not informed";
    EXPECT_EQ(d.patient.id, 0U);
    EXPECT_EQ(d.patient.name, nv);
    EXPECT_EQ(d.patient.surname, nv);
    EXPECT_EQ(d.patient.birthday, "01/01/1991");
    EXPECT_EQ(d.patient.gender, "X");
    EXPECT_EQ(d.patient.weight, 80.0);
    EXPECT_EQ(d.patient.height, 170);
    EXPECT_EQ(d.patient.document_type, nv);
    EXPECT_EQ(d.patient.document, nv);
    EXPECT_EQ(d.patient.health_plan, nv);
    EXPECT_EQ(d.patient.affiliate_number, nv);
    EXPECT_TRUE(d.patient.medications_in_use.empty());
    EXPECT_EQ(d.organization.institution_name, nv);
    EXPECT_EQ(d.organization.requesting_name, nv);
    EXPECT_EQ(d.organization.requesting_surname, nv);
    EXPECT_EQ(d.organization.responsible_name, nv);
    EXPECT_EQ(d.organization.responsible_surname, nv);
    EXPECT_EQ(d.pacemaker, ravlune::structs::PacemakerInfo{});
    EXPECT_EQ(d.study.id, 0);
    EXPECT_EQ(d.study.hv_id, 0);
    EXPECT_EQ(d.study.purpose, nv);
    EXPECT_EQ(d.rsn, 0);
    EXPECT_EQ(d.dsn, 0);
}

TEST_F(ExtraInfoTest, FullFileFillsEveryField) {
    const ExtraInfo e = Read(R"({
        "patient": {"id": 4000000000, "name": "João", "surname": "Müller-Šimić 李",
                    "birthday": "05/11/1970", "gender": "F", "weight": 72.5, "height": 181,
                    "document_type": "DNI", "document": "12.345.678", "health_plan": "OSDE",
                    "affiliate_number": "A-77", "medications_in_use": ["Atenolol", "Ácido"]},
        "organization": {"institution_name": "Clínica Sur", "requesting_name": "Ana",
                         "requesting_surname": "Paz", "responsible_name": "Luis",
                         "responsible_surname": "Ortiz"},
        "pacemaker": {"type": 2, "min_hr": 60, "max_hr": 130, "histeresis": 1,
                      "histeresis_percent": 10, "av_interval": -150},
        "study": {"id": 123456, "hv_id": -7, "purpose": "Control"},
        "rsn": 12, "dsn": -34, "unknown": {"x": 1}
    })");
    // Above 2147483647, so the id has to pass through without a signed 32-bit step.
    EXPECT_EQ(e.patient.id, 4000000000U);
    // Texts stay UTF-8 exactly as written.
    EXPECT_EQ(e.patient.name, "Jo\xC3\xA3o");
    // The expected bytes are written as escapes, so the comparison does not depend on how the
    // compiler decodes the accented letters of a plain literal.
    EXPECT_EQ(e.patient.surname, "M\xC3\xBCller-\xC5\xA0imi\xC4\x87 \xE6\x9D\x8E");
    EXPECT_EQ(e.patient.birthday, "05/11/1970");
    EXPECT_EQ(e.patient.gender, "F");
    EXPECT_EQ(e.patient.weight, 72.5);
    EXPECT_EQ(e.patient.height, 181);
    EXPECT_EQ(e.patient.document_type, "DNI");
    EXPECT_EQ(e.patient.document, "12.345.678");
    EXPECT_EQ(e.patient.health_plan, "OSDE");
    EXPECT_EQ(e.patient.affiliate_number, "A-77");
    // The literal is split after \x81 because a hex escape takes in all hex digits that follow,
    // and the c of "cido" is one.
    EXPECT_EQ(e.patient.medications_in_use, (std::vector<std::string>{"Atenolol", "\xC3\x81" "cido"}));
    EXPECT_EQ(e.organization.institution_name, "Cl\xC3\xADnica Sur");
    EXPECT_EQ(e.organization.requesting_name, "Ana");
    EXPECT_EQ(e.organization.requesting_surname, "Paz");
    EXPECT_EQ(e.organization.responsible_name, "Luis");
    EXPECT_EQ(e.organization.responsible_surname, "Ortiz");
    EXPECT_EQ(e.pacemaker.type, 2);
    EXPECT_EQ(e.pacemaker.min_hr, 60);
    EXPECT_EQ(e.pacemaker.max_hr, 130);
    EXPECT_EQ(e.pacemaker.histeresis, 1);
    EXPECT_EQ(e.pacemaker.histeresis_percent, 10);
    EXPECT_EQ(e.pacemaker.av_interval, -150);
    EXPECT_EQ(e.study.id, 123456);
    EXPECT_EQ(e.study.hv_id, -7);
    EXPECT_EQ(e.study.purpose, "Control");
    EXPECT_EQ(e.rsn, 12);
    EXPECT_EQ(e.dsn, -34);
    // The document also holds an "unknown" object, so this shows that unrecognised keys are
    // skipped without a warning.
    EXPECT_EQ(log_.str(), "");
}

// Each document against the defaults it changes, and whether it warns.
TEST_F(ExtraInfoTest, PartialAndOddDocuments) {
    struct Case {
        std::string json;
        std::function<void(ExtraInfo&)> expect;  // applied to the defaults
        bool warns;
    };
    // For documents that must leave the defaults untouched; the warns flag then separates input
    // that is silently ignored from input that is rejected.
    const auto same = [](ExtraInfo&) {};
    // A root or section that is null or of another type counts as absent and stays silent, and so
    // does a null field. A field of the wrong type warns instead. Keys match by case, so "Patient"
    // and "RSN" change nothing.
    const std::vector<Case> cases = {
        {"{}", same, false},
        {"[]", same, false},
        {"42", same, false},
        {"null", same, false},
        {R"({"patient": null, "organization": null, "pacemaker": null, "study": null})", same, false},
        {R"({"patient": 5, "organization": "x", "pacemaker": [1, 2], "study": true})", same, false},
        {R"({"Patient": {"name": "Case"}, "RSN": 3})", same, false},
        {R"({"patient": {"name": null, "weight": null, "medications_in_use": null}, "rsn": null})",
         same, false},
        {R"({"patient": {"weight": 72.5, "height": 181}})",
         [](ExtraInfo& e) {
             e.patient.weight = 72.5;
             e.patient.height = 181;
         },
         false},
        // Kept as given: whether a weight fits the data file is the converter's call.
        {R"({"patient": {"weight": 2147483.647}})",
         [](ExtraInfo& e) { e.patient.weight = 2147483.647; }, false},
        {R"({"patient": {"medications_in_use": []}})", same, false},
        {R"({"patient": {"medications_in_use": ["A", "B"]}})",
         [](ExtraInfo& e) { e.patient.medications_in_use = {"A", "B"}; }, false},
        // A text where the list belongs keeps the empty list, and says so.
        {R"({"patient": {"medications_in_use": "A"}})", same, true},
        // Only the top level's dsn and rsn count.
        {R"({"patient": {"dsn": 5, "rsn": 6}, "study": {"rsn": 1}, "dsn": 7, "rsn": -3})",
         [](ExtraInfo& e) {
             // The rsn and dsn nested in patient and study come earlier in the text with other
             // values, so a search through all levels would give 5 or 6 here.
             e.dsn = 7;
             e.rsn = -3;
         },
         false},
        // Plain numeric conversion: fractions cut off, booleans 1 and 0.
        // Whole numbers given with a fraction lose it, and say so.
        {R"({"pacemaker": {"min_hr": 59.9, "max_hr": -59.9, "type": true, "histeresis": false},
             "patient": {"height": 170.99}})",
         [](ExtraInfo& e) {
             // Cutting goes toward zero: 59.9 becomes 59 and -59.9 becomes -59, where rounding
             // would give 60 and -60.
             e.pacemaker.min_hr = 59;
             e.pacemaker.max_hr = -59;
             e.pacemaker.type = 1;
             // The default height is 170 as well, so this line restates it; the visible effect of
             // 170.99 is the warning.
             e.patient.height = 170;
         },
         true},
        {R"({"pacemaker": {"type": true}, "patient": {"height": 181.0}})",
         [](ExtraInfo& e) {
             e.pacemaker.type = 1;
             // 181.0 has a fraction part of zero, so nothing is lost and no warning is due.
             e.patient.height = 181;
         },
         false},
        {R"({"patient": {"id": 4294967295}, "study": {"id": -2147483648}, "rsn": 32767, "dsn": -32768})",
         [](ExtraInfo& e) {
             // These are the last values that still fit: the unsigned 32-bit maximum, the signed
             // 32-bit minimum and both 16-bit ends. Rows below go past such limits and expect the
             // default; a plain 16-bit cast would turn an rsn of 40000 into -25536.
             e.patient.id = 4294967295U;
             e.study.id = -2147483648;
             e.rsn = 32767;
             e.dsn = -32768;
         },
         false},
        // Wrong types keep their defaults, and say so.
        {R"({"patient": {"id": "12", "name": 7, "weight": "heavy", "gender": ["F"]}})", same, true},
        {R"({"study": {"purpose": {"a": 1}, "hv_id": "3"}, "organization": {"institution_name": false}})",
         same, true},
        {R"({"patient": {"medications_in_use": ["A", 3, null, "B"]}})",
         [](ExtraInfo& e) { e.patient.medications_in_use = {"A", "B"}; }, true},
        {R"({"patient": {"medications_in_use": 12}})", same, true},
        // Out of the field's range: defaults, never a wrapped value.
        {R"({"pacemaker": {"type": 300, "histeresis": -1, "histeresis_percent": 256}})", same, true},
        {R"({"patient": {"id": -1, "height": 40000}, "rsn": 40000, "dsn": -40000})", same, true},
        {R"({"study": {"id": 2147483648, "hv_id": 1e20}})", same, true},
        // A number beyond a double spoils only its own key.
        {R"({"patient": {"weight": 1e400, "height": -1E+999, "name": 1e400, "surname": "S"}})",
         [](ExtraInfo& e) { e.patient.surname = "S"; }, true},
        {R"({"patient": {"medications_in_use": ["A", 1e400, "1e400"]}, "rsn": 7})",
         [](ExtraInfo& e) {
             // The largest double is about 1.8e308, so the number 1e400 is dropped from the list,
             // while the quoted "1e400" is ordinary text and stays. The rsn after it is still
             // read.
             e.patient.medications_in_use = {"A", "1e400"};
             e.rsn = 7;
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        // Without this, a warning from an earlier row would satisfy or break the check of the
        // current one.
        log_.str("");
        ExtraInfo want = ExtraInfoJsonFile().GetDefaultValues();
        c.expect(want);
        // Compares the whole structure, so a change to a field the row does not mention fails too.
        EXPECT_EQ(Read(c.json), want);
        if (c.warns) {
            EXPECT_THAT(log_.str(), HasSubstr("[warning]"));
        } else {
            EXPECT_EQ(log_.str(), "");
        }
    }
}

TEST_F(ExtraInfoTest, UnreadableFilesGiveTheDefaultsWithTwoErrorLines) {
    // A regular file used as a parent folder below, so that opening "plain/x.json" fails on the
    // path itself.
    kit_test::WriteFile(dir_ / "plain", "x");
    std::filesystem::create_directories(dir_ / "folder.json");
    struct Case {
        std::string name;
        std::string path;
        std::string content;  // written unless the path is special
        // False where the path must stay missing, is a folder, or lies under a regular file;
        // writing there would fail or undo the condition.
        bool write;
    };
    const std::vector<Case> cases = {
        {"zero bytes", (dir_ / "empty.json").string(), "", true},
        {"not JSON", (dir_ / "bad.json").string(), "{\"patient\": {\"name\": \"A\",}}", true},
        {"two values", (dir_ / "two.json").string(), "{} {}", true},
        {"cut short", (dir_ / "cut.json").string(), "{\"patient\": {\"name\": \"Ana", true},
        {"missing", (dir_ / "missing.json").string(), "", false},
        {"a folder", (dir_ / "folder.json").string(), "", false},
        {"under a file", (dir_ / "plain" / "x.json").string(), "", false},
    };
    // A file cut short after a readable name still has to give plain defaults, so nothing parsed
    // before the error may leak into the result. An empty file is an error too, unlike "{}", which
    // is valid and silent.
    const ExtraInfo defaults = ExtraInfoJsonFile().GetDefaultValues();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.write) {
            kit_test::WriteFile(c.path, c.content);
        }
        log_.str("");
        EXPECT_EQ(ExtraInfoJsonFile().GetExtraInfo(c.path), defaults);
        const std::string log = log_.str();
        EXPECT_THAT(log, HasSubstr("[error] LoadJsonFile: Could not read json " + c.path + ".\n"));
        // Checked up to the colon, as the text after it depends on what went wrong.
        EXPECT_THAT(log, HasSubstr("[error] LoadJsonFile: Exception message: "));
    }
}

TEST_F(ExtraInfoTest, SectionLoadersOnlyOverwriteWhatTheDocumentHolds) {
    ExtraInfoJsonFile reader;
    ExtraInfo info = reader.GetDefaultValues();
    // Values that differ from the defaults, so that a loader resetting its section first would be
    // noticed.
    info.patient.medications_in_use = {"Kept"};
    info.study.purpose = "Earlier";
    const auto doc = nlohmann::json::parse(
        R"({"patient": {"medications_in_use": ["New"]}, "study": {"id": 9}})");
    reader.LoadPatientInfo(doc, &info);
    reader.LoadStudyInfo(doc, &info);
    // The document has no organization or pacemaker section, so these two calls must cope with a
    // missing one. Each loader gets the whole document and looks up its own section.
    reader.LoadOrganizationInfo(doc, &info);
    reader.LoadPacemakerInfo(doc, &info);
    // The list is the exception to overwriting: entries are appended. Loading into an info that
    // already has medications therefore adds to them, and a read that should hold just the file's
    // entries has to start from the empty default list.
    EXPECT_EQ(info.patient.medications_in_use, (std::vector<std::string>{"Kept", "New"}));
    EXPECT_EQ(info.study.id, 9);
    EXPECT_EQ(info.study.purpose, "Earlier");
}

}  // namespace
