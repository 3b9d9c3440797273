// The program itself, started as a user starts it.
#include "TempDir.h"
#include "captura/UIApp.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// How a start differs from the usual one: its arguments, changes to its
// environment after the usual ones, and where its standard output goes.
struct Arranque {
    std::vector<std::string> argumentos;
    std::function<void()> entorno;
    std::filesystem::path salida;
};

// The program in its own process group, ended by its id.
class Programa {
public:
    // `exe` is the program (a copy of it elsewhere finds its library beside
    // itself); standard error goes to `errores` when one is given.
    explicit Programa(const kit_test::TempDir& dir, const std::string& exe = MIREVO_EXE,
                      const std::filesystem::path& errores = {}, const Arranque& arranque = {}) {
        std::vector<std::string> texto{exe};
        texto.insert(texto.end(), arranque.argumentos.begin(), arranque.argumentos.end());
        std::vector<char*> argv;
        for (std::string& a : texto) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setpgid(0, 0);
            Entorno(dir);
            if (arranque.entorno) arranque.entorno();
            for (const auto& [ruta, destino] : {std::pair{errores, 2}, std::pair{arranque.salida, 1}}) {
                if (ruta.empty()) continue;
                const int fd = ::open(ruta.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                if (fd >= 0) ::dup2(fd, destino);
            }
            ::execv(exe.c_str(), argv.data());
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
            if (::waitpid(pid_, &status_, WNOHANG) == pid_) {
                terminado_ = true;
                return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
    // After Esperar: the signal that ended the program, 0 when it exited.
    int Senal() const { return WIFSIGNALED(status_) ? WTERMSIG(status_) : 0; }
    bool Core() const { return WIFSIGNALED(status_) && WCOREDUMP(status_); }

    void Enviar(int senal) const { ::kill(pid_, senal); }

private:
    pid_t pid_ = -1;
    bool terminado_ = false;
    int status_ = 0;
};

// The names in a folder, one a line: what a run left there.
std::string Archivos(const std::filesystem::path& carpeta) {
    std::vector<std::string> nombres;
    for (const auto& e : std::filesystem::directory_iterator(carpeta)) nombres.push_back(e.path().filename());
    std::sort(nombres.begin(), nombres.end());
    std::string texto;
    for (const std::string& n : nombres) texto += n + "\n";
    return texto;
}

std::uintmax_t Inodo(const std::filesystem::path& ruta) {
    struct stat st {};
    return ::stat(ruta.c_str(), &st) == 0 ? st.st_ino : 0;
}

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
    const auto candado = dir.path() / "run" / "10D73234-C9F7-4C2D-BC7E-39B5820AF456.lock";
    const auto inodo = Inodo(candado);
    ASSERT_NE(inodo, 0U);
    // Twice: the first's guard is as it was after a second start.
    for (int i = 0; i < 2; ++i) {
        Programa segunda(dir);
        EXPECT_EQ(segunda.Esperar(10000), 0);
        // The first goes on running, its lock file where it was.
        EXPECT_EQ(primera.Esperar(200), -1);
        EXPECT_EQ(Inodo(candado), inodo);
        EXPECT_TRUE(std::filesystem::exists(socket));
    }
    // A second start that the first does not answer (it is stopped) and
    // that is ended by a signal ends by it, the first's guard untouched.
    primera.Enviar(SIGSTOP);
    {
        Programa segunda(dir);
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        EXPECT_EQ(segunda.Esperar(10), -1) << "it waits for an answer";
        segunda.Enviar(SIGTERM);
        EXPECT_NE(segunda.Esperar(20000), -1);
        EXPECT_EQ(segunda.Senal(), SIGTERM);
        EXPECT_EQ(Inodo(candado), inodo);
        EXPECT_TRUE(std::filesystem::exists(socket));
    }
    primera.Enviar(SIGCONT);
    primera.Enviar(SIGTERM);
    ASSERT_NE(primera.Esperar(20000), -1);
    EXPECT_EQ(Archivos(dir.path() / "run"), "") << "the guard's files went with the monitor";
}

// A running monitor that holds the guard and takes the activation message
// but never answers (hung): played here by the guard's lock file, locked,
// and its socket listening, nobody reading. A second start sends the
// message once, waits its one bounded wait, says so in a sentence and ends
// with 3; the guard stays as it was.
TEST(Programa, ASecondStartThatGetsNoAnswerSaysSoAndFails) {
    kit_test::TempDir dir;
    std::filesystem::create_directories(dir.path() / "run");
    std::filesystem::permissions(dir.path() / "run", std::filesystem::perms::owner_all);
    std::filesystem::create_directories(dir.path() / "sys/class/tty");
    std::filesystem::create_directories(dir.path() / "dev");
    const auto candado = dir.path() / "run" / "10D73234-C9F7-4C2D-BC7E-39B5820AF456.lock";
    const int fd = ::open(candado.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    const auto canal = dir.path() / "run" / "3F154732-CCDE-4BC7-9439-AFCD3BCFA84D";
    const int servidor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(servidor, 0);
    sockaddr_un direccion{};
    direccion.sun_family = AF_UNIX;
    ASSERT_LT(canal.string().size(), sizeof direccion.sun_path);
    std::strcpy(direccion.sun_path, canal.c_str());
    ASSERT_EQ(::bind(servidor, reinterpret_cast<const sockaddr*>(&direccion), sizeof direccion), 0);
    ASSERT_EQ(::listen(servidor, 16), 0);

    const auto errores = dir.path() / "errores.txt";
    Programa segunda(dir, MIREVO_EXE, errores);
    // Only a guard against a start that never ends.
    EXPECT_EQ(segunda.Esperar(60000), 3);
    EXPECT_NE(kit_test::ReadFile(errores).find("mirevo: A Monitorização Sylvar já está aberta e não responde.\n"),
              std::string::npos);
    // What reached the channel, read now that the start has ended.
    ASSERT_EQ(::fcntl(servidor, F_SETFL, O_NONBLOCK), 0);
    std::string recibido;
    for (int cliente; (cliente = ::accept(servidor, nullptr, nullptr)) >= 0;) {
        char buffer[256];
        for (ssize_t n; (n = ::read(cliente, buffer, sizeof buffer)) > 0;) recibido.append(buffer, static_cast<std::size_t>(n));
        ::close(cliente);
    }
    EXPECT_EQ(recibido, "3F154732-CCDE-4BC7-9439-AFCD3BCFA84D\n") << "one activation, one wait";
    EXPECT_TRUE(std::filesystem::exists(candado));
    EXPECT_TRUE(std::filesystem::exists(canal));
    ::close(servidor);
    ::close(fd);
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

// The folders a start needs: the runtime folder and an empty device tree.
void Carpetas(const kit_test::TempDir& dir) {
    std::filesystem::create_directories(dir.path() / "run");
    std::filesystem::permissions(dir.path() / "run", std::filesystem::perms::owner_all);
    std::filesystem::create_directories(dir.path() / "sys/class/tty");
    std::filesystem::create_directories(dir.path() / "dev");
}

// Once the monitor acknowledges an activation, its window exists and its
// event loop runs: what it does from then on is what a user meets.
bool EsperarVentana(const kit_test::TempDir& dir) {
    const char* previo = std::getenv("XDG_RUNTIME_DIR");
    const std::string guardado = previo != nullptr ? previo : "";
    ::setenv("XDG_RUNTIME_DIR", (dir.path() / "run").c_str(), 1);
    bool lista = false;
    // Only a guard against a monitor that never comes up.
    for (int i = 0; i < 600 && !lista; ++i) {
        lista = uiapp::ActivarInstancia(2000);
        if (!lista) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (previo != nullptr) {
        ::setenv("XDG_RUNTIME_DIR", guardado.c_str(), 1);
    } else {
        ::unsetenv("XDG_RUNTIME_DIR");
    }
    return lista;
}

// The end of the desktop session (SIGTERM), Ctrl+C (SIGINT) and a closed
// terminal (SIGHUP) end the monitor as closing its window does: the settings
// are saved. A stored BuscarSI of 7 is written back as 1 only by that save.
// The monitor then ends by the same signal, as the sender expects.
TEST(Programa, EndSignalsSaveTheSettingsAndEndByTheSignal) {
    for (const int senal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(senal));
        kit_test::TempDir dir;
        Carpetas(dir);
        const auto ini = dir.path() / "public/Corvane/SYLVAR/Monitoreo Sylvar.INI";
        std::filesystem::create_directories(ini.parent_path());
        kit_test::WriteFile(ini, "[Puerto]\r\nBuscarSI=7\r\n");
        Programa monitor(dir);
        ASSERT_TRUE(EsperarVentana(dir));
        EXPECT_EQ(kit_test::ReadFile(ini), "[Puerto]\r\nBuscarSI=7\r\n") << "saved only at the end";
        monitor.Enviar(senal);
        ASSERT_NE(monitor.Esperar(20000), -1);
        EXPECT_EQ(monitor.Senal(), senal);
        EXPECT_FALSE(monitor.Core());
        const std::string guardado = kit_test::ReadFile(ini);
        EXPECT_EQ(guardado.rfind("[Puerto]\r\nBuscarSI=1\r\n", 0), 0U) << guardado;
        EXPECT_NE(guardado.find("\r\n[Codificacion Ganancia]\r\n"), std::string::npos) << guardado;
        EXPECT_EQ(Archivos(dir.path() / "run"), "") << "the guard's files went with the monitor";
        // The guard went with it: a new start runs.
        Programa otro(dir);
        EXPECT_TRUE(EsperarVentana(dir));
    }
}

// An X server of the test's own (Xvfb, on a display it picks), and what a
// user sees on it: whether a window of the monitor is on the screen.
class PantallaVirtual {
public:
    PantallaVirtual() {
        int tubo[2];
        if (::pipe(tubo) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            // A test killed outright leaves no server behind.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            ::close(tubo[0]);
            const int nulo = ::open("/dev/null", O_WRONLY);
            if (nulo >= 0) ::dup2(nulo, 2);
            const std::string fd = std::to_string(tubo[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(tubo[1]);
        // Xvfb writes its display number once it accepts clients.
        std::string numero;
        char c = 0;
        while (::read(tubo[0], &c, 1) == 1 && c != '\n') numero += c;
        ::close(tubo[0]);
        if (!numero.empty()) display_ = ":" + numero;
    }
    ~PantallaVirtual() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    PantallaVirtual(const PantallaVirtual&) = delete;
    PantallaVirtual& operator=(const PantallaVirtual&) = delete;

    const std::string& Display() const { return display_; }

    // A top-level window of a program named mirevo is mapped and viewable.
    bool VentanaDelMonitor() const { return !IdVentanaDelMonitor().empty(); }
    // That window's id, or "" when none is on the screen.
    std::string IdVentanaDelMonitor() const {
        for (const std::string& linea : Lineas("xwininfo -display " + display_ + " -root -children")) {
            if (linea.find("(\"mirevo\" ") == std::string::npos) continue;
            const std::size_t id = linea.find("0x");
            if (id == std::string::npos) continue;
            const std::string ventana = linea.substr(id, linea.find(' ', id) - id);
            for (const std::string& d : Lineas("xwininfo -display " + display_ + " -id " + ventana)) {
                if (d.find("Map State: IsViewable") != std::string::npos) return ventana;
            }
        }
        return "";
    }

private:
    static std::vector<std::string> Lineas(const std::string& orden) {
        std::vector<std::string> lineas;
        FILE* f = ::popen((orden + " 2>/dev/null").c_str(), "r");
        if (f == nullptr) return lineas;
        char buffer[1024];
        while (std::fgets(buffer, sizeof buffer, f) != nullptr) lineas.emplace_back(buffer);
        ::pclose(f);
        return lineas;
    }

    pid_t pid_ = -1;
    std::string display_;
};

// A start on the test's own X server instead of the offscreen platform.
Arranque EnPantalla(const PantallaVirtual& pantalla) {
    return {{}, [display = pantalla.Display()] {
                ::unsetenv("QT_QPA_PLATFORM");
                ::unsetenv("WAYLAND_DISPLAY");
                ::setenv("DISPLAY", display.c_str(), 1);
                // The sanitizer build's strict string checks stop the X
                // keyboard library's bounded copies of names without a NUL
                // (docs/tests.md): not on a display.
                const char* asan = std::getenv("ASAN_OPTIONS");
                const std::string opciones = asan != nullptr ? asan : "";
                ::setenv("ASAN_OPTIONS", (opciones + ":strict_string_checks=0").c_str(), 1);
            },
            {}};
}

// A second start at any moment of the first one's start, also at the same
// instant: one monitor stays, the other start ends with 0, and the window of
// the one that stays comes up on the screen and stays there.
TEST(Programa, ASecondStartAtAnyMomentOfTheFirstsStartBringsItsWindowUp) {
    for (const int demoraMs : {0, 100, 300, 500, 1000}) {
        SCOPED_TRACE("second start " + std::to_string(demoraMs) + " ms after the first");
        PantallaVirtual pantalla;
        ASSERT_FALSE(pantalla.Display().empty()) << "Xvfb did not start";
        const Arranque enPantalla = EnPantalla(pantalla);
        kit_test::TempDir dir;
        Carpetas(dir);
        Programa primera(dir, MIREVO_EXE, {}, enPantalla);
        std::this_thread::sleep_for(std::chrono::milliseconds(demoraMs));
        Programa segunda(dir, MIREVO_EXE, {}, enPantalla);
        // Either may take the guard: at the same instant, or on a busy
        // machine where the first is slow to reach it.
        int salidaPrimera = -1;
        int salidaSegunda = -1;
        for (int i = 0; i < 2000 && salidaPrimera == -1 && salidaSegunda == -1; ++i) {
            salidaSegunda = segunda.Esperar(10);
            if (salidaSegunda == -1) salidaPrimera = primera.Esperar(10);
        }
        ASSERT_TRUE(salidaPrimera != -1 || salidaSegunda != -1) << "neither start ended";
        EXPECT_EQ(salidaPrimera != -1 ? salidaPrimera : salidaSegunda, 0);
        Programa& queda = salidaPrimera == -1 ? primera : segunda;
        EXPECT_EQ(queda.Esperar(300), -1) << "one monitor stays";
        // Only a guard against a window that never comes.
        bool arriba = false;
        for (int i = 0; i < 300 && !arriba; ++i) {
            arriba = pantalla.VentanaDelMonitor();
            if (!arriba) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_TRUE(arriba) << "the window never came up";
        // Not a flash before the first search hides it again.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        EXPECT_TRUE(pantalla.VentanaDelMonitor()) << "the window went again";
        EXPECT_EQ(queda.Esperar(10), -1);
    }
}

// Closing the window (the desktop's close button; the tray menu's "Sair"
// closes it the same way) ends the monitor with 0, its settings saved and
// the guard's files gone.
TEST(Programa, ClosingTheWindowEndsTheMonitorAndTakesTheGuardsFilesAway) {
    PantallaVirtual pantalla;
    ASSERT_FALSE(pantalla.Display().empty()) << "Xvfb did not start";
    kit_test::TempDir dir;
    Carpetas(dir);
    Arranque enPantalla = EnPantalla(pantalla);
    enPantalla.entorno = [alli = enPantalla.entorno] {
        alli();
        // On a display the sanitizer build's exit reports the block that Qt's
        // D-Bus thread keeps to the end (docs/tests.md), which would change
        // the exit code; the window's code is leak-checked offscreen.
        const char* asan = std::getenv("ASAN_OPTIONS");
        ::setenv("ASAN_OPTIONS", (std::string(asan != nullptr ? asan : "") + ":detect_leaks=0").c_str(), 1);
    };
    Programa monitor(dir, MIREVO_EXE, {}, enPantalla);
    // Brought forward from the tray, as a second start does.
    ASSERT_TRUE(EsperarVentana(dir));
    std::string ventana;
    // Only a guard against a window that never comes.
    for (int i = 0; i < 300 && ventana.empty(); ++i) {
        ventana = pantalla.IdVentanaDelMonitor();
        if (ventana.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_FALSE(ventana.empty()) << "the window never came up";
    ASSERT_NE(Archivos(dir.path() / "run"), "");
    const std::string orden = std::string("/usr/bin/python3 ") + CERRAR_VENTANA + " " + pantalla.Display() + " " + ventana;
    ASSERT_EQ(std::system(orden.c_str()), 0) << orden;
    EXPECT_EQ(monitor.Esperar(20000), 0);
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "public/Corvane/SYLVAR/Monitoreo Sylvar.INI")) << "saved";
    EXPECT_EQ(Archivos(dir.path() / "run"), "") << "the guard's files went with the monitor";
}

// Where no runtime folder is set (containers, CI, su) the guard's files are
// in /tmp with the user id in their names: they go there as well. The
// monitor runs as a user id of the test's own, so that no other monitor's
// files are in the way.
TEST(Programa, WithoutARuntimeFolderTheGuardsFilesInTmpGoToo) {
    const std::filesystem::path setpriv = "/usr/bin/setpriv";
    if (!std::filesystem::exists(setpriv) || ::geteuid() != 0) {
        GTEST_SKIP() << "needs root and setpriv to run the monitor as a user of its own";
    }
    const uid_t usuario = 3000000 + static_cast<uid_t>(::getpid() % 1000000);
    const std::string id = std::to_string(usuario);
    const std::filesystem::path candado = "/tmp/10D73234-C9F7-4C2D-BC7E-39B5820AF456-" + id + ".lock";
    const std::filesystem::path canal = "/tmp/3F154732-CCDE-4BC7-9439-AFCD3BCFA84D-" + id;
    std::filesystem::remove(candado);
    std::filesystem::remove(canal);
    for (const int senal : {SIGTERM, 0}) {
        SCOPED_TRACE(senal != 0 ? strsignal(senal) : "a second start, then SIGINT");
        kit_test::TempDir dir;
        Carpetas(dir);
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path())) {
            ASSERT_EQ(::lchown(e.path().c_str(), usuario, usuario), 0);
        }
        ASSERT_EQ(::chown(dir.path().c_str(), usuario, usuario), 0);
        const auto entorno = [&dir] {
            ::unsetenv("XDG_RUNTIME_DIR");
            ::setenv("HOME", dir.path().c_str(), 1);
        };
        const std::string reuid = "--reuid=" + id;
        const std::string regid = "--regid=" + id;
        const Arranque comoUsuario{{reuid, regid, "--clear-groups", "--", MIREVO_EXE}, entorno, {}};
        Programa monitor(dir, setpriv.string(), {}, comoUsuario);
        // Only a guard against a monitor that never takes its guard.
        for (int i = 0; i < 2000 && !std::filesystem::exists(canal); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(std::filesystem::exists(candado));
        ASSERT_TRUE(std::filesystem::exists(canal));
        if (senal == 0) {
            Programa segunda(dir, setpriv.string(), {}, comoUsuario);
            EXPECT_EQ(segunda.Esperar(20000), 0);
            EXPECT_TRUE(std::filesystem::exists(candado)) << "the first's file stays";
        }
        monitor.Enviar(senal != 0 ? senal : SIGINT);
        ASSERT_NE(monitor.Esperar(20000), -1);
        EXPECT_EQ(monitor.Senal(), senal != 0 ? senal : SIGINT);
        EXPECT_FALSE(std::filesystem::exists(candado));
        EXPECT_FALSE(std::filesystem::exists(canal));
    }
}

// A second start while the first is ending: it is brought forward and ends
// with 0 (the first was still answering), or it takes the guard once the
// first has let go. Never two monitors: the one that stays holds the lock
// file at its path, so a third start ends with 0; and whatever stays, the
// guard's files go with the last monitor.
TEST(Programa, ASecondStartRacingTheFirstsEndLeavesOneGuardAtMost) {
    for (const int demoraMs : {0, 1, 3, 10, 30, 100}) {
        SCOPED_TRACE("second start " + std::to_string(demoraMs) + " ms after SIGTERM to the first");
        kit_test::TempDir dir;
        Carpetas(dir);
        Programa primera(dir);
        ASSERT_TRUE(EsperarVentana(dir));
        primera.Enviar(SIGTERM);
        std::this_thread::sleep_for(std::chrono::milliseconds(demoraMs));
        Programa segunda(dir);
        ASSERT_NE(primera.Esperar(20000), -1);
        EXPECT_EQ(primera.Senal(), SIGTERM);
        // The second either ends or answers as the running monitor.
        int salida = -1;
        bool responde = false;
        {
            const char* previo = std::getenv("XDG_RUNTIME_DIR");
            const std::string guardado = previo != nullptr ? previo : "";
            ::setenv("XDG_RUNTIME_DIR", (dir.path() / "run").c_str(), 1);
            // Only a guard against a start that does neither.
            for (int i = 0; i < 300 && salida == -1 && !responde; ++i) {
                salida = segunda.Esperar(10);
                if (salida == -1) responde = uiapp::ActivarInstancia(200);
            }
            if (previo != nullptr) {
                ::setenv("XDG_RUNTIME_DIR", guardado.c_str(), 1);
            } else {
                ::unsetenv("XDG_RUNTIME_DIR");
            }
        }
        ASSERT_TRUE(salida != -1 || responde) << "the second start neither ended nor runs";
        if (responde) {
            Programa tercera(dir);
            EXPECT_EQ(tercera.Esperar(20000), 0) << "the running monitor holds the guard";
            EXPECT_EQ(segunda.Esperar(10), -1);
            segunda.Enviar(SIGTERM);
            ASSERT_NE(segunda.Esperar(20000), -1);
        } else {
            EXPECT_EQ(salida, 0);
        }
        EXPECT_EQ(Archivos(dir.path() / "run"), "") << "the guard's files went with the last monitor";
    }
}

// An end signal when the settings cannot be saved: nobody may be at the
// screen (a logout, a shutdown), so no dialog may hold the monitor. The
// save's failure goes to standard error with the file and the reason, and
// the monitor ends by the signal; a second signal right after the first
// does not change the status. The monitor runs as an ordinary user, for
// whom a file of root's is read-only (root may write anything).
TEST(Programa, EndSignalsWithSettingsThatCannotBeSavedWaitOnNoDialog) {
    const std::filesystem::path setpriv = "/usr/bin/setpriv";
    if (!std::filesystem::exists(setpriv) || ::geteuid() != 0) {
        GTEST_SKIP() << "needs root and setpriv to run the monitor as another user";
    }
    constexpr uid_t kUsuario = 65534;
    struct Caso {
        int primera;
        int segunda;  // 0: none
    };
    const Caso casos[] = {{SIGTERM, 0}, {SIGINT, 0}, {SIGHUP, 0}, {SIGTERM, SIGINT}, {SIGHUP, SIGTERM}, {SIGINT, SIGHUP}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::string(strsignal(c.primera)) + (c.segunda != 0 ? std::string(", then ") + strsignal(c.segunda) : ""));
        kit_test::TempDir dir;
        Carpetas(dir);
        const auto ini = dir.path() / "public/Corvane/SYLVAR/Monitoreo Sylvar.INI";
        std::filesystem::create_directories(ini.parent_path());
        const std::string texto = "[Puerto]\r\nBuscarSI=7\r\n";
        kit_test::WriteFile(ini, texto);
        // Everything the user's, but the settings file stays root's (0644).
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path())) {
            if (e.path() != ini) {
                ASSERT_EQ(::lchown(e.path().c_str(), kUsuario, kUsuario), 0);
            }
        }
        ASSERT_EQ(::chown(dir.path().c_str(), kUsuario, kUsuario), 0);
        const auto errores = dir.path() / "errores.txt";
        const auto entorno = [&dir] {
            ::setenv("HOME", dir.path().c_str(), 1);
            ::setenv("LC_ALL", "C.UTF-8", 1);  // the system's reason in English
        };
        Programa monitor(dir, setpriv.string(), errores,
                         Arranque{{"--reuid=65534", "--regid=65534", "--clear-groups", "--", MIREVO_EXE}, entorno, {}});
        ASSERT_TRUE(EsperarVentana(dir));
        monitor.Enviar(c.primera);
        if (c.segunda != 0) {
            // Right after the monitor has taken the first one: its close has
            // reported the failed save. (Two signals sent in the same instant
            // reach a program in the kernel's order, not the sender's.)
            for (int i = 0; i < 2000 && kit_test::ReadFile(errores).find(ini.string()) == std::string::npos; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            monitor.Enviar(c.segunda);
        }
        // Before, the "could not save" dialog held it until it was killed.
        ASSERT_NE(monitor.Esperar(20000), -1) << kit_test::ReadFile(errores);
        EXPECT_EQ(monitor.Senal(), c.primera);
        EXPECT_FALSE(monitor.Core());
        const std::string dicho = kit_test::ReadFile(errores);
        EXPECT_NE(dicho.find(ini.string()), std::string::npos) << dicho;
        EXPECT_NE(dicho.find("Permission denied"), std::string::npos) << dicho;
        EXPECT_EQ(kit_test::ReadFile(ini), texto);
        EXPECT_EQ(Archivos(dir.path() / "run"), "") << "the guard's files went with the monitor";
        // The guard went with it: a new start runs.
        Programa otro(dir);
        EXPECT_TRUE(EsperarVentana(dir));
    }
}

void SinEscritorio() {
    for (const char* v : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) ::unsetenv(v);
}

// A display that no X server of this machine answers.
std::string DisplayInalcanzable() {
    int libre = 4711;
    while (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(libre))) ++libre;
    return ":" + std::to_string(libre);
}

// Without a display the monitor says in one sentence what it needs and ends
// with 1, not by an abort.
TEST(Programa, WithoutADisplayOneSentenceAndExitOne) {
    const std::string libre = DisplayInalcanzable();
    struct Caso {
        const char* nombre;
        std::function<void()> entorno;
        const char* motivo;
    };
    const Caso casos[] = {
        {"nothing set", SinEscritorio, "neither DISPLAY nor WAYLAND_DISPLAY is set"},
        {"unreachable X display",
         [libre] {
             SinEscritorio();
             ::setenv("DISPLAY", libre.c_str(), 1);
         },
         "cannot be reached"},
        {"unknown platform",
         [] {
             SinEscritorio();
             ::setenv("QT_QPA_PLATFORM", "ninguna", 1);
         },
         "QT_QPA_PLATFORM=ninguna did not start"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        kit_test::TempDir dir;
        Carpetas(dir);
        Programa monitor(dir, MIREVO_EXE, dir.path() / "errores.txt", Arranque{{}, c.entorno, dir.path() / "salida.txt"});
        EXPECT_EQ(monitor.Esperar(20000), 1);
        EXPECT_EQ(monitor.Senal(), 0);
        const std::string errores = kit_test::ReadFile(dir.path() / "errores.txt");
        EXPECT_EQ(std::count(errores.begin(), errores.end(), '\n'), 1) << errores;
        EXPECT_EQ(errores.rfind("mirevo: the monitor needs a graphical desktop", 0), 0U) << errores;
        EXPECT_NE(errores.find(c.motivo), std::string::npos) << errores;
        EXPECT_EQ(kit_test::ReadFile(dir.path() / "salida.txt"), "");
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "public")) << "nothing was written";
    }
}

// The usage needs no display and starts nothing. An unknown argument is
// refused with 2 whether a display is there or not (it is checked first);
// Qt's own options still work, and with them alone a missing display is
// what is told (1).
TEST(Programa, UsageAndUnknownArguments) {
    const auto inalcanzable = [] {
        SinEscritorio();
        ::setenv("DISPLAY", DisplayInalcanzable().c_str(), 1);
    };
    struct Caso {
        std::vector<std::string> argumentos;
        std::function<void()> entorno;
        int salida;
        const char* enSalida;
        const char* enErrores;
    };
    const Caso casos[] = {
        {{"--help"}, SinEscritorio, 0, "Usage: mirevo", ""},
        {{"-h"}, SinEscritorio, 0, "Usage: mirevo", ""},
        {{"-platform", "offscreen", "--help"}, SinEscritorio, 0, "Usage: mirevo", ""},
        {{"--bogus"}, nullptr, 2, "", "mirevo: unknown argument \"--bogus\"\n\nUsage: mirevo"},
        {{"-platform", "offscreen", "extra"}, SinEscritorio, 2, "", "mirevo: unknown argument \"extra\"\n\nUsage: mirevo"},
        {{"--bogus"}, SinEscritorio, 2, "", "mirevo: unknown argument \"--bogus\"\n\nUsage: mirevo"},
        {{"-style", "fusion", "--bogus"}, inalcanzable, 2, "", "mirevo: unknown argument \"--bogus\"\n\nUsage: mirevo"},
        {{"extra"}, inalcanzable, 2, "", "mirevo: unknown argument \"extra\"\n\nUsage: mirevo"},
        {{"-style", "fusion", "--reverse", "-qwindowtitle", "x"}, SinEscritorio, 1, "",
         "mirevo: the monitor needs a graphical desktop"},
        {{"-display", DisplayInalcanzable()}, SinEscritorio, 1, "", "mirevo: the monitor needs a graphical desktop"},
    };
    for (const Caso& c : casos) {
        std::string todos;
        for (const std::string& a : c.argumentos) todos += " " + a;
        SCOPED_TRACE(todos);
        kit_test::TempDir dir;
        Carpetas(dir);
        Programa monitor(dir, MIREVO_EXE, dir.path() / "errores.txt",
                         Arranque{c.argumentos, c.entorno, dir.path() / "salida.txt"});
        EXPECT_EQ(monitor.Esperar(20000), c.salida);
        const std::string salida = kit_test::ReadFile(dir.path() / "salida.txt");
        const std::string errores = kit_test::ReadFile(dir.path() / "errores.txt");
        EXPECT_EQ(salida.rfind(c.enSalida, 0), 0U) << salida;
        if (*c.enSalida != '\0') {
            EXPECT_NE(salida.find("Monitoreo Sylvar.INI"), std::string::npos) << "where its settings live";
            EXPECT_NE(salida.find("scripts/run --simulated"), std::string::npos) << "how to see it without a recorder";
        }
        EXPECT_EQ(errores.rfind(c.enErrores, 0), 0U) << errores;
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "public")) << "the monitor did not run";
    }
    // Qt's own option chooses the platform, without a display: the monitor runs.
    kit_test::TempDir dir;
    Carpetas(dir);
    Programa monitor(dir, MIREVO_EXE, {}, Arranque{{"-platform", "offscreen"}, SinEscritorio, {}});
    EXPECT_TRUE(EsperarVentana(dir));
}

}  // namespace
