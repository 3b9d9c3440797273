// The coloured bitmap button and its glyph object, through the button's own
// painting (grab) and the user's mouse and key events.
#include "ButtonWithColor.h"
#include "ControlesTestSupport.h"
#include "MessageHook.h"
#include "vcl/ModalForm.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using controles_test::Encontrar;

namespace {

// qRgb sets the alpha to 255, so these values compare directly with a grabbed pixel whose alpha
// has been forced to 255.
const QRgb kRojo = qRgb(255, 0, 0);
const QRgb kAzulGlifo = qRgb(0, 0, 255);
const QRgb kClave = qRgb(128, 128, 0);

// An opaque strip of `n` 18 x 18 images on the olive key colour: image 0 a
// red block, image 1 a blue one, the others green.
QImage Tira(int n) {
    // RGB32 carries no transparency, unlike the ARGB glyph further down, so the strip's background
    // can drop out only by its colour.
    QImage tira(18 * n, 18, QImage::Format_RGB32);
    tira.fill(kClave);
    QPainter p(&tira);
    for (int i = 0; i < n; ++i) {
        const QRgb c = i == 0 ? kRojo : i == 1 ? kAzulGlifo : qRgb(0, 160, 0);
        // Each block starts 5 pixels into its own 18-pixel cell and ends 5 pixels before the next
        // (5 + 8 + 5), so image 1 is blue from x = 23 to 30. The tests rely on the 8 x 8 size to
        // see that exactly one whole image was painted, and on the margin to sample background
        // beside it.
        p.fillRect(18 * i + 5, 5, 8, 8, QColor(c));
    }
    return tira;
}

// Gives each test a fresh button with a known size and face. The button stays hidden unless a test
// shows it, since grab() paints a hidden widget too.
class BotonTest : public testing::Test {
protected:
    BotonTest() {
        boton.resize(100, 30);
        boton.SetColor(0x00C0FFC0);  // a pale green face (0x00BBGGRR)
    }
    // Reads the face back from the button, so a pixel test follows SetColor instead of repeating
    // the constant. The alpha is 255, as in the probes.
    QRgb Cara() const { return vcl::ToQColor(boton.Color()).rgb(); }

    TBitBtnWithColor boton;
};

TEST_F(BotonTest, GlyphCountFollowsTheStripShape) {
    // `antes` is the count set before the glyph arrives, `despues` the one expected after it.
    struct Caso {
        int ancho, alto, antes, despues;
    };
    // A width that is a whole multiple of the height gives the count: 54 / 18 = 3, 72 / 18 = 4. 40
    // is no multiple of 18, so the earlier 2 stays. 90 / 18 = 5 is more than the four images a
    // strip can have, so the count falls to 1.
    for (const Caso c : {Caso{54, 18, 1, 3}, Caso{40, 18, 2, 2}, Caso{90, 18, 2, 1}, Caso{72, 18, 1, 4},
                         Caso{18, 18, 3, 1}, Caso{36, 18, 1, 2}}) {
        TBitBtnWithColor b;
        // Chosen to differ from the expected count except in the 40-pixel case, where keeping the
        // old value is the point.
        b.SetNumGlyphs(c.antes);
        QImage tira(c.ancho, c.alto, QImage::Format_RGB32);
        tira.fill(kClave);
        b.SetGlyph(tira);
        EXPECT_EQ(b.NumGlyphs(), c.despues) << c.ancho << " x " << c.alto;
    }
    boton.SetNumGlyphs(2);
    // Too large a count is cut to 4, while the 0 below changes nothing and leaves that 4 in place.
    boton.SetNumGlyphs(9);
    EXPECT_EQ(boton.NumGlyphs(), 4);
    boton.SetNumGlyphs(0);
    EXPECT_EQ(boton.NumGlyphs(), 4);
}

TEST(GlyphLayout, MarginAndSpacingForEveryLayout) {
    struct Caso {
        TButtonLayout layout;
        int margin, spacing;
        QSize glifo, texto;
        QPoint glifo_en;
        QPoint texto_en;
    };
    // The origin is not (0, 0), so a position computed without adding the area's own corner fails.
    const QRect area(10, 20, 100, 40);
    // Across the layout direction each part is centred by itself: 20 + (40 - 18) / 2 = 31 for the
    // glyph, 20 + (40 - 12) / 2 = 34 for the caption. Along it, blGlyphRight measures from the far
    // edge: with margin 5 and spacing 4 the glyph starts at 100 - 5 - 18 = 77 and the caption at
    // 77 - 4 - 40 = 33. In the blGlyphBottom case the gaps are (40 - 22) / 3 = 6, so the caption
    // lies at 26 and the glyph at 26 + 12 + 6 = 44.
    const Caso casos[] = {
        // Both -1: three equal gaps (100 - 58) / 3 = 14.
        {blGlyphLeft, -1, -1, {18, 18}, {40, 12}, {24, 31}, {56, 34}},
        // Margin -1: glyph and caption centred as a group, 4 apart.
        {blGlyphLeft, -1, 4, {18, 18}, {40, 12}, {10 + 19, 31}, {10 + 19 + 22, 34}},
        {blGlyphRight, 5, 4, {18, 18}, {40, 12}, {10 + 77, 31}, {10 + 33, 34}},
        // Margin given, spacing -1: the caption centred in what is left.
        {blGlyphRight, 2, -1, {18, 18}, {40, 12}, {10 + 80, 31}, {10 + 20, 34}},
        {blGlyphTop, 3, 2, {18, 10}, {40, 12}, {10 + 41, 23}, {10 + 30, 35}},
        {blGlyphBottom, -1, -1, {18, 10}, {40, 12}, {10 + 41, 20 + 24}, {10 + 30, 26}},
        // No caption: no spacing, the glyph alone centred.
        {blGlyphLeft, -1, 4, {18, 18}, {0, 0}, {10 + 41, 31}, {10 + 59, 40}},
        // No glyph: the caption alone centred.
        {blGlyphTop, -1, 4, {0, 0}, {40, 12}, {60, 34}, {10 + 30, 34}},
    };
    for (const Caso& c : casos) {
        const TPosicionGlifo p = CalcularPosicionGlifo(area, c.glifo, c.texto, c.layout, c.margin, c.spacing);
        EXPECT_EQ(p.Glifo, c.glifo_en) << c.layout << " " << c.margin << " " << c.spacing;
        EXPECT_EQ(p.Texto.topLeft(), c.texto_en) << c.layout << " " << c.margin << " " << c.spacing;
    }
    // The result also reports the margin and spacing really used, with each -1 replaced by the
    // computed gap of 14. The caption follows at 14 + 18 + 14 = 46.
    const TPosicionGlifo p = CalcularPosicionGlifo(QRect(0, 0, 100, 20), {18, 18}, {40, 12}, blGlyphLeft, -1, -1);
    EXPECT_EQ(p.Margin, 14);
    EXPECT_EQ(p.Spacing, 14);
    EXPECT_EQ(p.Glifo.x(), 14);
    EXPECT_EQ(p.Texto.left(), 46);
}

TEST_F(BotonTest, KeyColourBecomesTheFaceAndPressedMovesByOnePixel) {
    boton.SetGlyph(Tira(2));
    const QImage arriba = boton.grab().toImage();
    // The place of the red block in the raised, enabled state is the reference for the pressed and
    // disabled states below.
    const QRect rojo = Encontrar(arriba, kRojo);
    // Fatal, because every later comparison uses this rectangle.
    ASSERT_EQ(rojo.size(), QSize(8, 8));
    EXPECT_FALSE(Encontrar(arriba, kClave).isValid()) << "the key colour is never shown";
    // The glyph's own background is the face colour.
    EXPECT_EQ(arriba.pixel(rojo.left() - 3, rojo.top() - 3) | 0xFF000000U, Cara());

    boton.setDown(true);
    const QImage abajo = boton.grab().toImage();
    // Two images: the pressed state shows the up image, one pixel lower right.
    EXPECT_EQ(Encontrar(abajo, kRojo), rojo.translated(1, 1));
    // Image 1 belongs to the disabled state, so a pressed button must not fall back on it.
    EXPECT_FALSE(Encontrar(abajo, kAzulGlifo).isValid());

    // Released before it is disabled, so that the blue block is expected at the unshifted place.
    boton.setDown(false);
    boton.setEnabled(false);
    EXPECT_EQ(Encontrar(boton.grab().toImage(), kAzulGlifo), rojo) << "image 1 is the disabled one";
}

TEST_F(BotonTest, PressedImageOfAThreeImageStrip) {
    // In a strip of three the last image is the pressed one, which Tira paints green. With two
    // images the pressed state reuses image 0.
    boton.SetGlyph(Tira(3));
    boton.setDown(true);
    EXPECT_TRUE(Encontrar(boton.grab().toImage(), qRgb(0, 160, 0)).isValid());
}

TEST_F(BotonTest, AlphaGlyphIsLaidOverTheFace) {
    QImage alfa(16, 16, QImage::Format_ARGB32);
    // A new QImage has undefined pixels, so the transparent margin has to be written explicitly.
    alfa.fill(Qt::transparent);
    // The temporary painter ends with this statement, so the drawing is finished before the image
    // is handed to the button.
    QPainter(&alfa).fillRect(4, 4, 8, 8, QColor(kRojo));
    boton.SetGlyph(alfa);
    const QImage imagen = boton.grab().toImage();
    const QRect rojo = Encontrar(imagen, kRojo);
    ASSERT_EQ(rojo.size(), QSize(8, 8));
    // The block starts at 4, so a pixel 2 up and left of it still lies in the glyph's transparent
    // margin, where the face must show through.
    EXPECT_EQ(imagen.pixel(rojo.left() - 2, rojo.top() - 2) | 0xFF000000U, Cara());
}

TEST_F(BotonTest, DisabledCaptionIsEngravedWhiteUnderGrey) {
    boton.setText(QStringLiteral("Abcdef"));
    // Counts the pixels of the engraving's grey, and how many of them have pure white as their
    // lower right neighbour.
    const auto grabado = [this] {
        const QImage imagen = boton.grab().toImage();
        int grises = 0;
        int con_blanco = 0;
        // Both loops stop one short, so the diagonal neighbour is always inside the image.
        for (int y = 0; y + 1 < imagen.height(); ++y) {
            for (int x = 0; x + 1 < imagen.width(); ++x) {
                if ((imagen.pixel(x, y) | 0xFF000000U) == qRgb(128, 128, 128)) {
                    ++grises;
                    con_blanco += (imagen.pixel(x + 1, y + 1) | 0xFF000000U) == qRgb(255, 255, 255) ? 1 : 0;
                }
            }
        }
        return std::pair{grises, con_blanco};
    };
    // The enabled button is the baseline: its painting may hold some of this grey already, so the
    // disabled count is judged by how much it grows.
    const auto [grises_activo, blancos_activo] = grabado();
    EXPECT_EQ(blancos_activo, 0);
    boton.setEnabled(false);
    const auto [grises, con_blanco] = grabado();
    // The limits are loose because the number of pixels in the caption depends on the font and its
    // rasterising.
    EXPECT_GT(grises, grises_activo + 10);
    EXPECT_GT(con_blanco, 5) << "white is drawn one pixel right and down of the grey";
}

TEST_F(BotonTest, NumGlyphsOneDisabledIsAnEngravedSilhouette) {
    // A square image gives a count of 1, so there is no image for the disabled state and the
    // button has to derive one.
    QImage negro(18, 18, QImage::Format_RGB32);
    negro.fill(kClave);
    QPainter(&negro).fillRect(5, 5, 8, 8, Qt::black);
    boton.SetGlyph(negro);
    boton.setEnabled(false);
    // Inside the raised edge, which has shadow and highlight of its own.
    const QImage imagen = boton.grab().toImage().copy(3, 3, boton.width() - 6, boton.height() - 6);
    // The colours are asked from vcl rather than written as numbers, so the test follows whatever
    // clBtnShadow and clBtnHighlight resolve to.
    const QRgb sombra = vcl::ToQColor(vcl::clBtnShadow).rgb();
    const QRgb luz = vcl::ToQColor(vcl::clBtnHighlight).rgb();
    const QRect silueta = Encontrar(imagen, sombra);
    ASSERT_EQ(silueta.size(), QSize(8, 8));
    // The highlight copy lies one pixel right and down of the shadow one. The shadow covers the
    // rest of it, and the pixel diagonally past the silhouette's lower right corner shows the
    // highlight alone.
    EXPECT_EQ(imagen.pixel(silueta.right() + 1, silueta.bottom() + 1) | 0xFF000000U, luz);
    EXPECT_FALSE(Encontrar(imagen, qRgb(0, 0, 0)).isValid()) << "no black left inside the face";
}

TEST_F(BotonTest, KindsSetRolesCaptionAndPicture) {
    // What each kind must set. A `modal` of 0 means that the kind sets no modal result.
    struct Caso {
        TBitBtnWithColorKind kind;
        bool default_, cancel;
        int modal;
        const char* caption;
        int alto;
    };
    const Caso casos[] = {
        {bkOK, true, false, vcl::mrOk, "Aceptar", 18},       {bkCancel, false, true, vcl::mrCancel, "Cancelar", 18},
        {bkHelp, false, false, 0, "Ayuda", 18},              {bkYes, true, false, vcl::mrYes, "Si", 18},
        {bkNo, false, true, vcl::mrNo, "No", 18},            {bkClose, false, false, 0, "Cerrar", 18},
        {bkAbort, false, false, vcl::mrAbort, "Abortar", 18}, {bkRetry, false, false, vcl::mrRetry, "Reintentar", 18},
        {bkIgnore, false, false, vcl::mrIgnore, "Ignorar", 18}, {bkAll, false, false, vcl::mrAll, "Todo", 19},
    };
    for (const Caso& c : casos) {
        TBitBtnWithColor b;
        // A caption of the button's own, to show that SetKind replaces it.
        b.setText(QStringLiteral("mio"));
        b.SetKind(c.kind);
        EXPECT_EQ(b.Kind(), c.kind);
        EXPECT_EQ(b.Default(), c.default_) << c.caption;
        EXPECT_EQ(b.Cancel(), c.cancel) << c.caption;
        EXPECT_EQ(b.ModalResult(), c.modal) << c.caption;
        EXPECT_EQ(b.text().toStdString(), c.caption);
        // The stock pictures hold two 18-pixel wide images. That of bkAll is 36 x 19, which is no
        // whole multiple, so its count of 2 does not follow from the strip's shape.
        EXPECT_EQ(b.Glyph().size(), QSize(36, c.alto)) << c.caption;
        EXPECT_EQ(b.NumGlyphs(), 2);
        EXPECT_FALSE(b.IsCustom());
        EXPECT_FALSE(b.IsCustomCaption());
    }
}

TEST_F(BotonTest, KindReadsCustomOnceItsValuesChange) {
    using Cambio = std::function<void(TBitBtnWithColor&)>;
    // Each change moves one value away from what bkOK sets (mrOk, Default on, Cancel off, its own
    // picture). A change to the same value would prove nothing.
    const std::pair<const char*, Cambio> cambios[] = {
        {"ModalResult", [](TBitBtnWithColor& b) { b.SetModalResult(0); }},
        {"Glyph", [](TBitBtnWithColor& b) { b.SetGlyph(Tira(2)); }},
        {"Default", [](TBitBtnWithColor& b) { b.SetDefault(false); }},
        {"Cancel", [](TBitBtnWithColor& b) { b.SetCancel(true); }},
    };
    for (const auto& [nombre, cambio] : cambios) {
        TBitBtnWithColor b;
        b.SetKind(bkOK);
        // One altered value is enough for Kind() to read bkCustom, although SetKind was not called
        // with it.
        cambio(b);
        EXPECT_EQ(b.Kind(), bkCustom) << nombre;
        EXPECT_TRUE(b.IsCustom()) << nombre;
        // Setting the kind again restores it.
        b.SetKind(bkOK);
        EXPECT_EQ(b.Kind(), bkOK) << nombre;
    }
    // What stays: a custom kind keeps caption, glyph and roles; a caption
    // of its own is stored.
    boton.SetKind(bkCancel);
    // Asking for bkCustom directly clears nothing: everything bkCancel has set remains.
    boton.SetKind(bkCustom);
    EXPECT_EQ(boton.text(), QStringLiteral("Cancelar"));
    EXPECT_TRUE(boton.Cancel());
    EXPECT_FALSE(boton.Glyph().isNull());
    boton.SetKind(bkNo);
    // The caption is not among the values that turn a kind into bkCustom. It is reported apart, by
    // IsCustomCaption.
    boton.setText(QStringLiteral("Nunca"));
    EXPECT_EQ(boton.Kind(), bkNo);
    EXPECT_TRUE(boton.IsCustomCaption());
}

TEST_F(BotonTest, ColourChangeKeepsTheKindAndTheGlyphCount) {
    boton.SetKind(bkYes);
    // The button still has its stock picture after a colour change. Were the picture treated as
    // newly assigned, the kind would read bkCustom, as in the "Glyph" case above.
    boton.SetColor(0x00FFC0C0);
    EXPECT_EQ(boton.Kind(), bkYes);
    // A 72-pixel strip cut in two 36-pixel images stays cut in two.
    boton.SetGlyph(Tira(4));
    // SetGlyph has counted 72 / 18 = 4 images, and this overrides it. A colour change that applied
    // the shape rule again would bring the 4 back.
    boton.SetNumGlyphs(2);
    boton.SetColor(0x00C0C0FF);
    EXPECT_EQ(boton.NumGlyphs(), 2);
}

TEST_F(BotonTest, MarginBelowMinusOneIsIgnored) {
    boton.SetMargin(3);
    // -1 is the lowest value accepted, as it asks for the automatic margin. Anything below leaves
    // the earlier 3.
    boton.SetMargin(-2);
    EXPECT_EQ(boton.Margin(), 3);
    boton.SetMargin(-1);
    EXPECT_EQ(boton.Margin(), -1);
}

TEST_F(BotonTest, DoubleClickGivesTwoClicks) {
    int clicks = 0;
    boton.OnClick = [&clicks, this](void* sender) {
        EXPECT_EQ(sender, &boton);
        ++clicks;
    };
    boton.show();
    const QPointF centro(50, 15);
    // Sends one left-button event straight to the button. The buttons argument is the state after
    // the event, so it is empty for a release. sendEvent returns only once the event has been
    // handled, so `clicks` is up to date after each call.
    const auto enviar = [&](QEvent::Type tipo) {
        const Qt::MouseButtons botones = tipo == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent evento(tipo, centro, boton.mapToGlobal(centro), Qt::LeftButton, botones, Qt::NoModifier);
        QApplication::sendEvent(&boton, &evento);
    };
    enviar(QEvent::MouseButtonPress);
    enviar(QEvent::MouseButtonRelease);
    // In a real double click the second press arrives as a DblClick event. The button has to take
    // it as a press, or the last release would not count as a click.
    enviar(QEvent::MouseButtonDblClick);
    enviar(QEvent::MouseButtonRelease);
    EXPECT_EQ(clicks, 2);
}

// The speed button follows the same glyph rules as the bitmap button: two images from a 36 x 18
// strip, the pressed shift of one pixel and image 1 when disabled.
TEST(SpeedButton, GlyphStatesPressedOffsetAndClicks) {
    TSpeedButton boton;
    boton.resize(30, 26);
    boton.SetGlyph(Tira(2));
    EXPECT_EQ(boton.NumGlyphs(), 2);
    int clicks = 0;
    boton.OnClick = [&clicks](void*) { ++clicks; };
    const QRect rojo = Encontrar(boton.grab().toImage(), kRojo);
    ASSERT_EQ(rojo.size(), QSize(8, 8));
    boton.setDown(true);
    EXPECT_EQ(Encontrar(boton.grab().toImage(), kRojo), rojo.translated(1, 1));
    boton.setDown(false);
    boton.setEnabled(false);
    EXPECT_EQ(Encontrar(boton.grab().toImage(), kAzulGlifo), rojo);
    // A disabled widget takes no mouse click, so it is enabled again first.
    boton.setEnabled(true);
    boton.show();
    QTest::mouseClick(&boton, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
}

TEST(BotonEventos, AnErrorInOnClickIsShownAndNotPassedOn) {
    std::vector<std::string> textos;
    // Receives the message in place of a user, keeps its text and answers IDOK, so the test does
    // not wait on a dialogue.
    mirevo_msg::ScopedHandler hook([&textos](mirevo_msg::Origin, const std::string& texto, const std::string&,
                                             unsigned) {
        textos.push_back(texto);
        return mirevo_msg::IDOK;
    });
    TBitBtnWithColor boton;
    boton.resize(80, 25);
    // Qt does not support exceptions that leave an event handler, so the button has to catch this
    // one itself and show its text.
    boton.OnClick = [](void*) { throw std::runtime_error("sin tabla"); };
    boton.show();
    QTest::mouseClick(&boton, Qt::LeftButton);
    // Exactly one message, holding the exception's what().
    EXPECT_EQ(textos, std::vector<std::string>{"sin tabla"});
}

TEST(BotonEnDialogo, ModalResultEnterEscapeAndClose) {
    vcl::ModalForm form;
    form.resize(300, 100);
    // The form is the parent of all four widgets and deletes them.
    auto* edit = new QLineEdit(&form);
    auto* ok = new TBitBtnWithColor(&form);
    auto* cancelar = new TBitBtnWithColor(&form);
    auto* cerrar = new TBitBtnWithColor(&form);
    ok->SetKind(bkOK);
    cancelar->SetKind(bkCancel);
    cerrar->SetKind(bkClose);
    std::vector<std::string> clicks;
    ok->OnClick = [&](void*) { clicks.push_back("ok"); };
    cancelar->OnClick = [&](void*) { clicks.push_back("cancel"); };
    cerrar->OnClick = [&](void*) { clicks.push_back("close"); };
    int resultado = -1;
    // The runner's function plays the user while ShowModal is running: it shows the form, gives
    // the focus and sends the key. The result is read before ShowModal returns.
    vcl::ScopedModalRunner runner([&](vcl::ModalForm& f) {
        f.show();
        QApplication::setActiveWindow(&f);
        // With the focus on an edit box, Enter can reach a button only through its Default role.
        edit->setFocus();
        // Lets the activation and the focus change take effect before the default button is
        // checked.
        QApplication::processEvents();
        EXPECT_TRUE(ok->CurrentDefault()) << "Default while a non-button has the focus";
        QTest::keyClick(edit, Qt::Key_Return);
        resultado = f.ModalResult();
    });
    EXPECT_EQ(form.ShowModal(), vcl::mrOk);
    EXPECT_EQ(resultado, vcl::mrOk);
    EXPECT_EQ(clicks, std::vector<std::string>{"ok"});

    clicks.clear();
    // Installed while the first runner is still in scope, and this is the one the second ShowModal
    // must use.
    vcl::ScopedModalRunner runner2([&](vcl::ModalForm& f) {
        f.show();
        QApplication::setActiveWindow(&f);
        edit->setFocus();
        QApplication::processEvents();
        QTest::keyClick(edit, Qt::Key_Escape);
    });
    EXPECT_EQ(form.ShowModal(), vcl::mrCancel);
    EXPECT_EQ(clicks, std::vector<std::string>{"cancel"});

    clicks.clear();
    // Shown without ShowModal this time, so the button has to close an ordinary window, with no
    // modal result involved.
    form.show();
    QTest::mouseClick(cerrar, Qt::LeftButton);
    EXPECT_FALSE(form.isVisible()) << "the Close kind closes its window";
    // The handler set above is not called: the Close kind closes the window instead of running it.
    EXPECT_TRUE(clicks.empty()) << "without OnClick";
}

// A window with two Default buttons (OK and Yes) and two Cancel buttons
// (Cancel and No): Enter and Escape each click one button, the focused one
// or the first able one in tab order, and the window closes with its result.
TEST(BotonEnDialogo, TwoDefaultButtonsShareEnterAndTwoCancelButtonsEscape) {
    // `preparar` alters the form once it is shown and the edit has the focus. `clicks` is the
    // whole list of expected clicks, so a second button answering the same key fails the case.
    struct Caso {
        const char* nombre;
        Qt::Key tecla;
        std::function<void(QWidget& edit, TBitBtnWithColor& ok, TBitBtnWithColor& si, TBitBtnWithColor& no)>
            preparar;
        std::vector<std::string> clicks;
        int resultado;
    };
    // With nothing altered the tab order is the order of creation: edit, OK, Yes, Cancel, No.
    const auto nada = [](QWidget&, TBitBtnWithColor&, TBitBtnWithColor&, TBitBtnWithColor&) {};
    const std::vector<Caso> casos = {
        {"Enter on the edit: the first in tab order", Qt::Key_Return, nada, {"ok"}, vcl::mrOk},
        {"keypad Enter", Qt::Key_Enter, nada, {"ok"}, vcl::mrOk},
        {"Yes first in tab order", Qt::Key_Return,
         [](QWidget& edit, TBitBtnWithColor& ok, TBitBtnWithColor& si, TBitBtnWithColor&) {
             // The two calls chain edit, Yes, OK, so Yes comes before OK for a key pressed in the
             // edit.
             QWidget::setTabOrder(&edit, &si);
             QWidget::setTabOrder(&si, &ok);
         },
         {"yes"}, vcl::mrYes},
        {"OK disabled", Qt::Key_Return,
         [](QWidget&, TBitBtnWithColor& ok, TBitBtnWithColor&, TBitBtnWithColor&) { ok.setEnabled(false); },
         {"yes"}, vcl::mrYes},
        {"the focused default button", Qt::Key_Return,
         [](QWidget&, TBitBtnWithColor&, TBitBtnWithColor& si, TBitBtnWithColor&) { si.setFocus(); }, {"yes"},
         vcl::mrYes},
        {"Escape: the first Cancel button", Qt::Key_Escape, nada, {"cancel"}, vcl::mrCancel},
        {"Escape with No first in tab order", Qt::Key_Escape,
         [](QWidget& edit, TBitBtnWithColor&, TBitBtnWithColor&, TBitBtnWithColor& no) {
             // Puts No right after the edit and so before Cancel.
             QWidget::setTabOrder(&edit, &no);
         },
         {"no"}, vcl::mrNo},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        // A new form for each case, since tab order, focus and disabled buttons would otherwise
        // carry over.
        vcl::ModalForm form;
        form.resize(420, 100);
        auto* edit = new QLineEdit(&form);
        std::vector<std::string> clicks;
        // Creates a button owned by the form whose click records its name. The name is captured as
        // a pointer, which is enough because the callers pass string literals.
        const auto boton = [&](TBitBtnWithColorKind kind, const char* nombre, int x) {
            auto* b = new TBitBtnWithColor(&form);
            b->SetKind(kind);
            b->setGeometry(x, 50, 75, 25);
            b->OnClick = [&clicks, nombre](void*) { clicks.push_back(nombre); };
            return b;
        };
        TBitBtnWithColor* ok = boton(bkOK, "ok", 10);
        TBitBtnWithColor* si = boton(bkYes, "yes", 90);
        boton(bkCancel, "cancel", 170);
        TBitBtnWithColor* no = boton(bkNo, "no", 250);
        vcl::ScopedModalRunner runner([&](vcl::ModalForm& f) {
            f.show();
            QApplication::setActiveWindow(&f);
            edit->setFocus();
            // Runs after the edit has been given the focus, so that a case can move it to another
            // widget.
            c.preparar(*edit, *ok, *si, *no);
            QApplication::processEvents();
            // The key goes to whichever widget has the focus, as a real key press would: the edit
            // in most cases, the Yes button in one.
            QWidget* foco = QApplication::focusWidget();
            // A failure here leaves only this function, not the test, and guards the key click
            // below against a null widget.
            ASSERT_NE(foco, nullptr);
            QTest::keyClick(foco, c.tecla);
        });
        EXPECT_EQ(form.ShowModal(), c.resultado);
        EXPECT_EQ(clicks, c.clicks);
    }
}

}  // namespace
