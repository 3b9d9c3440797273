// The lookup editors' writes, kept only as the row read back shows them.
//
// An INSERT, UPDATE or DELETE is sent after a savepoint on the query's
// transaction, and the row is read back in that transaction before the
// commit. Neither the statement's row count nor its RETURNING answer
// decides: a view's triggers may store nothing, store something else or
// elsewhere, and a view declared WITH CHECK OPTION answers RETURNING with
// NULL whatever it stored. What decides is what the row holds now, next to
// what a read of committed rows only (another transaction) sees of it. A
// write found done is committed (commit-retaining); any other ends undone
// to the savepoint, with what its triggers wrote: none is left pending in
// the transaction the grid and the caller share.
#pragma once

#include "db/DataSet.h"
#include "db/IBQuery.h"
#include "db/IBTransaction.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// A description as the details tell it: NULL and an empty text apart.
std::string Describir(const TValor& valor);

// The table a write goes to: its names, the description column's character
// set and padding, and the view that reads the key's generator.
struct TTablaEscrita {
    std::string tabla;
    std::string pk;
    std::string descripcion;
    int juego = kCharSetUtf8;
    bool relleno = false;
    std::string vista_generador;
    // The condition that a row holds a text as the duplicate check before
    // the write sees it (the column's collation, both normalization forms).
    std::function<std::string(const std::string&)> duplicado;
};

class TEscrituraLeida {
public:
    // What a write came to: done (committed), no row met its condition
    // (another user changed or deleted the row since the grid read it),
    // not done (the row read back shows the write did not take), or failed
    // (the caller's, after an exception).
    enum class Escrito { Hecho, SinFila, NoHecho, Fallo };
    // Why a write read back is not done: the message (empty: the write's
    // own) and what the row holds, for the details.
    struct TRechazo {
        std::string mensaje;
        std::string motivo;
    };
    struct TResultado {
        Escrito escrito = Escrito::NoHecho;
        std::optional<TRechazo> rechazo;  // when not done
        std::int64_t clave = 0;           // the row written
        // What the row holds when it is not the text written (a trigger
        // that upper-cases, trims, ...): the write is kept all the same.
        std::optional<TValor> guardado;
    };

    // `q` runs the write on its transaction; `confirmadas` is a read-only
    // transaction of the same database, started when first needed.
    TEscrituraLeida(TIBQuery& q, TIBTransaction& confirmadas, TTablaEscrita tabla);

    // `condicion`: the lines "Where <key>" and "AND <the row as the grid
    // showed it>". Done when the write reached the row (this transaction
    // made its record version: a trigger that brings the text typed back to
    // the one shown made it) or changed it from what was shown; not done
    // when it is gone, or still holds what was shown in a version the write
    // did not make (a view's trigger that stores nothing).
    TResultado Renovar(const std::string& d, std::int64_t pk, const std::vector<std::string>& condicion);
    // Done when the row is gone (a soft delete through a view included).
    TResultado Borrar(std::int64_t pk, const std::vector<std::string>& condicion);
    // Both: what the database stored in place of the text written (a
    // trigger's normalization) that another row holds as the duplicate
    // check sees it is not done, told as a duplicate description.
    // Inserts `d` with the key `proximo` + 1. The insert's own row is the
    // one its transaction sees and a read of committed rows does not, after
    // `proximo` first, whatever its text; else one it revived (a view whose
    // trigger brings a deleted row back). A row at a key not after
    // `proximo` while the generator has reached its end (another user took
    // the last key, and this one went round) is not done: "No quedan
    // claves".
    TResultado Insertar(const std::string& d, std::int64_t proximo);

    // The condition that the description column holds exactly `d`.
    std::string Igual(const std::string& d) const;

private:
    using Comprobacion = std::function<TResultado(TIBQuery& escrita, TIBQuery& lectura)>;
    // Runs the statement with "Returning" the key, reads back with
    // `comprobar` and commits what it finds done; undoes anything else,
    // also when a step throws (EIBError, rethrown).
    TResultado Escribir(std::vector<std::string> lineas, const Comprobacion& comprobar);
    // An UPDATE or DELETE on the row `condicion` names as the grid showed
    // it: no row when the committed read no longer finds it so, else what
    // `leer` makes of the row read back.
    TResultado EscribirFila(std::vector<std::string> lineas, std::int64_t pk, const std::vector<std::string>& condicion,
                            const std::function<void(TIBQuery& lectura, TResultado& r)>& leer);
    // The keys of the rows meeting the condition, read on `q`.
    std::vector<std::int64_t> Claves(TIBQuery& q, const std::string& condicion);
    // Those of them a read of committed rows does not see.
    std::vector<std::int64_t> Propias(TIBQuery& lectura, const std::string& condicion);
    // Whether a row meets the lines of a condition, read on `q`.
    bool Cumple(TIBQuery& q, const std::vector<std::string>& condicion);
    // The read-only transaction of committed rows, started.
    TIBTransaction& Confirmadas();
    // The row's description and whether it is exactly `d`; nothing when
    // the row is not there.
    std::optional<std::pair<TValor, bool>> Descripcion(TIBQuery& q, std::int64_t pk, const std::string& d);
    std::string Fila(std::int64_t pk) const;
    // Whether this transaction made the row's record version; false where
    // no version can be read (a view of several tables or of a procedure).
    bool EscritaAqui(TIBQuery& q, std::int64_t pk);
    // A write done whose stored text differs from the one written, and
    // another row holds that text: made not done, told as a duplicate.
    void SinDuplicar(TIBQuery& lectura, TResultado& r);

    TIBQuery& q_;
    TIBTransaction& confirmadas_;
    TTablaEscrita t_;
};
