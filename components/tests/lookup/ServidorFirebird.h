// A Firebird server of the machine's own installation (/usr/sbin/firebird,
// package firebird3.0-server) run for a test as the server's user, on
// 127.0.0.1:3050, so that separate programs are separate users of one
// database, as at a clinic. It is started and stopped by the test itself;
// one such test at a time on the machine (see ServidorFirebird()).
#pragma once

#include "utils/Descriptor.h"

#include <QProcess>

#include <sys/types.h>

#include <string>

namespace prueba {

class ServidorFirebird {
public:
    // Waits until no other test on this machine holds the server, starts
    // it and waits until it listens; throws std::runtime_error with the
    // reason when it cannot (no package, no password file). Where the
    // package's own service already listens (a machine that starts it),
    // that one is used and left running.
    ServidorFirebird();
    // Stops the server it started and removes its folder.
    ~ServidorFirebird();
    ServidorFirebird(const ServidorFirebird&) = delete;
    ServidorFirebird& operator=(const ServidorFirebird&) = delete;

    // SYSDBA's name and password, from the package's SYSDBA.password.
    const std::string& Usuario() const { return usuario_; }
    const std::string& Clave() const { return clave_; }
    // A copy of the database file `archivo` in a folder the server's user
    // owns, under `nombre`; answers its name for a client ("localhost:"
    // and the absolute path).
    std::string Copiar(const std::string& archivo, const std::string& nombre);

private:
    void Parar() noexcept;

    // The lock on the server's program, held while this object lives.
    utils::Descriptor turno_;
    pid_t pid_ = -1;
    std::string carpeta_;
    std::string usuario_;
    std::string clave_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
};

// Another program attached to a database through the server: the other
// user. It runs statements on its own transaction, which stays open until
// it is told to commit or roll back.
class OtroPrograma {
public:
    OtroPrograma(const std::string& programa, const std::string& base, const ServidorFirebird& servidor);
    ~OtroPrograma();
    OtroPrograma(const OtroPrograma&) = delete;
    OtroPrograma& operator=(const OtroPrograma&) = delete;

    // "exec <statement>", "commit" or "rollback"; answers the program's
    // line: "ok", "ok <rows>" or "error <server's text>".
    std::string Pedir(const std::string& orden);

private:
    std::string Linea();

    QProcess proceso_;
};

}  // namespace prueba
