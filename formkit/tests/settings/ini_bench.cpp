// Load and save times of the INI engine on a file of many small sections
// (a bench program: it measures and prints, it asserts nothing).
//
//     mirevo_ini_bench [--sections N] [--repeats R] [--linked]
//
// The file holds N sections of two keys each. "load" is the first read of a
// key of the last section (the whole file is read and split); "save" is a
// load, a changed value in the last section, a key added to the first
// section (every later section moves down one line) and the write. Each is
// run R times; the median and the extremes are printed in milliseconds.
// With --linked the file has a second hard link, so that the save writes it
// in place.
#include "FastIniFile.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::string FileText(int sections) {
    std::string text;
    for (int i = 0; i < sections; ++i) {
        text += "[Seccion" + std::to_string(i) + "]\r\nA=" + std::to_string(i) + "\r\nB=x\r\n";
    }
    return text;
}

void Write(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

struct Times {
    double median;
    double min;
    double max;
};

Times Summary(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    const double median = n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    return {median, v.front(), v.back()};
}

}  // namespace

int main(int argc, char** argv) {
    int sections = 128000;
    int repeats = 5;
    bool linked = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--sections" && i + 1 < argc) {
            sections = std::atoi(argv[++i]);
        } else if (arg == "--repeats" && i + 1 < argc) {
            repeats = std::atoi(argv[++i]);
        } else if (arg == "--linked") {
            linked = true;
        } else {
            std::fprintf(stderr, "usage: %s [--sections N] [--repeats R] [--linked]\n", argv[0]);
            return 2;
        }
    }
    if (sections < 1 || repeats < 1) {
        std::fprintf(stderr, "sections and repeats must be at least 1\n");
        return 2;
    }

    std::string dir = (std::filesystem::temp_directory_path() / "ini-bench-XXXXXX").string();
    if (::mkdtemp(dir.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string path = dir + "/bench.ini";
    const std::string text = FileText(sections);
    const std::string last = "Seccion" + std::to_string(sections - 1);

    std::vector<double> loads;
    std::vector<double> saves;
    int status = 0;
    try {
        for (int r = 0; r < repeats; ++r) {
            Write(path, text);
            if (linked) {
                std::filesystem::remove(path + ".link");
                std::filesystem::create_hard_link(path, path + ".link");
            }
            {
                const auto t0 = Clock::now();
                TFastIniFile ini(path);
                const std::string value = ini.ReadString(last, "A", "");
                loads.push_back(Ms(Clock::now() - t0));
                if (value != std::to_string(sections - 1)) {
                    std::fprintf(stderr, "wrong value read: %s\n", value.c_str());
                    status = 1;
                }
            }
            {
                const auto t0 = Clock::now();
                TFastIniFile ini(path);
                ini.WriteString(last, "A", "changed");
                ini.WriteString("Seccion0", "C", "added");
                ini.UpdateFile();
                saves.push_back(Ms(Clock::now() - t0));
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        status = 1;
    }
    std::filesystem::remove_all(dir);
    if (loads.empty() || saves.empty()) return 1;

    const Times load = Summary(loads);
    const Times save = Summary(saves);
    std::printf("sections=%d bytes=%zu repeats=%d\n", sections, text.size(), repeats);
    std::printf("load_ms median=%.1f min=%.1f max=%.1f\n", load.median, load.min, load.max);
    std::printf("save_ms median=%.1f min=%.1f max=%.1f\n", save.median, save.min, save.max);
    return status;
}
