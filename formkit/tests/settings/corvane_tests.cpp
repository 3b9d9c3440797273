/*
 * Checks how the data folder is derived from environment variables and how it is created. Each
 * table row sets PUBLIC, XDG_DATA_HOME and HOME, records the message boxes through a hook, then
 * compares the returned path and the message count. The rows fix the order of choice: a non-empty
 * PUBLIC, then an absolute XDG_DATA_HOME, then .local/share under HOME, else an empty string and
 * an error box.
 */
#include "MessageHook.h"
#include "UnitCorvane.h"

#include "ScopedEnv.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

using mirevo_test::ScopedEnv;

struct FolderCase {
    const char* name;
    // nullopt stands for an unset variable and "" for one set to nothing; the rows cover both
    // because both must fall through to the next choice.
    std::optional<std::string> publico;
    std::optional<std::string> xdg;
    std::optional<std::string> home;
    std::string expected;
    bool message;
};

void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }

class DataFolder : public testing::TestWithParam<FolderCase> {};

TEST_P(DataFolder, FromTheEnvironment) {
    const FolderCase& c = GetParam();
    ScopedEnv p("PUBLIC", c.publico);
    ScopedEnv x("XDG_DATA_HOME", c.xdg);
    ScopedEnv h("HOME", c.home);
    struct Msg {
        mirevo_msg::Origin origin;
        std::string text, caption;
        unsigned flags;
    };
    std::vector<Msg> shown;
    mirevo_msg::ScopedHandler hook([&](mirevo_msg::Origin o, const std::string& t,
                                       const std::string& cap, unsigned f) {
        shown.push_back({o, t, cap, f});
        return mirevo_msg::IDOK;
    });
    EXPECT_EQ(DirectorioDeDatos(), c.expected);
    // Stops the test on a wrong count, since shown[0] is read below.
    ASSERT_EQ(shown.size(), c.message ? 1U : 0U);
    if (c.message) {
        EXPECT_EQ(shown[0].origin, mirevo_msg::Origin::SystemBox);
        // HOME is what a Linux session lacks here; PUBLIC is never expected.
        EXPECT_EQ(shown[0].text, "Error al leer la variable de entorno HOME");
        EXPECT_EQ(shown[0].caption, "Error");
        EXPECT_EQ(shown[0].flags, mirevo_msg::MB_ICONERROR);
    }
    // Worked out anew at every call: one message per call.
    DirectorioPublico();
    EXPECT_EQ(shown.size(), c.message ? 2U : 0U);
}

// In relative_xdg_is_ignored, "rel" is passed over and "/home/u/" yields
// "/home/u/.local/share/Corvane/SYLVAR/", without a doubled slash.
INSTANTIATE_TEST_SUITE_P(
    Corvane, DataFolder,
    testing::Values(
        FolderCase{"public_without_slash", "/srv/pub", "/xdg", "/home/u", "/srv/pub/Corvane/SYLVAR/", false},
        FolderCase{"public_with_slash", "/srv/pub/", std::nullopt, std::nullopt, "/srv/pub/Corvane/SYLVAR/", false},
        FolderCase{"public_empty_uses_xdg", "", "/xdg", "/home/u", "/xdg/Corvane/SYLVAR/", false},
        FolderCase{"public_unset_uses_home", std::nullopt, std::nullopt, "/home/u",
                   "/home/u/.local/share/Corvane/SYLVAR/", false},
        FolderCase{"relative_xdg_is_ignored", std::nullopt, "rel", "/home/u/",
                   "/home/u/.local/share/Corvane/SYLVAR/", false},
        FolderCase{"empty_xdg_is_ignored", std::nullopt, "", "/home/u",
                   "/home/u/.local/share/Corvane/SYLVAR/", false},
        FolderCase{"nothing_set", std::nullopt, std::nullopt, std::nullopt, "", true},
        FolderCase{"relative_xdg_without_home", std::nullopt, "rel", std::nullopt, "", true},
        FolderCase{"everything_empty", "", "", "", "", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Corvane, DataFolderIsCreatedWithItsParents) {
    kit_test::TempDir dir;
    const std::string folder = (dir / "pub" / "Corvane" / "SYLVAR").string() + "/";
    CrearDirectorioDeDatos(folder);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    CrearDirectorioDeDatos(folder);  // already there: fine

    kit_test::WriteFile(dir / "plain", "x");
    // "plain" is a regular file, so no folder can be made beneath it, and the failure must reach
    // the caller as an exception.
    EXPECT_THROW(CrearDirectorioDeDatos((dir / "plain" / "Corvane").string()),
                 std::filesystem::filesystem_error);
}

}  // namespace
