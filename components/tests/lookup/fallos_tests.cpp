// What the user is told when the database refuses or changes under the
// lookups, on real embedded databases: another user's change or delete of
// the row being edited, a connection that dies under the panels' buttons,
// and the refusals of the server, each told once with its reason.
#include "FallaCuentaDeFilas.h"
#include "LookUpConBotonZorq.h"
#include "LookUpConBotonZorq2.h"
#include "LookUpConBotonZorq3.h"
#include "TablaDePrueba.h"
#include "Unit_tabulacionSimple.h"
#include "Unit_tabulacionSimple2.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using prueba::Mensajes;
using prueba::OtraConexion;
using prueba::TablaDePrueba;
using prueba::Tecla;
using prueba::TeclaEn;
using prueba::Teclas;
using prueba::TeclasDe;

// Types the text character by character into the control, over whatever it
// held (Ctrl + A first).
void Teclear(QWidget& w, const std::string& texto) {
    Tecla(w, Qt::Key_A, Qt::ControlModifier);
    for (const QChar c : QString::fromStdString(texto)) {
        const int key = c >= QLatin1Char('a') && c <= QLatin1Char('z') ? Qt::Key_A + (c.unicode() - 'a')
                                                                           : Qt::Key_unknown;
        Tecla(w, key, Qt::NoModifier, QString(c));
    }
}

void Clic(QAbstractButton& b) { b.click(); }

// --- two users on one row ----------------------------------------------------

// Users A and B show the same row; B starts editing it, A (a second
// attachment) saves or deletes it, then B saves. B is refused and told
// why, B's typed text stays in the box, and A's work stays. With nobody
// else on the row, B's text is stored as before. The row is free again
// after a refusal: A can change it at once.
template <typename E>
void DosUsuariosEnUnaFila() {
    struct Caso {
        const char* que;
        std::string sentencia;  // what A commits; empty: nothing
        std::string mensaje;
        std::string motivo;  // a part of the reason
        std::vector<std::string> filas;
    };
    const std::vector<Caso> casos = {
        {"A saved ALPHA", "UPDATE MARCA SET MARCA_DESC = 'ALPHA' WHERE PK_MARCA = 3",
         "El registro fue modificado por otro usuario", "ahora 'ALPHA'",
         {"1=NINGUNO", "2=ROJO", "3=ALPHA", "9=VERDE"}},
        {"A deleted the row", "DELETE FROM MARCA WHERE PK_MARCA = 3", "El registro fue borrado por otro usuario",
         "MARCA PK_MARCA=3: ya no existe", {"1=NINGUNO", "2=ROJO", "9=VERDE"}},
        {"nobody else", "", "", "", {"1=NINGUNO", "2=ROJO", "3=beta", "9=VERDE"}},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.que);
        TablaDePrueba base;
        Mensajes mensajes;
        OtraConexion a(base.Archivo());
        prueba::MostrarEditor<E>(base, [&](E& f) {
            const Teclas t = TeclasDe<E>();
            ASSERT_EQ(f.Datos().PKActual(), 3);  // AZUL, the first by description
            TeclaEn(f, t.editar);
            Teclear(*f.EditDescripcion, "beta");
            if (!caso.sentencia.empty()) {
                TIBQuery q(a);
                q.SQL = {caso.sentencia};
                q.ExecSQL();
                a.DefaultTransaction().Commit();
            }
            TeclaEn(f, t.aceptar);
            if (caso.mensaje.empty()) {
                EXPECT_TRUE(f.Datos().Recorriendo());
                EXPECT_EQ(f.Datos().PKActual(), 3);
            } else {
                EXPECT_TRUE(f.Datos().Editando);
                EXPECT_EQ(f.EditDescripcion->text(), QStringLiteral("beta"));
                EXPECT_FALSE(f.EditDescripcion->isReadOnly());
                // Nothing of B holds the row any longer.
                TIBQuery q(a);
                q.SQL = {"UPDATE MARCA SET MARCA_DESC = MARCA_DESC WHERE PK_MARCA = 3"};
                EXPECT_NO_THROW(q.ExecSQL());
                a.DefaultTransaction().Commit();
                TeclaEn(f, Qt::Key_Escape);  // drops the edit
            }
            TeclaEn(f, Qt::Key_Escape);
        });
        EXPECT_EQ(base.Filas(), caso.filas);
        if (caso.mensaje.empty()) {
            EXPECT_TRUE(mensajes.vistos.empty());
        } else {
            EXPECT_EQ(mensajes.vistos, (std::vector<std::string>{caso.mensaje}));
            ASSERT_EQ(mensajes.detalles.size(), 1u);
            EXPECT_NE(mensajes.detalles[0].motivo.find(caso.motivo), std::string::npos) << mensajes.detalles[0].motivo;
        }
    }
}

TEST(DosUsuarios, AnEditOfARowAnotherUserChangedOrDeletedIsRefusedAndKeepsTheText) {
    DosUsuariosEnUnaFila<TForm_tabulacionSimple>();
    DosUsuariosEnUnaFila<TForm_tabulacionSimple2>();
}

// The key that deletes in each editor.
template <typename E>
int TeclaBorrar() {
    return std::is_same_v<E, TForm_tabulacionSimple> ? Qt::Key_F3 : Qt::Key_Delete;
}

// A's change of the row B shows, committed; then B saves "beta" over the
// row or deletes it. Answers the dialogs B saw.
struct Cambio {
    std::string tabla;      // of B's editor, with its key PK_<tabla> and description <tabla>_DESC
    std::int64_t pk;        // the row B is on
    std::string sentencia;  // what A commits
};

template <typename E>
void CambioDeOtro(TablaDePrueba& base, const Cambio& cambio, bool borrar) {
    OtraConexion a(base.Archivo());
    prueba::MostrarEditor<E>(
        base,
        [&](E& f) {
            const Teclas t = TeclasDe<E>();
            ASSERT_EQ(f.Datos().PKActual(), cambio.pk);
            if (!borrar) {
                TeclaEn(f, t.editar);
                Teclear(*f.EditDescripcion, "beta");
            }
            TIBQuery q(a);
            q.SQL = {cambio.sentencia};
            q.ExecSQL();
            a.DefaultTransaction().Commit();
            TeclaEn(f, borrar ? TeclaBorrar<E>() : t.aceptar);
            // The grid shows the table as A left it (key 1 is not listed).
            std::vector<std::string> guardadas = prueba::FilasDeTabla(a, cambio.tabla);
            guardadas.erase(guardadas.begin());
            EXPECT_EQ(prueba::FilasDeLaGrilla(f.Datos()), guardadas);
            if (borrar) {
                EXPECT_TRUE(f.Datos().Recorriendo());
            } else {
                EXPECT_TRUE(f.Datos().Editando);
                EXPECT_EQ(f.EditDescripcion->text(), QStringLiteral("beta"));
                TeclaEn(f, Qt::Key_Escape);  // drops the edit
            }
            TeclaEn(f, Qt::Key_Escape);
        },
        {}, cambio.tabla, "PK_" + cambio.tabla, cambio.tabla + "_DESC");
}

// A changes the row's description in a way the text B was shown cannot
// tell, under the column's collation or through the connection: case only
// in a CHAR column, an accent only, two bytes WIN1252 leaves unassigned
// (both shown as U+0000), NULL and an empty text, a trailing blank added or
// taken away, which every comparison of the server leaves out. B's save or
// delete is refused as for any other change, the details tell what was
// shown and what is there now apart, the log line is whole, and A's bytes
// stay.
template <typename E>
void CambioQueElTextoNoMuestra(bool borrar) {
    struct Caso {
        const char* que;
        std::string tipo, antes, despues;
        std::string motivo;
        std::string mostrado;  // the text the delete's confirmation names
    };
    const std::string nul(1, '\0');
    const std::vector<Caso> casos = {
        {"case only, CHAR under UNICODE_CI_AI", "CHAR(20) CHARACTER SET UTF8 COLLATE UNICODE_CI_AI", "'Coracao'",
         "'coracao'", "se mostraba 'Coracao', ahora 'coracao'", "Coracao"},
        {"accent only, CHAR under WIN_PTBR", "CHAR(20) CHARACTER SET WIN1252 COLLATE WIN_PTBR", "'Coracao'",
         "'Coração'", "se mostraba 'Coracao', ahora 'Coração'", "Coracao"},
        {"case only, NONE", "VARCHAR(20) CHARACTER SET NONE", "x'436F7261E7E36F'", "x'434F5241C7C34F'",
         "se mostraba 'Coração', ahora 'CORAÇÃO'", "Coração"},
        {"accent only, NONE", "VARCHAR(20) CHARACTER SET NONE", "'Coracao'", "x'436F7261E7E36F'",
         "se mostraba 'Coracao', ahora 'Coração'", "Coracao"},
        {"0x81 to 0x9D in WIN1252", "VARCHAR(20) CHARACTER SET WIN1252", "_WIN1252 x'418142'",
         "_WIN1252 x'419D42'", "se mostraba 'A" + nul + "B' (bytes 41 81 42), ahora 'A" + nul + "B' (bytes 41 9D 42)", "A" + nul + "B"},
        {"NULL to empty", "VARCHAR(20)", "NULL", "''", "se mostraba NULL, ahora '' (vacío)", ""},
        {"empty to NULL", "VARCHAR(20)", "''", "NULL", "se mostraba '' (vacío), ahora NULL", ""},
        {"trailing blank added, UTF8", "VARCHAR(20) CHARACTER SET UTF8", "'abc'", "'abc '",
         "se mostraba 'abc', ahora 'abc '", "abc"},
        {"trailing blank added, WIN1252", "VARCHAR(20) CHARACTER SET WIN1252 COLLATE WIN_PTBR", "'abc'", "'abc '",
         "se mostraba 'abc', ahora 'abc '", "abc"},
        {"trailing blank taken away, NONE", "VARCHAR(20) CHARACTER SET NONE", "'abc '", "'abc'",
         "se mostraba 'abc ', ahora 'abc'", "abc "},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(std::string(caso.que) + (borrar ? ", delete" : ", save"));
        TablaDePrueba base;
        prueba::CrearTablaDeBusqueda(base, "TONO", caso.tipo);
        base.Ejecutar({"INSERT INTO TONO (PK_TONO, TONO_DESC) VALUES (0, 'NINGUNO')",
                       "INSERT INTO TONO (PK_TONO, TONO_DESC) VALUES (0, " + caso.antes + ")"});
        Mensajes mensajes;
        testing::internal::CaptureStderr();
        CambioDeOtro<E>(base, {"TONO", 2, "UPDATE TONO SET TONO_DESC = " + caso.despues + " WHERE PK_TONO = 2"},
                        borrar);
        const std::string log = testing::internal::GetCapturedStderr();
        std::vector<std::string> esperados;
        if (borrar) {
            esperados.push_back("Confirmación: ¿Desea borrar \"" + caso.mostrado + "\"?");
        }
        esperados.push_back("El registro fue modificado por otro usuario");
        EXPECT_EQ(mensajes.vistos, esperados);
        ASSERT_EQ(mensajes.detalles.size(), 1u);
        const std::string motivo = "TONO PK_TONO=2: " + caso.motivo;
        EXPECT_EQ(mensajes.detalles[0].motivo, motivo);
        QString en_el_log = QString::fromStdString(motivo);
        en_el_log.replace(QChar(0), QStringLiteral("\\0"));
        EXPECT_NE(log.find(en_el_log.toStdString() + "\n"), std::string::npos) << log;
        // A's value, as the column keeps it (CHAR padded), byte for byte.
        const std::string tipo = caso.tipo.substr(0, caso.tipo.find(" COLLATE "));
        OtraConexion otra(base.Archivo());
        TIBQuery q(otra);
        q.SQL = {"SELECT COUNT(*) FROM TONO WHERE PK_TONO = 2 AND " + ComoBytes("TONO_DESC", 20) +
                 " IS NOT DISTINCT FROM " + ComoBytes("CAST(" + caso.despues + " AS " + tipo + ")", 20)};
        q.Open();
        EXPECT_EQ(q.Fields(0).AsInteger(), 1);
    }
}

TEST(DosUsuarios, AChangeTheShownTextCannotTellIsSeenAndTold) {
    CambioQueElTextoNoMuestra<TForm_tabulacionSimple>(false);
    CambioQueElTextoNoMuestra<TForm_tabulacionSimple2>(true);
}

// A view that lists the rows of its table still in use (a description
// marked with "*" is not): A's change takes B's row out of it, or A
// deletes the row. Which of the two cannot be told through the
// view, and B is told that the row is no longer in the list because another
// user changed or deleted it; the table stays as A left it.
TEST(DosUsuarios, ARowThatLeftAFilteredViewIsToldAsNoLongerInTheList) {
    struct Caso {
        const char* que;
        std::string sentencia;
        std::vector<std::string> filas;
    };
    const std::vector<Caso> casos = {
        {"A changed it out", "UPDATE MARCA SET MARCA_DESC = '*AZUL' WHERE PK_MARCA = 3",
         {"1=NINGUNO", "2=ROJO", "3=*AZUL", "9=VERDE"}},
        {"A deleted it", "DELETE FROM MARCA WHERE PK_MARCA = 3", {"1=NINGUNO", "2=ROJO", "9=VERDE"}},
    };
    for (const Caso& caso : casos) {
        for (const bool borrar : {false, true}) {
            SCOPED_TRACE(std::string(caso.que) + (borrar ? ", delete" : ", save"));
            TablaDePrueba base;
            base.Ejecutar({"CREATE VIEW VIGENTE (PK_VIGENTE, VIGENTE_DESC) AS "
                           "SELECT PK_MARCA, MARCA_DESC FROM MARCA WHERE MARCA_DESC NOT STARTING WITH '*'"});
            Mensajes mensajes;
            testing::internal::CaptureStderr();
            const Cambio cambio{"VIGENTE", 3, caso.sentencia};
            if (borrar) {
                CambioDeOtro<TForm_tabulacionSimple>(base, cambio, borrar);
            } else {
                CambioDeOtro<TForm_tabulacionSimple2>(base, cambio, borrar);
            }
            testing::internal::GetCapturedStderr();
            ASSERT_FALSE(mensajes.vistos.empty());
            EXPECT_EQ(mensajes.vistos.back(),
                      "El registro ya no está en la lista porque otro usuario lo modificó o lo borró");
            ASSERT_EQ(mensajes.detalles.size(), 1u);
            EXPECT_EQ(mensajes.detalles[0].motivo, "VIGENTE PK_VIGENTE=3: ya no está en la vista");
            EXPECT_EQ(base.Filas(), caso.filas);
        }
    }
}

// B's save and delete answer the key of the row they wrote with the
// statement itself, which is their row count: the server is asked nothing
// more, so an answer of the row count that would be lost on the way is
// never asked for, and the write goes in as one statement.
template <typename E>
void SinCuentaAparte(bool borrar) {
    TablaDePrueba base;
    Mensajes mensajes;
    std::vector<std::string> enviadas;
    prueba::MostrarEditor<E>(base, [&](E& f) {
        const Teclas t = TeclasDe<E>();
        ASSERT_EQ(f.Datos().PKActual(), 3);  // AZUL
        if (!borrar) {
            TeclaEn(f, t.editar);
            Teclear(*f.EditDescripcion, "beta");
        }
        base.Db().OnSQL = [&](const std::string& sql) { enviadas.push_back(sql); };
        {
            prueba::FallaCuentaDeFilas falla;
            TeclaEn(f, borrar ? TeclaBorrar<E>() : t.aceptar);
            EXPECT_EQ(falla.Restantes(), 1);
        }
        base.Db().OnSQL = nullptr;
        EXPECT_TRUE(f.Datos().Recorriendo());
        TeclaEn(f, Qt::Key_Escape);
    });
    const auto escrituras = std::count_if(enviadas.begin(), enviadas.end(), [](const std::string& sql) {
        return sql.rfind("Update", 0) == 0 || sql.rfind("Delete", 0) == 0;
    });
    EXPECT_EQ(escrituras, 1);
    EXPECT_EQ(mensajes.vistos, borrar ? std::vector<std::string>{"Confirmación: ¿Desea borrar \"AZUL\"?"}
                                      : std::vector<std::string>{});
    EXPECT_EQ(base.Filas(), borrar ? (std::vector<std::string>{"1=NINGUNO", "2=ROJO", "9=VERDE"})
                                   : (std::vector<std::string>{"1=NINGUNO", "2=ROJO", "3=beta", "9=VERDE"}));
}

TEST(CuentaDeFilas, TheEditorsWritesNeedNoRowCountOfTheirOwn) {
    SinCuentaAparte<TForm_tabulacionSimple>(false);
    SinCuentaAparte<TForm_tabulacionSimple>(true);
    SinCuentaAparte<TForm_tabulacionSimple2>(false);
    SinCuentaAparte<TForm_tabulacionSimple2>(true);
}

// --- a connection that dies under a panel's button -------------------------

// The connection is killed from a second attachment; the lookup button
// tells it once, as the database not being connected with the server's
// reason, opens no editor and empties the list of a database that is gone.
TEST(ConexionPerdida, ThePanelsButtonTellsItOnceAndEmptiesTheList) {
    const std::vector<std::function<std::unique_ptr<TLookUpConBotonBase>()>> paneles = {
        [] { return std::make_unique<TLookUpConBotonZorq>(); },
        [] { return std::make_unique<TLookUpConBotonZorq2>(); },
        [] { return std::make_unique<TLookUpConBotonZorq3>(); },
    };
    for (std::size_t i = 0; i < paneles.size(); ++i) {
        SCOPED_TRACE("panel " + std::to_string(i + 1));
        TablaDePrueba base;
        Mensajes mensajes;
        std::unique_ptr<TLookUpConBotonBase> panel = paneles[i]();
        panel->SetBaseDeDatos(&base.Db());
        ASSERT_TRUE(panel->CargarListaTablaGenerada("MARCA"));
        ASSERT_GT(panel->LookUp->count(), 0);
        base.MatarConexion(base.Db());
        int editores = 0;
        prueba::Ventanas ventanas([&](vcl::ModalForm&) { ++editores; });
        testing::internal::CaptureStderr();
        Clic(*panel->BotonLook);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(editores, 0);
        EXPECT_EQ(mensajes.vistos, (std::vector<std::string>{"Base De Datos no Conectada"}));
        ASSERT_EQ(mensajes.detalles.size(), 1u);
        EXPECT_FALSE(mensajes.detalles[0].motivo.empty());
        EXPECT_EQ(panel->LookUp->count(), 0);
        EXPECT_TRUE(panel->LookUp->PKS().isEmpty());
        EXPECT_NE(log.find("connection lost"), std::string::npos) << log;
    }
}

// --- refusals of the server ----------------------------------------------------

// How the user adds or changes a description: it answers the text left in
// the box when the window or line closed, empty when the change went in.
using Camino = std::function<std::string(TablaDePrueba&, const std::string& tabla, const std::string& texto)>;

// Inserts a new row, or edits the first listed one, in editor E.
template <typename E>
Camino CambiarEnEditor(bool insertar) {
    return [insertar](TablaDePrueba& base, const std::string& tabla, const std::string& texto) {
        std::string queda;
        prueba::MostrarEditor<E>(base, [&](E& f) {
            const Teclas t = TeclasDe<E>();
            TeclaEn(f, insertar ? t.insertar : t.editar);
            Teclear(*f.EditDescripcion, texto);
            TeclaEn(f, t.aceptar);
            if (!f.Datos().Recorriendo()) {
                queda = f.EditDescripcion->text().toStdString();
                TeclaEn(f, Qt::Key_Escape);
            }
            TeclaEn(f, Qt::Key_Escape);
        }, {}, tabla, "PK_" + tabla, tabla + "_DESC");
        return queda;
    };
}

Camino InsertarEnPanel3() {
    return [](TablaDePrueba& base, const std::string& tabla, const std::string& texto) {
        TLookUpConBotonZorq3 panel;
        panel.SetBaseDeDatos(&base.Db());
        EXPECT_TRUE(panel.CargarListaTablaGenerada(tabla));
        Clic(*panel.BotonInsertar);
        Teclear(*panel.EditParaEditar, texto);
        Clic(*panel.BotonAceptarEdicion);
        return panel.Editando() ? panel.EditParaEditar->text().toStdString() : std::string();
    };
}

// A lookup table with the reserved row and the row 2=gris (the trigger
// gives the keys).
void TablaConFilas(TablaDePrueba& base, const std::string& tabla, const std::string& tipoDescripcion) {
    prueba::CrearTablaDeBusqueda(base, tabla, tipoDescripcion);
    base.Ejecutar({"INSERT INTO " + tabla + " (PK_" + tabla + ", " + tabla + "_DESC) VALUES (0, 'NINGUNO')",
                   "INSERT INTO " + tabla + " (PK_" + tabla + ", " + tabla + "_DESC) VALUES (0, 'gris')"});
}

// A table TONO whose description is kept in Windows-1252.
void TablaWin1252(TablaDePrueba& base) { TablaConFilas(base, "TONO", "VARCHAR(60) CHARACTER SET WIN1252"); }

// MARCA in a database made read-only.
void SoloLectura(TablaDePrueba& base) {
    base.Db().Close();
    const std::string copia = base.Archivo() + ".ro";
    ASSERT_TRUE(QFile::copy(QString::fromStdString(base.Archivo()), QString::fromStdString(copia)));
    prueba::SoloLectura(copia);
    base.Db().DatabaseName = copia;
    base.Db().Open();
}

// Each refusal is told in one dialog, and the typed text stays for the
// user to correct: a refusal of the server with the window's own text as
// the headline and the server's reason with it; a character the column
// cannot hold is refused before any statement, by its own message.
TEST(Rechazos, EachRefusalIsToldOnceWithItsReason) {
    struct Fuente {
        const char* que;
        std::function<void(TablaDePrueba&)> preparar;
        std::string tabla, texto;
        std::string motivo;   // a part of the server's reason
        std::string mensaje;  // the refusal's own message instead
    };
    const std::vector<Fuente> fuentes = {
        {"a character a Windows-1252 column cannot hold", TablaWin1252, "TONO", "omega Ω", "",
         "Parámetro inválido: Ω"},
        {"a read-only database", SoloLectura, "MARCA", "negro", "read-only database", ""},
    };
    struct Via {
        const char* que;
        Camino camino;
        std::string mensaje;
    };
    const std::vector<Via> vias = {
        {"first editor's insert", CambiarEnEditor<TForm_tabulacionSimple>(true), "Error al insertar"},
        {"second editor's insert", CambiarEnEditor<TForm_tabulacionSimple2>(true), "Insert Error"},
        {"second editor's edit", CambiarEnEditor<TForm_tabulacionSimple2>(false), "Error en edición"},
        {"third panel's insert", InsertarEnPanel3(), "Insert Error"},
    };
    for (const Fuente& fuente : fuentes) {
        for (const Via& via : vias) {
            SCOPED_TRACE(std::string(fuente.que) + ", " + via.que);
            TablaDePrueba base;
            fuente.preparar(base);
            Mensajes mensajes;
            testing::internal::CaptureStderr();
            const std::string queda = via.camino(base, fuente.tabla, fuente.texto);
            testing::internal::GetCapturedStderr();
            EXPECT_EQ(queda, fuente.texto);
            if (!fuente.mensaje.empty()) {
                EXPECT_EQ(mensajes.vistos, (std::vector<std::string>{fuente.mensaje}));
                EXPECT_TRUE(mensajes.detalles.empty());
                continue;
            }
            EXPECT_EQ(mensajes.vistos, (std::vector<std::string>{via.mensaje}));
            ASSERT_EQ(mensajes.detalles.size(), 1u);
            EXPECT_EQ(mensajes.detalles[0].titulo, "Error");
            EXPECT_NE(mensajes.detalles[0].motivo.find(fuente.motivo), std::string::npos)
                << mensajes.detalles[0].motivo;
        }
    }
}

// A description column shorter than 80 characters keeps the first of the
// typed characters that fit, on every way in; nothing is refused.
TEST(Rechazos, ADescriptionIsCutToAShorterColumnsLength) {
    const std::string texto = "abcdefghijklmnopqrstuvwxyz abcdefghi";  // 36 characters
    const std::vector<std::pair<const char*, Camino>> vias = {
        {"first editor's insert", CambiarEnEditor<TForm_tabulacionSimple>(true)},
        {"second editor's edit", CambiarEnEditor<TForm_tabulacionSimple2>(false)},
        {"third panel's insert", InsertarEnPanel3()},
    };
    for (const auto& [que, camino] : vias) {
        SCOPED_TRACE(que);
        TablaDePrueba base;
        TablaConFilas(base, "CORTA", "VARCHAR(20)");
        Mensajes mensajes;
        EXPECT_EQ(camino(base, "CORTA", texto), "");
        EXPECT_TRUE(mensajes.vistos.empty()) << mensajes.vistos.front();
        OtraConexion otra(base.Archivo());
        TIBQuery q(otra);
        q.SQL = {"SELECT CORTA_DESC FROM CORTA WHERE PK_CORTA > 1 AND CORTA_DESC <> 'gris'"};
        q.Open();
        ASSERT_EQ(q.RecordCount(), 1);
        EXPECT_EQ(q.Fields(0).AsString(), texto.substr(0, 20));
    }
}

}  // namespace
