// Embedded Firebird databases for the tests: one file per test in a folder
// of the process, with a lookup table COLOR (key 1 reserved), its twin
// T_COLOR, the generator and views of the lookup conventions and a table
// AUTO that references COLOR.
#pragma once

#include "db/IBDatabase.h"
#include "db/IBQuery.h"
#include "db/IBTransaction.h"
#include "vcl/ModalForm.h"

#include <functional>
#include <string>
#include <vector>

namespace prueba {

// Called by the test main: the lock folder before the first attachment,
// and the removal of the process's folder at the end.
void PrepararFirebird();
void TerminarFirebird();

// The process's temporary folder.
const std::string& Carpeta();

// A second attachment, of this process, to a test's file: what another
// user of the database sees and does.
class OtraConexion : public TIBDatabase {
public:
    explicit OtraConexion(const std::string& archivo) {
        DatabaseName = archivo;
        Open();
    }
};

// A new database file with the schema, attached; the rows of COLOR are
// (1, "Ninguno"), (2, "Rojo"), (3, "Azul"), (4, "Verde") unless `sinFilas`.
class BaseDePrueba {
public:
    explicit BaseDePrueba(bool sinFilas = false);
    ~BaseDePrueba();
    BaseDePrueba(const BaseDePrueba&) = delete;
    BaseDePrueba& operator=(const BaseDePrueba&) = delete;

    TIBDatabase& Db() { return db_; }
    const std::string& Archivo() const { return archivo_; }
    // Runs statements on a transaction of their own and commits.
    void Ejecutar(const std::vector<std::string>& sentencias);
    // Ends the given attachment from a second attachment of this process.
    void MatarConexion(TIBDatabase& victima);

private:
    std::string archivo_;
    TIBDatabase db_;
};

// A detail dialog the components showed (a refusal of the database): its
// caption, headline and reason.
struct Detalle {
    std::string titulo;
    std::string mensaje;
    std::string motivo;
};
// Told every detail dialog that RegistrarDetalle meets; tests set it.
std::function<void(const Detalle&)>& OyenteDeDetalles();
// When `form` is the form kit's detail dialog: tells OyenteDeDetalles and
// closes it, and answers true. The test main's modal runner does this, and
// fails the test on any other window that no test expected.
bool RegistrarDetalle(vcl::ModalForm& form);

// A test's modal runner that runs `guion` on its windows and leaves the
// detail dialogs to RegistrarDetalle.
class Ventanas {
public:
    explicit Ventanas(std::function<void(vcl::ModalForm&)> guion);

private:
    vcl::ScopedModalRunner runner_;
};

// The process's default runner (set by the test main).
void InstalarVentanasPorDefecto();

// Makes a database file read-only (gfix, in a process of its own); the
// file must not be attached.
void SoloLectura(const std::string& archivo);

}  // namespace prueba
