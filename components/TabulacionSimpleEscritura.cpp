#include "TabulacionSimpleEscritura.h"

#include "Unit_Diccionario.h"

#include <algorithm>
#include <limits>
#include <utility>

std::string Describir(const TValor& valor) {
    if (EsNulo(valor)) {
        return "NULL";
    }
    const std::string texto = ValorComoTexto(valor);
    return texto.empty() ? "'' (vacío)" : "'" + texto + "'";
}

TEscrituraLeida::TEscrituraLeida(TIBQuery& q, TIBTransaction& confirmadas, TTablaEscrita tabla)
    : q_(q), confirmadas_(confirmadas), t_(std::move(tabla)) {}

std::string TEscrituraLeida::Igual(const std::string& d) const {
    return NoDistinto(t_.descripcion, TValor(d), t_.juego, t_.relleno);
}

std::string TEscrituraLeida::Fila(std::int64_t pk) const { return t_.tabla + " " + t_.pk + "=" + SQLEntero(pk); }

TIBTransaction& TEscrituraLeida::Confirmadas() {
    if (!confirmadas_.Active()) {
        confirmadas_.StartTransaction();
    }
    return confirmadas_;
}

std::vector<std::int64_t> TEscrituraLeida::Claves(TIBQuery& q, const std::string& condicion) {
    q.Close();
    q.SQL = {"select " + t_.pk + " from " + t_.tabla, "where " + condicion};
    q.Open();
    std::vector<std::int64_t> claves;
    for (q.First(); !q.Eof(); q.Next()) {
        if (!q.Fields(0).IsNull()) {
            claves.push_back(q.Fields(0).AsInteger());
        }
    }
    q.Close();
    return claves;
}

std::vector<std::int64_t> TEscrituraLeida::Propias(TIBQuery& lectura, const std::string& condicion) {
    std::vector<std::int64_t> claves = Claves(lectura, condicion);
    if (!claves.empty()) {
        TIBQuery otras(q_.Database(), &Confirmadas());
        for (const std::int64_t otra : Claves(otras, condicion)) {
            claves.erase(std::remove(claves.begin(), claves.end(), otra), claves.end());
        }
    }
    return claves;
}

bool TEscrituraLeida::Cumple(TIBQuery& q, const std::vector<std::string>& condicion) {
    q.Close();
    q.SQL = {"select 1 from " + t_.tabla};
    q.SQL.insert(q.SQL.end(), condicion.begin(), condicion.end());
    q.Open();
    const bool cumple = !q.IsEmpty();
    q.Close();
    return cumple;
}

std::optional<std::pair<TValor, bool>> TEscrituraLeida::Descripcion(TIBQuery& q, std::int64_t pk,
                                                                     const std::string& d) {
    q.Close();
    q.SQL = {"select " + t_.descripcion + ", CASE WHEN " + Igual(d) + " THEN 1 ELSE 0 END from " + t_.tabla,
             "where " + t_.pk + "=" + SQLEntero(pk)};
    q.Open();
    std::optional<std::pair<TValor, bool>> fila;
    if (!q.IsEmpty()) {
        fila.emplace(q.Fields(0).Value(), q.Fields(1).AsInteger() == 1);
    }
    q.Close();
    return fila;
}

bool TEscrituraLeida::EscritaAqui(TIBQuery& q, std::int64_t pk) {
    try {
        return Cumple(q, {"where " + t_.pk + "=" + SQLEntero(pk), "AND RDB$RECORD_VERSION = CURRENT_TRANSACTION"});
    } catch (const EIBError& e) {
        // A view of several tables has no version: the server answers no
        // row, or refuses the statement before it runs (SQL code -607).
        // The write's reach is not known then.
        if (e.SQLCode() == -607) {
            q.Close();
            return false;
        }
        throw;
    }
}

void TEscrituraLeida::SinDuplicar(TIBQuery& lectura, TResultado& r) {
    if (r.escrito != Escrito::Hecho || !r.guardado || EsNulo(*r.guardado) || !t_.duplicado) {
        return;
    }
    const std::vector<std::int64_t> otras =
        Claves(lectura, t_.duplicado(ValorComoTexto(*r.guardado)) + " AND " + t_.pk + "<>" + SQLEntero(r.clave));
    if (!otras.empty()) {
        r.escrito = Escrito::NoHecho;
        r.rechazo = TRechazo{Diccionario.TxtErrorDescripcionDuplicada(),
                             Fila(r.clave) + ": la base de datos guardó " + Describir(*r.guardado) +
                                 ", como la fila " + t_.pk + "=" + SQLEntero(otras.front())};
    }
}

TEscrituraLeida::TResultado TEscrituraLeida::Escribir(std::vector<std::string> lineas,
                                                      const Comprobacion& comprobar) {
    TIBTransaction& transaccion = q_.Transaction();
    transaccion.StartTransaction();
    TPuntoDeGuardado punto(transaccion);
    const auto deshacer = [&]() noexcept {
        try {
            punto.Deshacer();
        } catch (const EIBError&) {
            transaccion.Abandonar();  // never left for a later commit
        }
    };
    TResultado resultado;
    try {
        lineas.push_back("Returning " + t_.pk);
        q_.SQL = std::move(lineas);
        q_.Open();
        q_.First();
        TIBQuery lectura(q_.Database(), &transaccion);
        resultado = comprobar(q_, lectura);
        if (resultado.escrito == Escrito::Hecho) {
            transaccion.CommitRetaining();
        }
    } catch (...) {
        deshacer();
        throw;
    }
    if (resultado.escrito != Escrito::Hecho) {
        deshacer();
    } else if (!q_.IsEmpty()) {
        // What OnExecSQL is handed: the row written, also where the
        // statement answered NULL or another row's key.
        q_.Asignar(q_.RecNo() - 1, 0, TValor(resultado.clave));
    }
    return resultado;
}

TEscrituraLeida::TResultado TEscrituraLeida::EscribirFila(std::vector<std::string> lineas, std::int64_t pk,
                                                          const std::vector<std::string>& condicion,
                                                          const std::function<void(TIBQuery&, TResultado&)>& leer) {
    lineas.insert(lineas.end(), condicion.begin(), condicion.end());
    return Escribir(std::move(lineas), [&](TIBQuery&, TIBQuery& lectura) {
        TResultado r;
        r.clave = pk;
        // Others still see the row as the grid showed it while this write
        // holds it; otherwise the write met no row: another user's change.
        TIBQuery otras(q_.Database(), &Confirmadas());
        if (!Cumple(otras, condicion)) {
            r.escrito = Escrito::SinFila;
        } else {
            leer(lectura, r);
        }
        return r;
    });
}

TEscrituraLeida::TResultado TEscrituraLeida::Renovar(const std::string& d, std::int64_t pk,
                                                     const std::vector<std::string>& condicion) {
    return EscribirFila({"Update " + t_.tabla, "Set " + t_.descripcion + "=" + QuotedStr(d, t_.juego)}, pk, condicion,
                        [&](TIBQuery& lectura, TResultado& r) {
                            const auto fila = Descripcion(lectura, pk, d);
                            if (!fila) {
                                r.rechazo = TRechazo{{}, Fila(pk) + ": se escribió " + Describir(TValor(d)) +
                                                             " y la fila dejó de estar"};
                            } else if (Cumple(lectura, condicion) && !EscritaAqui(lectura, pk)) {
                                r.rechazo = TRechazo{{}, Fila(pk) + ": se escribió " + Describir(TValor(d)) +
                                                             ", la fila tiene " + Describir(fila->first)};
                            } else {
                                r.escrito = Escrito::Hecho;
                                if (!fila->second) {
                                    r.guardado = fila->first;
                                }
                                SinDuplicar(lectura, r);
                            }
                        });
}

TEscrituraLeida::TResultado TEscrituraLeida::Borrar(std::int64_t pk, const std::vector<std::string>& condicion) {
    return EscribirFila({"Delete from " + t_.tabla}, pk, condicion, [&](TIBQuery& lectura, TResultado& r) {
        if (const auto fila = Descripcion(lectura, pk, {})) {
            r.rechazo = TRechazo{{}, Fila(pk) + ": sigue ahí, con " + Describir(fila->first)};
        } else {
            r.escrito = Escrito::Hecho;
        }
    });
}

TEscrituraLeida::TResultado TEscrituraLeida::Insertar(const std::string& d, std::int64_t proximo) {
    return Escribir({"Insert Into " + t_.tabla + "(" + t_.pk + "," + t_.descripcion + ")",
                     "Values(" + SQLEntero(proximo + 1) + "," + QuotedStr(d, t_.juego) + ")"},
                    [&](TIBQuery& escrita, TIBQuery& lectura) {
                        TResultado r;
                        // Every new key comes after the generator's value read
                        // for this insert, whatever other users took meanwhile;
                        // a row before it is one the insert brought back.
                        std::vector<std::int64_t> claves = Propias(lectura, t_.pk + ">" + SQLEntero(proximo));
                        const bool nueva = !claves.empty();
                        if (!nueva) {
                            claves = Propias(lectura, t_.pk + "<=" + SQLEntero(proximo));
                        }
                        if (claves.empty()) {
                            r.rechazo = TRechazo{{}, t_.tabla + ": ninguna fila quedó con " + Describir(TValor(d))};
                            return r;
                        }
                        // The key the statement answers, when it is one of
                        // them: a view's trigger that gives the key answers the
                        // one it was given, which may be another user's row.
                        const bool respondida = !escrita.IsEmpty() && !escrita.Fields(0).IsNull() &&
                                                std::find(claves.begin(), claves.end(),
                                                          escrita.Fields(0).AsInteger()) != claves.end();
                        r.clave = respondida ? escrita.Fields(0).AsInteger()
                                             : *std::max_element(claves.begin(), claves.end());
                        if (!nueva) {
                            lectura.Close();
                            lectura.SQL = {"select MAX_GEN from " + t_.vista_generador};
                            lectura.Open();
                            const std::int64_t generador = lectura.IsEmpty() ? 0 : lectura.Fields(0).AsInteger();
                            lectura.Close();
                            if (generador < 0 || generador == std::numeric_limits<std::int64_t>::max()) {
                                r.rechazo = TRechazo{Diccionario.TxtNoQuedanClaves(t_.pk),
                                                     Fila(r.clave) + ": la clave no sigue a " + SQLEntero(proximo) +
                                                         ", el valor leído del generador, que ahora está en " +
                                                         SQLEntero(generador)};
                                return r;
                            }
                        }
                        const auto fila = Descripcion(lectura, r.clave, d);
                        r.escrito = Escrito::Hecho;
                        if (fila && !fila->second) {
                            r.guardado = fila->first;
                        }
                        SinDuplicar(lectura, r);
                        return r;
                    });
}
