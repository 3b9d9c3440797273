// The typed edit box, through typed keys, the clipboard and assigned text.
#include "Edit_Tipo.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

#include <string>

namespace {

// One filter case: the kind, the text that goes in (UTF-8) and the text that is left.
struct Caso {
    T_tipo tipo;
    const char* tecleado;
    const char* queda;
};

// Types `texto` key by key; letters beyond ASCII come as key events that
// carry only their text, as an input method sends them.
void Teclear(QWidget& w, const QString& texto) {
    for (const QChar c : texto) {
        if (c.unicode() < 128) {
            QTest::keyClick(&w, c.toLatin1());
        } else {
            // The key code is unknown, so the edit can take the letter only from the event's text.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(&w, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(&w, &release);
        }
    }
}

// Records the text at each change event, which lets a test check both how often the event fires
// and what the box held at that moment.
class EditTipoTest : public testing::Test {
protected:
    EditTipoTest() {
        edit.OnChangeConTipo = [this](void* sender) {
            EXPECT_EQ(sender, &edit);
            textos.push_back(edit.text());
        };
    }
    TEdit_Tipo edit;
    QStringList textos;  // the text at each OnChangeConTipo
};

TEST_F(EditTipoTest, TypedTextIsFilteredByKind) {
    // A minus counts only as the first character and a point only once, so "-5-" gives "-5" and
    // "3.1.4" gives "3.14". Letters are the ASCII ones alone: "José 2" loses the é as well as the
    // space and the digit.
    const Caso casos[] = {
        {ttEntero, "12a3", "123"},        {ttEntero, "-5-", "-5"},         {ttEntero, "5-", "5"},
        {ttEntero, "+7 0", "70"},         {ttDecimal, "3.1.4", "3.14"},    {ttDecimal, "-0.5", "-0.5"},
        {ttDecimal, "1,5", "15"},         {ttDecimal, ".5.", ".5"},        {ttDecimal, "2e3", "23"},
        {ttSoloLetras, "José 2", "Jos"}, {ttSoloLetras, "a-Z_q", "aZq"}, {ttlibre, "José 2,5-.", "José 2,5-."},
    };
    for (const Caso& c : casos) {
        // Emptied before the kind changes, so that nothing of the last case is left for the new
        // filter.
        edit.clear();
        edit.SetTipo(c.tipo);
        Teclear(edit, QString::fromUtf8(c.tecleado));
        EXPECT_EQ(edit.text().toStdString(), c.queda) << c.tecleado;
        EXPECT_EQ(edit.cursorPosition(), edit.text().size()) << c.tecleado;
    }
}

TEST_F(EditTipoTest, FilterTableForAssignedText) {
    // The position is judged in the text as given, not in what remains: the minus of "x-12" comes
    // second and is dropped, although the x before it goes too. Digits other than 0 to 9 do not
    // count as digits.
    const Caso casos[] = {
        {ttEntero, "x-12", "12"},          {ttEntero, "--3", "-3"},   {ttDecimal, "-.-.", "-."},
        {ttDecimal, "١٢", ""},           {ttSoloLetras, "ÀbçD", "bD"}, {ttSoloLetras, "", ""},
    };
    for (const Caso& c : casos) {
        // The free function and the edit box must agree, so each text goes through both.
        EXPECT_EQ(FiltrarTexto(QString::fromUtf8(c.tecleado), c.tipo).toStdString(), c.queda) << c.tecleado;
        edit.SetTipo(c.tipo);
        edit.setText(QString::fromUtf8(c.tecleado));
        EXPECT_EQ(edit.text().toStdString(), c.queda) << c.tecleado;
    }
}

TEST_F(EditTipoTest, ChangeEventFiresTwiceOnlyWhenTheFilterActs) {
    edit.SetTipo(ttEntero);
    QTest::keyClicks(&edit, QStringLiteral("4"));
    EXPECT_EQ(textos, QStringList{QStringLiteral("4")});
    textos.clear();
    // The box briefly holds "4x". Putting back "4" is itself a change, which is why the event
    // comes twice.
    QTest::keyClicks(&edit, QStringLiteral("x"));
    // First for the clean text the filter set, then for the typed change.
    EXPECT_EQ(textos, (QStringList{QStringLiteral("4"), QStringLiteral("4")}));
    textos.clear();
    edit.SetTipo(ttlibre);
    QTest::keyClicks(&edit, QStringLiteral("x"));
    EXPECT_EQ(textos, QStringList{QStringLiteral("4x")});
}

TEST_F(EditTipoTest, ChangingTheKindFiltersOnlyAtTheNextChange) {
    edit.setText(QStringLiteral("ab12"));
    edit.SetTipo(ttEntero);
    EXPECT_EQ(edit.text(), QStringLiteral("ab12"));
    // The filter takes the whole text at the next change, so "ab123" loses its old letters along
    // with anything wrong in the new input.
    QTest::keyClicks(&edit, QStringLiteral("3"));
    EXPECT_EQ(edit.text(), QStringLiteral("123"));
}

TEST_F(EditTipoTest, PasteIsFilteredAsAWholeAndTheCaretComesBack) {
    // `caret` is where the paste goes in, `caret_despues` where the caret must end up.
    struct Pegado {
        const char* antes;
        int caret;
        const char* pegado;
        const char* despues;
        int caret_despues;
        int cambios;  // OnChangeConTipo calls
    };
    // In the second case the raw text is "12x9y345678" with the caret at 5, and 5 is kept although
    // one removed letter stood before it. A pasted minus is kept at the start of "5", where
    // nothing is filtered and one event fires. After the 5 it is dropped, at the cost of a second
    // event.
    const Pegado casos[] = {
        // The caret after the paste (7) lies beyond the clean text: its end.
        {"", 0, "1a2b3c4", "1234", 4, 2},
        // In the middle: the caret stays where the paste left it.
        {"12345678", 2, "x9y", "129345678", 5, 2},
        {"5", 0, "-", "-5", 1, 1},
        {"5", 1, "-", "5", 1, 2},
    };
    edit.SetTipo(ttEntero);
    for (const Pegado& c : casos) {
        edit.setText(QString::fromUtf8(c.antes));
        edit.setCursorPosition(c.caret);
        QApplication::clipboard()->setText(QString::fromUtf8(c.pegado));
        // Cleared after setText, which fires the event too, so only the paste is counted.
        textos.clear();
        QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(edit.text().toStdString(), c.despues) << c.pegado;
        EXPECT_EQ(edit.cursorPosition(), c.caret_despues) << c.pegado;
        EXPECT_EQ(textos.size(), c.cambios) << c.pegado;
    }
}

// A NUL (it comes with a paste) would cut a statement short wherever the
// text goes: every kind drops it, and so does a plain box told to.
TEST_F(EditTipoTest, ANulIsDroppedByEveryKindAndByAPlainBox) {
    const QChar nul(0);
    struct CasoNul {
        T_tipo tipo;
        QString pegado;
        const char* queda;
    };
    const CasoNul casos[] = {
        {ttlibre, QStringLiteral("ab") + nul + QStringLiteral("c"), "abc"},
        {ttlibre, QString(nul), ""},
        {ttEntero, QStringLiteral("1") + nul + QStringLiteral("2"), "12"},
        {ttDecimal, nul + QStringLiteral("-1.5"), "1.5"},  // the "-" is no longer the first character
        {ttSoloLetras, QStringLiteral("x") + nul, "x"},
    };
    // An ordinary QLineEdit, to show that DescartarNulos works without the typed box.
    QLineEdit plano;
    DescartarNulos(plano);
    for (const CasoNul& c : casos) {
        edit.clear();
        edit.SetTipo(c.tipo);
        QApplication::clipboard()->setText(c.pegado);
        // If the clipboard itself lost the NUL, the checks below would pass without testing
        // anything.
        ASSERT_TRUE(QApplication::clipboard()->text().contains(nul));
        QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(edit.text().toStdString(), c.queda) << c.tipo;
        EXPECT_EQ(edit.cursorPosition(), edit.text().size()) << c.tipo;
        // The plain box drops the NUL and nothing else, so only the cases of the unfiltered kind
        // apply to it.
        if (c.tipo == ttlibre) {
            // Pasting between the brackets shows that the text on both sides survives and that the
            // caret ends right after the paste: "[abc]" with the caret at 4.
            plano.setText(QStringLiteral("[]"));
            plano.setCursorPosition(1);
            QTest::keyClick(&plano, Qt::Key_V, Qt::ControlModifier);
            EXPECT_EQ(plano.text().toStdString(), "[" + std::string(c.queda) + "]");
            EXPECT_EQ(plano.cursorPosition(), 1 + static_cast<int>(std::string(c.queda).size()));
        }
    }
    // Assigned text is cleaned as well, not only pasted text.
    plano.setText(QStringLiteral("a") + nul);
    EXPECT_EQ(plano.text(), QStringLiteral("a"));
}

TEST(EditTipoOwner, OwnerIsTheParent) {
    QWidget ventana;
    // Deleted by its parent, the window on the stack. A new box starts as ttlibre, the kind that
    // lets ordinary text through.
    auto* edit = new TEdit_Tipo(&ventana);
    EXPECT_EQ(edit->parentWidget(), &ventana);
    EXPECT_EQ(edit->Tipo(), ttlibre);
}

}  // namespace
