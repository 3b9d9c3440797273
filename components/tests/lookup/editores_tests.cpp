// The two lookup-table editors on a real embedded database: the statements
// they write (keys, quoting, cutting, capitals, the generator), their
// states and enabling rules, their keys and modal results, the messages of
// a refused change and a lost connection.
#include "LookUpConBotonZorq3.h"
#include "TablaDePrueba.h"
#include "Unit_tabulacionSimple.h"
#include "Unit_tabulacionSimple2.h"

#include "MessageHook.h"
#include "Unit_Diccionario.h"
#include "vcl/ModalForm.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

namespace {

using prueba::Mensajes;
using prueba::OtraConexion;
using prueba::TablaDePrueba;
using prueba::Teclas;
using prueba::TeclasDe;

template <typename Form>
void Tecla(Form& f, int key, const QString& texto = {}) {
    QWidget* destino = f.focusWidget() != nullptr ? f.focusWidget() : &f;
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, texto);
    QCoreApplication::sendEvent(destino, &press);
}

template <typename Form>
void Escribir(Form& f, const std::string& texto) {
    f.EditDescripcion->setText(QString::fromStdString(texto));
}

// Opens the second editor on MARCA and runs `guion` inside its modal run;
// answers the modal result.
int Editor2(TablaDePrueba& base, const std::function<void(TForm_tabulacionSimple2&)>& guion, bool mayusculas = false,
            bool mostrarPK1 = false, bool permitir = true, int modo = 0, int ancho = 0, int alto = 0) {
    int resultado = -1;
    prueba::Ventanas runner([&](vcl::ModalForm& form) {
        auto& f = static_cast<TForm_tabulacionSimple2&>(form);
        f.Modo = static_cast<std::uint8_t>(modo);
        f.show();
        guion(f);
    });
    bool hecho = false;
    if (modo == 0) {
        hecho = MostrarTabulacionSimple2(base.Db(), ancho, alto, {}, "Marcas", "marca", "PK_MARCA", "MARCA_DESC",
                                         "Marca", mayusculas, mostrarPK1, permitir);
    } else {
        TForm_tabulacionSimple2 f;
        f.SetBaseDeDatos(base.Db());
        TTabulacionSimpleDatos& d = f.Datos();
        d.Tabla = "MARCA";
        d.CampoPK = "PK_MARCA";
        d.CampoDescripcion = "MARCA_DESC";
        d.CaptionDescripcion = "Marca";
        d.MostrarPK1 = mostrarPK1;
        d.PermitirNuevoRegistro = permitir;
        f.Modo = static_cast<std::uint8_t>(modo);
        resultado = f.ShowModal();
        hecho = true;
    }
    EXPECT_TRUE(hecho);
    (void)resultado;
    return resultado;
}

TEST(Editor2, InsertsWithTheGeneratorsNextValueAndLeavesTheGeneratorAlone) {
    TablaDePrueba base;
    base.Generador(5);  // lagging behind the largest key, 9
    Mensajes mensajes;
    Editor2(base, [](TForm_tabulacionSimple2& f) {
        EXPECT_EQ(f.GetProxPk(), 5);
        Tecla(f, Qt::Key_N);
        EXPECT_TRUE(f.Datos().Insertando);
        Escribir(f, "Negro");
        Tecla(f, Qt::Key_Return);
        EXPECT_TRUE(f.Datos().Recorriendo());
        // The new row is the current one, although it is not the largest key.
        EXPECT_EQ(f.Datos().PKActual(), 6);
        EXPECT_EQ(f.EditDescripcion->text(), QStringLiteral("Negro"));
    });
    EXPECT_EQ(base.Filas(), (std::vector<std::string>{"1=NINGUNO", "2=ROJO", "3=AZUL", "6=Negro", "9=VERDE"}));
    EXPECT_EQ(base.ValorGenerador(), 6);  // moved by the trigger only
    EXPECT_TRUE(mensajes.vistos.empty());
}

TEST(Editor2, StatesEnableTheButtonsAndKeepKeyOneFromThem) {
    TablaDePrueba base;
    Mensajes mensajes;
    Editor2(base, [](TForm_tabulacionSimple2& f) {
        // Browsing, mode 0, on AZUL (the descriptions' order, key 1 hidden).
        EXPECT_EQ(f.Datos().Registros(), 3);
        EXPECT_EQ(f.Datos().PKActual(), 3);
        EXPECT_EQ(f.EditDescripcion->text(), QStringLiteral("AZUL"));
        EXPECT_TRUE(f.BtnInsertar->isEnabled());
        EXPECT_TRUE(f.BtnEditar->isEnabled());
        EXPECT_TRUE(f.BtnBorrar->isEnabled());
        EXPECT_FALSE(f.BtnAceptar->isEnabled());
        EXPECT_FALSE(f.btnSeleccionarDescr->isVisible());
        EXPECT_EQ(f.BtnCancelar->text(), QStringLiteral("Esc - Volver"));
        EXPECT_EQ(f.BtnInsertar->text(), QStringLiteral("N - Nuevo"));
        EXPECT_EQ(f.BtnBorrar->text(), QStringLiteral("Supr - Borrar"));
        EXPECT_EQ(f.BtnEditar->text(), QStringLiteral("E - Editar"));
        EXPECT_EQ(f.BtnAceptar->text(), QStringLiteral("Enter - Aceptar"));
        EXPECT_EQ(f.Label_descripcion->text(), QStringLiteral("Marca:"));
        EXPECT_EQ(f.Panel_Titulo->Caption(), QStringLiteral("Marcas"));
        EXPECT_TRUE(f.DBGrid1->isEnabled());
        EXPECT_TRUE(f.EditDescripcion->isReadOnly());

        // E starts editing: the key goes no further, so the box keeps its text.
        Tecla(f, Qt::Key_E, QStringLiteral("e"));
        EXPECT_TRUE(f.Datos().Editando);
        EXPECT_EQ(f.EditDescripcion->text(), QStringLiteral("AZUL"));
        EXPECT_FALSE(f.EditDescripcion->isReadOnly());
        EXPECT_FALSE(f.DBGrid1->isEnabled());
        EXPECT_FALSE(f.BtnInsertar->isEnabled() || f.BtnEditar->isEnabled() || f.BtnBorrar->isEnabled());
        EXPECT_TRUE(f.BtnAceptar->isEnabled());
        EXPECT_EQ(f.BtnCancelar->text(), QStringLiteral("Esc - Cancelar"));
        EXPECT_EQ(f.StatusBar1Panel0->text(), QStringLiteral("Editando"));
        // Letters typed while editing are text, not keys of the window.
        Tecla(f, Qt::Key_N, QStringLiteral("n"));
        EXPECT_TRUE(f.Datos().Editando);
        EXPECT_EQ(f.EditDescripcion->text(), QStringLiteral("AZULn"));
        // Esc cancels the edit and stays on the same row; closing is refused meanwhile.
        f.Btn_Cerrar->click();
        EXPECT_TRUE(f.isVisible());
        Tecla(f, Qt::Key_Escape);
        EXPECT_TRUE(f.Datos().Recorriendo());
        EXPECT_EQ(f.Datos().PKActual(), 3);
        EXPECT_EQ(f.EditDescripcion->text(), QStringLiteral("AZUL"));
        EXPECT_TRUE(f.EditDescripcion->isReadOnly());

        Tecla(f, Qt::Key_N);
        EXPECT_TRUE(f.Datos().Insertando);
        EXPECT_EQ(f.EditDescripcion->text(), QString());
        EXPECT_EQ(f.StatusBar1Panel0->text(), QStringLiteral("Nuevo"));
        Tecla(f, Qt::Key_Escape);
        EXPECT_TRUE(f.isVisible());
        // Enter while browsing in mode 0 does nothing; Esc closes with cancel.
        Tecla(f, Qt::Key_Return);
        EXPECT_TRUE(f.isVisible());
        EXPECT_EQ(f.ModalResult(), vcl::mrNone);
        Tecla(f, Qt::Key_Escape);
        EXPECT_EQ(f.ModalResult(), vcl::mrCancel);
    });
    EXPECT_TRUE(mensajes.vistos.empty());
}

TEST(Editor2, WithKeyOneShownItsRowIsEditedOnlyByKey) {
    TablaDePrueba base;
    base.Ejecutar({"UPDATE MARCA SET MARCA_DESC = 'A NINGUNO' WHERE PK_MARCA = 1"});
    Editor2(
        base,
        [](TForm_tabulacionSimple2& f) {
            EXPECT_EQ(f.Datos().PKActual(), 1);
            EXPECT_FALSE(f.BtnEditar->isEnabled());
            EXPECT_FALSE(f.BtnBorrar->isEnabled());
            // Scrolling away does not judge the row again.
            f.Datos().QueryGrid()->Next();
            EXPECT_EQ(f.Datos().PKActual(), 3);
            EXPECT_FALSE(f.BtnEditar->isEnabled());
            f.Datos().QueryGrid()->First();
            Tecla(f, Qt::Key_E);
            EXPECT_TRUE(f.Datos().Editando);
            EXPECT_EQ(f.EditDescripcion->text(), QStringLiteral("A NINGUNO"));
        },
        false, true, false);
}

TEST(Editor2, WithoutNewRowsAndWithoutRowsTheButtonsStayOff) {
    TablaDePrueba base;
    base.Ejecutar({"DELETE FROM MARCA WHERE PK_MARCA > 1"});
    Editor2(
        base,
        [](TForm_tabulacionSimple2& f) {
            EXPECT_EQ(f.Datos().Registros(), 0);
            EXPECT_FALSE(f.BtnInsertar->isEnabled() || f.BtnEditar->isEnabled() || f.BtnBorrar->isEnabled());
            EXPECT_FALSE(f.EditDescripcion->isEnabled());
            EXPECT_EQ(f.EditDescripcion->text(), QString());
            Tecla(f, Qt::Key_E);
            Tecla(f, Qt::Key_N);
            EXPECT_TRUE(f.Datos().Recorriendo());
        },
        false, false, false);
}

TEST(Editor2, ChoosingModeAnswersOkOnEnter) {
    TablaDePrueba base;
    const int resultado = Editor2(
        base,
        [](TForm_tabulacionSimple2& f) {
            EXPECT_TRUE(f.btnSeleccionarDescr->isVisible());
            EXPECT_TRUE(f.btnSeleccionarDescr->isEnabled());
            EXPECT_EQ(f.btnSeleccionarDescr->text(), QStringLiteral("Enter - Asignar"));
            EXPECT_EQ(f.BtnCancelar->text(), QStringLiteral("Esc - Cancelar"));
            EXPECT_TRUE(f.BtnBorrar->isEnabled());  // as the edit button in this mode
            Tecla(f, Qt::Key_E);
            EXPECT_FALSE(f.btnSeleccionarDescr->isEnabled());
            Tecla(f, Qt::Key_Escape);
            f.Datos().QueryGrid()->Last();
            Tecla(f, Qt::Key_Return);
        },
        false, false, false, 1);
    EXPECT_EQ(resultado, vcl::mrOk);
}

TEST(Editor2, KeepsItsDesignSizeUnderTheLimits) {
    TablaDePrueba base;
    for (const auto& [ancho, alto, w, h] : std::vector<std::tuple<int, int, int, int>>{
             {400, 500, 397, 477}, {406, 512, 406, 512}, {0, 0, 397, 477}}) {
        Editor2(
            base,
            [&, w = w, h = h](TForm_tabulacionSimple2& f) {
                EXPECT_EQ(f.width(), w);
                EXPECT_EQ(f.height(), h);
                Tecla(f, Qt::Key_Escape);
            },
            false, false, true, 0, ancho, alto);
    }
}

// What the user types and what the table keeps: apostrophes as typed, 80
// characters (not bytes), capitals on accented letters too.
TEST(Editor2, StoresTheDescriptionAsTypedCutAndUpperCased) {
    TablaDePrueba base;
    Mensajes mensajes;
    std::string largo;
    for (int i = 0; i < 100; ++i) {
        largo += "é";
    }
    std::string ochenta;
    for (int i = 0; i < 80; ++i) {
        ochenta += "É";
    }
    struct Caso {
        std::string escrito, guardado;
    };
    const std::vector<Caso> casos = {{"x' --", "X' --"}, {"  água fria ", "ÁGUA FRIA"}, {largo, ochenta},
                                     {"o'brien ÿ÷ñ", "O'BRIEN ÿ÷Ñ"}};
    for (const Caso& caso : casos) {
        Editor2(
            base,
            [&](TForm_tabulacionSimple2& f) {
                Tecla(f, Qt::Key_N);
                Escribir(f, caso.escrito);
                Tecla(f, Qt::Key_Return);
                EXPECT_TRUE(f.Datos().Recorriendo()) << caso.guardado;
                Tecla(f, Qt::Key_Escape);
            },
            true);
        const std::vector<std::string> filas = base.Filas();
        EXPECT_EQ(filas.back(), std::to_string(filas.size() + 5) + "=" + caso.guardado);
    }
    EXPECT_TRUE(mensajes.vistos.empty());
}

TEST(Editor2, RefusesADuplicateAndKeepsEditing) {
    TablaDePrueba base;
    Mensajes mensajes;
    Editor2(
        base,
        [](TForm_tabulacionSimple2& f) {
            Tecla(f, Qt::Key_N);
            Escribir(f, " rojo");
            Tecla(f, Qt::Key_Return);
            EXPECT_TRUE(f.Datos().Insertando);
            // Editing a row to its own description is no duplicate.
            Tecla(f, Qt::Key_Escape);
            Tecla(f, Qt::Key_E);
            Escribir(f, "azul ");
            Tecla(f, Qt::Key_Return);
            EXPECT_TRUE(f.Datos().Recorriendo());
            Tecla(f, Qt::Key_Escape);
        },
        true);
    EXPECT_EQ(mensajes.vistos, (std::vector<std::string>{"Error: Descripción duplicada"}));
    EXPECT_EQ(base.Filas(), (std::vector<std::string>{"1=NINGUNO", "2=ROJO", "3=AZUL", "9=VERDE"}));
}

TEST(Editor2, DeletesAfterAYesAndExplainsARowInUse) {
    TablaDePrueba base;
    base.Ejecutar({"INSERT INTO EQUIPO (PK_EQUIPO, PK_MARCA) VALUES (1, 3)"});
    Mensajes mensajes;
    Editor2(base, [&](TForm_tabulacionSimple2& f) {
        ASSERT_EQ(f.Datos().PKActual(), 3);
        mensajes.respuesta = mirevo_msg::IDNO;
        Tecla(f, Qt::Key_Delete);
        mensajes.respuesta = mirevo_msg::IDYES;
        Tecla(f, Qt::Key_Delete);  // AZUL is used by EQUIPO
        EXPECT_EQ(f.Datos().PKActual(), 3);
        f.Datos().QueryGrid()->Last();  // VERDE
        f.BtnBorrar->click();
        EXPECT_EQ(f.Datos().PKActual(), 3);  // the first row after a delete
        Tecla(f, Qt::Key_Escape);
    });
    EXPECT_EQ(mensajes.vistos, (std::vector<std::string>{
                                   "Confirmación: ¿Desea borrar \"AZUL\"?", "Confirmación: ¿Desea borrar \"AZUL\"?",
                                   "Información: No se puede Borrar el Registro porque está usado por otra Tabla",
                                   "Confirmación: ¿Desea borrar \"VERDE\"?"}));
    EXPECT_EQ(base.Filas(), (std::vector<std::string>{"1=NINGUNO", "2=ROJO", "3=AZUL"}));
}

// Another user's uncommitted change holds the row: the update fails at once
// instead of waiting for that user, and the user is told so.
TEST(Editor2, ARowLockedByAnotherUserFailsAtOnce) {
    TablaDePrueba base;
    OtraConexion otro(base.Archivo());
    TIBQuery bloqueo(otro);
    bloqueo.SQL = {"UPDATE MARCA SET MARCA_DESC = 'CELESTE' WHERE PK_MARCA = 3"};
    bloqueo.ExecSQL();
    Mensajes mensajes;
    Editor2(base, [](TForm_tabulacionSimple2& f) {
        Tecla(f, Qt::Key_E);
        Escribir(f, "Turquesa");
        Tecla(f, Qt::Key_Return);
        EXPECT_TRUE(f.Datos().Editando);
        Tecla(f, Qt::Key_Escape);
        Tecla(f, Qt::Key_Escape);
    });
    EXPECT_EQ(mensajes.vistos, (std::vector<std::string>{
                                   "Otro usuario está modificando el registro; intente nuevamente en un momento"}));
    otro.DefaultTransaction().Rollback();
}


// --- the first editor ------------------------------------------------------

int Editor1(TablaDePrueba& base, const std::function<void(TForm_tabulacionSimple&)>& guion, int ancho = 0,
            int alto = 0) {
    int resultado = -1;
    prueba::Ventanas runner([&](vcl::ModalForm& form) {
        auto& f = static_cast<TForm_tabulacionSimple&>(form);
        f.show();
        guion(f);
        resultado = f.ModalResult();
    });
    EXPECT_TRUE(MostrarTabulacionSimple(base.Db(), ancho, alto, {}, "Marcas", "MARCA", "PK_MARCA", "MARCA_DESC",
                                        "Marca", false, false, true));
    return resultado;
}

// The generator lagging behind the keys in use is brought up to the largest
// key first; one ahead of them is taken as it stands.
TEST(Editor1, TakesTheNextKeyFromTheGeneratorRepairedWhenItLags) {
    struct Caso {
        int vista, clave;
    };
    for (const Caso caso : {Caso{5, 10}, Caso{12, 13}}) {
        TablaDePrueba base;
        base.Generador(caso.vista);
        Mensajes mensajes;
        std::vector<std::string> ejecutadas;
        base.Db().OnSQL = [&](const std::string& sql) { ejecutadas.push_back(sql); };
        Editor1(base, [](TForm_tabulacionSimple& f) {
            Tecla(f, Qt::Key_F1);
            Escribir(f, "Negro");
            Tecla(f, Qt::Key_F12);
            EXPECT_TRUE(f.Datos().Recorriendo());
            EXPECT_EQ(f.EditDescripcion->text(), QStringLiteral("Negro"));  // the new row is current
        });
        EXPECT_EQ(base.Filas().back(), std::to_string(caso.clave) + "=Negro") << caso.vista;
        // Moved forward only, by what it lags behind the largest key.
        const bool reparado = std::any_of(ejecutadas.begin(), ejecutadas.end(), [](const std::string& sql) {
            return sql.rfind("select GEN_ID(G_PK_MARCA, MAXVALUE(0, 9 - GEN_ID(G_PK_MARCA, 0)))", 0) == 0;
        });
        EXPECT_EQ(reparado, caso.vista < 9) << caso.vista;
        EXPECT_TRUE(mensajes.vistos.empty());
    }
}

TEST(Editor1, FunctionKeysAndButtonsFollowTheStates) {
    TablaDePrueba base;
    Mensajes mensajes;
    const int resultado = Editor1(base, [&](TForm_tabulacionSimple& f) {
        EXPECT_EQ(f.windowTitle(), QStringLiteral("Configuración"));
        EXPECT_EQ(f.Boton_insertar->text(), QStringLiteral("Nuevo"));
        EXPECT_EQ(f.Boton_cancelar->text(), QStringLiteral("Volver"));
        EXPECT_TRUE(f.Boton_insertar->isEnabled());
        EXPECT_TRUE(f.Boton_borrar->isEnabled());
        EXPECT_FALSE(f.Boton_aceptar->isEnabled());
        // Enter in the grid while browsing does nothing.
        f.DBGrid1->setFocus();
        Tecla(f, Qt::Key_Return);
        EXPECT_EQ(f.ModalResult(), vcl::mrNone);

        Tecla(f, Qt::Key_F2);
        EXPECT_TRUE(f.Datos().Editando);
        EXPECT_EQ(f.Boton_cancelar->text(), QStringLiteral("Cancelar"));
        EXPECT_EQ(f.StatusBar1Panel0->text(), QStringLiteral("Editando"));
        EXPECT_TRUE(f.Boton_editar->isEnabled());  // never disabled
        EXPECT_FALSE(f.Boton_insertar->isEnabled() || f.Boton_borrar->isEnabled());
        Escribir(f, "Celeste");
        Tecla(f, Qt::Key_Return);  // Enter in the description box accepts
        EXPECT_TRUE(f.Datos().Recorriendo());
        EXPECT_EQ(f.EditDescripcion->text(), QStringLiteral("Celeste"));
        EXPECT_EQ(f.Datos().PKActual(), 3);

        Tecla(f, Qt::Key_F1);
        EXPECT_TRUE(f.Datos().Insertando);
        Tecla(f, Qt::Key_F10);
        EXPECT_TRUE(f.Datos().Recorriendo());
        EXPECT_EQ(f.Datos().PKActual(), 3);

        Tecla(f, Qt::Key_F3);  // delete CELESTE: the first row is current afterwards
        EXPECT_EQ(f.Datos().Registros(), 2);
        EXPECT_EQ(f.Datos().PKActual(), 2);
        Tecla(f, Qt::Key_F3);
        EXPECT_EQ(f.Datos().Registros(), 1);
        EXPECT_FALSE(f.Boton_borrar->isEnabled());  // the last listed row stays
        Tecla(f, Qt::Key_F3);
        EXPECT_EQ(f.Datos().Registros(), 1);
        // F12 closes with OK while browsing, although its button is off.
        Tecla(f, Qt::Key_F12);
    });
    EXPECT_EQ(resultado, vcl::mrOk);
    EXPECT_EQ(base.Filas(), (std::vector<std::string>{"1=NINGUNO", "9=VERDE"}));
    EXPECT_EQ(mensajes.vistos.size(), 2u);  // the two confirmations
}

TEST(Editor1, EscapeCancelsAndTheSizeNeverGoesBelowTheDesign) {
    TablaDePrueba base;
    const int resultado = Editor1(
        base,
        [](TForm_tabulacionSimple& f) {
            EXPECT_EQ(f.size(), QSize(376, 457));
            Tecla(f, Qt::Key_Escape);
        },
        300, 400);
    EXPECT_EQ(resultado, vcl::mrCancel);
    Editor1(
        base, [](TForm_tabulacionSimple& f) { EXPECT_EQ(f.size(), QSize(500, 600)); }, 500, 600);
}

// The caller hears of every change with the statement that made it; an
// error of its own is shown as the change's, and the change stays.
TEST(Editor1, TellsTheCallerEveryChangeAndSurvivesItsErrors) {
    TablaDePrueba base;
    Mensajes mensajes;
    std::vector<std::string> avisos;
    void* ventana = nullptr;
    prueba::Ventanas runner([&](vcl::ModalForm& form) {
        auto& f = static_cast<TForm_tabulacionSimple&>(form);
        ventana = &f;
        f.show();
        Tecla(f, Qt::Key_F1);
        Escribir(f, "Negro");
        Tecla(f, Qt::Key_F12);
        Tecla(f, Qt::Key_F2);
        Escribir(f, "Gris");
        Tecla(f, Qt::Key_F12);  // its handler fails
        EXPECT_TRUE(f.Datos().Recorriendo());
        Tecla(f, Qt::Key_F3);
        Tecla(f, Qt::Key_Escape);
    });
    MostrarTabulacionSimple(
        base.Db(), 0, 0,
        [&](void* sender, TIBQuery& q) {
            EXPECT_EQ(sender, ventana);
            avisos.push_back(q.Text());
            if (q.Text().rfind("Update", 0) == 0) {
                throw std::runtime_error("the caller's own failure");
            }
        },
        "Marcas", "MARCA", "PK_MARCA", "MARCA_DESC", "Marca", false, false, true);
    // The check of the shown text compares it exactly, under UTF8's binary
    // collation and with its length, which a trailing blank changes; each
    // statement answers the key it wrote.
    const std::string exacto = " AS VARCHAR(8191) CHARACTER SET UTF8) COLLATE UTF8 IS NOT DISTINCT FROM _UTF8 ";
    EXPECT_EQ(avisos, (std::vector<std::string>{"Insert Into MARCA(PK_MARCA,MARCA_DESC)\nValues(10,'Negro')\nReturning PK_MARCA",
                                                "Update MARCA\nSet MARCA_DESC='Gris'\nWhere PK_MARCA=10\n"
                                                "AND (CAST(MARCA_DESC" + exacto + "'Negro' COLLATE UTF8"
                                                " AND CHAR_LENGTH(MARCA_DESC) = 5)\nReturning PK_MARCA",
                                                "Delete from MARCA\nWhere PK_MARCA=10\n"
                                                "AND (CAST(MARCA_DESC" + exacto + "'Gris' COLLATE UTF8"
                                                " AND CHAR_LENGTH(MARCA_DESC) = 4)\nReturning PK_MARCA"}));
    EXPECT_EQ(mensajes.vistos,
              (std::vector<std::string>{"Error en edición", "Confirmación: ¿Desea borrar \"Gris\"?"}));
    // The new row was current for the edit and the delete.
    EXPECT_EQ(base.Filas(), (std::vector<std::string>{"1=NINGUNO", "2=ROJO", "3=AZUL", "9=VERDE"}));
}

// --- what both editors share ------------------------------------------------

// Types the text into the focused box key by key, as the user does.
template <typename E>
void Teclear(E& f, const std::string& texto) {
    for (const char c : texto) {
        const int key = c >= 'a' && c <= 'z' ? Qt::Key_A + (c - 'a') : Qt::Key_Space;
        Tecla(f, key, QString(QLatin1Char(c)));
    }
}

// The user minimises the window in the middle of an edit and restores it:
// the window comes back as it was left, and the edit goes on.
template <typename E>
void RestaurarEnMedioDeUnCambio(bool insertando) {
    TablaDePrueba base;
    Mensajes mensajes;
    prueba::MostrarEditor<E>(base, [&](E& f) {
        const Teclas t = TeclasDe<E>();
        f.Datos().QueryGrid()->Last();  // VERDE, key 9
        Tecla(f, insertando ? t.insertar : t.editar);
        ASSERT_EQ(f.Datos().Insertando, insertando);
        Teclear(f, " gris");
        const QString escrito = f.EditDescripcion->text();
        f.showMinimized();
        QCoreApplication::processEvents();
        ASSERT_TRUE(f.isMinimized());
        f.showNormal();
        QCoreApplication::processEvents();
        EXPECT_FALSE(f.isMinimized());
        EXPECT_EQ(f.Datos().Insertando, insertando);
        EXPECT_EQ(f.Datos().Editando, !insertando);
        EXPECT_EQ(f.EditDescripcion->text(), escrito);
        EXPECT_FALSE(f.EditDescripcion->isReadOnly());
        EXPECT_EQ(f.Datos().PKActual(), 9);
        Tecla(f, t.aceptar);
        EXPECT_TRUE(f.Datos().Recorriendo());
        Tecla(f, Qt::Key_Escape);
    });
    const std::vector<std::string> filas = base.Filas();
    EXPECT_EQ(filas.back(), insertando ? "10=gris" : "9=VERDE gris");
    EXPECT_EQ(filas.size(), insertando ? 5u : 4u);
    EXPECT_TRUE(mensajes.vistos.empty());
}

TEST(Editores, ARestoreInTheMiddleOfAnEditKeepsIt) {
    for (const bool insertando : {false, true}) {
        SCOPED_TRACE(insertando ? "inserting" : "editing");
        RestaurarEnMedioDeUnCambio<TForm_tabulacionSimple>(insertando);
        RestaurarEnMedioDeUnCambio<TForm_tabulacionSimple2>(insertando);
    }
}

// Another user inserts between the editor's read of the generator and its
// INSERT: the table's trigger gives the editor's row the next key, and that
// row, not the other user's, is selected and told to the caller.
template <typename E>
void InsertarMientrasOtroInserta() {
    TablaDePrueba base;
    Mensajes mensajes;
    prueba::OtroUsuarioInserta otro(base);
    std::vector<std::int64_t> avisadas;
    prueba::MostrarEditor<E>(
        base,
        [](E& f) {
            const Teclas t = TeclasDe<E>();
            Tecla(f, t.insertar);
            Teclear(f, "negro");
            Tecla(f, t.aceptar);
            EXPECT_TRUE(f.Datos().Recorriendo());
            EXPECT_EQ(f.Datos().PKActual(), 11);
            EXPECT_EQ(f.EditDescripcion->text(), QStringLiteral("negro"));
            Tecla(f, Qt::Key_Escape);
        },
        [&](void*, TIBQuery& q) { avisadas.push_back(q.FieldByName("PK_MARCA").AsInteger()); });
    EXPECT_TRUE(otro.Adelantado());
    EXPECT_EQ(avisadas, (std::vector<std::int64_t>{11}));
    EXPECT_EQ(base.Filas(),
              (std::vector<std::string>{"1=NINGUNO", "2=ROJO", "3=AZUL", "9=VERDE", "10=OTRO", "11=negro"}));
    EXPECT_TRUE(mensajes.vistos.empty());
}

TEST(Editores, AfterAnotherUsersInsertTheirOwnNewRowIsSelected) {
    InsertarMientrasOtroInserta<TForm_tabulacionSimple>();
    InsertarMientrasOtroInserta<TForm_tabulacionSimple2>();
}

// The connection dies in the middle of an insert: the accept (F12, Enter)
// tells it once, as the database not being connected with the server's
// reason, and the window closes with cancel.
template <typename E>
void ConexionPerdidaAlAceptar() {
    TablaDePrueba base;
    Mensajes mensajes;
    testing::internal::CaptureStderr();
    prueba::MostrarEditor<E>(base, [&](E& f) {
        const Teclas t = TeclasDe<E>();
        Tecla(f, t.insertar);
        Teclear(f, "negro");
        base.MatarConexion(base.Db());
        Tecla(f, t.aceptar);
        EXPECT_FALSE(f.isVisible());
        EXPECT_EQ(f.ModalResult(), vcl::mrCancel);
    });
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(base.Db().Connected());
    EXPECT_EQ(mensajes.vistos, (std::vector<std::string>{"Base De Datos no Conectada"}));
    ASSERT_EQ(mensajes.detalles.size(), 1u);
    EXPECT_FALSE(mensajes.detalles[0].motivo.empty());
    EXPECT_NE(log.find("connection lost"), std::string::npos) << log;
}

TEST(Editores, ALostConnectionIsToldOnceAndClosesTheEditor) {
    ConexionPerdidaAlAceptar<TForm_tabulacionSimple>();
    ConexionPerdidaAlAceptar<TForm_tabulacionSimple2>();
}

// The connection dies after the write's statement, at each read of the row
// back before the commit (a trigger that upper-cases makes every check
// run: the record version, the stored text against the other rows). What
// was written goes with the attachment: nothing is told as done, the
// caller hears of nothing, the one message is "Base De Datos no
// Conectada", and the window closes with cancel.
template <typename E>
bool ConexionPerdidaAlLeer(bool insertando, int lectura) {
    TablaDePrueba base;
    base.Ejecutar({"CREATE TRIGGER MARCA_NORMALIZA FOR MARCA ACTIVE BEFORE INSERT OR UPDATE POSITION 1 AS "
                   "BEGIN NEW.MARCA_DESC = UPPER(NEW.MARCA_DESC); END"});
    Mensajes mensajes;
    int sentencias = -1;  // counted from the write's own
    bool muerta = false;
    base.Db().OnSQL = [&](const std::string& sql) {
        if (sentencias < 0 && (sql.rfind("Insert Into", 0) == 0 || sql.rfind("Update", 0) == 0)) {
            sentencias = 0;
        } else if (sql.rfind("select * from", 0) == 0) {
            sentencias = -1;  // the grid's read: the write is over
        } else if (sentencias >= 0 && ++sentencias == lectura && !muerta) {
            muerta = true;
            base.MatarConexion(base.Db());
        }
    };
    int avisos = 0;
    testing::internal::CaptureStderr();
    prueba::MostrarEditor<E>(
        base,
        [&](E& f) {
            const Teclas t = TeclasDe<E>();
            Tecla(f, insertando ? t.insertar : t.editar);
            Escribir(f, insertando ? "gris" : "azul");
            Tecla(f, t.aceptar);
            if (muerta) {
                EXPECT_FALSE(f.isVisible());
                EXPECT_EQ(f.ModalResult(), vcl::mrCancel);
            } else {
                Tecla(f, t.cancelar);
            }
        },
        [&](void*, TIBQuery&) { ++avisos; });
    testing::internal::GetCapturedStderr();
    base.Db().OnSQL = nullptr;
    if (muerta) {
        EXPECT_EQ(avisos, 0);
        EXPECT_EQ(mensajes.vistos, (std::vector<std::string>{"Base De Datos no Conectada"}));
        EXPECT_EQ(base.Filas(), (std::vector<std::string>{"1=NINGUNO", "2=ROJO", "3=AZUL", "9=VERDE"}));
    }
    return muerta;
}

TEST(Editores, AConnectionLostWhileTheWriteIsReadBackStoresAndTellsNothingDone) {
    for (const bool insertando : {false, true}) {
        for (int lectura = 1;; ++lectura) {
            SCOPED_TRACE((insertando ? "insert, read " : "edit, read ") + std::to_string(lectura));
            const bool primero = ConexionPerdidaAlLeer<TForm_tabulacionSimple>(insertando, lectura);
            const bool segundo = ConexionPerdidaAlLeer<TForm_tabulacionSimple2>(insertando, lectura);
            EXPECT_EQ(primero, segundo);
            if (!primero) {
                // The reads were all there: the row's, the committed one's,
                // the version's (an edit) and the other rows'.
                EXPECT_GE(lectura, insertando ? 5 : 6);
                break;
            }
        }
    }
}

// Names that are not the catalog's are refused before any statement names
// them: no window, the combo's message, the table as it was.
TEST(Editores, NamesThatAreNotTheCatalogsAreRefusedBeforeAnyStatement) {
    struct Caso {
        std::string tabla, pk, descripcion, mensaje;
    };
    const std::vector<Caso> casos = {
        {"MARCA", "PK_MARCA>3 OR PK_MARCA", "MARCA_DESC", "No Existe el Campo PK_MARCA>3 OR PK_MARCA"},
        {"MARCA", "PK_MARCA", "MARCA_DESC=MARCA_DESC||'!' --", "No Existe el Campo MARCA_DESC=MARCA_DESC||'!' --"},
        {"MARCA WHERE 1=1 OR MARCA", "PK_MARCA", "MARCA_DESC", "No Existe la Tabla MARCA WHERE 1=1 OR MARCA"},
        {"MARCA;", "PK_MARCA", "MARCA_DESC", "No Existe la Tabla MARCA;"},
        {"NADA", "PK_MARCA", "MARCA_DESC", "No Existe la Tabla NADA"},
        {"MARCA", "PK_NADA", "MARCA_DESC", "No Existe el Campo PK_NADA"},
        {"MARCA", "PK_MARCA", "", "No Existe el Campo "},
    };
    TablaDePrueba base;
    std::vector<std::string> enviadas;
    base.Db().OnSQL = [&](const std::string& sql) { enviadas.push_back(sql); };
    for (const Caso& c : casos) {
        for (const int editor : {1, 2}) {
            SCOPED_TRACE(c.mensaje + " editor " + std::to_string(editor));
            Mensajes mensajes;
            enviadas.clear();
            bool abierta = false;
            const bool respuesta =
                editor == 1 ? prueba::MostrarEditor<TForm_tabulacionSimple>(base, {}, {}, c.tabla, c.pk, c.descripcion, &abierta)
                            : prueba::MostrarEditor<TForm_tabulacionSimple2>(base, {}, {}, c.tabla, c.pk, c.descripcion, &abierta);
            EXPECT_FALSE(respuesta);
            EXPECT_FALSE(abierta);
            EXPECT_EQ(mensajes.vistos, (std::vector<std::string>{c.mensaje}));
            for (const std::string& sql : enviadas) {
                EXPECT_NE(sql.find("RDB$"), std::string::npos) << sql;  // the catalog only
            }
        }
    }
    // A window the caller makes itself checks the names before its first
    // statement too.
    Mensajes mensajes;
    enviadas.clear();
    {
        TForm_tabulacionSimple2 f;
        f.SetBaseDeDatos(base.Db());
        f.Datos().Configurar("Marcas", "MARCA", "PK_MARCA>3 OR PK_MARCA", "MARCA_DESC", "Marca", false, false, true,
                             {});
        EXPECT_FALSE(f.Datos().Borrar(3));
        EXPECT_FALSE(f.Datos().Renovar("x", 3));
    }
    base.Db().OnSQL = nullptr;
    for (const std::string& sql : enviadas) {
        EXPECT_NE(sql.find("RDB$"), std::string::npos) << sql;
    }
    EXPECT_EQ(mensajes.vistos, (std::vector<std::string>{"No Existe el Campo PK_MARCA>3 OR PK_MARCA",
                                                         "No Existe el Campo PK_MARCA>3 OR PK_MARCA"}));
    EXPECT_EQ(base.Filas(), (std::vector<std::string>{"1=NINGUNO", "2=ROJO", "3=AZUL", "9=VERDE"}));
}

// A lookup table's key must be a whole number and its description text:
// the statements write a key as an integer, which a VARCHAR key '02' also
// equals, and a number or a date comes back written otherwise than the grid
// showed it, so neither the row's key nor the check of what the grid showed
// could hold. A table of such a column is refused when an editor or the
// third panel opens it, with the column, its type and the type expected,
// before any statement names it. So is a description the server computes
// (COMPUTED BY), which no statement can write, and a key generator that
// does not count up, whose new keys would never come after the value read.
// On every other table an edit of a row another user changed since is
// refused, and the third panel adds a row.
TEST(Editores, AKeyThatIsNoIntegerOrADescriptionThatIsNoTextIsRefusedAtOpen) {
    struct Caso {
        std::string clave, descripcion;
        std::string mensaje;  // empty: usable
        std::vector<std::string> ademas = {};  // run on the table made
    };
    const std::string entero = " no es entero: se espera SMALLINT, INTEGER, BIGINT, o NUMERIC o DECIMAL sin decimales";
    const std::string texto = " no es de texto: se espera CHAR o VARCHAR";
    const std::vector<Caso> casos = {
        {"INTEGER", "VARCHAR(40)", ""},
        {"SMALLINT", "CHAR(20)", ""},
        {"BIGINT", "VARCHAR(40) CHARACTER SET WIN1252", ""},
        {"NUMERIC(18,0)", "CHAR(20) CHARACTER SET NONE", ""},
        {"DECIMAL(9,0)", "VARCHAR(40) CHARACTER SET UTF8 COLLATE UNICODE_CI_AI", ""},
        {"VARCHAR(20)", "VARCHAR(40)", "El Campo PK_TONO (VARCHAR(20))" + entero},
        {"CHAR(5)", "VARCHAR(40)", "El Campo PK_TONO (CHAR(5))" + entero},
        {"NUMERIC(10,2)", "VARCHAR(40)", "El Campo PK_TONO (NUMERIC(10,2))" + entero},
        {"DOUBLE PRECISION", "VARCHAR(40)", "El Campo PK_TONO (DOUBLE PRECISION)" + entero},
        {"INTEGER", "DOUBLE PRECISION", "El Campo TONO_DESC (DOUBLE PRECISION)" + texto},
        {"INTEGER", "FLOAT", "El Campo TONO_DESC (FLOAT)" + texto},
        {"INTEGER", "DECIMAL(10,2)", "El Campo TONO_DESC (DECIMAL(10,2))" + texto},
        {"INTEGER", "NUMERIC(15,3)", "El Campo TONO_DESC (NUMERIC(15,3))" + texto},
        {"INTEGER", "INTEGER", "El Campo TONO_DESC (INTEGER)" + texto},
        {"INTEGER", "DATE", "El Campo TONO_DESC (DATE)" + texto},
        {"INTEGER", "TIME", "El Campo TONO_DESC (TIME)" + texto},
        {"INTEGER", "TIMESTAMP", "El Campo TONO_DESC (TIMESTAMP)" + texto},
        {"INTEGER", "BOOLEAN", "El Campo TONO_DESC (BOOLEAN)" + texto},
        {"INTEGER", "BLOB SUB_TYPE TEXT", "El Campo TONO_DESC (BLOB SUB_TYPE TEXT)" + texto},
        // The server computes it: it takes no UPDATE or INSERT.
        {"INTEGER", "COMPUTED BY ('T' || PK_TONO)", "El Campo TONO_DESC (VARCHAR(12) COMPUTED BY) no se puede escribir"},
        {"INTEGER", "VARCHAR(40) GENERATED ALWAYS AS (UPPER(PK_TONO))",
         "El Campo TONO_DESC (VARCHAR(40) COMPUTED BY) no se puede escribir"},
        // The editors give the keys from the generator: the identity would
        // never move, and the database's own next insert would collide.
        {"INTEGER GENERATED BY DEFAULT AS IDENTITY", "VARCHAR(40)",
         "El Campo PK_TONO (INTEGER) es una identidad (GENERATED BY DEFAULT AS IDENTITY): se espera una clave que "
         "tome sus valores del generador",
         {"DROP TRIGGER TONO_BI"}},
        // New keys would come before the generator's value, and the first
        // editor would set it back to the largest key before every insert.
        {"INTEGER", "VARCHAR(40)",
         "El generador G_PK_TONO (INCREMENT BY -1) no es creciente: se espera INCREMENT BY positivo",
         {"ALTER SEQUENCE G_PK_TONO INCREMENT BY -1",
          "ALTER TRIGGER TONO_BI AS BEGIN NEW.PK_TONO = NEXT VALUE FOR G_PK_TONO; END"}},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.clave + " key, " + caso.descripcion + " description");
        TablaDePrueba base;
        prueba::CrearTablaDeBusqueda(base, "TONO", caso.descripcion, caso.clave);
        for (const std::string& sql : caso.ademas) {
            base.Ejecutar({sql});
        }
        const bool usable = caso.mensaje.empty();
        if (usable) {
            base.Ejecutar({"INSERT INTO TONO (PK_TONO, TONO_DESC) VALUES (0, 'NINGUNO')",
                           "INSERT INTO TONO (PK_TONO, TONO_DESC) VALUES (0, 'gris')"});
        }
        std::vector<std::string> enviadas;
        base.Db().OnSQL = [&](const std::string& sql) { enviadas.push_back(sql); };
        const auto abrir = [&](auto* editor) {
            using E = std::remove_pointer_t<decltype(editor)>;
            Mensajes mensajes;
            OtraConexion a(base.Archivo());
            bool abierta = false;
            const bool respuesta = prueba::MostrarEditor<E>(
                base,
                [&](E& f) {
                    const Teclas t = TeclasDe<E>();
                    ASSERT_EQ(f.Datos().PKActual(), 2);
                    prueba::TeclaEn(f, t.editar);
                    f.EditDescripcion->setText(QStringLiteral("negro"));
                    TIBQuery q(a);
                    q.SQL = {"UPDATE TONO SET TONO_DESC = 'GRIS' WHERE PK_TONO = 2"};
                    q.ExecSQL();
                    a.DefaultTransaction().Commit();
                    prueba::TeclaEn(f, t.aceptar);
                    EXPECT_TRUE(f.Datos().Editando);
                    prueba::TeclaEn(f, t.cancelar);
                    prueba::TeclaEn(f, t.cancelar);
                },
                {}, "TONO", "PK_TONO", "TONO_DESC", &abierta);
            EXPECT_EQ(respuesta, usable);
            EXPECT_EQ(abierta, usable);
            EXPECT_EQ(mensajes.vistos,
                      std::vector<std::string>{usable ? "El registro fue modificado por otro usuario" : caso.mensaje});
            if (usable) {
                base.Ejecutar({"UPDATE TONO SET TONO_DESC = 'gris' WHERE PK_TONO = 2"});
            }
        };
        abrir(static_cast<TForm_tabulacionSimple*>(nullptr));
        abrir(static_cast<TForm_tabulacionSimple2*>(nullptr));
        if (!usable) {
            for (const std::string& sql : enviadas) {
                EXPECT_NE(sql.find("RDB$"), std::string::npos) << sql;  // the catalog only
            }
        }
        base.Db().OnSQL = nullptr;

        Mensajes mensajes;
        TLookUpConBotonZorq3 panel;
        panel.SetBaseDeDatos(&base.Db());
        ASSERT_TRUE(panel.CargarListaTablaGenerada("TONO"));
        prueba::Clic(*panel.BotonInsertar);
        EXPECT_EQ(panel.Editando(), usable);
        if (usable) {
            panel.EditParaEditar->setText(QStringLiteral("negro"));
            prueba::Clic(*panel.BotonAceptarEdicion);
            EXPECT_FALSE(panel.Editando());
            EXPECT_EQ(panel.LookUp->currentText(), QStringLiteral("negro"));
            EXPECT_TRUE(mensajes.vistos.empty()) << mensajes.vistos.front();
        } else {
            EXPECT_EQ(mensajes.vistos, std::vector<std::string>{caso.mensaje});
        }
        prueba::OtraConexion otra(base.Archivo());
        EXPECT_EQ(prueba::FilasDeTabla(otra, "TONO"),
                  (usable ? std::vector<std::string>{"1=NINGUNO", "2=gris", "3=negro"} : std::vector<std::string>{}));
    }
}

// A NUL would end the statement's text where it stands: pasted into the
// description box it is dropped; given to the editor's operations it is
// refused with a message before any statement is sent.
template <typename E>
void ValoresConNul() {
    TablaDePrueba base;
    Mensajes mensajes;
    std::vector<std::string> enviadas;
    const std::string con_nul("ne\0gro", 6);
    prueba::MostrarEditor<E>(base, [&](E& f) {
        const Teclas t = TeclasDe<E>();
        Tecla(f, t.insertar);
        QApplication::clipboard()->setText(QString::fromStdString(con_nul));
        QKeyEvent pegar(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
        QCoreApplication::sendEvent(f.EditDescripcion, &pegar);
        EXPECT_EQ(f.EditDescripcion->text(), QStringLiteral("negro"));
        Tecla(f, t.aceptar);
        EXPECT_TRUE(f.Datos().Recorriendo());
        EXPECT_TRUE(mensajes.vistos.empty());

        base.Db().OnSQL = [&](const std::string& sql) { enviadas.push_back(sql); };
        EXPECT_FALSE(f.Insertar(con_nul));
        EXPECT_FALSE(f.Datos().Renovar(con_nul, 3));
        EXPECT_FALSE(f.Datos().YaExisteDescripcion(0, con_nul));
        base.Db().OnSQL = nullptr;
        Tecla(f, Qt::Key_Escape);
    });
    EXPECT_TRUE(enviadas.empty()) << enviadas.front();
    EXPECT_EQ(mensajes.vistos, (std::vector<std::string>(3, "Parámetro inválido")));
    EXPECT_EQ(base.Filas(), (std::vector<std::string>{"1=NINGUNO", "2=ROJO", "3=AZUL", "9=VERDE", "10=negro"}));
}

TEST(Editores, ANulIsDroppedFromThePasteAndRefusedFromTheCaller) {
    ValoresConNul<TForm_tabulacionSimple>();
    ValoresConNul<TForm_tabulacionSimple2>();
}

// --- a lookup table that is a view ------------------------------------------

// An updatable view of MARCA with the lookup conventions of its own names,
// ending in `ademas` (a WHERE, a WITH CHECK OPTION); with `cuerpo`, made
// writable by triggers of that body instead.
void Vista(TablaDePrueba& base, const std::string& vista = "VISTA", const std::optional<std::string>& cuerpo = {},
           const std::string& ademas = {}) {
    const std::string pk = "PK_" + vista;
    for (const std::string& sql : {
             "CREATE VIEW " + vista + " (" + pk + ", " + vista + "_DESC) AS SELECT PK_MARCA, MARCA_DESC FROM MARCA" +
                 ademas,
             "CREATE GENERATOR G_" + pk,
             "CREATE VIEW MAX_GEN_" + vista + " (MAX_GEN) AS SELECT GEN_ID(G_PK_MARCA, 0) FROM RDB$DATABASE",
             "CREATE VIEW Max_" + pk + " (max_pk) AS SELECT MAX(" + pk + ") FROM " + vista,
         }) {
        base.Ejecutar({sql});
    }
    for (const char* cuando : {"INSERT", "UPDATE", "DELETE"}) {
        if (cuerpo) {
            base.Ejecutar({"CREATE TRIGGER " + vista + "_" + cuando + " FOR " + vista + " BEFORE " + cuando +
                           " AS BEGIN " + *cuerpo + " END"});
        }
    }
}

// The user edits, adds and deletes rows of the view in the editor, with its
// keys, and adds one with the third panel: each goes into the table.
template <typename E>
void EditarUnaVista() {
    TablaDePrueba base;
    Vista(base);
    Mensajes mensajes;
    EXPECT_TRUE(prueba::MostrarEditor<E>(
        base,
        [&](E& f) {
            const Teclas t = TeclasDe<E>();
            ASSERT_EQ(f.Datos().PKActual(), 3);  // AZUL
            Tecla(f, t.editar);
            Escribir(f, "AZUL OSCURO");
            Tecla(f, t.aceptar);
            EXPECT_TRUE(f.Datos().Recorriendo());
            Tecla(f, t.insertar);
            Escribir(f, "NEGRO");
            Tecla(f, t.aceptar);
            EXPECT_TRUE(f.Datos().Recorriendo());
            EXPECT_EQ(f.Datos().PKActual(), 10);
            ASSERT_TRUE(f.Datos().QueryGrid()->Locate("PK_VISTA", TValor(std::int64_t{2})));  // ROJO
            Tecla(f, std::is_same_v<E, TForm_tabulacionSimple> ? Qt::Key_F3 : Qt::Key_Delete);
            EXPECT_EQ(f.Datos().Registros(), 3);
            Tecla(f, Qt::Key_Escape);
        },
        {}, "VISTA", "PK_VISTA", "VISTA_DESC"));
    TLookUpConBotonZorq3 panel;
    panel.SetBaseDeDatos(&base.Db());
    ASSERT_TRUE(panel.CargarListaTablaGenerada("VISTA"));
    panel.BotonInsertar->click();
    panel.EditParaEditar->setText(QStringLiteral("GRIS"));
    panel.BotonAceptarEdicion->click();
    EXPECT_FALSE(panel.Editando());
    EXPECT_EQ(panel.GetPK(), 11);
    EXPECT_EQ(panel.LookUp->currentText(), QStringLiteral("GRIS"));
    EXPECT_EQ(mensajes.vistos, (std::vector<std::string>{"Confirmación: ¿Desea borrar \"ROJO\"?"}));
    EXPECT_EQ(base.Filas(),
              (std::vector<std::string>{"1=NINGUNO", "3=AZUL OSCURO", "9=VERDE", "10=NEGRO", "11=GRIS"}));
}

TEST(Vista, ALookupTableThatIsAViewIsEditedAddedToAndDeletedFrom) {
    EditarUnaVista<TForm_tabulacionSimple>();
    EditarUnaVista<TForm_tabulacionSimple2>();
}

// Views of MARCA made writable by triggers that store nothing, or that
// write another table (BITACORA) instead: each statement answers the key
// it was given, as if it had been done. In the view the user edits AZUL,
// deletes it and adds a row, in either editor and with the third panel.
// Each is read back before it is committed: told as not done with the
// editor's own message and what the row holds, OnExecSQL never called, the
// typed text kept, what a trigger wrote elsewhere undone, and MARCA as it
// was.
TEST(Vista, WritesThroughTriggersThatStoreNothingAreToldAsNotDone) {
    struct Caso {
        const char* vista;
        const char* cuerpo;
        const char* ademas = "";
    };
    const std::vector<Caso> casos = {
        {"NADA", ""},
        {"DESVIO", "INSERT INTO BITACORA (QUE) VALUES ('escrito');"},
        // A view of two tables has no record version to tell a write by.
        {"JUNTA", "", " JOIN RDB$DATABASE ON 1 = 1"},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.vista);
        TablaDePrueba base;
        base.Ejecutar({"CREATE TABLE BITACORA (QUE VARCHAR(20))"});
        Vista(base, caso.vista, std::string(caso.cuerpo), caso.ademas);
        const std::string vista = caso.vista;
        const auto en_editor = [&](auto* editor, const std::string& error_insertar) {
            using E = std::remove_pointer_t<decltype(editor)>;
            Mensajes mensajes;
            int avisos = 0;
            EXPECT_TRUE(prueba::MostrarEditor<E>(
                base,
                [&](E& f) {
                    const Teclas t = TeclasDe<E>();
                    ASSERT_EQ(f.Datos().PKActual(), 3);  // AZUL
                    Tecla(f, t.editar);
                    Escribir(f, "beta");
                    Tecla(f, t.aceptar);
                    EXPECT_TRUE(f.Datos().Editando);
                    EXPECT_EQ(f.EditDescripcion->text(), QStringLiteral("beta"));
                    EXPECT_EQ(f.Datos().DescripcionActual(), "AZUL");  // shown as it is
                    Tecla(f, Qt::Key_Escape);
                    Tecla(f, std::is_same_v<E, TForm_tabulacionSimple> ? Qt::Key_F3 : Qt::Key_Delete);
                    EXPECT_EQ(f.Datos().Registros(), 3);
                    EXPECT_EQ(f.Datos().PKActual(), 3);
                    Tecla(f, t.insertar);
                    Escribir(f, "negro");
                    Tecla(f, t.aceptar);
                    EXPECT_TRUE(f.Datos().Insertando);
                    EXPECT_EQ(f.EditDescripcion->text(), QStringLiteral("negro"));
                    EXPECT_EQ(f.Datos().Registros(), 3);
                    Tecla(f, Qt::Key_Escape);
                    Tecla(f, Qt::Key_Escape);
                },
                [&](void*, TIBQuery&) { ++avisos; }, vista, "PK_" + vista, vista + "_DESC"));
            EXPECT_EQ(avisos, 0);
            EXPECT_EQ(mensajes.vistos, (std::vector<std::string>{"Error en edición", "Confirmación: ¿Desea borrar \"AZUL\"?",
                                                                 "Error al borrar", error_insertar}));
            ASSERT_EQ(mensajes.detalles.size(), 3u);
            const std::string fila = vista + " PK_" + vista + "=3: ";
            EXPECT_EQ(mensajes.detalles[0].motivo, fila + "se escribió 'beta', la fila tiene 'AZUL'");
            EXPECT_EQ(mensajes.detalles[1].motivo, fila + "sigue ahí, con 'AZUL'");
            EXPECT_EQ(mensajes.detalles[2].motivo, vista + ": ninguna fila quedó con 'negro'");
        };
        en_editor(static_cast<TForm_tabulacionSimple*>(nullptr), "Error al insertar");
        en_editor(static_cast<TForm_tabulacionSimple2*>(nullptr), "Insert Error");
        Mensajes mensajes;
        TLookUpConBotonZorq3 panel;
        panel.SetBaseDeDatos(&base.Db());
        ASSERT_TRUE(panel.CargarListaTablaGenerada(vista));
        panel.BotonInsertar->click();
        panel.EditParaEditar->setText(QStringLiteral("negro"));
        panel.BotonAceptarEdicion->click();
        EXPECT_TRUE(panel.Editando());
        EXPECT_EQ(panel.EditParaEditar->text(), QStringLiteral("negro"));
        EXPECT_EQ(mensajes.vistos, std::vector<std::string>{"Insert Error"});
        EXPECT_EQ(base.Filas(), (std::vector<std::string>{"1=NINGUNO", "2=ROJO", "3=AZUL", "9=VERDE"}));
        OtraConexion otra(base.Archivo());
        TIBQuery q(otra);
        q.SQL = {"SELECT COUNT(*) FROM BITACORA"};
        q.Open();
        EXPECT_EQ(q.Fields(0).AsInteger(), 0);  // what the triggers wrote was undone
    }
}

// --- what the database itself makes of a write ------------------------------

// What the user does in each editor, and with the third panel: edits AZUL
// (key 3) to `texto` and adds `nuevo` as a new row. Answers the messages.
struct Escrituras {
    bool mayusculas = false;
    std::string vista = "MARCA";
    std::int64_t nueva = 10;           // the key of the new row
    std::optional<std::string> editada;  // AZUL's text after the edit; none: not done
    std::string insertada;             // the new row's text
};

template <typename E>
std::vector<std::string> EditarEInsertar(TablaDePrueba& base, const Escrituras& e, const std::string& texto,
                                         const std::string& nuevo, int* avisos) {
    Mensajes mensajes;
    const std::string pk = "PK_" + e.vista;
    EXPECT_TRUE(prueba::MostrarEditor<E>(
        base,
        [&](E& f) {
            const Teclas t = TeclasDe<E>();
            ASSERT_EQ(f.Datos().PKActual(), 3);
            Tecla(f, t.editar);
            Escribir(f, texto);
            Tecla(f, t.aceptar);
            OtraConexion otra(base.Archivo());
            if (e.editada) {
                EXPECT_TRUE(f.Datos().Recorriendo());
                EXPECT_EQ(f.Datos().PKActual(), 3);
                EXPECT_EQ(f.Datos().DescripcionActual(), *e.editada);  // the grid shows what was stored
                // Committed: another user sees it at once.
                EXPECT_EQ(prueba::FilasDeTabla(otra, e.vista).at(2), "3=" + *e.editada);
            } else {
                EXPECT_TRUE(f.Datos().Editando);
                EXPECT_EQ(f.EditDescripcion->text(), QString::fromStdString(texto));
                Tecla(f, t.cancelar);
            }
            Tecla(f, t.insertar);
            Escribir(f, nuevo);
            Tecla(f, t.aceptar);
            EXPECT_TRUE(f.Datos().Recorriendo());
            EXPECT_EQ(f.Datos().PKActual(), e.nueva);
            EXPECT_EQ(f.Datos().DescripcionActual(), e.insertada);
            EXPECT_EQ(prueba::FilasDeTabla(otra, e.vista).back(), std::to_string(e.nueva) + "=" + e.insertada);
            Tecla(f, t.cancelar);
        },
        [&](void*, TIBQuery& q) {
            ++*avisos;
            EXPECT_FALSE(q.FieldByName(pk).IsNull());
        },
        e.vista, pk, e.vista + "_DESC", nullptr, e.mayusculas));
    return mensajes.vistos;
}

std::vector<std::string> InsertarConElPanel(TablaDePrueba& base, const Escrituras& e, const std::string& texto) {
    Mensajes mensajes;
    TLookUpConBotonZorq3 panel;
    panel.Mayusculas = e.mayusculas;
    panel.SetBaseDeDatos(&base.Db());
    EXPECT_TRUE(panel.CargarListaTablaGenerada(e.vista));
    prueba::Clic(*panel.BotonInsertar);
    panel.EditParaEditar->setText(QString::fromStdString(texto));
    prueba::Clic(*panel.BotonAceptarEdicion);
    EXPECT_FALSE(panel.Editando());
    EXPECT_EQ(panel.GetPK(), e.nueva);
    EXPECT_EQ(panel.LookUp->currentText().toStdString(), e.insertada);
    OtraConexion otra(base.Archivo());
    EXPECT_EQ(prueba::FilasDeTabla(otra, e.vista).back(), std::to_string(e.nueva) + "=" + e.insertada);
    return mensajes.vistos;
}

// Triggers of MARCA that normalize what is written, as existing databases
// have them, one that writes another column, and one that keeps an edit
// from changing the text. A write the database made is kept, and the grid
// and the list show the row as stored; where that is not what was typed,
// one sentence says what was stored. A table's trigger that brings the
// text back to the one shown has the row written all the same: done, not
// an error (a view's trigger that stores nothing is another matter, below).
TEST(Disparadores, WhatATriggerStoresIsKeptShownAndToldOnce) {
    struct Caso {
        const char* que;
        const char* cuerpo;
        bool mayusculas;
        std::string texto;                  // typed over AZUL, as the editors send it
        std::optional<std::string> editada;  // what AZUL holds then; none: the edit is not done
        std::string nuevo;                  // typed as a new row, as sent
        std::string insertada;              // what the new row holds
    };
    const std::string mayusculas = "NEW.MARCA_DESC = UPPER(NEW.MARCA_DESC);";
    const std::vector<Caso> casos = {
        {"upper-cases", mayusculas.c_str(), false, "alfa dos", "ALFA DOS", "gris claro", "GRIS CLARO"},
        // The kit's capitals stop at Latin-1; the server's do not.
        {"upper-cases what the kit leaves", mayusculas.c_str(), true, "œł αβγ дж", "ŒŁ ΑΒΓ ДЖ", "µ ω", "Μ Ω"},
        {"trims", "NEW.MARCA_DESC = TRIM(TRAILING '.' FROM NEW.MARCA_DESC);", false, "alfa dos..", "alfa dos",
         "gris claro.", "gris claro"},
        {"collapses blanks",
         "WHILE (POSITION('  ' IN NEW.MARCA_DESC) > 0) DO NEW.MARCA_DESC = REPLACE(NEW.MARCA_DESC, '  ', ' ');", false,
         "alfa   dos", "alfa dos", "gris  claro", "gris claro"},
        {"stamps another column", "NEW.CAMBIADO = CURRENT_TIMESTAMP;", false, "alfa dos", "alfa dos", "gris claro",
         "gris claro"},
        {"upper-cases back to what was shown", mayusculas.c_str(), false, "azul", "AZUL", "gris claro",
         "GRIS CLARO"},
        {"trims back to what was shown", "NEW.MARCA_DESC = TRIM(TRAILING '.' FROM NEW.MARCA_DESC);", false, "AZUL.",
         "AZUL", "gris claro", "gris claro"},
        {"keeps the old text on an edit", "IF (UPDATING) THEN NEW.MARCA_DESC = OLD.MARCA_DESC;", false, "alfa dos",
         "AZUL", "gris claro", "gris claro"},
    };
    for (const Caso& caso : casos) {
        const auto nueva_base = [&] {
            auto base = std::make_unique<TablaDePrueba>();
            base->Ejecutar({"ALTER TABLE MARCA ADD CAMBIADO TIMESTAMP"});
            base->Ejecutar({std::string("CREATE TRIGGER MARCA_NORMALIZA FOR MARCA ACTIVE BEFORE INSERT OR UPDATE "
                                        "POSITION 1 AS BEGIN ") +
                            caso.cuerpo + " END"});
            return base;
        };
        const Escrituras e{caso.mayusculas, "MARCA", 10, caso.editada, caso.insertada};
        const auto guardo = [](const std::string& texto) { return "La base de datos guardó '" + texto + "'"; };
        std::vector<std::string> esperados;
        if (!caso.editada) {
            esperados.push_back("Error en edición");
        } else if (*caso.editada != caso.texto) {
            esperados.push_back(guardo(*caso.editada));
        }
        if (caso.insertada != caso.nuevo) {
            esperados.push_back(guardo(caso.insertada));
        }
        const std::vector<std::string> filas = {"1=NINGUNO", "2=ROJO", "3=" + caso.editada.value_or("AZUL"),
                                                "9=VERDE", "10=" + caso.insertada};
        for (const int quien : {0, 1}) {
            SCOPED_TRACE(std::string(caso.que) + (quien == 0 ? ", first editor" : ", second editor"));
            const auto base = nueva_base();
            int avisos = 0;
            const std::vector<std::string> vistos =
                quien == 0 ? EditarEInsertar<TForm_tabulacionSimple>(*base, e, caso.texto, caso.nuevo, &avisos)
                           : EditarEInsertar<TForm_tabulacionSimple2>(*base, e, caso.texto, caso.nuevo, &avisos);
            EXPECT_EQ(vistos, esperados);
            EXPECT_EQ(avisos, caso.editada ? 2 : 1);
            EXPECT_EQ(base->Filas(), filas);
        }
        SCOPED_TRACE(std::string(caso.que) + ", third panel");
        const auto base = nueva_base();
        EXPECT_EQ(InsertarConElPanel(*base, e, caso.nuevo),
                  caso.insertada != caso.nuevo ? std::vector<std::string>{guardo(caso.insertada)}
                                               : std::vector<std::string>{});
    }
}

// The sentence that tells what the database stored is in the user's
// language, the stored text quoted as it stands, an empty one too.
TEST(Disparadores, WhatWasStoredIsToldInTheUsersLanguage) {
    CargarLibreriaDiccionario({LEXAVO_LIB});
    struct Liberar {
        ~Liberar() {
            LiberarLibreriaDiccionario();
            Diccionario.Idioma = 0;
        }
    } liberar;
    struct Caso {
        std::uint8_t idioma;
        std::string nuevo;      // typed
        std::string insertada;  // stored by the trigger
        std::string mensaje;
    };
    for (const Caso& caso : std::vector<Caso>{
             {0, "gris.", "gris", "La base de datos guardó 'gris'"},
             {1, "gris.", "gris", "The database stored 'gris'"},
             {2, "gris.", "gris", "A base de dados gravou 'gris'"},
             {0, "...", "", "La base de datos guardó ''"},
             {1, "...", "", "The database stored ''"},
             {2, "...", "", "A base de dados gravou ''"},
         }) {
        SCOPED_TRACE(caso.mensaje);
        Diccionario.Idioma = caso.idioma;
        TablaDePrueba base;
        base.Ejecutar({"CREATE TRIGGER MARCA_NORMALIZA FOR MARCA ACTIVE BEFORE INSERT OR UPDATE POSITION 1 AS "
                       "BEGIN NEW.MARCA_DESC = TRIM(TRAILING '.' FROM NEW.MARCA_DESC); END"});
        EXPECT_EQ(InsertarConElPanel(base, Escrituras{false, "MARCA", 10, std::nullopt, caso.insertada}, caso.nuevo),
                  std::vector<std::string>{caso.mensaje});
    }
}

// The duplicate check before a write compares the text typed; a trigger
// that upper-cases stores 'rojo' as the 'ROJO' another row holds. What the
// database stored is checked as well: the edit and the insert are undone,
// told as a duplicate with what was stored in the details, and the typed
// text stays in the box; no second ROJO is left behind.
TEST(Disparadores, ATextStoredAsAnotherRowsIsADuplicate) {
    const auto nueva_base = [] {
        auto base = std::make_unique<TablaDePrueba>();
        base->Ejecutar({"CREATE TRIGGER MARCA_NORMALIZA FOR MARCA ACTIVE BEFORE INSERT OR UPDATE POSITION 1 AS "
                        "BEGIN NEW.MARCA_DESC = UPPER(NEW.MARCA_DESC); END"});
        return base;
    };
    const std::vector<std::string> filas = {"1=NINGUNO", "2=ROJO", "3=AZUL", "9=VERDE"};
    const auto editor = [&](auto* tipo) {
        using E = std::remove_pointer_t<decltype(tipo)>;
        const auto base = nueva_base();
        Mensajes mensajes;
        int avisos = 0;
        EXPECT_TRUE(prueba::MostrarEditor<E>(
            *base,
            [&](E& f) {
                const Teclas t = TeclasDe<E>();
                ASSERT_EQ(f.Datos().PKActual(), 3);
                Tecla(f, t.editar);
                Escribir(f, "rojo");
                Tecla(f, t.aceptar);
                EXPECT_TRUE(f.Datos().Editando);
                EXPECT_EQ(f.EditDescripcion->text(), QStringLiteral("rojo"));
                Tecla(f, t.cancelar);
                Tecla(f, t.insertar);
                Escribir(f, "rojo");
                Tecla(f, t.aceptar);
                EXPECT_TRUE(f.Datos().Insertando);
                EXPECT_EQ(f.EditDescripcion->text(), QStringLiteral("rojo"));
                EXPECT_EQ(prueba::FilasDeLaGrilla(f.Datos()), std::vector<std::string>(filas.begin() + 1, filas.end()));
                Tecla(f, t.cancelar);
                Tecla(f, t.cancelar);
            },
            [&](void*, TIBQuery&) { ++avisos; }));
        EXPECT_EQ(avisos, 0);
        EXPECT_EQ(mensajes.vistos,
                  (std::vector<std::string>{"Error: Descripción duplicada", "Error: Descripción duplicada"}));
        ASSERT_EQ(mensajes.detalles.size(), 2u);
        EXPECT_EQ(mensajes.detalles[0].motivo, "MARCA PK_MARCA=3: la base de datos guardó 'ROJO', como la fila PK_MARCA=2");
        EXPECT_EQ(mensajes.detalles[1].motivo, "MARCA PK_MARCA=10: la base de datos guardó 'ROJO', como la fila PK_MARCA=2");
        base->Db().Close();  // nothing left pending either
        EXPECT_EQ(base->Filas(), filas);
    };
    editor(static_cast<TForm_tabulacionSimple*>(nullptr));
    editor(static_cast<TForm_tabulacionSimple2*>(nullptr));
    const auto base = nueva_base();
    Mensajes mensajes;
    TLookUpConBotonZorq3 panel;
    panel.SetBaseDeDatos(&base->Db());
    ASSERT_TRUE(panel.CargarListaTablaGenerada("MARCA"));
    prueba::Clic(*panel.BotonInsertar);
    panel.EditParaEditar->setText(QStringLiteral("rojo"));
    prueba::Clic(*panel.BotonAceptarEdicion);
    EXPECT_TRUE(panel.Editando());
    EXPECT_EQ(mensajes.vistos, std::vector<std::string>{"Error: Descripción duplicada"});
    base->Db().Close();
    EXPECT_EQ(base->Filas(), filas);
}

// A view declared WITH CHECK OPTION answers RETURNING with NULL whatever
// it stored. The edit and the insert are done and committed at once (another
// user sees them while the editor is still open), and the third panel adds
// its row; nothing is left pending for a later commit or the program's end.
TEST(Vista, AViewWithCheckOptionIsWrittenAndCommitted) {
    const Escrituras e{false, "CHEQUEO", 10, "alfa dos", "gris"};
    for (const int quien : {0, 1, 2}) {
        SCOPED_TRACE(quien);
        TablaDePrueba base;
        Vista(base, "CHEQUEO", std::nullopt, " WHERE MARCA_DESC <> '' WITH CHECK OPTION");
        int avisos = 0;
        if (quien == 0) {
            EXPECT_TRUE(EditarEInsertar<TForm_tabulacionSimple>(base, e, "alfa dos", "gris", &avisos).empty());
        } else if (quien == 1) {
            EXPECT_TRUE(EditarEInsertar<TForm_tabulacionSimple2>(base, e, "alfa dos", "gris", &avisos).empty());
        } else {
            EXPECT_TRUE(InsertarConElPanel(base, e, "gris").empty());
        }
        EXPECT_EQ(avisos, quien == 2 ? 0 : 2);
        base.Db().Close();  // what was left pending would go with the attachment
        EXPECT_EQ(base.Filas(), (std::vector<std::string>{"1=NINGUNO", "2=ROJO", quien == 2 ? "3=AZUL" : "3=alfa dos",
                                                           "9=VERDE", "10=gris"}));
    }
}

// A soft-delete view: a delete marks the row, and an insert of a text a
// deleted row holds brings that row back under its old key (4, with the
// generator at 5). The row brought back is the insert's own: selected, no
// message; "no keys left" is no word of it.
TEST(Vista, AnInsertThatBringsBackADeletedRowIsThatRow) {
    const auto nueva_base = [] {
        auto base = std::make_unique<TablaDePrueba>();
        base->Ejecutar({"DELETE FROM MARCA WHERE PK_MARCA = 9"});
        base->Fila(4, "GRIS");
        for (const std::string& sql : {
                 std::string("ALTER TABLE MARCA ADD BORRADO SMALLINT DEFAULT 0 NOT NULL"),
                 std::string("UPDATE MARCA SET BORRADO = 1 WHERE PK_MARCA = 4"),
                 std::string("SET GENERATOR G_PK_MARCA TO 5"),
                 std::string("CREATE VIEW ACTIVA (PK_ACTIVA, ACTIVA_DESC) AS SELECT PK_MARCA, MARCA_DESC FROM MARCA "
                             "WHERE BORRADO = 0"),
                 std::string("CREATE VIEW MAX_GEN_ACTIVA (MAX_GEN) AS SELECT GEN_ID(G_PK_MARCA, 0) FROM RDB$DATABASE"),
                 std::string("CREATE VIEW Max_PK_ACTIVA (max_pk) AS SELECT MAX(PK_ACTIVA) FROM ACTIVA"),
                 std::string("CREATE TRIGGER ACTIVA_BI FOR ACTIVA BEFORE INSERT AS BEGIN "
                             "IF (EXISTS (SELECT 1 FROM MARCA WHERE BORRADO = 1 "
                             "AND UPPER(MARCA_DESC) = UPPER(NEW.ACTIVA_DESC))) THEN "
                             "UPDATE MARCA SET BORRADO = 0, MARCA_DESC = NEW.ACTIVA_DESC WHERE BORRADO = 1 "
                             "AND UPPER(MARCA_DESC) = UPPER(NEW.ACTIVA_DESC); ELSE "
                             "INSERT INTO MARCA (PK_MARCA, MARCA_DESC) VALUES (NEW.PK_ACTIVA, NEW.ACTIVA_DESC); END"),
                 std::string("CREATE TRIGGER ACTIVA_BU FOR ACTIVA BEFORE UPDATE AS BEGIN "
                             "UPDATE MARCA SET MARCA_DESC = NEW.ACTIVA_DESC WHERE PK_MARCA = OLD.PK_ACTIVA; END"),
                 std::string("CREATE TRIGGER ACTIVA_BD FOR ACTIVA BEFORE DELETE AS BEGIN "
                             "UPDATE MARCA SET BORRADO = 1 WHERE PK_MARCA = OLD.PK_ACTIVA; END"),
             }) {
            base->Ejecutar({sql});
        }
        return base;
    };
    const auto editor = [&](auto* tipo) {
        using E = std::remove_pointer_t<decltype(tipo)>;
        const auto base = nueva_base();
        Mensajes mensajes;
        std::vector<std::int64_t> avisadas;
        EXPECT_TRUE(prueba::MostrarEditor<E>(
            *base,
            [&](E& f) {
                const Teclas t = TeclasDe<E>();
                Tecla(f, t.insertar);
                Escribir(f, "gris");
                Tecla(f, t.aceptar);
                EXPECT_TRUE(f.Datos().Recorriendo());
                EXPECT_EQ(f.Datos().PKActual(), 4);
                EXPECT_EQ(f.Datos().DescripcionActual(), "gris");
                // Deleted and added again: the same row, back.
                ASSERT_TRUE(f.Datos().QueryGrid()->Locate("PK_ACTIVA", TValor(std::int64_t{2})));
                Tecla(f, std::is_same_v<E, TForm_tabulacionSimple> ? Qt::Key_F3 : Qt::Key_Delete);
                EXPECT_EQ(f.Datos().Registros(), 2);
                Tecla(f, t.insertar);
                Escribir(f, "Rojo");
                Tecla(f, t.aceptar);
                EXPECT_TRUE(f.Datos().Recorriendo());
                EXPECT_EQ(f.Datos().PKActual(), 2);
                EXPECT_EQ(f.Datos().DescripcionActual(), "Rojo");
                Tecla(f, t.cancelar);
            },
            [&](void*, TIBQuery& q) { avisadas.push_back(q.FieldByName("PK_ACTIVA").AsInteger()); }, "ACTIVA",
            "PK_ACTIVA", "ACTIVA_DESC"));
        EXPECT_EQ(mensajes.vistos, std::vector<std::string>{"Confirmación: ¿Desea borrar \"ROJO\"?"});
        EXPECT_EQ(avisadas, (std::vector<std::int64_t>{4, 2, 2}));
        OtraConexion otra(base->Archivo());
        EXPECT_EQ(prueba::FilasDeTabla(otra, "ACTIVA"),
                  (std::vector<std::string>{"1=NINGUNO", "2=Rojo", "3=AZUL", "4=gris"}));
    };
    editor(static_cast<TForm_tabulacionSimple*>(nullptr));
    editor(static_cast<TForm_tabulacionSimple2*>(nullptr));
    const auto base = nueva_base();
    EXPECT_TRUE(InsertarConElPanel(*base, Escrituras{false, "ACTIVA", 4, std::nullopt, "gris"}, "gris").empty());
}

}  // namespace
