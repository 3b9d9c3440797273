// Text as databases and users give it, through the editors, the third
// panel and the combo: databases of character set NONE holding the
// Windows-1252 bytes of Windows clients, WIN1252 and UTF8 ones, read,
// shown, edited and left byte for byte as they were; a character a
// column's code page cannot hold; text typed with combining accents.
#include "LookUpConBotonZorq.h"
#include "LookUpConBotonZorq3.h"
#include "TablaDePrueba.h"
#include "Unit_tabulacionSimple.h"
#include "Unit_tabulacionSimple2.h"

#include "vcl/ModalForm.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>

#include <functional>
#include <string>
#include <vector>

namespace {

using prueba::Clic;
using prueba::Mensajes;
using prueba::TablaDePrueba;
using prueba::Tecla;
using prueba::TeclaEn;
using prueba::Teclas;
using prueba::TeclasDe;

// A database as its clients left it, with the row (5, "Ñandú").
struct Juego {
    const char* nombre;
    const char* literal;   // how the row was stored
    std::string bytes;     // what the file holds for "Ñandú"
    std::string editado;   // and for "Ñandú ç€"
    bool windows1252;      // the column keeps Windows-1252
};

const std::vector<Juego> kJuegos = {
    {"NONE", "x'D1616E64FA'", "\xD1" "and\xFA", "\xD1" "and\xFA \xE7\x80", true},
    {"WIN1252", "'Ñandú'", "\xD1" "and\xFA", "\xD1" "and\xFA \xE7\x80", true},
    {"UTF8", "'Ñandú'", "Ñandú", "Ñandú ç€", false},
};

// Types the text character by character, as a keyboard or an input method
// gives it: a combining accent comes as a key of its own. A control
// character, which no key gives, is pasted.
void Teclear(QWidget& w, const QString& texto) {
    for (const QChar c : texto) {
        if (c.category() == QChar::Other_Control) {
            QApplication::clipboard()->setText(QString(c));
            Tecla(w, Qt::Key_V, Qt::ControlModifier);
            continue;
        }
        const bool letra = c.unicode() < 128 && c.isLetter();
        Tecla(w, letra ? Qt::Key_A + (c.toUpper().unicode() - 'A') : Qt::Key_unknown, Qt::NoModifier, QString(c));
    }
}

// The grid's text of its current row.
template <typename E>
QString TextoDeLaGrilla(E& f) {
    const QModelIndex actual = f.DBGrid1->currentIndex();
    return f.DBGrid1->model()->data(f.DBGrid1->model()->index(actual.row(), 0)).toString();
}

// The row is shown as it was written, accepted unchanged its bytes stay,
// edited it takes the column's encoding, and it is found again by the
// duplicate check.
template <typename E>
void VerEditarYDejar(const Juego& juego) {
    TablaDePrueba base(juego.nombre);
    base.FilaLiteral(5, juego.literal);
    ASSERT_EQ(base.Bytes(5), juego.bytes);
    Mensajes mensajes;
    EXPECT_TRUE(prueba::MostrarEditor<E>(base, [&](E& f) {
        const Teclas t = TeclasDe<E>();
        ASSERT_TRUE(f.Datos().QueryGrid()->Locate("PK_MARCA", TValor(std::int64_t{5})));
        EXPECT_EQ(f.EditDescripcion->text(), QStringLiteral("Ñandú"));
        EXPECT_EQ(TextoDeLaGrilla(f), QStringLiteral("Ñandú"));

        TeclaEn(f, t.editar);
        ASSERT_TRUE(f.Datos().Editando);
        Tecla(*f.EditDescripcion, t.aceptar);
        EXPECT_TRUE(f.Datos().Recorriendo());
        EXPECT_EQ(base.Bytes(5), juego.bytes);

        TeclaEn(f, t.editar);
        f.EditDescripcion->setText(QStringLiteral("Ñandú ç€"));
        Tecla(*f.EditDescripcion, t.aceptar);
        EXPECT_TRUE(f.Datos().Recorriendo());
        EXPECT_EQ(base.Bytes(5), juego.editado);
        EXPECT_EQ(TextoDeLaGrilla(f), QStringLiteral("Ñandú ç€"));

        TeclaEn(f, t.insertar);
        f.EditDescripcion->setText(QStringLiteral("Ñandú ç€"));
        Tecla(*f.EditDescripcion, t.aceptar);
        EXPECT_TRUE(f.Datos().Insertando);
        Tecla(*f.EditDescripcion, t.cancelar);
        TeclaEn(f, t.cancelar);
    }));
    EXPECT_EQ(mensajes.vistos, (std::vector<std::string>{"Error: Descripción duplicada"}));
    EXPECT_EQ(base.Filas(),
              (std::vector<std::string>{"1=NINGUNO", "2=ROJO", "3=AZUL", "5=Ñandú ç€", "9=VERDE"}));
}

TEST(Textos, EveryCharacterSetIsShownEditedAndLeftAsItWas) {
    for (const Juego& juego : kJuegos) {
        SCOPED_TRACE(juego.nombre);
        VerEditarYDejar<TForm_tabulacionSimple>(juego);
        VerEditarYDejar<TForm_tabulacionSimple2>(juego);
    }
}

// The third panel and the combo read and compare the same way.
TEST(Textos, ThePanelAndTheCombosFilterUseTheColumnsEncoding) {
    for (const Juego& juego : kJuegos) {
        SCOPED_TRACE(juego.nombre);
        TablaDePrueba base(juego.nombre);
        base.FilaLiteral(5, juego.literal);
        Mensajes mensajes;
        TLookUpConBotonZorq3 panel;
        panel.SetBaseDeDatos(&base.Db());
        ASSERT_TRUE(panel.CargarListaTablaGenerada("MARCA"));
        ASSERT_TRUE(panel.SetPK(5));
        EXPECT_EQ(panel.LookUp->currentText(), QStringLiteral("Ñandú"));
        for (const char* escrito : {"Ñandú", "Ñandú ç€"}) {
            Clic(*panel.BotonInsertar);
            panel.EditParaEditar->setText(QString::fromUtf8(escrito));
            Clic(*panel.BotonAceptarEdicion);
        }
        EXPECT_EQ(mensajes.vistos, (std::vector<std::string>{"Error: Descripción duplicada"}));
        Clic(*panel.BotonCancelarEdicion);
        EXPECT_FALSE(panel.Editando());
        EXPECT_EQ(panel.LookUp->currentText(), QStringLiteral("Ñandú ç€"));
        EXPECT_EQ(base.Bytes(panel.GetPK()), juego.editado);

        TCBLookUpZorq combo;
        combo.SetBaseDeDatos(&base.Db());
        ASSERT_TRUE(combo.CargarListasFiltrada("MARCA", "MARCA_DESC", "PK_MARCA", "MARCA_DESC", "Ñandú"));
        EXPECT_EQ(combo.count(), 2);  // the key-1 row, then the one filtered
        EXPECT_EQ(combo.itemText(1), QStringLiteral("Ñandú"));
        EXPECT_EQ(combo.PKS().value(1), QStringLiteral("5"));
    }
}

// The three ways to add a description, each typing `texto` and accepting
// it; `alAceptar` runs around the accept (true before, false after).
using Agregar = std::function<void(TablaDePrueba&, const QString& texto, const std::function<void(bool)>& alAceptar)>;

template <typename E>
void AgregarConEditor(TablaDePrueba& base, const QString& texto, const std::function<void(bool)>& alAceptar) {
    EXPECT_TRUE(prueba::MostrarEditor<E>(base, [&](E& f) {
        const Teclas t = TeclasDe<E>();
        TeclaEn(f, t.insertar);
        Teclear(*f.EditDescripcion, texto);
        alAceptar(true);
        Tecla(*f.EditDescripcion, t.aceptar);
        alAceptar(false);
        if (!f.Datos().Recorriendo()) {
            Tecla(*f.EditDescripcion, t.cancelar);
        }
        TeclaEn(f, t.cancelar);
    }));
}

const std::vector<std::pair<const char*, Agregar>>& Caminos() {
    static const std::vector<std::pair<const char*, Agregar>> caminos = {
        {"first editor", AgregarConEditor<TForm_tabulacionSimple>},
        {"second editor", AgregarConEditor<TForm_tabulacionSimple2>},
        {"third panel",
         [](TablaDePrueba& base, const QString& texto, const std::function<void(bool)>& alAceptar) {
             TLookUpConBotonZorq3 panel;
             panel.SetBaseDeDatos(&base.Db());
             ASSERT_TRUE(panel.CargarListaTablaGenerada("MARCA"));
             Clic(*panel.BotonInsertar);
             Teclear(*panel.EditParaEditar, texto);
             alAceptar(true);
             Clic(*panel.BotonAceptarEdicion);
             alAceptar(false);
             if (panel.Editando()) {
                 Clic(*panel.BotonCancelarEdicion);
             }
         }},
    };
    return caminos;
}

// A character the column's code page cannot hold would be stored as
// something else or refused by the server: it is refused first, with the
// character named, and nothing is sent. A UTF8 column takes it.
TEST(Textos, ACharacterTheColumnsCodePageCannotHoldIsRefusedBeforeAnyStatement) {
    for (const Juego& juego : kJuegos) {
        for (const auto& [camino, agregar] : Caminos()) {
            SCOPED_TRACE(std::string(juego.nombre) + " " + camino);
            TablaDePrueba base(juego.nombre);
            Mensajes mensajes;
            std::vector<std::string> enviadas;  // by the accept; the catalog may be asked
            agregar(base, QStringLiteral("Ωmega"), [&](bool antes) {
                if (!antes) {
                    base.Db().OnSQL = nullptr;
                    return;
                }
                base.Db().OnSQL = [&enviadas](const std::string& sql) {
                    if (sql.find("RDB$") == std::string::npos) {
                        enviadas.push_back(sql);
                    }
                };
            });
            if (juego.windows1252) {
                EXPECT_EQ(mensajes.vistos, (std::vector<std::string>{"Parámetro inválido: Ω"}));
                EXPECT_TRUE(enviadas.empty()) << enviadas.front();
                EXPECT_EQ(base.Filas().size(), 4u);
            } else {
                EXPECT_TRUE(mensajes.vistos.empty());
                EXPECT_EQ(base.Filas().back(), "10=Ωmega");
            }
        }
    }
    // The combo's filter value likewise, in the combo's own message.
    TablaDePrueba base("NONE");
    Mensajes mensajes;
    TCBLookUpZorq combo;
    combo.setObjectName(QStringLiteral("Combo"));
    combo.SetBaseDeDatos(&base.Db());
    EXPECT_FALSE(combo.CargarListasFiltrada("MARCA", "MARCA_DESC", "PK_MARCA", "MARCA_DESC", "Ωmega"));
    EXPECT_EQ(combo.count(), 0);
    EXPECT_EQ(mensajes.vistos,
              (std::vector<std::string>{"Combo Parámetro inválido\nValorFiltro: 'Ω' no cabe en el juego de "
                                        "caracteres de MARCA_DESC"}));
}

// The five bytes Windows-1252 leaves unassigned, as the control characters
// of their codes: a WIN1252 column cannot hold them and they are refused
// before any statement, on every way in; a NONE column keeps them byte for
// byte.
TEST(Textos, TheFiveUnassignedCharactersAreRefusedByWin1252AndKeptByNone) {
    const QString texto = QString::fromUtf8("A\u0081\u008D\u008F\u0090\u009D");
    for (const char* nombre : {"WIN1252", "NONE"}) {
        for (const auto& [camino, agregar] : Caminos()) {
            SCOPED_TRACE(std::string(nombre) + " " + camino);
            TablaDePrueba base(nombre);
            Mensajes mensajes;
            std::vector<std::string> enviadas;
            agregar(base, texto, [&](bool antes) {
                base.Db().OnSQL = nullptr;
                if (antes) {
                    base.Db().OnSQL = [&enviadas](const std::string& sql) {
                        if (sql.find("RDB$") == std::string::npos) {
                            enviadas.push_back(sql);
                        }
                    };
                }
            });
            if (std::string(nombre) == "WIN1252") {
                EXPECT_EQ(mensajes.vistos, (std::vector<std::string>{"Parámetro inválido: \u0081"}));
                EXPECT_TRUE(enviadas.empty()) << enviadas.front();
                EXPECT_EQ(base.Filas().size(), 4u);
            } else {
                EXPECT_TRUE(mensajes.vistos.empty()) << mensajes.vistos.front();
                EXPECT_EQ(base.Bytes(10), "A\x81\x8D\x8F\x90\x9D");
            }
        }
    }
}

// An accept that changes nothing sends no statement at all, in every
// character set: the row keeps its bytes, also a byte that the server hands
// over from a WIN1252 column as U+0000, which the box cannot show. Changed,
// a NONE column keeps its unassigned byte, and a WIN1252 row is found by
// the text the grid showed.
template <typename E>
void AceptarSinCambios(const Juego& juego) {
    TablaDePrueba base(juego.nombre);
    base.FilaLiteral(5, juego.literal);
    const bool none = std::string(juego.nombre) == "NONE";
    if (juego.windows1252) {
        base.FilaLiteral(6, none ? "x'418142'" : "_WIN1252 x'418142'");
    }
    Mensajes mensajes;
    std::vector<std::string> enviadas;
    EXPECT_TRUE(prueba::MostrarEditor<E>(base, [&](E& f) {
        const Teclas t = TeclasDe<E>();
        for (const std::int64_t pk : {5, 6}) {
            if (pk == 6 && !juego.windows1252) {
                break;
            }
            ASSERT_TRUE(f.Datos().QueryGrid()->Locate("PK_MARCA", TValor(pk)));
            TeclaEn(f, t.editar);
            ASSERT_TRUE(f.Datos().Editando);
            base.Db().OnSQL = [&enviadas](const std::string& sql) { enviadas.push_back(sql); };
            Tecla(*f.EditDescripcion, t.aceptar);
            base.Db().OnSQL = nullptr;
            EXPECT_TRUE(f.Datos().Recorriendo());
            EXPECT_EQ(f.Datos().PKActual(), pk);
        }
        if (juego.windows1252) {
            TeclaEn(f, t.editar);
            f.EditDescripcion->setText(f.EditDescripcion->text() + QStringLiteral("C"));
            Tecla(*f.EditDescripcion, t.aceptar);
            EXPECT_TRUE(f.Datos().Recorriendo());
        }
        TeclaEn(f, t.cancelar);
    }));
    EXPECT_TRUE(enviadas.empty()) << enviadas.front();
    EXPECT_TRUE(mensajes.vistos.empty()) << mensajes.vistos.front();
    EXPECT_EQ(base.Bytes(5), juego.bytes);
    if (juego.windows1252) {
        EXPECT_EQ(base.Bytes(6), none ? "A\x81" "BC" : "ABC");
    }
}

TEST(Textos, AnAcceptThatChangesNothingSendsNoStatement) {
    for (const Juego& juego : kJuegos) {
        SCOPED_TRACE(juego.nombre);
        AceptarSinCambios<TForm_tabulacionSimple>(juego);
        AceptarSinCambios<TForm_tabulacionSimple2>(juego);
    }
}

// Text typed or pasted with a combining accent ("a" and U+0303 for "ã") is
// the same text as the composed one: it finds the row that holds it, and a
// new one is stored composed, which a Windows-1252 column can then hold.
TEST(Textos, TextTypedWithCombiningAccentsIsTheComposedText) {
    for (const char* nombre : {"NONE", "UTF8"}) {
        for (const auto& [camino, agregar] : Caminos()) {
            SCOPED_TRACE(std::string(nombre) + " " + camino);
            TablaDePrueba base(nombre);
            base.FilaLiteral(5, std::string(nombre) == "NONE" ? "x'53E36F205061756C6F'" : "'São Paulo'");
            base.Generador(9);
            Mensajes mensajes;
            agregar(base, QStringLiteral("Sa\u0303o Paulo"), [](bool) {});
            EXPECT_EQ(mensajes.vistos, (std::vector<std::string>{"Error: Descripción duplicada"}));
            agregar(base, QStringLiteral("Man\u0303ana"), [](bool) {});
            EXPECT_EQ(mensajes.vistos.size(), 1u);
            EXPECT_EQ(base.Filas(),
                      (std::vector<std::string>{"1=NINGUNO", "2=ROJO", "3=AZUL", "5=São Paulo", "9=VERDE", "10=Mañana"}));
            EXPECT_EQ(base.Bytes(10), std::string(nombre) == "NONE" ? "Ma\xF1" "ana" : "Mañana");
        }
    }
}

// A description another program stored decomposed ("Cafe" and a combining
// acute) is the one typed composed, and the other way round; so is one
// stored with some accents decomposed and others not, or a letter of two
// accents half composed ("ê" and a combining dot below for "ệ"): the
// duplicate is told and nothing is stored, on every way in. A Windows-1252
// column, which cannot hold the decomposed form, is asked for the composed
// one only, and still finds its row.
TEST(Textos, ARowStoredInEitherNormalizationFormIsADuplicate) {
    struct Caso {
        const char* juego;
        const char* literal;  // the row as the other program stored it
        std::string bytes;
        QString escrito;
    };
    const std::vector<Caso> casos = {
        {"UTF8", "'Cafe\xCC\x81'", "Cafe\xCC\x81", QStringLiteral("Caf\u00E9")},
        {"UTF8", "'Cafe\xCC\x81'", "Cafe\xCC\x81", QStringLiteral("Cafe\u0301")},
        {"UTF8", "'Caf\xC3\xA9'", "Caf\xC3\xA9", QStringLiteral("Cafe\u0301")},
        {"UTF8", "'Cafe\xCC\x81 S\xC3\xA3o'", "Cafe\xCC\x81 S\xC3\xA3o", QStringLiteral("Caf\u00E9 Sa\u0303o")},
        {"UTF8", "'Vi\xC3\xAA\xCC\xA3t'", "Vi\xC3\xAA\xCC\xA3t", QStringLiteral("Vi\u1EC7t")},
        {"WIN1252", "'Caf\xC3\xA9'", "Caf\xE9", QStringLiteral("Caf\u00E9")},
        {"NONE", "x'436166E9'", "Caf\xE9", QStringLiteral("Cafe\u0301")},
    };
    for (const Caso& caso : casos) {
        for (const auto& [camino, agregar] : Caminos()) {
            SCOPED_TRACE(std::string(caso.juego) + " " + caso.literal + " " + camino + " typed " +
                         caso.escrito.toStdString());
            TablaDePrueba base(caso.juego);
            base.FilaLiteral(5, caso.literal);
            ASSERT_EQ(base.Bytes(5), caso.bytes);
            base.Generador(9);
            Mensajes mensajes;
            agregar(base, caso.escrito, [](bool) {});
            EXPECT_EQ(mensajes.vistos, (std::vector<std::string>{"Error: Descripción duplicada"}));
            EXPECT_EQ(base.Filas().size(), 5u);
            EXPECT_EQ(base.Bytes(5), caso.bytes);
        }
    }
}

// The editable combo answers the key of the row its typed text names,
// however the accents were typed.
TEST(Textos, TheEditableComboNamesTheRowOfTextTypedWithCombiningAccents) {
    for (const char* nombre : {"NONE", "UTF8"}) {
        SCOPED_TRACE(nombre);
        TablaDePrueba base(nombre);
        base.FilaLiteral(5, std::string(nombre) == "NONE" ? "x'53E36F205061756C6F'" : "'São Paulo'");
        QWidget ventana;
        ventana.resize(300, 80);
        auto* panel = new TLookUpConBotonZorq(&ventana);
        panel->setGeometry(10, 10, 200, 25);
        panel->SetBaseDeDatos(&base.Db());
        panel->SetEstilo(csDropDown);
        ASSERT_TRUE(panel->CargarListaTablaGenerada("MARCA"));
        ventana.show();
        QApplication::setActiveWindow(&ventana);
        TCBLookUpZorq& cb = *panel->LookUp;
        ASSERT_NE(cb.lineEdit(), nullptr);
        cb.lineEdit()->setFocus();
        ASSERT_TRUE(panel->SetPK(3));
        const int items = cb.count();
        cb.lineEdit()->selectAll();
        QTest::keyClick(cb.lineEdit(), Qt::Key_Backspace);
        Teclear(*cb.lineEdit(), QStringLiteral("Sa\u0303o Paulo"));
        EXPECT_EQ(panel->GetPK(), 5);
        QTest::keyClick(cb.lineEdit(), Qt::Key_Return);
        EXPECT_EQ(panel->GetPK(), 5);
        EXPECT_EQ(cb.count(), items);  // typed text never becomes an item
    }
}

}  // namespace
