// The program itself, started as a user starts it.
#include "TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// The program in its own process group, ended by its id.
class Programa {
public:
    explicit Programa(const kit_test::TempDir& dir) {
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setpgid(0, 0);
            Entorno(dir);
            ::execl(MIREVO_EXE, MIREVO_EXE, static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~Programa() {
        if (pid_ > 0 && !terminado_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Programa(const Programa&) = delete;
    Programa& operator=(const Programa&) = delete;

    static void Entorno(const kit_test::TempDir& dir) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("XDG_RUNTIME_DIR", (dir.path() / "run").c_str(), 1);
        ::setenv("PUBLIC", (dir.path() / "public/").c_str(), 1);
        // No bridge anywhere: an empty device tree.
        ::setenv("MIREVO_SYSFS_ROOT", (dir.path() / "sys").c_str(), 1);
        ::setenv("MIREVO_DEV_ROOT", (dir.path() / "dev").c_str(), 1);
    }

    // The exit code, or -1 when it has not ended within `ms`.
    int Esperar(int ms) {
        for (int i = 0; i < ms / 10; ++i) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                terminado_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

private:
    pid_t pid_ = -1;
    bool terminado_ = false;
};

TEST(Programa, SecondStartEndsWithZeroWhileTheFirstRuns) {
    kit_test::TempDir dir;
    std::filesystem::create_directories(dir.path() / "run");
    std::filesystem::create_directories(dir.path() / "sys/class/tty");
    std::filesystem::create_directories(dir.path() / "dev");
    Programa primera(dir);
    // The first holds the guard once its activation socket exists.
    const auto socket = dir.path() / "run" / "3F154732-CCDE-4BC7-9439-AFCD3BCFA84D";
    for (int i = 0; i < 1000 && !std::filesystem::exists(socket); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(std::filesystem::exists(socket));
    Programa segunda(dir);
    EXPECT_EQ(segunda.Esperar(10000), 0);
    // The first goes on running.
    EXPECT_EQ(primera.Esperar(200), -1);
}

}  // namespace
