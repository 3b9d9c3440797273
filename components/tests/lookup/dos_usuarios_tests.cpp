// Two users of one lookup table, as at a clinic: two programs attached to
// the database through a Firebird server. User B works in an editor window,
// driven by key presses; user A is another program that changes, deletes
// or holds (an uncommitted change) the row B is on.
#include "ServidorFirebird.h"
#include "TablaDePrueba.h"
#include "Unit_tabulacionSimple.h"
#include "Unit_tabulacionSimple2.h"
#include "LookUpConBotonZorq3.h"

#include <gtest/gtest.h>

#include <QLineEdit>

#include <memory>
#include <string>
#include <vector>

namespace {

using prueba::Mensajes;
using prueba::OtroPrograma;
using prueba::ServidorFirebird;
using prueba::Tecla;
using prueba::TeclaEn;
using prueba::Teclas;
using prueba::TeclasDe;

const std::string kEnUso = "Otro usuario está modificando el registro; intente nuevamente en un momento";

// The keys that delete in each editor.
template <typename E>
int TeclaBorrar() {
    return std::is_same_v<E, TForm_tabulacionSimple> ? Qt::Key_F3 : Qt::Key_Delete;
}

// B's attachment to a database through the server.
void Abrir(TIBDatabase& db, const std::string& base, const ServidorFirebird& servidor) {
    db.DatabaseName = base;
    db.UserName = servidor.Usuario();
    db.Password = servidor.Clave();
    db.Open();
}

// The rows by key, "pk=description", as a new attachment reads them.
std::vector<std::string> Filas(const std::string& base, const ServidorFirebird& servidor,
                               const std::string& tabla = "MARCA") {
    TIBDatabase db;
    Abrir(db, base, servidor);
    return prueba::FilasDeTabla(db, tabla);
}

struct Caso {
    const char* que;
    std::vector<std::string> a_antes;  // what A does before B acts
    bool borrar;                       // B deletes AZUL (else B saves "beta" over it)
    std::string mensaje;               // what B is told
    std::string motivo;                // a part of the reason
    std::vector<std::string> a_despues;  // what A does after B was told
    bool reintentar;                   // B accepts (or deletes) once more after that
    std::vector<std::string> filas;    // the table in the end
    std::string otra_vez = {};         // what B is told at the second try; empty: it goes in
    std::string motivo_otra_vez = {};  // a part of the reason then
};

// B's editor is on AZUL (key 3); A acts, then B deletes or saves. B is told
// what happened, B's typed text stays, the grid shows the table as A left
// it, and A's work stays. A second try is checked against what B sees now.
template <typename E>
void DosProgramas(ServidorFirebird& servidor, const Caso& caso, int numero,
                  const std::string& plantilla = prueba::PlantillaMarca()) {
    const std::string base = servidor.Copiar(plantilla, "marca" + std::to_string(numero) + ".fdb");
    TIBDatabase db;
    db.DatabaseName = base;
    db.UserName = servidor.Usuario();
    db.Password = servidor.Clave();
    db.Open();
    OtroPrograma a(OTRO_USUARIO, base, servidor);
    Mensajes mensajes;
    testing::internal::CaptureStderr();
    prueba::MostrarEditor<E>(db, [&](E& f) {
        const Teclas t = TeclasDe<E>();
        ASSERT_EQ(f.Datos().PKActual(), 3);
        if (!caso.borrar) {
            TeclaEn(f, t.editar);
            f.EditDescripcion->setText(QStringLiteral("beta"));
        }
        for (const std::string& orden : caso.a_antes) {
            EXPECT_EQ(a.Pedir(orden).substr(0, 2), "ok") << orden;
        }
        TeclaEn(f, caso.borrar ? TeclaBorrar<E>() : t.aceptar);
        if (caso.borrar) {
            EXPECT_TRUE(f.Datos().Recorriendo());
        } else {
            EXPECT_TRUE(f.Datos().Editando);
            EXPECT_EQ(f.EditDescripcion->text(), QStringLiteral("beta"));
            EXPECT_FALSE(f.EditDescripcion->isReadOnly());
        }
        // What A committed is what B sees now (key 1 is not listed).
        std::vector<std::string> guardadas = Filas(base, servidor);
        guardadas.erase(guardadas.begin());
        EXPECT_EQ(prueba::FilasDeLaGrilla(f.Datos()), guardadas);
        for (const std::string& orden : caso.a_despues) {
            EXPECT_EQ(a.Pedir(orden).substr(0, 2), "ok") << orden;
        }
        if (caso.reintentar) {
            if (caso.borrar) {
                TeclaEn(f, TeclaBorrar<E>());
            } else {
                Tecla(*f.EditDescripcion, t.aceptar);
                EXPECT_EQ(f.Datos().Recorriendo(), caso.otra_vez.empty());
            }
        }
        if (!f.Datos().Recorriendo()) {
            TeclaEn(f, t.cancelar);
        }
        TeclaEn(f, t.cancelar);
    });
    testing::internal::GetCapturedStderr();
    std::vector<std::string> esperados;
    // The confirmation names the row the grid is on: AZUL, then as A left it.
    const auto intento = [&](const std::string& aviso) {
        if (caso.borrar) {
            esperados.push_back(std::string("Confirmación: ¿Desea borrar \"") +
                                (esperados.empty() ? "AZUL" : "AZUL corregido") + "\"?");
        }
        if (!aviso.empty()) {
            esperados.push_back(aviso);
        }
    };
    intento(caso.mensaje);
    if (caso.reintentar) {
        intento(caso.otra_vez);
    }
    EXPECT_EQ(mensajes.vistos, esperados);
    ASSERT_EQ(mensajes.detalles.size(), caso.reintentar && !caso.otra_vez.empty() ? 2u : 1u);
    EXPECT_NE(mensajes.detalles[0].motivo.find(caso.motivo), std::string::npos) << mensajes.detalles[0].motivo;
    if (!caso.motivo_otra_vez.empty()) {
        EXPECT_NE(mensajes.detalles[1].motivo.find(caso.motivo_otra_vez), std::string::npos)
            << mensajes.detalles[1].motivo;
    }
    db.Close();
    EXPECT_EQ(Filas(base, servidor), caso.filas);
}

std::unique_ptr<ServidorFirebird> Servidor() {
    try {
        return std::make_unique<ServidorFirebird>();
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
        return nullptr;
    }
}

TEST(DosProgramas, EachUserIsToldWhatTheOtherDidToTheRow) {
    const std::string cambiar = "exec UPDATE MARCA SET MARCA_DESC = 'AZUL corregido' WHERE PK_MARCA = 3";
    const std::string borrar = "exec DELETE FROM MARCA WHERE PK_MARCA = 3";
    const std::vector<Caso> casos = {
        {"B deletes a row A changed", {cambiar, "commit"}, true, "El registro fue modificado por otro usuario",
         "MARCA PK_MARCA=3: se mostraba 'AZUL', ahora 'AZUL corregido'", {}, false,
         {"1=NINGUNO", "2=ROJO", "3=AZUL corregido", "9=VERDE"}},
        {"B deletes a row A deleted", {borrar, "commit"}, true, "El registro fue borrado por otro usuario",
         "MARCA PK_MARCA=3: ya no existe", {}, false, {"1=NINGUNO", "2=ROJO", "9=VERDE"}},
        {"B deletes a row A is changing", {cambiar}, true, kEnUso, "concurrent", {"commit"}, false,
         {"1=NINGUNO", "2=ROJO", "3=AZUL corregido", "9=VERDE"}},
        // Once A gives the row up, B's same text goes in.
        {"B saves over a row A is changing", {cambiar}, false, kEnUso, "concurrent", {"rollback"}, true,
         {"1=NINGUNO", "2=ROJO", "3=beta", "9=VERDE"}},
        {"B saves over a row A changed", {cambiar, "commit"}, false, "El registro fue modificado por otro usuario",
         "ahora 'AZUL corregido'", {}, false, {"1=NINGUNO", "2=ROJO", "3=AZUL corregido", "9=VERDE"}},
        // Told and shown A's text, B keeps its own deliberately: the second
        // try is checked against A's text and goes in.
        {"B saves again over a row A changed", {cambiar, "commit"}, false,
         "El registro fue modificado por otro usuario", "ahora 'AZUL corregido'", {}, true,
         {"1=NINGUNO", "2=ROJO", "3=beta", "9=VERDE"}},
        {"B deletes again a row A changed", {cambiar, "commit"}, true, "El registro fue modificado por otro usuario",
         "ahora 'AZUL corregido'", {}, true, {"1=NINGUNO", "2=ROJO", "9=VERDE"}},
        // Nothing to save over: the second try is refused as the first.
        {"B saves again over a row A deleted", {borrar, "commit"}, false, "El registro fue borrado por otro usuario",
         "MARCA PK_MARCA=3: ya no existe", {}, true, {"1=NINGUNO", "2=ROJO", "9=VERDE"},
         "El registro fue borrado por otro usuario"},
        // A stores the row again: B is told so, not that it is gone, and
        // sees it.
        {"B saves again over a row A deleted and stored again", {borrar, "commit"}, false,
         "El registro fue borrado por otro usuario", "MARCA PK_MARCA=3: ya no existe",
         {"exec SET GENERATOR G_PK_MARCA TO 2",
          "exec INSERT INTO MARCA (PK_MARCA, MARCA_DESC) VALUES (0, 'AZUL de nuevo')", "commit"},
         true, {"1=NINGUNO", "2=ROJO", "3=AZUL de nuevo", "9=VERDE"}, "El registro fue modificado por otro usuario",
         "MARCA PK_MARCA=3: no se mostraba, ahora 'AZUL de nuevo'"},
    };
    const std::unique_ptr<ServidorFirebird> servidor = Servidor();
    ASSERT_TRUE(servidor);
    int numero = 0;
    for (const Caso& caso : casos) {
        SCOPED_TRACE(std::string(caso.que) + ", first editor");
        DosProgramas<TForm_tabulacionSimple>(*servidor, caso, ++numero);
    }
    for (const Caso& caso : casos) {
        SCOPED_TRACE(std::string(caso.que) + ", second editor");
        DosProgramas<TForm_tabulacionSimple2>(*servidor, caso, ++numero);
    }
}

// A clinic's column whose collation ignores case and accents (Brazilian
// Portuguese in WIN1252, or UTF8's UNICODE_CI_AI): A corrects only the case
// or only an accent of AZUL and commits. B's save over it or delete of it is
// refused all the same, and A's correction stays.
TEST(DosProgramas, ACaseOrAccentOnlyChangeIsSeenWhateverTheCollation) {
    struct Cambio {
        const char* que;
        const char* texto;
    };
    const std::vector<Cambio> cambios = {{"case only", "Azul"}, {"accent only", "AZÚL"}};
    const std::unique_ptr<ServidorFirebird> servidor = Servidor();
    ASSERT_TRUE(servidor);
    int numero = 100;
    for (const char* tipo : {"VARCHAR(80) CHARACTER SET WIN1252 NOT NULL COLLATE WIN_PTBR",
                             "VARCHAR(80) CHARACTER SET UTF8 NOT NULL COLLATE UNICODE_CI_AI"}) {
        const std::string& plantilla = prueba::PlantillaMarca("UTF8", tipo);
        for (const Cambio& cambio : cambios) {
            const std::string cambiar =
                "exec UPDATE MARCA SET MARCA_DESC = " + QuotedStr(cambio.texto) + " WHERE PK_MARCA = 3";
            for (const bool borrar : {false, true}) {
                const Caso caso{cambio.que,
                                {cambiar, "commit"},
                                borrar,
                                "El registro fue modificado por otro usuario",
                                "MARCA PK_MARCA=3: se mostraba 'AZUL', ahora '" + std::string(cambio.texto) + "'",
                                {},
                                false,
                                {"1=NINGUNO", "2=ROJO", "3=" + std::string(cambio.texto), "9=VERDE"}};
                SCOPED_TRACE(std::string(tipo) + ", " + cambio.que + (borrar ? ", delete" : ", save"));
                // Both editors write through one data class: each takes
                // each kind of change one way.
                if (borrar != (&cambio == &cambios.back())) {
                    DosProgramas<TForm_tabulacionSimple2>(*servidor, caso, ++numero, plantilla);
                } else {
                    DosProgramas<TForm_tabulacionSimple>(*servidor, caso, ++numero, plantilla);
                }
            }
        }
    }
}

// B adds "negro" while A, another program, adds a row of its own and
// commits between B's read of the generator and B's INSERT. Through a view
// whose trigger stores the row in MARCA, where MARCA's trigger gives it the
// next key, the statement answers the view's key, which is A's row: B's
// own row is the one selected and handed to OnExecSQL. In a table with one
// key left, A takes it and B's row would wrap round to the most negative
// key: B is told, the insert is undone, and a second accept is refused
// before any INSERT.
struct Insercion {
    const char* que;
    std::string tabla;            // where B adds "negro"
    std::string del_otro;         // A's insert
    std::int64_t clave;           // B's new row; 0: refused
    std::string mensaje;          // what B is told; empty: nothing
    std::string guardada;         // the table that stores the rows
    std::vector<std::string> filas;  // its rows in the end
};

// One user of B: editor 1, editor 2 or the third panel (0, 1, 2).
void InsertarJuntoAOtro(ServidorFirebird& servidor, const std::string& plantilla, const Insercion& caso,
                        int quien, int numero) {
    const std::string base = servidor.Copiar(plantilla, "insercion" + std::to_string(numero) + ".fdb");
    TIBDatabase db;
    Abrir(db, base, servidor);
    OtroPrograma a(OTRO_USUARIO, base, servidor);
    bool adelantado = false;
    db.OnSQL = [&](const std::string& sql) {
        if (!adelantado && sql.rfind("Insert Into", 0) == 0) {
            adelantado = true;
            EXPECT_EQ(a.Pedir(caso.del_otro), "ok 1");
            EXPECT_EQ(a.Pedir("commit"), "ok");
        }
    };
    Mensajes mensajes;
    std::vector<std::int64_t> avisadas;
    testing::internal::CaptureStderr();
    const auto editor = [&](auto* tipo) {
        using E = std::remove_pointer_t<decltype(tipo)>;
        EXPECT_TRUE(prueba::MostrarEditor<E>(
            db,
            [&](E& f) {
                const Teclas t = TeclasDe<E>();
                TeclaEn(f, t.insertar);
                f.EditDescripcion->setText(QStringLiteral("negro"));
                for (int intento = 0; intento < (caso.clave != 0 ? 1 : 2); ++intento) {
                    Tecla(*f.EditDescripcion, t.aceptar);
                }
                if (caso.clave != 0) {
                    EXPECT_TRUE(f.Datos().Recorriendo());
                    EXPECT_EQ(f.Datos().PKActual(), caso.clave);
                    EXPECT_EQ(f.Datos().DescripcionActual(), "negro");
                } else {
                    EXPECT_TRUE(f.Datos().Insertando);
                    EXPECT_EQ(f.EditDescripcion->text(), QStringLiteral("negro"));
                    TeclaEn(f, t.cancelar);
                }
                TeclaEn(f, t.cancelar);
            },
            [&](void*, TIBQuery& q) { avisadas.push_back(q.FieldByName("PK_" + caso.tabla).AsInteger()); },
            caso.tabla, "PK_" + caso.tabla, caso.tabla + "_DESC"));
    };
    if (quien == 0) {
        editor(static_cast<TForm_tabulacionSimple*>(nullptr));
    } else if (quien == 1) {
        editor(static_cast<TForm_tabulacionSimple2*>(nullptr));
    } else {
        TLookUpConBotonZorq3 panel;
        panel.SetBaseDeDatos(&db);
        ASSERT_TRUE(panel.CargarListaTablaGenerada(caso.tabla));
        panel.BotonInsertar->click();
        panel.EditParaEditar->setText(QStringLiteral("negro"));
        for (int intento = 0; intento < (caso.clave != 0 ? 1 : 2); ++intento) {
            panel.BotonAceptarEdicion->click();
        }
        EXPECT_EQ(panel.Editando(), caso.clave == 0);
        if (caso.clave != 0) {
            EXPECT_EQ(panel.GetPK(), caso.clave);
            EXPECT_EQ(panel.LookUp->currentText(), QStringLiteral("negro"));
        }
    }
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(adelantado);
    if (quien != 2) {
        EXPECT_EQ(avisadas, caso.clave != 0 ? std::vector<std::int64_t>{caso.clave} : std::vector<std::int64_t>{});
    }
    EXPECT_EQ(mensajes.vistos,
              caso.mensaje.empty() ? std::vector<std::string>{} : std::vector<std::string>(2, caso.mensaje));
    db.OnSQL = nullptr;
    db.Close();
    EXPECT_EQ(Filas(base, servidor, caso.guardada), caso.filas);
}

TEST(DosProgramas, AnInsertIsItsOwnRowAndNeverOneAtAKeyBeforeTheGenerators) {
    const std::unique_ptr<ServidorFirebird> servidor = Servidor();
    ASSERT_TRUE(servidor);
    prueba::TablaDePrueba plantilla;
    for (const std::string& sql : {
             std::string("CREATE VIEW VISTA (PK_VISTA, VISTA_DESC) AS SELECT PK_MARCA, MARCA_DESC FROM MARCA"),
             std::string("CREATE TRIGGER VISTA_BI FOR VISTA BEFORE INSERT AS BEGIN "
                         "INSERT INTO MARCA (PK_MARCA, MARCA_DESC) VALUES (NEW.PK_VISTA, NEW.VISTA_DESC); END"),
             std::string("CREATE VIEW MAX_GEN_VISTA (MAX_GEN) AS SELECT GEN_ID(G_PK_MARCA, 0) FROM RDB$DATABASE"),
             std::string("CREATE VIEW Max_PK_VISTA (max_pk) AS SELECT MAX(PK_VISTA) FROM VISTA"),
         }) {
        plantilla.Ejecutar({sql});
    }
    prueba::CrearTablaDeBusqueda(plantilla, "LOTE", "VARCHAR(80)", "BIGINT");
    plantilla.Ejecutar({"INSERT INTO LOTE (PK_LOTE, LOTE_DESC) VALUES (0, 'NINGUNO')"});
    plantilla.Ejecutar({"SET GENERATOR G_PK_LOTE TO 9223372036854775806"});  // one key left
    plantilla.Db().Close();
    const std::vector<Insercion> casos = {
        {"through a view whose trigger gives the key", "VISTA",
         "exec INSERT INTO MARCA (PK_MARCA, MARCA_DESC) VALUES (0, 'DEL OTRO')", 11, "", "MARCA",
         {"1=NINGUNO", "2=ROJO", "3=AZUL", "9=VERDE", "10=DEL OTRO", "11=negro"}},
        {"A takes the last key", "LOTE", "exec INSERT INTO LOTE (PK_LOTE, LOTE_DESC) VALUES (0, 'DEL OTRO')", 0,
         "No quedan claves para un registro nuevo: el generador de PK_LOTE llegó al mayor valor posible", "LOTE",
         {"1=NINGUNO", "9223372036854775807=DEL OTRO"}},
    };
    int numero = 0;
    for (const Insercion& caso : casos) {
        for (const int quien : {0, 1, 2}) {
            SCOPED_TRACE(std::string(caso.que) + (quien == 0 ? ", first editor" : quien == 1 ? ", second editor" : ", third panel"));
            InsertarJuntoAOtro(*servidor, plantilla.Archivo(), caso, quien, ++numero);
        }
    }
}

// The first editor brings a generator that lags behind the keys in use
// (at 5, the largest key 9) up to the largest key before its insert. Just
// then A, another program, does the same, adds a row (key 10) and commits.
// B's catch-up only ever moves the generator forward: B's row comes after
// A's, and A's stays.
TEST(DosProgramas, TheGeneratorsCatchUpNeverSetsBackAKeyAnotherUserTook) {
    const std::unique_ptr<ServidorFirebird> servidor = Servidor();
    ASSERT_TRUE(servidor);
    prueba::TablaDePrueba plantilla;
    plantilla.Generador(5);
    plantilla.Db().Close();
    const std::string base = servidor->Copiar(plantilla.Archivo(), "alcance.fdb");
    TIBDatabase db;
    Abrir(db, base, *servidor);
    OtroPrograma a(OTRO_USUARIO, base, *servidor);
    bool adelantado = false;
    db.OnSQL = [&](const std::string& sql) {
        // The statement that moves the generator, not the catalog's read of it.
        if (!adelantado && sql.find("G_PK_MARCA") != std::string::npos &&
            sql.find("RDB$GENERATORS") == std::string::npos) {
            adelantado = true;
            EXPECT_EQ(a.Pedir("exec SET GENERATOR G_PK_MARCA TO 9"), "ok 0");
            EXPECT_EQ(a.Pedir("exec INSERT INTO MARCA (PK_MARCA, MARCA_DESC) VALUES (0, 'DEL OTRO')"), "ok 1");
            EXPECT_EQ(a.Pedir("commit"), "ok");
        }
    };
    Mensajes mensajes;
    prueba::MostrarEditor<TForm_tabulacionSimple>(db, [&](TForm_tabulacionSimple& f) {
        const Teclas t = TeclasDe<TForm_tabulacionSimple>();
        TeclaEn(f, t.insertar);
        f.EditDescripcion->setText(QStringLiteral("negro"));
        Tecla(*f.EditDescripcion, t.aceptar);
        EXPECT_TRUE(f.Datos().Recorriendo());
        EXPECT_EQ(f.Datos().PKActual(), 11);
        EXPECT_EQ(f.Datos().DescripcionActual(), "negro");
        TeclaEn(f, t.cancelar);
    });
    EXPECT_TRUE(adelantado);
    EXPECT_TRUE(mensajes.vistos.empty()) << mensajes.vistos.front();
    db.OnSQL = nullptr;
    db.Close();
    EXPECT_EQ(Filas(base, *servidor),
              (std::vector<std::string>{"1=NINGUNO", "2=ROJO", "3=AZUL", "9=VERDE", "10=DEL OTRO", "11=negro"}));
}

}  // namespace
