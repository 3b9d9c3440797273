// The question dialog and the details dialog: flags to buttons, captions and
// key letters, keys to modal results, the default button, the layout worked
// out from font metrics, and the message hook reaching the real dialog.
#include "FormsTestSupport.h"
#include "MessageHook.h"
#include "UnitForm_ConfirmarPregunta.h"
#include "Unit_MensajeDetalle.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTimer>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using forms_test::FormsTest;
using forms_test::Tecla;

// The answer buttons from left to right.
std::vector<vcl::FancyButton*> Botones(const TForm_ConfirmarPregunta& f) {
    // Only direct children count as answers. They are sorted by x because findChildren follows the
    // order of the child list, which need not be the order on screen.
    const auto hijos = f.PanelBotones->findChildren<vcl::FancyButton*>(Qt::FindDirectChildrenOnly);
    std::vector<vcl::FancyButton*> botones(hijos.begin(), hijos.end());
    std::sort(botones.begin(), botones.end(), [](auto* a, auto* b) { return a->x() < b->x(); });
    return botones;
}

// Goes through Botones, so the captions compare as a left-to-right list.
std::vector<std::string> Captions(const TForm_ConfirmarPregunta& f) {
    std::vector<std::string> out;
    for (const auto* b : Botones(f)) {
        out.push_back(b->text().toStdString());
    }
    return out;
}

// Which of the four pictures the dialog shows ("" for none).
std::string Imagen(const TForm_ConfirmarPregunta& f) {
    std::string shown;
    // Names are joined, so two pictures shown at once give a string that equals no single name and
    // fails the comparison. isHidden is used because isVisible is false for a child as long as its
    // window has not been shown.
    for (const QLabel* imagen : {f.ImgPregunta, f.ImgAdvertencia, f.ImgError, f.Imageinfo}) {
        if (!imagen->isHidden()) {
            shown += imagen->objectName().toStdString();
        }
    }
    return shown;
}

TForm_ConfirmarPregunta& Pregunta(vcl::ModalForm& f) {
    auto* pregunta = dynamic_cast<TForm_ConfirmarPregunta*>(&f);
    // The runner hands over whatever dialog is run; a wrong type throws here instead of leaving a
    // null pointer to the checks.
    if (pregunta == nullptr) {
        throw std::runtime_error("not the question dialog");
    }
    return *pregunta;
}

class Dialogos : public FormsTest {};

TEST_F(Dialogos, FlagsChooseTheButtonsInBitOrderWithTheirKeyCaptionsAndThePicture) {
    struct Case {
        unsigned flags;
        std::vector<std::string> captions;
        std::string imagen;
    };
    // The low four bits choose the buttons and the next four the picture. 0x03 | 0x40 gives Si, No
    // and Cancelar with the information picture; 0x80 gives no picture, while 0x00 and 0x50 both
    // give the question one. Buttons stand in the order of their indexes in TextoBotonConTecla, so
    // set 0x05 has Cancelar (3) to the left of Reintentar (5).
    const std::vector<Case> cases = {
        {0x10, {"Enter - Ok"}, "ImgError"},
        {0x00, {"Enter - Ok"}, "ImgPregunta"},
        {0x01 | 0x20, {"Enter - Ok", "Esc - Cancelar"}, "ImgPregunta"},
        {0x02 | 0x30, {"B - Abortar", "R - Reintentar", "G - Ignorar"}, "ImgAdvertencia"},
        {0x03 | 0x40, {"S - Si", "N - No", "Esc - Cancelar"}, "Imageinfo"},
        {0x04 | 0x80, {"S - Si", "N - No"}, ""},
        {0x05 | 0x50, {"Esc - Cancelar", "R - Reintentar"}, "ImgPregunta"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> captions;
        std::string imagen;
        std::vector<std::string> nombres;
        std::string titulo;
        // The runner's function takes the place of the modal wait. It copies the strings out, so
        // the comparisons can be made after MostrarMensaje has returned.
        vcl::ScopedModalRunner runner([&](vcl::ModalForm& f) {
            TForm_ConfirmarPregunta& p = Pregunta(f);
            captions = Captions(p);
            imagen = Imagen(p);
            for (const auto* b : Botones(p)) {
                nombres.push_back(b->objectName().toStdString());
                EXPECT_EQ(b->toolTip(), b->text());
            }
            titulo = p.windowTitle().toStdString();
            EXPECT_EQ(p.lbPregunta->text(), QStringLiteral("Texto"));
        });
        MostrarMensaje("Texto", "Titulo", c.flags);
        EXPECT_EQ(captions, c.captions) << c.flags;
        EXPECT_EQ(imagen, c.imagen) << c.flags;
        EXPECT_EQ(titulo, "Titulo");
        // front and back need at least one entry, so an empty list has to stop the test here.
        ASSERT_FALSE(nombres.empty());
        // Object names count from the left: three buttons run from Boton0 to Boton2.
        EXPECT_EQ(nombres.front(), "Boton0");
        EXPECT_EQ(nombres.back(), "Boton" + std::to_string(nombres.size() - 1));
    }
}

TEST_F(Dialogos, ButtonCaptionsCarryTheirKeyHints) {
    const std::vector<std::string> expected = {"S - Si",       "N - No",         "Enter - Ok",  "Esc - Cancelar",
                                               "B - Abortar",  "R - Reintentar", "G - Ignorar", "T - Todo",
                                               "O - No a Todo", "I - Si a Todo", "F1 - Ayuda"};
    // With bit 7 set, 3 becomes 131 and must still give "Esc - Cancelar".
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(TextoBotonConTecla(i), expected[static_cast<std::size_t>(i)]);
        EXPECT_EQ(TextoBotonConTecla(i | 0x80), expected[static_cast<std::size_t>(i)]);  // bit 7 ignored
    }
    // 11 is one past the last button and -1 lies below the first; both give an empty caption.
    EXPECT_EQ(TextoBotonConTecla(11), "");
    EXPECT_EQ(TextoBotonConTecla(-1), "");
}

TEST_F(Dialogos, KeysAnswerOnlyForButtonsThatAreThere) {
    struct Case {
        unsigned flags;
        int key;
        Qt::KeyboardModifiers modifiers;
        int result;  // 0: the key leaves the dialog open
    };
    // A letter or Esc counts only if its button is in the set: N does nothing for 0x01, and Esc
    // does nothing for the lone Ok of 0x10. Where Cancelar is missing but No is there, as in 0x04,
    // Esc answers No. Set 0x02 has no button for Enter, so Return leaves it open.
    const std::vector<Case> cases = {
        {0x10, Qt::Key_Return, Qt::NoModifier, vcl::mrOk},
        {0x10, Qt::Key_Enter, Qt::KeypadModifier, vcl::mrOk},
        {0x10, Qt::Key_Escape, Qt::NoModifier, 0},
        {0x10, Qt::Key_S, Qt::NoModifier, 0},
        {0x03, Qt::Key_Escape, Qt::NoModifier, vcl::mrCancel},
        {0x03, Qt::Key_N, Qt::NoModifier, vcl::mrNo},
        {0x03, Qt::Key_Return, Qt::NoModifier, vcl::mrYes},
        {0x03, Qt::Key_S, Qt::ShiftModifier, vcl::mrYes},
        {0x04 | 0x100, Qt::Key_Escape, Qt::NoModifier, vcl::mrNo},
        {0x01, Qt::Key_Escape, Qt::NoModifier, vcl::mrCancel},
        {0x01, Qt::Key_N, Qt::NoModifier, 0},
        {0x02, Qt::Key_B, Qt::NoModifier, vcl::mrAbort},
        {0x02, Qt::Key_R, Qt::NoModifier, vcl::mrRetry},
        {0x02, Qt::Key_G, Qt::NoModifier, vcl::mrIgnore},
        {0x02, Qt::Key_Return, Qt::NoModifier, 0},
        {0x05, Qt::Key_R, Qt::NoModifier, vcl::mrRetry},
        {0x05, Qt::Key_B, Qt::NoModifier, 0},
    };
    for (const Case& c : cases) {
        // Stays at -1 if the runner is not called, which no expected result equals.
        int after_key = -1;
        vcl::ScopedModalRunner runner([&](vcl::ModalForm& f) {
            // Through the first answer button, as when it has the focus.
            Tecla(*Botones(Pregunta(f)).front(), c.key, c.modifiers);
            // Read inside the runner, before MostrarMensaje turns an unanswered dialog into
            // mrCancel. Without it, an Esc that was ignored and an Esc that cancelled would look
            // the same.
            after_key = f.ModalResult();
        });
        const int answer = MostrarMensaje("Texto", "Titulo", c.flags);
        EXPECT_EQ(after_key, c.result) << c.flags << " key " << c.key;
        // A dialog that ends without a result answers mrCancel, so the expected 0 is mapped to it.
        EXPECT_EQ(answer, c.result == 0 ? vcl::mrCancel : c.result) << c.flags << " key " << c.key;
    }
}

TEST_F(Dialogos, ClicksAnswerTheButtonsResultAndClosingAnswersCancel) {
    // The leftmost button is Ok for 0x10 and Si for 0x04, hence mrOk and then mrYes.
    vcl::ScopedModalRunner click([](vcl::ModalForm& f) { Botones(Pregunta(f)).front()->click(); });
    EXPECT_EQ(MostrarMensaje("Texto", "Titulo", 0x10), vcl::mrOk);
    EXPECT_EQ(MostrarMensaje("Texto", "Titulo", 0x04), vcl::mrYes);

    // This runner takes over from the one above while both are in scope. The second button is No
    // for 0x03, and Reintentar for 0x05 because Cancelar comes first there.
    vcl::ScopedModalRunner second([](vcl::ModalForm& f) { Botones(Pregunta(f)).at(1)->click(); });
    EXPECT_EQ(MostrarMensaje("Texto", "Titulo", 0x03), vcl::mrNo);
    EXPECT_EQ(MostrarMensaje("Texto", "Titulo", 0x05), vcl::mrRetry);

    // The window is shown first so that close acts on an open window, as it does for a user.
    vcl::ScopedModalRunner close([](vcl::ModalForm& f) {
        f.show();
        f.close();
    });
    EXPECT_EQ(MostrarMensaje("Texto", "Titulo", 0x03), vcl::mrCancel);
    // The answer is mrCancel even though 0x10 offers no Cancelar button; callers have to expect it
    // from every set.
    EXPECT_EQ(MostrarMensaje("Texto", "Titulo", 0x10), vcl::mrCancel);
}

TEST_F(Dialogos, HelpKeepsTheDialogOpen) {
    bool preguntar = false;
    // The first argument is a set with one bit for each button, unlike the flags MostrarMensaje
    // takes, where the low bits number a fixed group.
    auto f = CrearFormConfirmarPregunta(BotonEnConjunto(bpOk) | BotonEnConjunto(bpAyuda), "Titulo", "Texto", 0, 0,
                                        {}, false, preguntar, tpPregunta);
    EXPECT_EQ(Captions(*f), (std::vector<std::string>{"Enter - Ok", "F1 - Ayuda"}));
    vcl::ScopedModalRunner runner([](vcl::ModalForm& form) {
        // F1 must leave the result at mrNone; the Return after it shows that the dialog still
        // takes keys and can be answered.
        Tecla(form, Qt::Key_F1);
        EXPECT_EQ(form.ModalResult(), vcl::mrNone);
        Tecla(form, Qt::Key_Return);
    });
    EXPECT_EQ(f->ShowModal(), vcl::mrOk);
}

TEST_F(Dialogos, TheStartTimerFocusesTheDefaultButton) {
    struct Case {
        unsigned flags;
        int focused;  // index of the answer button
    };
    // 0x100 makes the second button the default, so 0x04 | 0x100 starts on No and plain 0x04 on
    // Si.
    for (const Case c : {Case{0x03, 0}, Case{0x04 | 0x100, 1}, Case{0x04, 0}}) {
        vcl::FancyButton* expected = nullptr;
        QWidget* focused = nullptr;
        vcl::ScopedModalRunner runner([&](vcl::ModalForm& f) {
            auto botones = Botones(Pregunta(f));
            expected = botones.at(static_cast<std::size_t>(c.focused));
            // The timer starts with the showing, so the runner has to show the window itself and
            // then let the event loop run long enough for the timer to fire.
            f.show();
            forms_test::Esperar(60);
            // focusWidget names the child that holds the focus within this window even if the
            // window is not the active one, so the check does not depend on the desktop.
            focused = f.focusWidget();
            f.hide();
        });
        MostrarMensaje("Texto", "Titulo", c.flags);
        EXPECT_EQ(focused, expected) << c.flags;
    }
}

// A restore from minimised is no new showing: the button the user moved to
// keeps the focus, the start timer does not run again.
TEST_F(Dialogos, ARestoreLeavesTheFocusWhereTheUserPutIt) {
    QWidget* antes = nullptr;
    QWidget* despues = nullptr;
    // Starts as true, so the test fails if the runner ends before it reaches the restore.
    bool timerTrasRestaurar = true;
    vcl::ScopedModalRunner runner([&](vcl::ModalForm& f) {
        auto& pregunta = Pregunta(f);
        auto botones = Botones(pregunta);
        f.show();
        // The user moves only once the start timer has placed the focus: a
        // busy machine may fire it well after the showing.
        QElapsedTimer reloj;
        reloj.start();
        // Ends as soon as the timer is off; the five seconds only keep a timer that does not stop
        // from hanging the test.
        while (pregunta.TimerInicio.Enabled() && reloj.elapsed() < 5000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        // A failed ASSERT leaves only this lambda. antes is then still null and timerTrasRestaurar
        // still true, so the checks after MostrarMensaje fail as well.
        ASSERT_FALSE(pregunta.TimerInicio.Enabled());
        ASSERT_EQ(f.focusWidget(), botones.at(0));
        // Moves away from the default button, so a timer that ran again would visibly bring the
        // focus back to the first one.
        botones.at(1)->setFocus(Qt::TabFocusReason);
        antes = f.focusWidget();
        f.showMinimized();
        forms_test::Esperar(20);
        f.showNormal();
        // Read before the event loop runs again: a timer restarted by the restore could have fired
        // and be off once the wait below is over.
        timerTrasRestaurar = pregunta.TimerInicio.Enabled();
        // Gives a wrongly restarted timer the time to move the focus before it is read.
        forms_test::Esperar(60);
        despues = f.focusWidget();
        f.hide();
    });
    MostrarMensaje("Texto", "Titulo", 0x04);
    EXPECT_NE(antes, nullptr);
    EXPECT_FALSE(timerTrasRestaurar) << "the restore started the start timer again";
    EXPECT_EQ(despues, antes);
}

// The widths the dialog must reach, worked out from the fonts as the dialog
// does; the checks below hold whatever fonts the machine has.
TEST_F(Dialogos, LayoutFollowsTheFontMetrics) {
    bool preguntar = false;
    // 112 is 16 + 32 + 64: three bits, so three answer buttons.
    auto f = CrearFormConfirmarPregunta(112, "Titulo", "Corto", 0, 0, {}, false, preguntar, tpAdvertencia);
    const QFontMetrics fuente(f->font());
    // All buttons share one width: the widest caption plus 16, but at least 80. A caption of 64
    // pixels is the widest that still gives 80.
    int b = 80;
    for (const auto& caption : Captions(*f)) {
        b = std::max(b, fuente.horizontalAdvance(QString::fromStdString(caption)) + 16);
    }
    // With 80 pixel buttons the row needs 18 + 3 * (80 + 8) = 282 pixels.
    const int fila = 18 + 3 * (b + 8);
    EXPECT_GE(f->width(), fila);
    EXPECT_GE(f->width(), 180);
    const auto botones = Botones(*f);
    ASSERT_EQ(botones.size(), 3U);
    // The buttons are centred in whatever width the dialog ends up with. At 282 the first one
    // stands at (282 - (282 - 24)) / 2 = 12.
    EXPECT_EQ(botones[0]->x(), (f->width() - (fila - 24)) / 2);
    for (std::size_t i = 0; i < botones.size(); ++i) {
        EXPECT_EQ(botones[i]->size(), QSize(b, 25));
        EXPECT_EQ(botones[i]->y(), 8);
        if (i > 0) {
            EXPECT_EQ(botones[i]->x(), botones[i - 1]->x() + b + 8);
        }
    }
    EXPECT_LE(botones.back()->geometry().right(), f->width());
    // A short text: the question panel keeps its 62 pixels, the buttons 41.
    EXPECT_EQ(f->PanelPregunta->height(), 62);
    // 41 is the height of the button panel, so a short question without extras is 103 pixels high.
    EXPECT_EQ(f->height(), 62 + 41);
    // isVisibleTo asks whether the panel would show if the dialog did, so it works on a dialog
    // that has not been shown.
    EXPECT_FALSE(f->PanelFondo->isVisibleTo(f.get()));
    // With captions of at most 64 pixels the row is the minimum one.
    if (b == 80) {
        EXPECT_EQ(f->width(), 282);
        EXPECT_EQ(botones[0]->x(), 12);
    }
}

TEST_F(Dialogos, ALongTextWidensTheDialogAndGrowsTheQuestionPanel) {
    std::string largo;
    for (int i = 0; i < 60; ++i) {
        largo += "palabra" + std::to_string(i) + " ";
    }
    bool preguntar = false;
    auto f = CrearFormConfirmarPregunta(4, "Titulo", largo, 0, 0, {}, false, preguntar, tpError);
    const QFontMetrics fuente(f->lbPregunta->font());
    const QRect medida =
        fuente.boundingRect(QRect(0, 0, 180, 1 << 20), Qt::TextWordWrap, QString::fromStdString(largo));
    // 36 is the 62 of the smallest question panel less its 26 of margin. The text has to be taller
    // than that, or the test would not exercise the growth.
    ASSERT_GT(medida.height(), 36);
    // The text is wrapped at 180 pixels and the measured width, plus 77, sets the dialog's width.
    // A measure of 178 gives 255.
    EXPECT_EQ(f->width(), std::max(180, medida.width() + 77));
    EXPECT_EQ(f->PanelPregunta->height(), f->height() - 41);
    EXPECT_GE(f->PanelPregunta->height(), medida.height() + 26);
    // The wrapped text fits in the label it is shown in.
    const QRect en_label = fuente.boundingRect(QRect(0, 0, f->lbPregunta->width(), 1 << 20), Qt::TextWordWrap,
                                               QString::fromStdString(largo));
    EXPECT_LE(en_label.height(), f->lbPregunta->height());
    EXPECT_EQ(f->lbPregunta->width(), f->width() - 49 - 12);

    // A long caption widens the dialog through the title's font.
    const std::string caption(90, 'W');
    // The message is a single letter, so only the caption can be what widens the dialog.
    auto g = CrearFormConfirmarPregunta(4, caption, "x", 0, 0, {}, false, preguntar, tpError);
    // The title is measured with two leading spaces, and the close button's panel and 26 pixels
    // are added.
    EXPECT_EQ(g->width(), QFontMetrics(g->Panel_Titulo->font()).horizontalAdvance(QString::fromStdString("  " + caption)) +
                              g->Panel_BotonSalir->width() + 26);
    // The title panel still supplies the font and the width for the measure, though the dialog
    // keeps it hidden.
    EXPECT_FALSE(g->Panel_Titulo->isVisibleTo(g.get()));
}

TEST_F(Dialogos, DetailsAndTheAskAgainBoxFoldOutBelowTheQuestion) {
    // true asks for the check box and starts it checked; the tests that pass false get a dialog
    // without the extra row.
    bool preguntar = true;
    auto f = CrearFormConfirmarPregunta(3, "Titulo", "Texto", 0, 0, "Los detalles", true, preguntar, tpPregunta);
    EXPECT_TRUE(preguntar);
    EXPECT_FALSE(f->CBVuelveAPreguntar->isHidden());
    EXPECT_TRUE(f->CBVuelveAPreguntar->isChecked());
    EXPECT_FALSE(f->btnMasDatos->isHidden());
    EXPECT_EQ(f->MemoTextoExplicativo->toPlainText(), QStringLiteral("Los detalles"));
    EXPECT_EQ(f->PanelPreguntaSuperior->height(), 32);
    // AltoBase is the folded height: the question, 41 for the buttons and 32 for the row with the
    // check box.
    EXPECT_EQ(f->AltoBase(), f->PanelPregunta->height() + 41 + 32);
    EXPECT_EQ(f->height(), f->AltoBase());
    // Check box and button side by side, neither cut off.
    EXPECT_GE(f->width(), f->CBVuelveAPreguntar->width() + f->btnMasDatos->width() + 34);
    EXPECT_LT(f->CBVuelveAPreguntar->geometry().right(), f->btnMasDatos->x());
    EXPECT_LE(f->btnMasDatos->geometry().right(), f->width());

    EXPECT_EQ(f->btnMasDatos->text(), QStringLiteral("Más datos >>"));
    f->btnMasDatos->click();
    EXPECT_EQ(f->btnMasDatos->text(), QStringLiteral("Más datos <<"));
    // Unfolding adds a fixed 150 pixels to the folded height.
    EXPECT_EQ(f->height(), f->AltoBase() + 150);
    EXPECT_GT(f->MemoTextoExplicativo->height(), 100);
    f->btnMasDatos->click();
    EXPECT_EQ(f->btnMasDatos->text(), QStringLiteral("Más datos >>"));
    // Folding has to return to exactly AltoBase, so repeated clicks do not make the window creep.
    EXPECT_EQ(f->height(), f->AltoBase());

    // The keys reach the dialog through the details text and the check box too.
    vcl::ScopedModalRunner keys([&](vcl::ModalForm&) {
        // Keys sent to the memo, its viewport and the check box must answer the dialog instead of
        // being used up by the control that has the focus.
        Tecla(*f->MemoTextoExplicativo, Qt::Key_N);
        EXPECT_EQ(f->ModalResult(), vcl::mrNo);
        // Cleared between keys, so each check sees the result of its own key and not the one
        // before.
        f->SetModalResult(vcl::mrNone);
        Tecla(*f->MemoTextoExplicativo->viewport(), Qt::Key_Return);
        EXPECT_EQ(f->ModalResult(), vcl::mrYes);
        f->SetModalResult(vcl::mrNone);
        Tecla(*f->CBVuelveAPreguntar, Qt::Key_Escape);  // no Cancelar in the set: Esc is No
        EXPECT_EQ(f->ModalResult(), vcl::mrNo);
    });
    // The result left by the last key, No from Esc, is what the modal run returns.
    EXPECT_EQ(f->ShowModal(), vcl::mrNo);

    // Only the box: no details button.
    auto g = CrearFormConfirmarPregunta(3, "Titulo", "Texto", 0, 0, "x", false, preguntar, tpPregunta);
    EXPECT_TRUE(g->btnMasDatos->isHidden());
    EXPECT_FALSE(g->CBVuelveAPreguntar->isHidden());
    EXPECT_GE(g->width(), g->CBVuelveAPreguntar->width() + 26);
}

TEST_F(Dialogos, InformationIsAnOkDialogWithTheInformationPicture) {
    std::vector<std::string> captions;
    std::string imagen, titulo;
    vcl::ScopedModalRunner runner([&](vcl::ModalForm& f) {
        // Pregunta also proves that the information message uses the question dialog, since it
        // throws for any other type.
        captions = Captions(Pregunta(f));
        imagen = Imagen(Pregunta(f));
        titulo = f.windowTitle().toStdString();
    });
    MostrarInformacion("Hecho");
    EXPECT_EQ(captions, (std::vector<std::string>{"Enter - Ok"}));
    EXPECT_EQ(imagen, "Imageinfo");
    EXPECT_EQ(titulo, "Información");
}

TEST_F(Dialogos, TheMessageHookReachesTheRealDialogOnceInstalled) {
    // The test starts without a handler, so the answer below can come only from what
    // InstalarDialogosDeMensaje puts in.
    mirevo_msg::ScopedHandler restore(nullptr);
    InstalarDialogosDeMensaje();
    std::string texto;
    vcl::ScopedModalRunner runner([&](vcl::ModalForm& f) {
        texto = Pregunta(f).lbPregunta->text().toStdString();
        Tecla(f, Qt::Key_N);
    });
    // 0x24 is 0x20 | 0x04: the question picture with Si and No. The N pressed in the runner has to
    // come back as IDNO.
    EXPECT_EQ(mirevo_msg::Show(mirevo_msg::Origin::ProgramDialog, "¿Seguir?", "Pregunta", 0x24), mirevo_msg::IDNO);
    EXPECT_EQ(texto, "¿Seguir?");
}

// The close asked for by an end signal, when nobody may be at the screen:
// the dialog already open (a close from the window showing its failed save)
// is answered as closed, and no later message or dialog waits. Each one's
// text goes to standard error instead.
TEST_F(Dialogos, WithoutDialogsTheOpenOneIsAnsweredAndNoLaterOneWaits) {
    mirevo_msg::ScopedHandler restoreHook(nullptr);
    vcl::ScopedModalRunner restoreRunner(nullptr);  // the real modal run
    InstalarDialogosDeMensaje();
    testing::internal::CaptureStderr();
    // Fires inside the event loop of the dialog opened next, as nothing runs the loop before that.
    // It has to be set up first, because the Show call does not return until that dialog is
    // answered.
    QTimer::singleShot(100, [] { InstalarMensajesSinDialogos(); });
    const int abierto = mirevo_msg::Show(mirevo_msg::Origin::ProgramDialog,
                                         "Error al guardar Ini\rCannot write file \"/d/a.INI\". Permission denied",
                                         "Error", mirevo_msg::MB_ICONERROR);
    // From here on nothing may wait. This box answers IDOK at once, while the question below
    // answers mrCancel even though it offers only Si and No.
    const int mensaje = mirevo_msg::Show(mirevo_msg::Origin::SystemBox, "Error al leer la variable de entorno HOME",
                                         "Error", mirevo_msg::MB_ICONERROR);
    const int pregunta = MostrarMensaje("¿Seguir?", "Pregunta", mirevo_msg::MB_YESNO | mirevo_msg::MB_ICONQUESTION);
    MostrarMensajeDetalle("No se pudo guardar la configuración del sistema.\r/d/SylvarDEMO.ini",
                          "Cannot create a file in folder \"/d/\". Permission denied", tmdAdvertencia);
    // Ends the capture before the checks, so their own failure output is not swallowed.
    const std::string errores = testing::internal::GetCapturedStderr();
    EXPECT_EQ(abierto, mirevo_msg::IDCANCEL);
    EXPECT_EQ(mensaje, mirevo_msg::IDOK);
    EXPECT_EQ(pregunta, vcl::mrCancel);
    // Carriage returns come out as line feeds. The second and third entries fix the form "title:
    // text" with its line end; the last one shows that the details start on the line after the
    // message.
    for (const char* dicho : {"Error al guardar Ini\nCannot write file \"/d/a.INI\". Permission denied",
                              "Error: Error al leer la variable de entorno HOME\n", "Pregunta: ¿Seguir?\n",
                              "No se pudo guardar la configuración del sistema.\n/d/SylvarDEMO.ini\nCannot create"}) {
        EXPECT_NE(errores.find(dicho), std::string::npos) << dicho << " in:\n" << errores;
    }
}

// --- the details dialog ---------------------------------------------------

struct Detalle {
    std::string titulo;
    std::string imagen;
    // Stays at -1 when the dialog shows no picture.
    int imagen_y = -1;
    std::string mensaje;
    std::string aceptar;
    std::string detalle;
};

Detalle Mostrar(int kind) {
    Detalle d;
    vcl::ScopedModalRunner runner([&](vcl::ModalForm& f) {
        // The cast to a reference throws std::bad_cast if another dialog is run.
        auto& m = dynamic_cast<TFormMesajeDetalle&>(f);
        d.titulo = m.windowTitle().toStdString();
        EXPECT_EQ(m.Panel_Titulo->Caption(), m.windowTitle());
        // As the names are joined, a second visible picture would spoil the comparison in the
        // caller.
        for (const QLabel* imagen : {m.ImgAdvertencia, m.ImgError, m.ImgInformacion}) {
            if (!imagen->isHidden()) {
                d.imagen += imagen->objectName().toStdString();
                d.imagen_y = imagen->y();
            }
        }
        // Copied as strings because the form is destroyed when MostrarMensajeDetalle returns.
        d.mensaje = m.lbMensaje->text().toStdString();
        d.aceptar = m.btnAceptar->text().toStdString();
        d.detalle = m.btnDetalle->text().toStdString();
        EXPECT_EQ(m.MemoDetalle->toPlainText(), QStringLiteral("detalles"));
        // Whatever the kind, the details are filled in but start folded.
        EXPECT_TRUE(m.MemoDetalle->isHidden());
    });
    MostrarMensajeDetalle("El mensaje", "detalles", kind);
    return d;
}

TEST_F(Dialogos, DetailsDialogKindsChooseCaptionAndPicture) {
    struct Case {
        int kind;
        std::string titulo;
        std::string imagen;
    };
    // Kind 5 matches no case, so the caption stays the one set in the constructor and no picture
    // is shown.
    for (const Case& c : {Case{0, "Advertencia", "ImgAdvertencia"}, Case{1, "Error", "ImgError"},
                          Case{2, "Información", "ImgInformacion"}, Case{5, "FormMesajeDetalle", ""}}) {
        const Detalle d = Mostrar(c.kind);
        EXPECT_EQ(d.titulo, c.titulo);
        EXPECT_EQ(d.imagen, c.imagen);
        // Without a picture there is no position to check; imagen_y is still -1 then.
        if (!c.imagen.empty()) {
            EXPECT_EQ(d.imagen_y, 8);  // moved to the warning picture's place
        }
        EXPECT_EQ(d.mensaje, "El mensaje");
        EXPECT_EQ(d.aceptar, "Enter - Aceptar");
        EXPECT_EQ(d.detalle, "F1 - Información >>");
    }
}

TEST_F(Dialogos, DetailsUnfoldAndFoldWithF1AndEnterCloses) {
    vcl::ScopedModalRunner runner([](vcl::ModalForm& f) {
        auto& m = dynamic_cast<TFormMesajeDetalle&>(f);
        // The folded height is kept, to prove that folding again restores it exactly.
        const int plegado = m.height();
        EXPECT_EQ(plegado, m.btnAceptar->y() + m.btnAceptar->height() + 35);
        EXPECT_EQ(m.MemoDetalle->y(), m.btnAceptar->y() + m.btnAceptar->height() + 5);
        Tecla(m, Qt::Key_F1);
        EXPECT_FALSE(m.MemoDetalle->isHidden());
        EXPECT_TRUE(m.btnDetalle->text().endsWith(QStringLiteral("<<")));
        // For a one-line message this is 92 + 165 + 35 = 292, against 122 folded.
        EXPECT_EQ(m.height(), m.MemoDetalle->y() + m.MemoDetalle->height() + 35);
        // The unfolded details lie inside the window.
        EXPECT_LE(m.PanelFondo->y() + m.MemoDetalle->geometry().bottom(), m.height());
        Tecla(m, Qt::Key_F1);
        EXPECT_TRUE(m.MemoDetalle->isHidden());
        EXPECT_TRUE(m.btnDetalle->text().endsWith(QStringLiteral(">>")));
        EXPECT_EQ(m.height(), plegado);
        // The button has to do the same as F1; this third switch leaves the details open, so Enter
        // is tried on an unfolded window.
        m.btnDetalle->click();
        EXPECT_FALSE(m.MemoDetalle->isHidden());
        // The runner does not show the window. Without this, isVisible would be false whether or
        // not Return closed it.
        m.show();
        Tecla(m, Qt::Key_Return);
        EXPECT_FALSE(m.isVisible());
    });
    MostrarMensajeDetalle("Mensaje", "detalles", 0);

    // Replaces the runner above. The click ends the dialog through the button's modal result
    // instead of close.
    vcl::ScopedModalRunner accept([](vcl::ModalForm& f) { dynamic_cast<TFormMesajeDetalle&>(f).btnAceptar->click(); });
    MostrarMensajeDetalle("Mensaje", "detalles", 1);  // answers through its modal result
}

TEST_F(Dialogos, ALongMessageMovesTheButtonsDown) {
    std::string largo;
    for (int i = 0; i < 40; ++i) {
        largo += "linea" + std::to_string(i) + " ";
    }
    vcl::ScopedModalRunner runner([&](vcl::ModalForm& f) {
        auto& m = dynamic_cast<TFormMesajeDetalle&>(f);
        // 346 is the label's design width, which does not change, so the same measure gives the
        // height the dialog must have chosen.
        const QRect medida = QFontMetrics(m.lbMensaje->font())
                                 .boundingRect(QRect(0, 0, 346, 1 << 20), Qt::TextWordWrap, m.lbMensaje->text());
        EXPECT_EQ(m.lbMensaje->width(), 346);
        EXPECT_EQ(m.lbMensaje->height(), std::max(41, medida.height()));
        EXPECT_EQ(m.btnAceptar->y(), m.lbMensaje->y() + m.lbMensaje->height() + 10);
        // Both buttons move together, so they stay on one row however tall the message is.
        EXPECT_EQ(m.btnDetalle->y(), m.btnAceptar->y());
    });
    // An empty details text is accepted and does not change the layout.
    MostrarMensajeDetalle(largo, "", 2);
}

}  // namespace

namespace {

TEST_F(Dialogos, WindowsLineBreaksBreakTheLines) {
    std::string pregunta, mensaje, detalles;
    vcl::ScopedModalRunner runner([&](vcl::ModalForm& f) {
        // One runner serves both calls below; the type of the dialog decides which strings are
        // filled.
        if (auto* p = dynamic_cast<TForm_ConfirmarPregunta*>(&f)) {
            pregunta = p->lbPregunta->text().toStdString();
        } else if (auto* m = dynamic_cast<TFormMesajeDetalle*>(&f)) {
            mensaje = m->lbMensaje->text().toStdString();
            detalles = m->MemoDetalle->toPlainText().toStdString();
        }
    });
    MostrarMensaje("Error al guardar Ini\rNo space left on device", "Error", 0x10);
    // A return with a line feed must give one break, not two, and a lone return must give one as
    // well. The message and the details are converted separately, so each is checked.
    MostrarMensajeDetalle("uno\r\ndos", "tres\rcuatro", 1);
    EXPECT_EQ(pregunta, "Error al guardar Ini\nNo space left on device");
    EXPECT_EQ(mensaje, "uno\ndos");
    EXPECT_EQ(detalles, "tres\ncuatro");
}

}  // namespace
