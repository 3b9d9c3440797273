#include "captura/UIApp.h"

#include "utils/Descriptor.h"
#include "utils/FileIdentity.h"

#include <QByteArray>
#include <QLocalServer>
#include <QLocalSocket>
#include <QObject>
#include <QSocketNotifier>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <algorithm>
#include <thread>
#include <utility>
#include <vector>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace uiapp {

namespace {

constexpr char kAcuse[] = "ok\n";
constexpr int kReintentoConexionMs = 20;
// How often a start takes a lock file again that an ending monitor took
// away under it: each time means another monitor came and went meanwhile.
constexpr int kIntentosGuardia = 100;

std::string EnCarpeta(const char* nombre) {
    const std::string carpeta = CarpetaInstancia();
    std::string ruta = carpeta + "/" + nombre;
    // /tmp is shared by every user: the user id keeps each one's guard apart.
    if (carpeta == "/tmp") {
        ruta += "-" + std::to_string(::getuid());
    }
    return ruta;
}

QByteArray Mensaje() { return QByteArray(kNombreMensajeActivacion) + '\n'; }

constexpr int kSenalesDeFin[] = {SIGTERM, SIGINT, SIGHUP};

// The pipe's write end, the one thing a signal handler may reach; -1 while
// no TSenalesDeFin exists.
volatile std::sig_atomic_t escrituraSenales = -1;

extern "C" void AlRecibirSenal(int senal) {
    const int guardado = errno;
    const int fd = escrituraSenales;
    if (fd >= 0) {
        const auto numero = static_cast<unsigned char>(senal);
        [[maybe_unused]] const ssize_t escritos = ::write(fd, &numero, 1);
    }
    errno = guardado;
}

// The lock this process holds and the channel it listens on. Both files
// go while the lock is still held: a start that comes meanwhile either finds
// the lock taken or locks a file that is no longer at the path (and knows it,
// see EsElDeLaRuta), never a guard that is about to vanish.
struct Guardia {
    int fd = -1;  // the locked file; -1 = none
    std::string ruta;
    std::string canal;  // the socket's path while listening

    void Soltar() {
        if (fd < 0) return;
        if (!canal.empty()) ::unlink(canal.c_str());
        ::unlink(ruta.c_str());
        ::flock(fd, LOCK_UN);
        ::close(fd);
        fd = -1;
    }
};

// The guard of this process, for an end by signal that leaves no time for
// the destructors; null while none is held.
Guardia* guardiaTomada = nullptr;

// True when `fd` is the file at `ruta` now (opened through any link there).
// An ending monitor removes its lock file before it lets go of the lock, so a
// lock taken on a file that is no longer there guards nothing.
bool EsElDeLaRuta(int fd, const std::string& ruta) { return utils::SameFile(fd, ruta, true); }

}  // namespace

std::string CarpetaInstancia() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && *runtime != '\0') {
        std::string carpeta = runtime;
        while (carpeta.size() > 1 && carpeta.back() == '/') {
            carpeta.pop_back();
        }
        return carpeta;
    }
    return "/tmp";
}

std::string RutaMutexInstancia() { return EnCarpeta(kNombreMutexInstancia) + ".lock"; }

std::string RutaMensajeActivacion() { return EnCarpeta(kNombreMensajeActivacion); }

struct TInstanciaUnica::Estado {
    Guardia guardia;
    std::unique_ptr<QLocalServer> servidor;
    Activacion onActivacion;
    // Activations received while no handler was set.
    int pendientes = 0;

    ~Estado() {
        CerrarCanal();
        if (guardiaTomada == &guardia) guardiaTomada = nullptr;
        guardia.Soltar();
    }

    void CerrarCanal() {
        // The server removes its socket as it closes.
        servidor.reset();
        guardia.canal.clear();
    }

    void AbrirCanal() {
        servidor = std::make_unique<QLocalServer>();
        const QString nombre = QString::fromStdString(RutaMensajeActivacion());
        // We hold the lock, so a socket left by a crashed instance is stale.
        QLocalServer::removeServer(nombre);
        if (!servidor->listen(nombre)) {
            std::fprintf(stderr, "mirevo: activation channel %s not opened: %s\n",
                         nombre.toLocal8Bit().constData(),
                         servidor->errorString().toLocal8Bit().constData());
            servidor.reset();
            return;
        }
        guardia.canal = nombre.toStdString();
        QObject::connect(servidor.get(), &QLocalServer::newConnection, [this] { Atender(); });
    }

    void Atender() {
        while (QLocalSocket* cliente = servidor->nextPendingConnection()) {
            QObject::connect(cliente, &QLocalSocket::disconnected, cliente, &QObject::deleteLater);
            QObject::connect(cliente, &QLocalSocket::readyRead, cliente, [this, cliente] {
                while (cliente->canReadLine()) {
                    if (cliente->readLine() == Mensaje()) {
                        // Acknowledge first: the other instance is waiting to end.
                        cliente->write(kAcuse);
                        cliente->flush();
                        if (onActivacion) {
                            onActivacion();
                        } else {
                            ++pendientes;
                        }
                    }
                }
            });
        }
    }
};

TInstanciaUnica::TInstanciaUnica() : estado_(std::make_unique<Estado>()) {}

TInstanciaUnica::~TInstanciaUnica() = default;

void TInstanciaUnica::SetOnActivacion(Activacion handler) {
    estado_->onActivacion = std::move(handler);
    // However many came meanwhile, the window comes forward once.
    if (estado_->onActivacion && std::exchange(estado_->pendientes, 0) > 0) {
        estado_->onActivacion();
    }
}

void TInstanciaUnica::CerrarCanal() { estado_->CerrarCanal(); }

Registro TInstanciaUnica::RegistrarInstanciaUnica() {
    const std::string ruta = RutaMutexInstancia();
    for (int intento = 0; intento < kIntentosGuardia; ++intento) {
        const int fd = ::open(ruta.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) {
            std::fprintf(stderr, "mirevo: instance lock %s not created (%s); running without it\n",
                         ruta.c_str(), std::strerror(errno));
            return Registro::SinGuardia;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            const bool enUso = error == EWOULDBLOCK && EsElDeLaRuta(fd, ruta);
            ::close(fd);
            if (enUso) {
                return Registro::Segunda;
            }
            if (error == EWOULDBLOCK) {
                // Its monitor is ending and has taken it away: a new file.
                continue;
            }
            std::fprintf(stderr, "mirevo: instance lock %s not taken (%s); running without it\n",
                         ruta.c_str(), std::strerror(error));
            return Registro::SinGuardia;
        }
        if (!EsElDeLaRuta(fd, ruta)) {
            // Opened just before an ending monitor removed it: a new file.
            ::close(fd);
            continue;
        }
        estado_->guardia.fd = fd;
        estado_->guardia.ruta = ruta;
        guardiaTomada = &estado_->guardia;
        estado_->AbrirCanal();
        return Registro::Primera;
    }
    std::fprintf(stderr, "mirevo: instance lock %s was taken away %d times; running without it\n", ruta.c_str(),
                 kIntentosGuardia);
    return Registro::SinGuardia;
}

struct TSenalesDeFin::Estado {
    int lectura = -1;
    int escritura = -1;
    std::unique_ptr<QSocketNotifier> notificador;
    std::vector<int> instaladas;
    std::function<void()> onFin;
    int senal = 0;

    ~Estado() {
        // After a signal the program is about to end by it: a later one is
        // ignored, so that it cannot end the program first with its own status.
        for (const int s : instaladas) {
            std::signal(s, senal != 0 ? SIG_IGN : SIG_DFL);
        }
        escrituraSenales = -1;
        notificador.reset();
        if (lectura >= 0) ::close(lectura);
        if (escritura >= 0) ::close(escritura);
    }

    void Leer() {
        unsigned char numeros[16];
        ssize_t n = 0;
        while ((n = ::read(lectura, numeros, sizeof numeros)) > 0 || (n < 0 && errno == EINTR)) {
            for (ssize_t i = 0; i < n; ++i) {
                if (senal != 0) continue;
                senal = numeros[i];
                if (!onFin) TerminarPorSenal(senal);
                // Runs from the event loop: nothing may leave it. A close that
                // fails still ends the program, as the signal asked.
                try {
                    onFin();
                } catch (const std::exception& e) {
                    std::fprintf(stderr, "mirevo: the close asked for by signal %d failed: %s\n", senal, e.what());
                    TerminarPorSenal(senal);
                } catch (...) {
                    std::fprintf(stderr, "mirevo: the close asked for by signal %d failed\n", senal);
                    TerminarPorSenal(senal);
                }
            }
        }
    }
};

TSenalesDeFin::TSenalesDeFin() : estado_(std::make_unique<Estado>()) {
    int fds[2];
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) {
        std::fprintf(stderr, "mirevo: no pipe for the end signals (%s); they end the monitor unsaved\n",
                     std::strerror(errno));
        return;
    }
    estado_->lectura = fds[0];
    estado_->escritura = fds[1];
    escrituraSenales = fds[1];
    estado_->notificador = std::make_unique<QSocketNotifier>(fds[0], QSocketNotifier::Read);
    QObject::connect(estado_->notificador.get(), &QSocketNotifier::activated, [e = estado_.get()] { e->Leer(); });
    for (const int s : kSenalesDeFin) {
        struct sigaction previa {};
        if (::sigaction(s, nullptr, &previa) != 0 || previa.sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction accion {};
        accion.sa_handler = AlRecibirSenal;
        sigemptyset(&accion.sa_mask);
        accion.sa_flags = SA_RESTART;
        if (::sigaction(s, &accion, nullptr) == 0) {
            estado_->instaladas.push_back(s);
        }
    }
}

TSenalesDeFin::~TSenalesDeFin() = default;

void TSenalesDeFin::SetOnFin(std::function<void()> onFin) { estado_->onFin = std::move(onFin); }

int TSenalesDeFin::Senal() const { return estado_->senal; }

void TSenalesDeFin::AtenderPendientes() {
    if (estado_->lectura >= 0) estado_->Leer();
}

void TerminarPorSenal(int senal) {
    // No destructor runs after this: the guard's files go now.
    if (guardiaTomada != nullptr) {
        guardiaTomada->Soltar();
        guardiaTomada = nullptr;
    }
    std::signal(senal, SIG_DFL);
    sigset_t conjunto;
    sigemptyset(&conjunto);
    sigaddset(&conjunto, senal);
    ::sigprocmask(SIG_UNBLOCK, &conjunto, nullptr);
    ::raise(senal);
    ::_exit(128 + senal);
}

bool ActivarInstancia(int esperaMs, const std::function<bool()>& sigueEnUso) {
    using Reloj = std::chrono::steady_clock;
    const auto fin = Reloj::now() + std::chrono::milliseconds(esperaMs);
    auto resta = [&] {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(fin - Reloj::now()).count();
        return ms > 0 ? static_cast<int>(ms) : 0;
    };
    // Between taking the lock and listening the running instance has no
    // channel yet (or only the stale socket of a crashed one): started at
    // the same moment, it is a few milliseconds away. An ending one closes
    // its channel first and lets go of the guard a moment later.
    for (;;) {
        if (sigueEnUso && !sigueEnUso()) {
            return false;
        }
        QLocalSocket socket;
        socket.connectToServer(QString::fromStdString(RutaMensajeActivacion()));
        if (socket.waitForConnected(resta())) {
            socket.write(Mensaje());
            if (socket.waitForBytesWritten(resta())) {
                QByteArray respuesta;
                while (!respuesta.contains('\n') && socket.waitForReadyRead(resta())) {
                    respuesta += socket.readAll();
                }
                if (respuesta.contains('\n')) {
                    return respuesta.startsWith(kAcuse);
                }
            }
        }
        socket.abort();
        const int ms = resta();
        if (ms == 0) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, kReintentoConexionMs)));
    }
}

}  // namespace uiapp
