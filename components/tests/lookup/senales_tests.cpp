// A program that uses the components ends on the signals that end a
// program, with an editor in its modal loop or not, whatever the database
// engine did with them when it was first attached; a handler of the
// program's own still runs.
#include "BaseDePrueba.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

namespace {

// The program started with its arguments, its standard output on a pipe.
class Hijo {
public:
    explicit Hijo(std::vector<std::string> argumentos) {
        std::vector<char*> argv;
        for (std::string& a : argumentos) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        int tubo[2];
        if (::pipe(tubo) != 0) {
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(tubo[1], 1);
            ::close(tubo[0]);
            ::close(tubo[1]);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(tubo[1]);
        salida_ = tubo[0];
    }
    ~Hijo() {
        if (pid_ > 0 && !terminado_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (salida_ >= 0) {
            ::close(salida_);
        }
    }
    Hijo(const Hijo&) = delete;
    Hijo& operator=(const Hijo&) = delete;

    pid_t Pid() const { return pid_; }

    // The first line of its output; empty when none came (the wait is a
    // guard against a hang, not a measure).
    std::string Linea() {
        std::string linea;
        pollfd p{salida_, POLLIN, 0};
        char c = 0;
        while (::poll(&p, 1, 60000) > 0 && ::read(salida_, &c, 1) == 1 && c != '\n') {
            linea += c;
        }
        return linea;
    }

    // The status waitpid gives; -1 when it has not ended within the guard.
    int Final() {
        for (int i = 0; i < 3000; ++i) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                terminado_ = true;
                return status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

private:
    pid_t pid_ = -1;
    int salida_ = -1;
    bool terminado_ = false;
};

TEST(Senales, AProgramWithTheDatabaseAttachedEndsOnTheSignalsThatEndAProgram) {
    struct Caso {
        const char* modo;
        int senal;
        bool propio;  // the program's own SIGTERM handler (exit code 3)
    };
    const std::vector<Caso> casos = {
        {"editor", SIGTERM, false}, {"lista", SIGTERM, false}, {"editor", SIGINT, false},
        {"editor", SIGHUP, false},  {"editor", SIGTERM, true},
    };
    // The database each program opens: a copy, one process a file.
    prueba::BaseDePrueba base;
    base.Db().Close();
    int numero = 0;
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::string(c.modo) + " " + strsignal(c.senal) + (c.propio ? " own handler" : ""));
        const std::string carpeta = prueba::Carpeta() + "/hijo" + std::to_string(++numero);
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(carpeta)));
        ASSERT_TRUE(QFile::copy(QString::fromStdString(base.Archivo()), QString::fromStdString(carpeta + "/base.fdb")));
        std::vector<std::string> argumentos = {EDITOR_ABIERTO, carpeta, c.modo};
        if (c.propio) {
            argumentos.emplace_back("propio");
        }
        Hijo hijo(argumentos);
        ASSERT_GT(hijo.Pid(), 0);
        ASSERT_EQ(hijo.Linea(), "listo");
        ::kill(hijo.Pid(), c.senal);
        const int status = hijo.Final();
        if (status == -1) {
            ADD_FAILURE() << "still running after the signal";
        } else if (c.propio) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
        } else {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.senal) << status;
        }
    }
}

}  // namespace
