// The program itself, started as a user starts it.
#include "TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>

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
    // `exe` is the program (a copy of it elsewhere finds its library beside
    // itself); standard error goes to `errores` when one is given.
    explicit Programa(const kit_test::TempDir& dir, const std::string& exe = MIREVO_EXE,
                      const std::filesystem::path& errores = {}) {
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setpgid(0, 0);
            Entorno(dir);
            if (!errores.empty()) {
                const int fd = ::open(errores.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                if (fd >= 0) ::dup2(fd, 2);
            }
            ::execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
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

// The program and a translation library copied side by side, as an
// installation that carries an older library would have them.
std::string Instalar(const kit_test::TempDir& dir, const char* libreria) {
    const auto carpeta = dir.path() / "bin";
    std::filesystem::create_directories(carpeta);
    std::filesystem::copy_file(MIREVO_EXE, carpeta / "mirevo");
    std::filesystem::copy_file(libreria, carpeta / "liblexavo.so");
    return (carpeta / "mirevo").string();
}

bool EsperarArchivo(const std::filesystem::path& ruta, int ms) {
    for (int i = 0; i < ms / 10 && !std::filesystem::exists(ruta); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::filesystem::exists(ruta);
}

TEST(Programa, ALibraryWithoutEveryLookupIsReportedInABoxBeforeTheWindow) {
    const auto socket = [](const kit_test::TempDir& d) { return d.path() / "run" / "3F154732-CCDE-4BC7-9439-AFCD3BCFA84D"; };
    const char* kTexto = "No se encuentran funciones en lexavo.DLL";
    // With every lookup the program starts straight away; how long that
    // takes here bounds how long the other start is watched.
    kit_test::TempDir completa;
    std::filesystem::create_directories(completa.path() / "run");
    const auto inicio = std::chrono::steady_clock::now();
    Programa conTodas(completa, Instalar(completa, STUB_LEXAVO_ALL), completa.path() / "errores.txt");
    ASSERT_TRUE(EsperarArchivo(socket(completa), 20000));
    const auto arranque = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - inicio);

    kit_test::TempDir incompleta;
    std::filesystem::create_directories(incompleta.path() / "run");
    Programa sinTodas(incompleta, Instalar(incompleta, STUB_LEXAVO_PLAIN_AND_ONE), incompleta.path() / "errores.txt");
    // The box waits for the user: the program is still there, its window
    // (and the guard that comes before it) not yet, and nothing went to
    // standard error instead of the box.
    EXPECT_FALSE(EsperarArchivo(socket(incompleta), static_cast<int>(std::max<std::int64_t>(2000, 3 * arranque.count()))));
    EXPECT_EQ(sinTodas.Esperar(10), -1);
    EXPECT_EQ(kit_test::ReadFile(incompleta.path() / "errores.txt").find(kTexto), std::string::npos);
    EXPECT_EQ(kit_test::ReadFile(completa.path() / "errores.txt").find(kTexto), std::string::npos);
}

}  // namespace
