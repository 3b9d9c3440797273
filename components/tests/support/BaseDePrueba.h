// Embedded Firebird databases for the tests: one file per test in a folder
// of the process, with a lookup table COLOR (key 1 reserved), its twin
// T_COLOR, the generator and views of the lookup conventions and a table
// AUTO that references COLOR.
#pragma once

#include "db/IBDatabase.h"
#include "db/IBQuery.h"
#include "db/IBTransaction.h"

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

}  // namespace prueba
