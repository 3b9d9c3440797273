// Two users of one lookup table, as at a clinic: two programs attached to
// the database through a Firebird server. User B works in an editor window,
// driven by key presses; user A is another program that changes, deletes
// or holds (an uncommitted change) the row B is on.
#include "ServidorFirebird.h"
#include "TablaDePrueba.h"
#include "Unit_tabulacionSimple.h"
#include "Unit_tabulacionSimple2.h"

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

// The rows by key, "pk=description", as a new attachment reads them.
std::vector<std::string> Filas(const std::string& base, const ServidorFirebird& servidor) {
    TIBDatabase db;
    db.DatabaseName = base;
    db.UserName = servidor.Usuario();
    db.Password = servidor.Clave();
    db.Open();
    return prueba::FilasDeMarca(db);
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
    const auto intento = [&](const std::string& aviso) {
        if (caso.borrar) {
            esperados.push_back("Confirmación: ¿Desea Borrar el Registro?");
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

}  // namespace
