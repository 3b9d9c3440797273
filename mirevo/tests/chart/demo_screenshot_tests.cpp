// The demos write pictures of their windows where no display exists: no
// DISPLAY, no WAYLAND_DISPLAY, no platform chosen, as in a plain terminal or
// a CI job.
#include "ChildProcess.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

struct Demo {
    const char* name;
    const char* program;
    std::vector<std::string> before;  // arguments before the picture's path
    // Every picture written for out.png, by suffix ("" is out.png itself),
    // and the window width it shows (0: any).
    std::vector<std::pair<std::string, int>> pictures;
};

const Demo kDemos[] = {
    {"chart_stopped", MIREVO_CHART_DEMO, {"parada"}, {{"", 1280}}},
    {"chart_sweeping", MIREVO_CHART_DEMO, {"barrido"}, {{"", 1280}}},
    {"components", COMPONENTS_DEMO, {"--screenshot"},
     {{"", 980}, {"_editor1", 0}, {"_editor2", 0}, {"_editor2_editando", 0}}},
};

kit_test::ChildResult RunWithoutDisplay(const kit_test::TempDir& dir, const Demo& demo, const std::string& out) {
    std::vector<std::string> args{"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM",
                                  "XDG_RUNTIME_DIR=" + (dir.path() / "run").string(), demo.program};
    args.insert(args.end(), demo.before.begin(), demo.before.end());
    args.push_back(out);
    std::filesystem::create_directories(dir.path() / "run");
    return kit_test::RunChild("/usr/bin/env", args, dir.path());
}

// Distinct colours in a picture, up to `limit`.
std::size_t Colours(const QImage& picture, std::size_t limit) {
    std::set<QRgb> seen;
    for (int y = 0; y < picture.height() && seen.size() < limit; ++y) {
        for (int x = 0; x < picture.width() && seen.size() < limit; ++x) seen.insert(picture.pixel(x, y));
    }
    return seen.size();
}

TEST(DemoScreenshots, EveryDemoWritesItsPicturesWithoutADisplay) {
    for (const Demo& demo : kDemos) {
        SCOPED_TRACE(demo.name);
        kit_test::TempDir dir;
        const std::string out = (dir.path() / "out.png").string();
        const auto result = RunWithoutDisplay(dir, demo, out);
        ASSERT_EQ(result.exit_code, 0) << result.err;
        for (const auto& [suffix, width] : demo.pictures) {
            SCOPED_TRACE(suffix);
            QImage picture;
            ASSERT_TRUE(picture.load(QString::fromStdString((dir.path() / ("out" + suffix + ".png")).string()), "PNG"));
            if (width != 0) {
                EXPECT_EQ(picture.width(), width);
            }
            // A drawn window, not an empty surface: background, grid, traces,
            // faces, glyphs and text give it several colours.
            EXPECT_GE(Colours(picture, 4), 4u);
        }
    }
}

TEST(DemoScreenshots, APictureThatCannotBeWrittenEndsWithAnError) {
    for (const Demo& demo : kDemos) {
        SCOPED_TRACE(demo.name);
        kit_test::TempDir dir;
        kit_test::WriteFile(dir.path() / "file", "x");
        const auto result = RunWithoutDisplay(dir, demo, (dir.path() / "file" / "out.png").string());
        EXPECT_NE(result.exit_code, 0);
        EXPECT_NE(result.err.find("cannot write"), std::string::npos) << result.err;
    }
}

// Without a picture to write a demo shows its window, which needs a display:
// where none starts it says so in one sentence and ends with 1, instead of
// Qt's list of plugins and an abort.
TEST(DemoScreenshots, AWindowWithoutADisplayIsOneSentenceAndExitOne) {
    struct Caso {
        const char* name;
        const char* program;
        std::vector<std::string> args;
        const char* display;  // DISPLAY, or null for none
    };
    // A display number no X server of this machine answers.
    int libre = 4711;
    while (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(libre))) ++libre;
    const std::string inalcanzable = ":" + std::to_string(libre);
    const Caso casos[] = {
        {"chart", MIREVO_CHART_DEMO, {}, nullptr},
        {"chart stopped, unreachable display", MIREVO_CHART_DEMO, {"parada"}, inalcanzable.c_str()},
        {"components", COMPONENTS_DEMO, {}, nullptr},
        {"screen grab", MIREVO_SCREEN_GRAB, {"out.png"}, nullptr},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.name);
        kit_test::TempDir dir;
        std::filesystem::create_directories(dir.path() / "run");
        std::vector<std::string> args{"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM",
                                      "XDG_RUNTIME_DIR=" + (dir.path() / "run").string()};
        if (c.display != nullptr) args.push_back(std::string("DISPLAY=") + c.display);
        args.push_back(c.program);
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto result = kit_test::RunChild("/usr/bin/env", args, dir.path());
        EXPECT_EQ(result.exit_code, 1) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_NE(result.err.find("display"), std::string::npos) << result.err;
        EXPECT_NE(result.err.find(c.display != nullptr ? "cannot be reached" : "neither DISPLAY nor WAYLAND_DISPLAY"),
                  std::string::npos)
            << result.err;
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "out.png"));
    }
}

}  // namespace
