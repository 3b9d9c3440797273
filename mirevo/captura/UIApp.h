// One monitor per desktop. The first instance holds an exclusive lock on a
// file named after the instance mutex and listens on a local socket named
// after the activation message; a later start finds the lock held, sends the
// activation message through the socket so the running monitor comes
// forward, and ends before any window of its own exists.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace uiapp {

// Fixed in every instance: they are how instances find each other.
inline constexpr char kNombreMensajeActivacion[] = "3F154732-CCDE-4BC7-9439-AFCD3BCFA84D";
inline constexpr char kNombreMutexInstancia[] = "10D73234-C9F7-4C2D-BC7E-39B5820AF456";

// The folder of the lock file and the socket: $XDG_RUNTIME_DIR, else /tmp.
// Both files are the running monitor's: they go when it ends, by any way
// but a crash (a later start then takes them over).
std::string CarpetaInstancia();
// Full paths of the lock file and the socket in that folder (under /tmp the
// user id is part of both names, so that users do not share them).
std::string RutaMutexInstancia();
std::string RutaMensajeActivacion();

enum class Registro {
    Primera,     // this process holds the guard
    SinGuardia,  // the lock file could not be created: run unguarded
    Segunda,     // another instance holds it: activate it and end
};

// What the running monitor does when a later start activates it.
using Activacion = std::function<void()>;

// The guard's process-wide state (the mutex and the activation channel);
// released when the object goes. Needs the application object to exist.
class TInstanciaUnica {
public:
    TInstanciaUnica();
    ~TInstanciaUnica();
    TInstanciaUnica(const TInstanciaUnica&) = delete;
    TInstanciaUnica& operator=(const TInstanciaUnica&) = delete;

    // Takes the lock and opens the activation channel. A lock file that an
    // ending monitor removes meanwhile is never taken as the guard.
    Registro RegistrarInstanciaUnica();
    // The monitor is ending: later starts are no longer answered (they take
    // the guard once it is let go). The guard is held until the object goes.
    void CerrarCanal();
    // Called on the GUI thread for each activation message received. One
    // received while no handler is set (the window is still being made) is
    // kept and handed to the next handler set, at once.
    void SetOnActivacion(Activacion handler);

private:
    struct Estado;
    std::unique_ptr<Estado> estado_;
};

// Ends the monitor as the close of its window does when the desktop session
// ends (SIGTERM), its terminal closes (SIGHUP) or the user presses Ctrl+C
// (SIGINT). The handler only writes the signal's number to a pipe; the event
// loop reads it and runs the close, so no Qt call happens inside the
// handler. A signal that was ignored when the program started (nohup, a
// background job of a script) stays ignored. Needs the application object.
class TSenalesDeFin {
public:
    TSenalesDeFin();
    // Puts the signals' default actions back; after a signal it ignores
    // them instead, as the program is about to end by the first one.
    ~TSenalesDeFin();
    TSenalesDeFin(const TSenalesDeFin&) = delete;
    TSenalesDeFin& operator=(const TSenalesDeFin&) = delete;

    // What the first signal runs (the window's close). Without it, the
    // program ends at once by the signal: there is nothing to save yet.
    // Later signals are noted only: the close they would ask for is running.
    void SetOnFin(std::function<void()> onFin);
    // The first signal received; 0 = none.
    int Senal() const;
    // Acts now on the signals received while the event loop did not run, as
    // the loop would have.
    void AtenderPendientes();

private:
    struct Estado;
    std::unique_ptr<Estado> estado_;
};

// Ends the process by `senal` with its default action, so that whoever
// started it sees which signal ended it (a shell shows 128 + its number).
// The single-instance guard's files, if still held, are removed first.
[[noreturn]] void TerminarPorSenal(int senal);

// Sends the activation message to the running instance and waits at most
// `esperaMs` for its acknowledgement; true when it was acknowledged. An
// instance that holds the guard but does not listen yet (it has just
// started), or whose channel closes before it answers (it is ending), is
// tried again until the time is up; `sigueEnUso`, when given, is asked
// before each try and ends the wait once it answers false (the guard was
// let go). A monitor that takes the message and never answers is sent it
// once.
bool ActivarInstancia(int esperaMs = 2000, const std::function<bool()>& sigueEnUso = {});

}  // namespace uiapp
