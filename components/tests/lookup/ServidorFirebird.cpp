#include "ServidorFirebird.h"

#include <QDir>
#include <QFile>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace prueba {

namespace {

constexpr const char* kServidor = "/usr/sbin/firebird";
constexpr const char* kClaves = "/etc/firebird/3.0/SYSDBA.password";

// Whether something accepts connections on 127.0.0.1:3050.
bool Escucha() {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        return false;
    }
    sockaddr_in direccion{};
    direccion.sin_family = AF_INET;
    direccion.sin_port = htons(3050);
    direccion.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool conectado = ::connect(s, reinterpret_cast<const sockaddr*>(&direccion), sizeof direccion) == 0;
    ::close(s);
    return conectado;
}

// The value of `clave` in the shell-style password file, unquoted.
std::string Valor(const std::string& archivo, const std::string& clave) {
    std::ifstream entrada(archivo);
    std::string linea;
    while (std::getline(entrada, linea)) {
        if (linea.rfind(clave + "=", 0) != 0) {
            continue;
        }
        std::string valor = linea.substr(clave.size() + 1);
        if (valor.size() >= 2 && (valor.front() == '"' || valor.front() == '\'') && valor.back() == valor.front()) {
            valor = valor.substr(1, valor.size() - 2);
        }
        return valor;
    }
    return {};
}

}  // namespace

ServidorFirebird::ServidorFirebird() {
    if (::access(kServidor, X_OK) != 0) {
        throw std::runtime_error(std::string(kServidor) + " is missing (package firebird3.0-server; scripts/setup)");
    }
    // CTest's resource lock orders the tests of one run only; a run in
    // another build folder (another clone, another ctest) wants the same
    // port, and would use this server as the package's service and lose it
    // when this test stops it. A lock on the server's program, taken before
    // the port is looked at and held to the end, makes them take turns and
    // leaves no file behind.
    turno_ = utils::Descriptor(::open(kServidor, O_RDONLY | O_CLOEXEC));
    int tomado = -1;
    while (turno_.get() >= 0 && (tomado = ::flock(turno_.get(), LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (tomado != 0) {
        throw std::runtime_error(std::string("cannot lock ") + kServidor + ": " + std::strerror(errno));
    }
    usuario_ = Valor(kClaves, "ISC_USER");
    clave_ = Valor(kClaves, "ISC_PASSWORD");
    if (usuario_.empty() || clave_.empty()) {
        throw std::runtime_error(std::string("no SYSDBA password in ") + kClaves);
    }
    const passwd* cuenta = ::getpwnam("firebird");
    if (cuenta == nullptr) {
        throw std::runtime_error("no user 'firebird'");
    }
    uid_ = cuenta->pw_uid;
    gid_ = cuenta->pw_gid;
    std::string carpeta = QDir::tempPath().toStdString() + "/components-servidor-XXXXXX";
    if (::mkdtemp(carpeta.data()) == nullptr || ::chown(carpeta.c_str(), uid_, gid_) != 0) {
        throw std::runtime_error("cannot make a folder for the server's databases");
    }
    carpeta_ = carpeta;
    if (Escucha()) {
        return;  // the package's own service runs: the test uses it and leaves it running
    }
    pid_ = ::fork();
    if (pid_ == 0) {
        ::setpgid(0, 0);
        // The server keeps its lock files where its package puts them, not
        // in the embedded engine's folder of this test.
        ::unsetenv("FIREBIRD_LOCK");
        ::execl("/usr/bin/setpriv", "setpriv", "--reuid=firebird", "--regid=firebird", "--init-groups", kServidor,
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!Escucha()) {
        int estado = 0;
        if (pid_ < 0 || ::waitpid(pid_, &estado, WNOHANG) == pid_) {
            pid_ = -1;
            QDir(QString::fromStdString(carpeta_)).removeRecursively();
            throw std::runtime_error("the server ended at its start");
        }
        if (std::chrono::steady_clock::now() > limite) {
            Parar();
            QDir(QString::fromStdString(carpeta_)).removeRecursively();
            throw std::runtime_error("the server does not listen on 127.0.0.1:3050");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

ServidorFirebird::~ServidorFirebird() {
    Parar();
    QDir(QString::fromStdString(carpeta_)).removeRecursively();
}

void ServidorFirebird::Parar() noexcept {
    if (pid_ <= 0) {
        return;
    }
    // The server lets SIGTERM and SIGINT pass without ending; it holds
    // nothing but this test's copies.
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

std::string ServidorFirebird::Copiar(const std::string& archivo, const std::string& nombre) {
    const std::string destino = carpeta_ + "/" + nombre;
    QFile::remove(QString::fromStdString(destino));
    if (!QFile::copy(QString::fromStdString(archivo), QString::fromStdString(destino)) ||
        ::chown(destino.c_str(), uid_, gid_) != 0 || ::chmod(destino.c_str(), 0660) != 0) {
        throw std::runtime_error("cannot copy " + archivo + " for the server");
    }
    return "localhost:" + destino;
}

OtroPrograma::OtroPrograma(const std::string& programa, const std::string& base, const ServidorFirebird& servidor) {
    proceso_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    proceso_.start(QString::fromStdString(programa),
                   {QString::fromStdString(base), QString::fromStdString(servidor.Usuario()),
                    QString::fromStdString(servidor.Clave())});
    if (!proceso_.waitForStarted(10000) || Linea() != "ready") {
        throw std::runtime_error("the other program did not attach to " + base);
    }
}

OtroPrograma::~OtroPrograma() {
    proceso_.closeWriteChannel();  // it rolls back and ends
    if (!proceso_.waitForFinished(10000)) {
        proceso_.kill();
        proceso_.waitForFinished(10000);
    }
}

std::string OtroPrograma::Linea() {
    while (!proceso_.canReadLine()) {
        if (!proceso_.waitForReadyRead(20000)) {
            return "(no answer)";
        }
    }
    return proceso_.readLine().trimmed().toStdString();
}

std::string OtroPrograma::Pedir(const std::string& orden) {
    proceso_.write(QByteArray::fromStdString(orden + "\n"));
    proceso_.waitForBytesWritten(10000);
    return Linea();
}

}  // namespace prueba
