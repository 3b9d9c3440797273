// The three lookup panels on a real embedded database: the editor opened by
// the button and by Ctrl + key, the reload after it, the layout, the hints,
// the in-place insert of the third panel, and the base form's skin on the
// real panels and on the second editor.
#include "ButtonWithColor.h"
#include "ControlFechaAnteriorSiguiente.h"
#include "Edit_Tipo.h"
#include "LookUpConBotonZorq.h"
#include "LookUpConBotonZorq2.h"
#include "LookUpConBotonZorq3.h"
#include "TablaDePrueba.h"
#include "Unit_Form_Tarquen.h"
#include "Unit_tabulacionSimple.h"
#include "Unit_tabulacionSimple2.h"

#include "MessageHook.h"
#include "vcl/ModalForm.h"
#include "vcl/Recursos.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using prueba::Clic;
using prueba::Mensajes;
using prueba::TablaDePrueba;
using prueba::Tecla;
using prueba::TeclaEn;

// Counts the editors opened and runs `guion` inside each.
class Editores {
public:
    // Each modal form the runner meets is passed to the lambda, which captures this; an Editores
    // must therefore stay where it was built and outlive the windows it serves. The script is
    // copied into the lambda, but what the script itself captures by reference must outlive it
    // too.
    explicit Editores(std::function<void(vcl::ModalForm&)> guion = {})
        : runner_([this, guion](vcl::ModalForm& f) {
              ++abiertos;
              // Only the second editor is recognised; any other modal form counts as kind 1. The
              // value is overwritten at each opening, so it tells about the last editor alone.
              tipo = dynamic_cast<TForm_tabulacionSimple2*>(&f) != nullptr ? 2 : 1;
              f.show();
              // With no script the std::function is empty, and calling it would throw
              // std::bad_function_call.
              if (guion) {
                  guion(f);
              }
          }) {}
    // The two counters stand before runner_ because members are built in the order of declaration
    // and destroyed in reverse: the lambda never finds them unbuilt or already gone.
    int abiertos = 0;
    int tipo = 0;

private:
    prueba::Ventanas runner_;
};

// Builds a panel of the given kind on MARCA without its reserved row 1. With the fixture's rows
// the list then reads AZUL (key 3), ROJO (2), VERDE (9), in order of description, and the tests
// count indexes on that. A parent given here must outlive the returned pointer, since a Qt parent
// deletes the children it still has.
template <typename Panel>
std::unique_ptr<Panel> Cargado(TablaDePrueba& base, QWidget* parent = nullptr) {
    auto panel = std::make_unique<Panel>(parent);
    panel->SetBaseDeDatos(&base.Db());
    panel->SetMostrarPK1(false);
    // EXPECT and not ASSERT: the fatal form returns without a value, which does not compile in a
    // function that returns one.
    EXPECT_TRUE(panel->CargarListaTablaGenerada("MARCA"));
    return panel;
}

// A picture as a button keeps it: its pixels in 32-bit ARGB.
QImage Dibujo(const std::string& nombre) { return vcl::LoadPicture(nombre).convertToFormat(QImage::Format_ARGB32); }

// Takes the texts in the order of the combo, so comparing the result checks the sorting as well as
// the contents.
QStringList Items(const TCBLookUpZorq& combo) {
    QStringList items;
    for (int i = 0; i < combo.count(); ++i) {
        items << combo.itemText(i);
    }
    return items;
}

TEST(Paneles, TheButtonDoesNothingBeforeALoadAndOnlyCallsTheEventForAnOuterWindow) {
    TablaDePrueba base;
    Editores editores;
    TLookUpConBotonZorq panel;
    // The database is set but no table is loaded, so the click below finds the panel without a
    // list.
    panel.SetBaseDeDatos(&base.Db());
    int clics = 0;
    panel.OnClickBoton = [&](void* sender) {
        EXPECT_EQ(sender, &panel);
        ++clics;
    };
    panel.BotonLook->click();
    EXPECT_EQ(clics, 0);
    EXPECT_EQ(editores.abiertos, 0);

    // Only the table's name is given; the load fills in the key and description columns, PK_MARCA
    // and MARCA_DESC.
    ASSERT_TRUE(panel.CargarListaTablaGenerada("MARCA"));
    EXPECT_EQ(panel.Tabla, "MARCA");
    EXPECT_EQ(panel.CampoPK, "PK_MARCA");
    EXPECT_EQ(panel.CampoDescripcion, "MARCA_DESC");
    panel.UsarVentanaExterna = true;
    panel.BotonLook->click();
    EXPECT_EQ(clics, 1);
    EXPECT_EQ(editores.abiertos, 0);
    // The event is called in both modes; the flag decides only whether the panel's own editor
    // opens after it. The counts add up over the test: this click brings the events to 2 and the
    // editors to 1.
    panel.UsarVentanaExterna = false;
    panel.BotonLook->click();
    EXPECT_EQ(clics, 2);
    EXPECT_EQ(editores.abiertos, 1);
    EXPECT_EQ(editores.tipo, 1);
}

// Ctrl with a key opens the editor; with Shift as well it does not. Each
// panel opens its own editor.
TEST(Paneles, CtrlAndAKeyInTheListOpensThePanelsEditor) {
    TablaDePrueba base;
    Editores editores;
    auto uno = Cargado<TLookUpConBotonZorq>(base);
    auto dos = Cargado<TLookUpConBotonZorq2>(base);
    auto tres = Cargado<TLookUpConBotonZorq3>(base);
    struct Caso {
        TLookUpConBotonBase* panel;
        int tipo;
    };
    for (const Caso caso : {Caso{uno.get(), 1}, Caso{dos.get(), 2}, Caso{tres.get(), 2}}) {
        // One Editores serves the three panels, so its count starts again for each; tipo needs no
        // reset because an opening overwrites it.
        editores.abiertos = 0;
        // Pressing Ctrl by itself already arrives as a key event with the Ctrl modifier, and it
        // must not count as Ctrl with a key.
        Tecla(*caso.panel->LookUp, Qt::Key_Control, Qt::ControlModifier);
        Tecla(*caso.panel->LookUp, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(editores.abiertos, 0);
        Tecla(*caso.panel->LookUp, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(editores.abiertos, 1);
        EXPECT_EQ(editores.tipo, caso.tipo);
    }
}

// After the editor closes the list is read again: the key chosen before is
// kept, or the first row is selected when the editor deleted it.
TEST(Paneles, TheListIsReloadedAfterTheEditorKeepingTheKeyWhileItExists) {
    TablaDePrueba base;
    Mensajes mensajes;
    auto panel = Cargado<TLookUpConBotonZorq2>(base);
    // The flag acts on the next load, hence the reload. The reserved row then comes first,
    // although by its text NINGUNO would stand between AZUL and ROJO.
    panel->SetMostrarPK1(true);
    ASSERT_TRUE(panel->ReCargarLista());
    EXPECT_EQ(Items(*panel->LookUp), (QStringList{"NINGUNO", "AZUL", "ROJO", "VERDE"}));
    // Key 9 is VERDE, at index 3 now. The first editor shifts its index and the second deletes it,
    // which exercises both outcomes of the reload.
    ASSERT_TRUE(panel->SetPK(9));
    {
        // Each script lives in its own block, so that it is gone before the next one is installed.
        Editores editores([](vcl::ModalForm& f) {
            auto& e = static_cast<TForm_tabulacionSimple2&>(f);
            e.Datos().QueryGrid()->First();  // AZUL
            QKeyEvent n(QEvent::KeyPress, Qt::Key_N, Qt::NoModifier);
            // The keys go to whatever holds the focus at that moment: N starts the insertion, and
            // Enter must reach the control that has the focus once the insertion is open.
            QCoreApplication::sendEvent(e.focusWidget(), &n);
            e.EditDescripcion->setText(QStringLiteral("Blanco"));
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QCoreApplication::sendEvent(e.focusWidget(), &enter);
        });
        panel->BotonLook->click();
        EXPECT_EQ(editores.abiertos, 1);
    }
    // The new row moves VERDE from index 3 to index 4. The key is still 9 afterwards, which shows
    // that the selection is restored by key and not by position.
    EXPECT_EQ(Items(*panel->LookUp), (QStringList{"NINGUNO", "AZUL", "Blanco", "ROJO", "VERDE"}));
    EXPECT_EQ(panel->GetPK(), 9);
    {
        Editores editores([](vcl::ModalForm& f) {
            auto& e = static_cast<TForm_tabulacionSimple2&>(f);
            // The last row of the grid is VERDE, key 9, the very one selected in the panel. With
            // its key gone, the reload falls back to the first item, NINGUNO, key 1.
            e.Datos().QueryGrid()->Last();  // VERDE
            e.BtnBorrar->click();
        });
        panel->BotonLook->click();
    }
    EXPECT_EQ(Items(*panel->LookUp), (QStringList{"NINGUNO", "AZUL", "Blanco", "ROJO"}));
    EXPECT_EQ(panel->GetPK(), 1);
    EXPECT_TRUE(panel->ListaCargada);
    // The deletion's question is the only message of the whole test: neither the insertion nor the
    // reloads show one.
    EXPECT_EQ(mensajes.vistos, (std::vector<std::string>{"Confirmación: ¿Desea borrar \"VERDE\"?"}));
}

TEST(Paneles, HintsFollowTheSelectionOrThePanelsOwnText) {
    TablaDePrueba base;
    auto uno = Cargado<TLookUpConBotonZorq>(base);
    // The load already selects a row and sets the hint, before any call to SetPK.
    EXPECT_EQ(uno->toolTip(), uno->LookUp->currentText());
    uno->SetPK(9);
    EXPECT_EQ(uno->toolTip(), QStringLiteral("VERDE"));
    EXPECT_EQ(uno->LookUp->toolTip(), QStringLiteral("VERDE"));
    uno->SetItemIndex(0);
    EXPECT_EQ(uno->LookUp->toolTip(), QStringLiteral("AZUL"));
    // In Qt setCurrentIndex does not emit activated, which is the signal of a user's choice. The
    // test emits it by hand to go through the path a real pick would take.
    uno->LookUp->setCurrentIndex(1);
    emit uno->LookUp->activated(1);
    EXPECT_EQ(uno->toolTip(), QStringLiteral("ROJO"));
    EXPECT_EQ(uno->BotonLook->toolTip(), QStringLiteral("Listado"));

    auto dos = Cargado<TLookUpConBotonZorq2>(base);
    // Once a caption is set it is the hint, whatever row is selected: SetPK(9) does not turn it
    // into VERDE.
    dos->SetCaptionDescripcionVentana("Marca del equipo");
    dos->SetPK(9);
    EXPECT_EQ(dos->LookUp->toolTip(), QStringLiteral("Marca del equipo"));
    auto tres = Cargado<TLookUpConBotonZorq3>(base);
    tres->SetCaptionDescripcionVentana("Marca");
    tres->SetPK(2);
    EXPECT_EQ(tres->LookUp->toolTip(), QStringLiteral("Marca"));
    EXPECT_EQ(tres->EditParaEditar->toolTip(), QStringLiteral("Marca"));
}

TEST(Paneles, TheSecondPanelLoadsWithTheCallersClauseButItsEditorListsTheTable) {
    TablaDePrueba base;
    Mensajes mensajes;
    TLookUpConBotonZorq2 panel;
    panel.setObjectName(QStringLiteral("Marcas"));
    panel.SetBaseDeDatos(&base.Db());
    panel.SetMostrarPK1(false);
    // An empty clause is refused rather than taken as no filter: the load fails, the list stays
    // unloaded, and the single message counted at the end comes from here.
    EXPECT_FALSE(panel.CargarListasConWhereExterno("MARCA", "MARCA_DESC", "PK_MARCA", ""));
    EXPECT_FALSE(panel.ListaCargada);
    // Keys 1 and 2 satisfy the clause, but row 1 is hidden by SetMostrarPK1(false), which leaves
    // ROJO alone.
    ASSERT_TRUE(panel.CargarListasConWhereExterno("MARCA", "MARCA_DESC", "PK_MARCA", "where PK_MARCA < 3"));
    EXPECT_EQ(Items(*panel.LookUp), (QStringList{"ROJO"}));
    // The editor shows ROJO, AZUL and VERDE, the whole table but its reserved row: the clause
    // narrows the panel's list and is not handed on to the editor.
    int filas = 0;
    Editores editores([&](vcl::ModalForm& f) { filas = static_cast<TForm_tabulacionSimple2&>(f).Datos().Registros(); });
    panel.BotonLook->click();
    EXPECT_EQ(filas, 3);
    EXPECT_EQ(mensajes.vistos.size(), 1u);
}

// The combo sets the panel's height; the buttons stand at its right, one
// or two of them.
TEST(Paneles, ThePanelFollowsTheCombosHeightAndPlacesItsButtons) {
    TablaDePrueba base;
    TLookUpConBotonZorq uno;
    // The starting sizes follow the rules checked further down. A combo 22 high gives a panel of
    // 22 + 3 = 25; the combo's width is 150 - 25 = 125; the button starts at 125 + 1 and measures
    // 22 - 1 by 22.
    EXPECT_EQ(uno.height(), 25);
    EXPECT_EQ(uno.LookUp->geometry(), QRect(1, 1, 125, 22));
    EXPECT_EQ(uno.BotonLook->geometry(), QRect(126, 2, 21, 22));
    QFont grande = uno.font();
    grande.setPixelSize(20);
    uno.setFont(grande);
    // The combo's height depends on the platform's font, so it is measured and the rest is derived
    // from it instead of being written as fixed numbers.
    const int alto = uno.LookUp->height();
    EXPECT_GT(alto, 22);
    EXPECT_EQ(uno.height(), alto + 3);
    EXPECT_EQ(uno.LookUp->width(), uno.width() - uno.height());
    EXPECT_EQ(uno.BotonLook->geometry(), QRect(uno.LookUp->width() + 1, 2, alto - 1, alto));

    TLookUpConBotonZorq3 tres;
    tres.show();
    tres.resize(200, 25);
    // Each button takes a strip as wide as the panel is high: 200 - 2 * 25 = 150. The first button
    // starts at 151 and the second at 151 + 21 + 1 = 173.
    EXPECT_EQ(tres.LookUp->width(), 150);
    EXPECT_EQ(tres.EditParaEditar->width(), 150);
    EXPECT_EQ(tres.BotonInsertar->geometry(), QRect(151, 2, 21, 22));
    EXPECT_EQ(tres.BotonLook->geometry(), QRect(173, 2, 21, 22));
    // Accept and cancel lie exactly over insert and look, because only one pair shows at a time:
    // the list's buttons, or those of the open edit line.
    EXPECT_EQ(tres.BotonAceptarEdicion->geometry(), tres.BotonInsertar->geometry());
    EXPECT_EQ(tres.BotonCancelarEdicion->geometry(), tres.BotonLook->geometry());
    // isVisibleTo asks whether the control would show if the panel did, so the answer does not
    // depend on the windows around it.
    EXPECT_FALSE(tres.EditParaEditar->isVisibleTo(&tres));
    EXPECT_TRUE(tres.BotonInsertar->isVisibleTo(&tres));
}

// While the list is down the panel widens to its longest item and keeps the
// room of every button it shows; it narrows again after the list closes.
TEST(Paneles, WideningKeepsRoomForEveryButton) {
    TablaDePrueba base;
    // The long row must be stored before the panels load, since the widening measures the items of
    // the loaded list.
    base.Fila(20, "UNA DESCRIPCION MUCHO MAS LARGA QUE EL COMBO");
    QWidget form;
    form.resize(800, 200);
    form.show();
    for (int botones : {1, 2}) {
        // The base class is enough for the whole loop. The panel is destroyed at the end of each
        // round, before the form that is its parent.
        std::unique_ptr<TLookUpConBotonBase> panel;
        if (botones == 1) {
            panel = Cargado<TLookUpConBotonZorq>(base, &form);
        } else {
            panel = Cargado<TLookUpConBotonZorq3>(base, &form);
        }
        panel->UsarAjusteDeDropDown = true;
        panel->resize(150, 25);
        // The expected width is measured with the panel's own font, plus the 10 pixels the panel
        // adds to the text, so the test holds with any font installed.
        const int largo = QFontMetrics(panel->font()).horizontalAdvance(
                              QStringLiteral("UNA DESCRIPCION MUCHO MAS LARGA QUE EL COMBO")) +
                          10;
        // Called directly in place of opening the list, which would need a real popup. The timer
        // must be running afterwards, as it watches for the moment to narrow again.
        panel->AjustarAnchoDesplegable();
        EXPECT_EQ(panel->LookUp->width(), largo) << botones;
        // The buttons keep 25 pixels each, the panel's height, beside the widened combo: 25 more
        // with one button and 50 with two.
        EXPECT_EQ(panel->width(), largo + botones * 25) << botones;
        EXPECT_TRUE(panel->TimerAncho.Enabled());
        // Also called directly, so the test does not wait for the timer. The panel returns to 150,
        // and the combo to 125 or 100 according to the buttons.
        panel->RestaurarAncho();
        EXPECT_EQ(panel->width(), 150) << botones;
        EXPECT_EQ(panel->LookUp->width(), 150 - botones * 25);
    }
}

// --- the third panel's insert in place -------------------------------------

TEST(Panel3, InsertsADescriptionInPlaceAndSelectsIt) {
    TablaDePrueba base;
    // The generator stands at 41, so the two insertions below must take keys 42 and 43.
    base.Generador(41);
    Mensajes mensajes;
    Editores editores;
    auto panel = Cargado<TLookUpConBotonZorq3>(base);
    panel->Mayusculas = true;
    struct Caso {
        std::string escrito, guardado;
        int clave;
    };
    // The first case needs upper case beyond ASCII, á to Á. The second is trimmed of its blank and
    // its tab and carries an apostrophe, which would end the literal if it were put into the SQL
    // unquoted.
    for (const Caso& caso : std::vector<Caso>{{"água fria", "ÁGUA FRIA", 42}, {" o'higgins\t", "O'HIGGINS", 43}}) {
        panel->BotonInsertar->click();
        ASSERT_TRUE(panel->Editando());
        EXPECT_TRUE(panel->EditParaEditar->isVisibleTo(panel.get()));
        EXPECT_FALSE(panel->LookUp->isVisibleTo(panel.get()));
        panel->EditParaEditar->setText(QString::fromStdString(caso.escrito));
        panel->BotonAceptarEdicion->click();
        EXPECT_FALSE(panel->Editando());
        EXPECT_EQ(panel->GetPK(), caso.clave);
        EXPECT_EQ(panel->LookUp->currentText().toStdString(), caso.guardado);
    }
    // Blanks only, or a description already there: the line stays open.
    panel->BotonInsertar->click();
    panel->EditParaEditar->setText(QStringLiteral("   "));
    panel->BotonAceptarEdicion->click();
    EXPECT_TRUE(panel->Editando());
    // Compared in upper case it is ROJO, already stored under key 2. The refusal leaves the user's
    // text as typed, in lower case.
    panel->EditParaEditar->setText(QStringLiteral("rojo"));
    panel->BotonAceptarEdicion->click();
    EXPECT_TRUE(panel->Editando());
    EXPECT_EQ(panel->EditParaEditar->text(), QStringLiteral("rojo"));
    panel->BotonCancelarEdicion->click();
    EXPECT_FALSE(panel->Editando());
    EXPECT_EQ(editores.abiertos, 0);
    // One message for two refusals: the duplicate is announced, while a text of blanks only is
    // refused in silence.
    EXPECT_EQ(mensajes.vistos, (std::vector<std::string>{"Error: Descripción duplicada"}));
    EXPECT_EQ(base.Filas(), (std::vector<std::string>{"1=NINGUNO", "2=ROJO", "3=AZUL", "9=VERDE", "42=ÁGUA FRIA",
                                                      "43=O'HIGGINS"}));
}

TEST(Panel3, TheInsertButtonWaitsForALoadAndCanBeTakenOver) {
    TablaDePrueba base;
    // Row 7 is there before the load, so the handler below can name a key that exists without
    // inserting anything.
    base.Fila(7, "GRIS");
    TLookUpConBotonZorq3 sin_cargar;
    sin_cargar.BotonInsertar->click();
    EXPECT_FALSE(sin_cargar.Editando());

    auto panel = Cargado<TLookUpConBotonZorq3>(base);
    panel->UsarVentanaExterna = true;
    std::vector<std::pair<std::int64_t, bool>> entradas;
    bool refrescar = false;
    // The handler answers through its two references: the key to select and whether the panel
    // should reload and select it. The outer refrescar changes between the clicks to try both
    // answers.
    panel->OnClickBotonInsertar = [&](void* sender, std::int64_t& NuevoPK, bool& Refrescar) {
        EXPECT_EQ(sender, panel.get());
        entradas.emplace_back(NuevoPK, Refrescar);
        NuevoPK = 7;
        Refrescar = refrescar;
    };
    panel->SetPK(2);
    panel->BotonInsertar->click();
    // With Refrescar left false the key 7 is ignored and the selection stays on 2.
    EXPECT_EQ(panel->GetPK(), 2);
    refrescar = true;
    panel->BotonInsertar->click();
    EXPECT_EQ(panel->GetPK(), 7);
    EXPECT_FALSE(panel->Editando());
    // Both calls started from 0 and false, so the 7 and the false or true answered by one call do
    // not leak into the next.
    EXPECT_EQ(entradas, (std::vector<std::pair<std::int64_t, bool>>{{0, false}, {0, false}}));
}

// --- the skin on the real panels and editor ---------------------------------

TEST(Skin, TheBaseFormStylesThePanelsAndTheSecondEditor) {
    TablaDePrueba base;
    TForm_Tarquen f;
    // The panels belong to PanelFondo, their Qt parent, which deletes them; hence the plain new.
    auto* uno = new TLookUpConBotonZorq(f.PanelFondo);
    auto* dos = new TLookUpConBotonZorq2(f.PanelFondo);
    auto* tres = new TLookUpConBotonZorq3(f.PanelFondo);
    // Three glyphs are set beforehand to show that the skin puts the count back to 1 together with
    // its picture. Were the 3 kept, the button would cut the single picture into parts.
    dos->BotonLook->SetNumGlyphs(3);
    f.AplicarSkin();
    const QImage lupa = Dibujo("PICTURELOOKUP");
    EXPECT_EQ(uno->Glyph(), lupa);
    EXPECT_EQ(dos->Glyph(), lupa);
    EXPECT_EQ(dos->BotonLook->NumGlyphs(), 1);
    EXPECT_EQ(tres->BotonGlyph(), lupa);
    EXPECT_EQ(tres->BotonInsertarGlyph(), Dibujo("GEN_LISTA_INSERTAR"));
    EXPECT_EQ(tres->BotonAceptarGlyph(), Dibujo("GEN_LISTA_ACEPTAR"));
    EXPECT_EQ(tres->BotonCancelarGlyph(), Dibujo("GEN_LISTA_CANCELAR"));
    // Both colours must match, the background and the text, for a control to count as styled for
    // editing.
    const auto edicion = [](const QWidget& w) {
        return vcl::BackgroundColor(w) == Skin.FEdicionColor && vcl::TextColor(w) == Skin.FEdicionFontColor;
    };
    EXPECT_FALSE(edicion(*uno->LookUp));  // the first kind keeps its colours
    EXPECT_TRUE(edicion(*dos->LookUp));
    EXPECT_TRUE(edicion(*tres->LookUp));
    EXPECT_TRUE(edicion(*tres->EditParaEditar));

    // The default pictures until the skin sets its own.
    EXPECT_EQ(TLookUpConBotonZorq().Glyph(), Dibujo("BMP_GLYPH"));
    EXPECT_EQ(TLookUpConBotonZorq2().Glyph(), Dibujo("BMP_GLYPH2"));
    TLookUpConBotonZorq3 nuevo;
    EXPECT_EQ(nuevo.BotonGlyph(), Dibujo("BMP_GLYPH3"));
    EXPECT_EQ(nuevo.BotonInsertarGlyph(), Dibujo("BMP_GLYPHINSERTAR"));

    // AplicarSkin is not called for this editor: it must come out styled by its own construction
    // and set-up.
    TForm_tabulacionSimple2 editor;
    editor.SetBaseDeDatos(base.Db());
    EXPECT_EQ(editor.BtnAceptar->Look(), LookDelSkin());
    EXPECT_TRUE(edicion(*editor.EditDescripcion));
    EXPECT_EQ(vcl::BackgroundColor(*editor.DBGrid1), Skin.FEdicionColor);
    EXPECT_TRUE(editor.KeyPreview());
}

// --- what a user meets beside the plain paths --------------------------------

void Teclear(QWidget& w, const std::string& texto) {
    // Sends one key event per byte. Letters a to z get their own key code, such as 'c' giving
    // Key_A + 2 = Key_C; anything else goes as the space key with its own text. Give it ASCII
    // only, as a UTF-8 accent would arrive as two wrong characters.
    for (const char c : texto) {
        const int key = c >= 'a' && c <= 'z' ? Qt::Key_A + (c - 'a') : Qt::Key_Space;
        Tecla(w, key, Qt::NoModifier, QString(QLatin1Char(c)));
    }
}

// What a caller may throw that is no std::exception.
struct ErrorPropio {
    int codigo;
};

// Every kind of handler a caller gives the components, made to throw what
// is no std::exception: the error is shown, the operation that called it
// ends as it would have ended, and nothing stays half done.
TEST(Manejadores, WhatAHandlerThrowsIsShownAndLeavesNothingHalfDone) {
    using Lanzar = std::function<void()>;
    // One row of the table: correr plays the scene with a handler that calls the given thrower,
    // and mensajes and filas are what must have been shown, in that order, and what must be stored
    // once the scene is over.
    struct Caso {
        const char* manejador;
        std::function<void(TablaDePrueba&, const Lanzar&)> correr;
        std::vector<std::string> mensajes;
        std::vector<std::string> filas;
    };
    const std::vector<std::string> sin_cambios = {"1=NINGUNO", "2=ROJO", "3=AZUL", "9=VERDE"};
    const std::vector<Caso> casos = {
        {"OnExecSQL of the first editor's insert",
         [](TablaDePrueba& base, const Lanzar& lanzar) {
             Editores editores([](vcl::ModalForm& form) {
                 auto& f = static_cast<TForm_tabulacionSimple&>(form);
                 TeclaEn(f, Qt::Key_F1);
                 Teclear(*f.EditDescripcion, "negro");
                 Tecla(*f.EditDescripcion, Qt::Key_F12);
                 // The throw costs a message and no more: the row is stored under key 10 and the
                 // editor is browsing again, so the next F12 closes it instead of accepting a
                 // second time.
                 EXPECT_TRUE(f.Datos().Recorriendo());
                 EXPECT_EQ(f.Datos().PKActual(), 10);
                 TeclaEn(f, Qt::Key_F12);  // browsing: closes with OK
                 EXPECT_EQ(f.ModalResult(), vcl::mrOk);
             });
             MostrarTabulacionSimple(base.Db(), 0, 0, [&](void*, TIBQuery&) { lanzar(); }, "Marcas", "MARCA",
                                     "PK_MARCA", "MARCA_DESC", "Marca", false, false, true);
         },
         {"Error al insertar"},
         {"1=NINGUNO", "2=ROJO", "3=AZUL", "9=VERDE", "10=negro"}},
        {"OnExecSQL of the second editor's update",
         [](TablaDePrueba& base, const Lanzar& lanzar) {
             Editores editores([](vcl::ModalForm& form) {
                 auto& f = static_cast<TForm_tabulacionSimple2&>(form);
                 // The editor starts on AZUL, first by description, and the typed text is added at
                 // its end: row 3 becomes "AZUL claro". Leaving with Escape afterwards does not
                 // undo it.
                 TeclaEn(f, Qt::Key_E);
                 Teclear(*f.EditDescripcion, " claro");
                 Tecla(*f.EditDescripcion, Qt::Key_Return);
                 EXPECT_TRUE(f.Datos().Recorriendo());
                 TeclaEn(f, Qt::Key_Escape);
                 EXPECT_EQ(f.ModalResult(), vcl::mrCancel);
             });
             MostrarTabulacionSimple2(base.Db(), 0, 0, [&](void*, TIBQuery&) { lanzar(); }, "Marcas", "MARCA",
                                      "PK_MARCA", "MARCA_DESC", "Marca", false, false, true);
         },
         {"Error en edición"},
         {"1=NINGUNO", "2=ROJO", "3=AZUL claro", "9=VERDE"}},
        {"OnExecSQL of the second editor's delete",
         [](TablaDePrueba& base, const Lanzar& lanzar) {
             Editores editores([](vcl::ModalForm& form) {
                 auto& f = static_cast<TForm_tabulacionSimple2&>(form);
                 // Deletes AZUL, the current row. Two rows remain in the grid, ROJO and VERDE,
                 // since the reserved one is not listed; the deletion stands although the handler
                 // threw.
                 TeclaEn(f, Qt::Key_Delete);
                 EXPECT_TRUE(f.Datos().Recorriendo());
                 EXPECT_EQ(f.Datos().Registros(), 2);
             });
             MostrarTabulacionSimple2(base.Db(), 0, 0, [&](void*, TIBQuery&) { lanzar(); }, "Marcas", "MARCA",
                                      "PK_MARCA", "MARCA_DESC", "Marca", false, false, true);
         },
         {"Confirmación: ¿Desea borrar \"AZUL\"?", "Error al borrar"},
         {"1=NINGUNO", "2=ROJO", "9=VERDE"}},
        {"OnChange of a panel",
         [](TablaDePrueba& base, const Lanzar& lanzar) {
             auto panel = Cargado<TLookUpConBotonZorq>(base);
             panel->OnChange = [&](void*) { lanzar(); };
             // Down moves from AZUL to ROJO, key 2. The key and the hint must both be the new
             // ones, although OnChange threw during the move.
             Tecla(*panel->LookUp, Qt::Key_Down);
             EXPECT_EQ(panel->GetPK(), 2);
             EXPECT_EQ(panel->toolTip(), QStringLiteral("ROJO"));
         },
         {"Excepción desconocida"},
         sin_cambios},
        {"OnClickBoton of a panel",
         [](TablaDePrueba& base, const Lanzar& lanzar) {
             auto panel = Cargado<TLookUpConBotonZorq2>(base);
             panel->UsarVentanaExterna = true;
             panel->OnClickBoton = [&](void*) { lanzar(); };
             Clic(*panel->BotonLook);
             EXPECT_TRUE(panel->ListaCargada);
         },
         {"Excepción desconocida"},
         sin_cambios},
        {"OnClickBotonInsertar of the third panel",
         [](TablaDePrueba& base, const Lanzar& lanzar) {
             auto panel = Cargado<TLookUpConBotonZorq3>(base);
             panel->UsarVentanaExterna = true;
             // Selects something other than the first row, so that a selection lost or reset by
             // the throw would be noticed.
             panel->SetPK(9);
             panel->OnClickBotonInsertar = [&](void*, std::int64_t&, bool&) { lanzar(); };
             Clic(*panel->BotonInsertar);
             EXPECT_FALSE(panel->Editando());
             EXPECT_EQ(panel->GetPK(), 9);
         },
         {"Excepción desconocida"},
         sin_cambios},
        {"OnChangeConTipo of the typed edit box",
         [](TablaDePrueba&, const Lanzar& lanzar) {
             TEdit_Tipo edit;
             edit.SetTipo(ttEntero);
             edit.OnChangeConTipo = [&](void*) { lanzar(); };
             Tecla(edit, Qt::Key_7, Qt::NoModifier, QStringLiteral("7"));
             EXPECT_EQ(edit.text(), QStringLiteral("7"));
         },
         {"Excepción desconocida"},
         sin_cambios},
        {"OnClick of the coloured button",
         [](TablaDePrueba&, const Lanzar& lanzar) {
             TBitBtnWithColor boton;
             boton.resize(80, 25);
             int clics = 0;
             boton.OnClick = [&](void*) {
                 ++clics;
                 lanzar();
             };
             // The second click shows that the first throw left the button neither held down nor
             // deaf: the handler runs again and a second message appears.
             Clic(boton);
             Clic(boton);
             EXPECT_EQ(clics, 2);
             EXPECT_FALSE(boton.isDown());
         },
         {"Excepción desconocida", "Excepción desconocida"},
         sin_cambios},
        {"AfterClickBotonUp of the date stepper",
         [](TablaDePrueba&, const Lanzar& lanzar) {
             TControlFechaAnteriorSiguiente fecha;
             fecha.resize(200, 25);
             fecha.SetFechaMinima(100);
             fecha.SetFechaMaxima(200);
             fecha.SetFecha(150);
             fecha.AfterClickBotonUp = [&](void*) { lanzar(); };
             Clic(fecha.BotonUp());
             // The event comes after the step, so the date has already gone from 150 to 151 and
             // stays there despite the throw.
             EXPECT_EQ(fecha.Fecha(), 151);
         },
         {"Excepción desconocida"},
         sin_cambios},
    };
    // A built-in type and a class, neither derived from std::exception: a catch of const
    // std::exception& lets both through, and only a catch of everything stops them.
    const std::vector<std::pair<const char*, Lanzar>> lanzadores = {
        {"int", [] { throw 42; }},
        {"a type of the caller's own", [] { throw ErrorPropio{7}; }},
    };
    for (const Caso& caso : casos) {
        for (const auto& [que, lanzar] : lanzadores) {
            SCOPED_TRACE(std::string(caso.manejador) + " throwing " + que);
            // A new database for each scene and each thrown type, because several scenes change
            // the rows that the next one would compare.
            TablaDePrueba base;
            base.Ejecutar({"DELETE FROM EQUIPO"});
            Mensajes mensajes;
            // Keeps what the scenes log out of the test's output; the text is dropped unchecked.
            // Google Test allows one capture at a time, so it has to be closed before the next
            // round opens another.
            testing::internal::CaptureStderr();
            caso.correr(base, lanzar);
            testing::internal::GetCapturedStderr();
            EXPECT_EQ(mensajes.vistos, caso.mensajes);
            EXPECT_EQ(base.Filas(), caso.filas);
        }
    }
}

// Each of the three ways to add a description compares what it would
// store: a text longer than the column, typed twice, is one row.
TEST(Lookup, ADescriptionLongerThanTheColumnTypedTwiceIsOneRow) {
    // One character more than the column holds. The first round stores 80; the second must cut its
    // 81 down to 80 before looking for a duplicate, or the two would differ and a second row would
    // be stored.
    const std::string largo(81, 'x');
    const std::string guardado(80, 'x');
    using Agregar = std::function<void(TablaDePrueba&)>;
    const std::vector<std::pair<const char*, Agregar>> caminos = {
        {"first editor",
         [&](TablaDePrueba& base) {
             Editores editores([&](vcl::ModalForm& form) {
                 auto& f = static_cast<TForm_tabulacionSimple&>(form);
                 TeclaEn(f, Qt::Key_F1);
                 Teclear(*f.EditDescripcion, largo);
                 Tecla(*f.EditDescripcion, Qt::Key_F12);
                 Tecla(*f.EditDescripcion, Qt::Key_F10);
             });
             MostrarTabulacionSimple(base.Db(), 0, 0, {}, "Marcas", "MARCA", "PK_MARCA", "MARCA_DESC", "Marca", false,
                                     false, true);
         }},
        {"second editor",
         [&](TablaDePrueba& base) {
             Editores editores([&](vcl::ModalForm& form) {
                 auto& f = static_cast<TForm_tabulacionSimple2&>(form);
                 TeclaEn(f, Qt::Key_N);
                 Teclear(*f.EditDescripcion, largo);
                 Tecla(*f.EditDescripcion, Qt::Key_Return);
                 Tecla(*f.EditDescripcion, Qt::Key_Escape);
             });
             MostrarTabulacionSimple2(base.Db(), 0, 0, {}, "Marcas", "MARCA", "PK_MARCA", "MARCA_DESC", "Marca", false,
                                      false, true);
         }},
        {"third panel",
         [&](TablaDePrueba& base) {
             auto panel = Cargado<TLookUpConBotonZorq3>(base);
             Clic(*panel->BotonInsertar);
             Teclear(*panel->EditParaEditar, largo);
             Clic(*panel->BotonAceptarEdicion);
             // The first round accepts and closes the line by itself; the second is refused as a
             // duplicate, which leaves the line open to be cancelled.
             if (panel->Editando()) {
                 Clic(*panel->BotonCancelarEdicion);
             }
         }},
    };
    for (const auto& [camino, agregar] : caminos) {
        SCOPED_TRACE(camino);
        TablaDePrueba base;
        Mensajes mensajes;
        agregar(base);
        agregar(base);
        EXPECT_EQ(mensajes.vistos, (std::vector<std::string>{"Error: Descripción duplicada"}));
        EXPECT_EQ(base.Filas(), (std::vector<std::string>{"1=NINGUNO", "2=ROJO", "3=AZUL", "9=VERDE",
                                                          "10=" + guardado}));
    }
}

// Keys and generators are 64-bit: with a BIGINT key and its generator past
// 2^32, every way of adding a row writes the generator's next key whole and
// selects the new row by it, a caller's insert that takes the third panel's
// button over too. The table's trigger gives a key only to a row written
// without one, so the key written is the key stored.
void GeneradorDeLote(TablaDePrueba& base, std::int64_t valor) {
    // GEN_ID adds its step before answering, so after setting `valor` the next key handed out is
    // valor + 1.
    base.Ejecutar({"SET GENERATOR G_PK_LOTE TO " + SQLEntero(valor)});
}

// LOTE, of BIGINT keys, with the reserved row and the generator at `valor`.
void CrearLote(TablaDePrueba& base, std::int64_t valor) {
    prueba::CrearTablaDeBusqueda(base, "LOTE", "VARCHAR(80)", "BIGINT");
    base.Ejecutar({"ALTER TRIGGER LOTE_BI AS BEGIN IF (NEW.PK_LOTE IS NULL) THEN "
                   "NEW.PK_LOTE = GEN_ID(G_PK_LOTE, 1); END"});
    // The key is written explicitly, so the trigger leaves the generator alone.
    base.Ejecutar({"INSERT INTO LOTE (PK_LOTE, LOTE_DESC) VALUES (1, 'NINGUNO')"});
    GeneradorDeLote(base, valor);
}

// Adds one row to LOTE through the editor E, checks that it is the current one after accepting,
// and closes the editor. The text goes through Teclear, so it must be plain ASCII.
template <typename E>
void InsertarEnLote(TablaDePrueba& base, const std::string& texto, std::int64_t esperada) {
    // Sets the generator just below the expected key, since rows added with an explicit key do not
    // move it.
    GeneradorDeLote(base, esperada - 1);
    EXPECT_TRUE(prueba::MostrarEditor<E>(
        base.Db(),
        [&](E& f) {
            // The two editors answer to different keys; taking them by the editor's type lets one
            // script drive both.
            const prueba::Teclas t = prueba::TeclasDe<E>();
            TeclaEn(f, t.insertar);
            Teclear(*f.EditDescripcion, texto);
            Tecla(*f.EditDescripcion, t.aceptar);
            EXPECT_TRUE(f.Datos().Recorriendo());
            EXPECT_EQ(f.Datos().PKActual(), esperada);
            EXPECT_EQ(f.Datos().DescripcionActual(), texto);
            TeclaEn(f, t.cancelar);
        },
        {}, "LOTE", "PK_LOTE", "LOTE_DESC"));
}

TEST(Lookup, KeysBeyond32BitsAreKeptWhole) {
    TablaDePrueba base;
    // 2^32 is 4294967296, so a key cut to 32 bits would show at once: 5000000001 would come back
    // as 705032705.
    CrearLote(base, 5000000000);
    Mensajes mensajes;
    TLookUpConBotonZorq3 panel;
    panel.SetBaseDeDatos(&base.Db());
    ASSERT_TRUE(panel.CargarListaTablaGenerada("LOTE"));
    Clic(*panel.BotonInsertar);
    Teclear(*panel.EditParaEditar, "uno");
    Clic(*panel.BotonAceptarEdicion);
    EXPECT_FALSE(panel.Editando());
    EXPECT_EQ(panel.GetPK(), 5000000001);
    EXPECT_EQ(panel.LookUp->currentText(), QStringLiteral("uno"));

    panel.UsarVentanaExterna = true;
    // The caller inserts the row itself and names its key. The reload asked for with Refrescar is
    // what brings the row into the list, so that it can be selected.
    panel.OnClickBotonInsertar = [&](void*, std::int64_t& NuevoPK, bool& Refrescar) {
        base.Ejecutar({"INSERT INTO LOTE (PK_LOTE, LOTE_DESC) VALUES (5000000002, 'dos')"});
        NuevoPK = 5000000002;
        Refrescar = true;
    };
    Clic(*panel.BotonInsertar);
    EXPECT_EQ(panel.GetPK(), 5000000002);
    EXPECT_EQ(panel.LookUp->currentText(), QStringLiteral("dos"));
    // Going back to the earlier key shows that the reloaded list tells apart two large keys that
    // differ by 1.
    ASSERT_TRUE(panel.SetPK(5000000001));
    EXPECT_EQ(panel.LookUp->currentText(), QStringLiteral("uno"));

    InsertarEnLote<TForm_tabulacionSimple>(base, "tres", 5000000003);
    InsertarEnLote<TForm_tabulacionSimple2>(base, "cuatro", 5000000004);
    // The streamed part is evaluated only if the check fails, so front() is not called on an empty
    // vector.
    EXPECT_TRUE(mensajes.vistos.empty()) << mensajes.vistos.front();
    // Reads through a connection of its own, which sees only what has been committed, not what a
    // transaction still holds open.
    prueba::OtraConexion otra(base.Archivo());
    EXPECT_EQ(prueba::FilasDeTabla(otra, "LOTE"),
              (std::vector<std::string>{"1=NINGUNO", "5000000001=uno", "5000000002=dos", "5000000003=tres",
                                        "5000000004=cuatro"}));
}

// A generator at the largest BIGINT: the next key would wrap round to the
// most negative one, a row no list shows where the user looks for it.
// Every way of adding a row refuses it with a sentence before any INSERT
// is sent, keeps the typed text, and nothing is stored.
TEST(Lookup, AKeyPastTheLargestIsRefusedBeforeAnyInsert) {
    TablaDePrueba base;
    CrearLote(base, 9223372036854775807);
    base.Ejecutar({"INSERT INTO LOTE (PK_LOTE, LOTE_DESC) VALUES (9223372036854775807, 'ULTIMO')"});
    const std::string aviso =
        "No quedan claves para un registro nuevo: el generador de PK_LOTE llegó al mayor valor posible";
    std::vector<std::string> enviadas;
    // Recording starts after the table and its rows are made, so the list holds only what the
    // editors and the panel send.
    base.Db().OnSQL = [&](const std::string& sql) { enviadas.push_back(sql); };
    // The argument carries only a type: callers pass a typed null pointer, which is never
    // dereferenced, and E is the editor class behind it.
    const auto en_editor = [&](auto* editor) {
        using E = std::remove_pointer_t<decltype(editor)>;
        // New for each editor, so that the notice must appear exactly once in each.
        Mensajes mensajes;
        EXPECT_TRUE(prueba::MostrarEditor<E>(
            base.Db(),
            [&](E& f) {
                const prueba::Teclas t = prueba::TeclasDe<E>();
                TeclaEn(f, t.insertar);
                Teclear(*f.EditDescripcion, "cinco");
                Tecla(*f.EditDescripcion, t.aceptar);
                EXPECT_TRUE(f.Datos().Insertando);
                EXPECT_EQ(f.EditDescripcion->text(), QStringLiteral("cinco"));
                // The refused insertion is still open, so it takes two cancels: this one ends the
                // insertion and the next one, sent to the form, closes the editor.
                Tecla(*f.EditDescripcion, t.cancelar);
                TeclaEn(f, t.cancelar);
            },
            {}, "LOTE", "PK_LOTE", "LOTE_DESC"));
        EXPECT_EQ(mensajes.vistos, std::vector<std::string>{aviso});
    };
    en_editor(static_cast<TForm_tabulacionSimple*>(nullptr));
    en_editor(static_cast<TForm_tabulacionSimple2*>(nullptr));
    {
        Mensajes mensajes;
        TLookUpConBotonZorq3 panel;
        panel.SetBaseDeDatos(&base.Db());
        ASSERT_TRUE(panel.CargarListaTablaGenerada("LOTE"));
        Clic(*panel.BotonInsertar);
        Teclear(*panel.EditParaEditar, "cinco");
        Clic(*panel.BotonAceptarEdicion);
        EXPECT_TRUE(panel.Editando());
        EXPECT_EQ(panel.EditParaEditar->text(), QStringLiteral("cinco"));
        EXPECT_EQ(mensajes.vistos, std::vector<std::string>{aviso});
    }
    // The hook holds a reference to enviadas, which is destroyed before base; unhooking keeps a
    // late statement from writing to a vector that is gone, or from growing it during the loop.
    base.Db().OnSQL = nullptr;
    for (const std::string& sql : enviadas) {
        EXPECT_EQ(sql.find("Insert"), std::string::npos) << sql;
    }
    prueba::OtraConexion otra(base.Archivo());
    EXPECT_EQ(prueba::FilasDeTabla(otra, "LOTE"),
              (std::vector<std::string>{"1=NINGUNO", "9223372036854775807=ULTIMO"}));
}

// Another user inserts between the panel's read of the generator and its
// INSERT: the trigger gives the panel's row the next key, and the panel
// selects its own row, not the other user's.
TEST(Panel3, AfterAnotherUsersInsertItsOwnRowIsSelected) {
    TablaDePrueba base;
    Mensajes mensajes;
    // Set up before the panel exists, so that it is in place when the panel reads the generator.
    prueba::OtroUsuarioInserta otro(base);
    auto panel = Cargado<TLookUpConBotonZorq3>(base);
    Clic(*panel->BotonInsertar);
    Teclear(*panel->EditParaEditar, "negro");
    Clic(*panel->BotonAceptarEdicion);
    // Makes sure the other insertion really came in between; without it the remaining checks could
    // pass with nothing having been contested.
    EXPECT_TRUE(otro.Adelantado());
    EXPECT_FALSE(panel->Editando());
    // The panel had read 10 as the next key, but OTRO took it and its own row was stored under 11.
    // Selecting by the key read earlier would show the other user's row.
    EXPECT_EQ(panel->GetPK(), 11);
    EXPECT_EQ(panel->LookUp->currentText(), QStringLiteral("negro"));
    EXPECT_EQ(base.Filas(),
              (std::vector<std::string>{"1=NINGUNO", "2=ROJO", "3=AZUL", "9=VERDE", "10=OTRO", "11=negro"}));
    EXPECT_TRUE(mensajes.vistos.empty());
}

// The connection is lost while the edit line is open: the user hears of it
// once, as the database not being connected, and the panel is back on its
// list, emptied: its rows belong to a database that is gone.
TEST(Panel3, ALostConnectionGivesOneMessageAndClosesTheEditLine) {
    TablaDePrueba base;
    Mensajes mensajes;
    auto panel = Cargado<TLookUpConBotonZorq3>(base);
    Clic(*panel->BotonInsertar);
    Teclear(*panel->EditParaEditar, "gris");
    Clic(*panel->BotonAceptarEdicion);  // the names are checked and kept on the way
    ASSERT_FALSE(panel->Editando());
    Clic(*panel->BotonInsertar);
    Teclear(*panel->EditParaEditar, "negro");
    // Cut after the text is typed and before it is accepted, so the panel learns of the loss only
    // when it uses the connection.
    base.MatarConexion(base.Db());
    testing::internal::CaptureStderr();
    Clic(*panel->BotonAceptarEdicion);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(mensajes.vistos, (std::vector<std::string>{"Base De Datos no Conectada"}));
    EXPECT_FALSE(panel->Editando());
    EXPECT_TRUE(panel->LookUp->isVisibleTo(panel.get()));
    EXPECT_EQ(panel->LookUp->count(), 0);
    // With the list emptied there is no selected row, and the key reads 0.
    EXPECT_EQ(panel->GetPK(), 0);
    EXPECT_NE(log.find("connection lost"), std::string::npos) << log;
    // The row added before the cut is kept, and the one being accepted when the connection went is
    // not stored.
    EXPECT_EQ(base.Filas(), (std::vector<std::string>{"1=NINGUNO", "2=ROJO", "3=AZUL", "9=VERDE", "10=gris"}));
}

// Names the caller wrote over the loaded ones, and values holding a NUL,
// are refused before any statement names them; so is a NUL in the combo's
// filter value or clause.
TEST(Panel3, NamesAndValuesAreCheckedBeforeAnyStatement) {
    TablaDePrueba base;
    Mensajes mensajes;
    std::vector<std::string> enviadas;
    auto panel = Cargado<TLookUpConBotonZorq3>(base);
    // Hooked after the load, so the statement that reads the list is not among those checked at
    // the end.
    base.Db().OnSQL = [&](const std::string& sql) { enviadas.push_back(sql); };
    Clic(*panel->BotonInsertar);
    // Changed with the edit line already open, so the name must be checked at the moment of
    // inserting and not only when the list was loaded.
    panel->CampoPK = "PK_MARCA) VALUES (5, 'x') --";
    Teclear(*panel->EditParaEditar, "negro");
    Clic(*panel->BotonAceptarEdicion);
    EXPECT_TRUE(panel->Editando());  // the user may cancel
    // The right name is put back so that the refusals that follow can come only from the value.
    panel->CampoPK = "PK_MARCA";
    std::int64_t k = 0;
    // The length is given because a string built from the literal alone would stop at the NUL and
    // hold just "ne"; the 6 counts n, e, NUL, g, r, o.
    const std::string con_nul("ne\0gro", 6);
    EXPECT_FALSE(panel->Insertar(con_nul, k));
    EXPECT_FALSE(panel->YaExisteDescripcion(con_nul));

    TCBLookUpZorq combo;
    combo.setObjectName(QStringLiteral("Combo"));
    combo.SetBaseDeDatos(&base.Db());
    EXPECT_FALSE(combo.CargarListasFiltrada("MARCA", "MARCA_DESC", "PK_MARCA", "MARCA_DESC", con_nul));
    // The 26 characters are 18 up to the NUL, a clause valid by itself, then the NUL and 7 more.
    // Passed on as a C string it would be cut there without notice, so it has to be refused whole.
    EXPECT_FALSE(combo.CargarListasConWhereExterno("MARCA", "MARCA_DESC", "PK_MARCA",
                                                   std::string("where PK_MARCA > 1\0 OR 1=1", 26)));
    EXPECT_EQ(combo.count(), 0);
    base.Db().OnSQL = nullptr;
    for (const std::string& sql : enviadas) {
        // RDB$ begins the names of Firebird's system tables: looking up whether a name exists is
        // allowed, while a statement on MARCA itself would fail here.
        EXPECT_NE(sql.find("RDB$"), std::string::npos) << sql;  // the catalog only
    }
    // One message per refusal, in the order of the calls: the column name, Insertar,
    // YaExisteDescripcion, then the combo's two loads, which start with its object name.
    EXPECT_EQ(mensajes.vistos,
              (std::vector<std::string>{"No Existe el Campo PK_MARCA) VALUES (5, 'x') --", "Parámetro inválido",
                                        "Parámetro inválido",
                                        "Combo Parámetro inválido\nValorFiltro contiene un carácter NUL",
                                        "Combo Parámetro inválido\nWhereExterno contiene un carácter NUL"}));
    EXPECT_EQ(base.Filas(), (std::vector<std::string>{"1=NINGUNO", "2=ROJO", "3=AZUL", "9=VERDE"}));
}

}  // namespace
