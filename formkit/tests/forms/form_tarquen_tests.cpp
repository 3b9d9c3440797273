// The base form: the skin file read once and written once per run, its
// errors reported once, the active and inactive colours, the title drag, the
// close button, and the skin routine over every kind of control and over
// fakes of the in-house components.
#include "ComponentesSkin.h"
#include "FormsTestSupport.h"
#include "MessageHook.h"
#include "UnitForm_ConfirmarPregunta.h"
#include "Unit_MensajeDetalle.h"
#include "vcl/Aplicacion.h"
#include "vcl/Recursos.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTableView>
#include <QTableWidget>
#include <QTextEdit>
#include <QTreeWidget>

#include <memory>
#include <string>
#include <vector>

#ifndef GOLDEN_DIR
#error GOLDEN_DIR must name the folder of the golden files
#endif

namespace {

using forms_test::FormsTest;
using kit_test::ReadFile;
using kit_test::WriteFile;

// Records the dialogs that would have been shown.
class Dialogs {
public:
    // The runner hands each modal form to this callback in place of a real modal run. The texts
    // are copied at once, because the form may be gone when the test looks at them. A form of a
    // third type passes through unrecorded. The callback holds this, so an instance must stay
    // where it was built.
    Dialogs()
        : runner_([this](vcl::ModalForm& f) {
              if (auto* d = dynamic_cast<TFormMesajeDetalle*>(&f)) {
                  detalles.push_back({f.windowTitle().toStdString(), d->lbMensaje->text().toStdString(),
                                      d->MemoDetalle->toPlainText().toStdString()});
              } else if (auto* p = dynamic_cast<TForm_ConfirmarPregunta*>(&f)) {
                  preguntas.push_back(p->lbPregunta->text().toStdString());
              }
          }) {}

    // Plain strings, so an entry stays valid after its dialog is destroyed.
    struct Detalle {
        std::string titulo, mensaje, detalles;
    };
    std::vector<Detalle> detalles;
    std::vector<std::string> preguntas;

private:
    // Declared last: it is built after the two vectors and destroyed before them, so the callback
    // cannot write into a vector that no longer exists.
    vcl::ScopedModalRunner runner_;
};

// The body brings its own line ends; a key without a final CRLF would run into the next one.
std::string SkinText(const std::string& body) { return "[SKIN]\r\n" + body; }

class FormTarquen : public FormsTest {};

// Skin and the read and write flags belong to the program, not to a window, so two windows are
// enough to show that the first creation reads and the first destruction writes.
TEST_F(FormTarquen, TheSkinIsReadAtTheFirstCreationAndWrittenAtTheFirstDestruction) {
    // 513 is 2 * 256 + 1, one more than two full bytes, so only its low byte 1 can survive in the
    // shape. The garbage value shows that one bad key does not spoil the keys around it.
    WriteFile(SkinFile(), SkinText("FBtn_FaceColor=255\r\nFBtn_Shape=513\r\nFTitleActiveColor=65280\r\n"
                                   "FEdicionColor=garbage\r\n"));
    // Installed before the first window, since a failed read is reported while that window is
    // being constructed.
    Dialogs dialogs;
    auto a = std::make_unique<TForm_Tarquen>();
    EXPECT_TRUE(SkinLeido());
    EXPECT_EQ(Skin.FBtn_FaceColor, 255U);
    EXPECT_EQ(Skin.FBtn_Shape, 1);                // the low 8 bits of 513
    EXPECT_EQ(Skin.FEdicionColor, 65793U);        // not a number: the built-in value stays
    EXPECT_EQ(Skin.FBtn_HoverColor, 9474192U);    // missing key: the built-in value
    EXPECT_EQ(a->Panel_Titulo->Color(), 65280U);  // the window is painted with it

    // A change of the file is not seen by later windows.
    WriteFile(SkinFile(), SkinText("FBtn_FaceColor=999\r\n"));
    auto b = std::make_unique<TForm_Tarquen>();
    EXPECT_EQ(Skin.FBtn_FaceColor, 255U);

    // The window created second is destroyed first: the write belongs to whichever base form goes
    // first, not to the one that did the reading. It replaces the 999 now in the file with the 255
    // held in memory, and the rejected values come out normalised: 513 as 1, garbage as 65793.
    b.reset();
    EXPECT_TRUE(SkinEscrito());
    const std::string written = ReadFile(SkinFile());
    EXPECT_NE(written.find("FBtn_FaceColor=255\r\n"), std::string::npos);
    EXPECT_NE(written.find("FBtn_Shape=1\r\n"), std::string::npos);
    EXPECT_NE(written.find("FEdicionColor=65793\r\n"), std::string::npos);

    // Text that no skin write could produce, so a second write by the last window would show up in
    // the comparison.
    WriteFile(SkinFile(), "untouched");
    a.reset();
    EXPECT_EQ(ReadFile(SkinFile()), "untouched");
    EXPECT_TRUE(dialogs.detalles.empty());
}

TEST_F(FormTarquen, AMissingSkinFileIsCreatedWithTheBuiltInValues) {
    // The window in the next line lives in its own block, because the file is written by its
    // destructor and must exist before the comparison.
    Dialogs dialogs;
    { TForm_Tarquen form; }
    // The whole text is compared, so the order of the keys, the line ends and the number format
    // count as well as the values. A new skin field changes the golden file too.
    EXPECT_EQ(ReadFile(SkinFile()), ReadFile(std::string(GOLDEN_DIR) + "/SylvarDEMO.ini"));
    EXPECT_EQ(Skin, TSkinTarquen{});
    EXPECT_TRUE(dialogs.detalles.empty());

    // Read back, the file gives the same values.
    RestablecerSkin();
    // Spoils one value after the reset. Without this, the last comparison would pass even if the
    // load did nothing, as the reset alone gives the built-in values.
    Skin.FBtn_FaceColor = 1;
    EXPECT_TRUE(CargarSkin(SkinFile().string()));
    EXPECT_EQ(Skin, TSkinTarquen{});
}

TEST_F(FormTarquen, AnUnreadableSkinFileGivesOneWarningAndTheRunGoesOn) {
    std::filesystem::create_directories(SkinFile());  // a folder where the file should be
    Dialogs dialogs;
    {
        // Both failures happen inside this one constructor: the read fails, its warning is shown,
        // and the end of that warning dialog starts the write, which fails in turn.
        TForm_Tarquen a;
        // The read's warning; the warning dialog is the run's first base form
        // to be destroyed, so the failed write of the same file follows it.
        // Each says what failed and names the file; the reason is in the details.
        ASSERT_EQ(dialogs.detalles.size(), 2U);
        const char* queFallo[] = {"No se pudo cargar la configuración del sistema.",
                                  "No se pudo guardar la configuración del sistema."};
        // Index 0 is the read and index 1 the write. The message is the sentence, a line break and
        // the path, while the system's own error text has to appear somewhere in the details.
        for (std::size_t i = 0; i < 2; ++i) {
            const auto& d = dialogs.detalles[i];
            EXPECT_EQ(d.titulo, "Advertencia");
            EXPECT_EQ(d.mensaje, std::string(queFallo[i]) + "\n" + SkinFile().string());
            EXPECT_NE(d.detalles.find("Is a directory"), std::string::npos) << d.detalles;
        }
        EXPECT_EQ(Skin, TSkinTarquen{});
        // Both attempts failed, yet this window makes neither again: the flags record that an
        // attempt was made, not that it succeeded.
        TForm_Tarquen b;
    }
    // Neither later windows nor the warning dialogs themselves try again.
    EXPECT_EQ(dialogs.detalles.size(), 2U);
    EXPECT_TRUE(SkinLeido());
    EXPECT_TRUE(SkinEscrito());
}

TEST_F(FormTarquen, AnUnwritableDataFolderGivesOneWarningAtTheFirstDestruction) {
    // The data folder would lie under a regular file: nothing to read, and
    // the folder cannot be made.
    WriteFile(dir_ / "Corvane", "a file");
    Dialogs dialogs;
    {
        TForm_Tarquen a;
        // A file that does not exist is no error when reading; the built-in values simply stay.
        // That is why this test gets one warning where the folder case gets two.
        EXPECT_TRUE(dialogs.detalles.empty());
        { TForm_Tarquen b; }
        // The inner window was the first to be destroyed, so the warning is already there while
        // the outer one is still alive. The check stops the test on failure, because the next line
        // indexes the list.
        ASSERT_EQ(dialogs.detalles.size(), 1U);
        EXPECT_EQ(dialogs.detalles[0].mensaje,
                  "No se pudo guardar la configuración del sistema.\n" + SkinFile().string());
    }
    EXPECT_EQ(dialogs.detalles.size(), 1U);
    // The once-per-run rule holds for the windows' destructors and not for this function: a direct
    // call tries again, returns false and shows its own warning.
    EXPECT_FALSE(GuardarSkin(""));  // asked again explicitly: reported again
    EXPECT_EQ(dialogs.detalles.size(), 2U);
}

TEST_F(FormTarquen, InactiveWindowsUseTheInactiveTitleColoursWhenAskedTo) {
    // Six different values, so a colour taken from the wrong field cannot pass by chance. They are
    // set before the window exists, because its constructor already paints with them.
    Skin.FTitleActiveColor = 0x111111;
    Skin.FTitleActiveFontColor = 0x222222;
    Skin.FTitleInActiveColor = 0x333333;
    Skin.FTitleInActiveFontColor = 0x444444;
    Skin.FFondoActiveColor = 0x555555;
    Skin.FFondoInActiveColor = 0x666666;
    WriteFile(SkinFile(), "");  // keeps the values above: nothing to read
    TForm_Tarquen f;
    // A window that was never shown counts as active, so the first styling uses the active
    // colours.
    EXPECT_TRUE(f.FormActivo());
    EXPECT_TRUE(f.Form_TarquenUtilizarActivoInactivo());
    EXPECT_EQ(f.Panel_Titulo->Color(), 0x111111U);
    EXPECT_EQ(f.Panel_Titulo->FontColor(), 0x222222U);
    EXPECT_EQ(f.Panel_BotonSalir->Color(), 0x111111U);
    EXPECT_EQ(f.PanelFondo->Color(), 0x555555U);
    EXPECT_EQ(f.font().pointSize(), 8);

    f.setFormActivo(false);
    EXPECT_EQ(f.Panel_Titulo->Color(), 0x333333U);
    EXPECT_EQ(f.Panel_Titulo->FontColor(), 0x444444U);
    EXPECT_EQ(f.Panel_BotonSalir->Color(), 0x333333U);
    EXPECT_EQ(f.PanelFondo->Color(), 0x555555U);  // the client keeps the active colours

    // The window is still inactive here. Turning the option off restyles it at once, with no
    // further activation change, and the title goes back from 0x333333 to 0x111111.
    f.SetForm_TarquenUtilizarActivoInactivo(false);
    EXPECT_EQ(f.Panel_Titulo->Color(), 0x111111U);
    EXPECT_EQ(f.Panel_Titulo->FontColor(), 0x222222U);
}

TEST_F(FormTarquen, ActivationChangesRestyleTheWindowAndReachItsEvents) {
    TForm_Tarquen f;
    int activated = 0, deactivated = 0;
    f.OnActivate = [&] { ++activated; };
    f.OnDeactivate = [&] { ++deactivated; };
    f.show();
    f.activateWindow();
    // Activation arrives through the event loop, so the test has to let events run before it looks
    // at the counters.
    forms_test::Esperar(30);
    TForm_Tarquen other;
    other.show();
    other.activateWindow();
    forms_test::Esperar(30);
    // Without a real change of the active window the checks below would say nothing about the
    // form, so the test is skipped instead of failing. The skip also returns from the test.
    if (!other.isActiveWindow()) {
        GTEST_SKIP() << "the platform does not switch the active window";
    }
    // At least one, not exactly one: the platform may report an activation more than once.
    EXPECT_GE(activated, 1);
    EXPECT_GE(deactivated, 1);
    EXPECT_FALSE(f.FormActivo());
    EXPECT_EQ(f.Panel_Titulo->Color(), Skin.FTitleInActiveColor);
}

TEST_F(FormTarquen, AShownWindowIsCentredOnTheMainWindowWithItsFinalSize) {
    QWidget principal;
    principal.setGeometry(200, 150, 600, 400);
    principal.show();
    vcl::SetMainWindow(&principal);
    TForm_Tarquen f;
    f.resize(300, 120);  // as a derived dialog sizes itself after creation
    // The centring has to happen on showing, since the size given at creation is not yet the final
    // one. Without a frame the main window covers x 200 to 799, centre 499; a window 300 wide then
    // starts near x 350. The tolerance of 2 allows one pixel in each direction.
    f.show();
    // Within the rounding of an odd size.
    EXPECT_LE((f.geometry().center() - principal.frameGeometry().center()).manhattanLength(), 2);
    f.hide();
    // The main window is a local of this test. Clearing the global pointer before the end keeps
    // later tests from reaching a destroyed widget.
    vcl::SetMainWindow(nullptr);
}

TEST_F(FormTarquen, TheRestoreMessageBringsBackAMinimizedProgram) {
    QWidget principal;
    principal.showMinimized();
    vcl::SetMainWindow(&principal);
    TForm_Tarquen f;
    ASSERT_TRUE(principal.isMinimized());
    // Called directly, so the test covers the reaction to the message and not its delivery.
    f.MensajeRestaurar();
    EXPECT_FALSE(principal.isMinimized());
    EXPECT_TRUE(principal.isVisible());
    vcl::SetMainWindow(nullptr);
    f.MensajeRestaurar();  // without a main window: nothing to do
}

// Delivers the event straight to the widget, without the event queue. The local position is worked
// out at each call, because the window moves between calls while the global position is what the
// test controls. A move event names no button of its own; the held ones are in buttons.
void Mouse(QWidget& w, QEvent::Type type, QPoint global, Qt::MouseButtons buttons) {
    QMouseEvent event(type, w.mapFromGlobal(global), global,
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &event);
}

TEST_F(FormTarquen, DraggingTheTitleMovesTheWindowUnlessItIsMaximized) {
    TForm_Tarquen f;
    f.move(100, 100);
    // The pointer grabs the window 50 to the right of and 10 below its corner at (100, 100). Each
    // expected position is that corner plus the pointer's distance from the press: (30, 20) gives
    // (130, 120), and (-10, 5) gives (90, 105).
    const QPoint start(150, 110);
    Mouse(*f.Panel_Titulo, QEvent::MouseButtonPress, start, Qt::LeftButton);
    Mouse(*f.Panel_Titulo, QEvent::MouseMove, start + QPoint(30, 20), Qt::LeftButton);
    EXPECT_EQ(f.pos(), QPoint(130, 120));
    Mouse(*f.Panel_Titulo, QEvent::MouseMove, start + QPoint(-10, 5), Qt::LeftButton);
    EXPECT_EQ(f.pos(), QPoint(90, 105));
    // The release ends the drag, so the later move with no button held must leave the window at
    // (90, 105).
    Mouse(*f.Panel_Titulo, QEvent::MouseButtonRelease, start + QPoint(-10, 5), Qt::NoButton);
    Mouse(*f.Panel_Titulo, QEvent::MouseMove, start + QPoint(50, 50), Qt::NoButton);
    EXPECT_EQ(f.pos(), QPoint(90, 105));

    f.setWindowState(Qt::WindowMaximized);
    // Read after the change of state, as maximizing may itself move the window; only a move caused
    // by the drag should count.
    const QPoint maximized = f.pos();
    Mouse(*f.Panel_Titulo, QEvent::MouseButtonPress, start, Qt::LeftButton);
    Mouse(*f.Panel_Titulo, QEvent::MouseMove, start + QPoint(30, 20), Qt::LeftButton);
    EXPECT_EQ(f.pos(), maximized);
}

TEST_F(FormTarquen, TheCloseButtonCancelsAModalRunAndClosesOtherwise) {
    TForm_Tarquen f;
    // Clicks the close button from inside the modal run. The cast is unchecked and holds because
    // the only form run modally here is f.
    vcl::ScopedModalRunner runner([](vcl::ModalForm& form) { static_cast<TForm_Tarquen&>(form).Btn_Cerrar->click(); });
    EXPECT_EQ(f.ShowModal(), vcl::mrCancel);
    // The same window is now shown without a modal run, where there is no result to set and the
    // click has to hide it. The object itself lives on, as the checks after the click use it.
    f.show();
    EXPECT_TRUE(f.isVisible());
    f.Btn_Cerrar->click();
    EXPECT_FALSE(f.isVisible());
    // The button never takes the keyboard focus, so using it does not pull the focus out of an
    // edit box.
    EXPECT_EQ(f.Btn_Cerrar->focusPolicy(), Qt::NoFocus);
    // Every base-form window is registered under the program's file name.
    EXPECT_EQ(NombreClaseVentana(), "formkit_forms_tests");
    EXPECT_EQ(f.windowRole(), QStringLiteral("formkit_forms_tests"));
}

TEST_F(FormTarquen, ARequestWhileTheWindowIsOpenIsRefusedWithAnInformation) {
    std::vector<std::string> seen;
    // Takes the place of the message box and answers OK. Text, caption and flags are joined into
    // one string, so a single comparison covers all three and also proves that exactly one message
    // was sent.
    mirevo_msg::ScopedHandler hook([&](mirevo_msg::Origin origin, const std::string& text, const std::string& caption,
                                       unsigned flags) {
        EXPECT_EQ(origin, mirevo_msg::Origin::ProgramDialog);
        seen.push_back(text + "|" + caption + "|" + std::to_string(flags));
        return mirevo_msg::IDOK;
    });
    TForm_Tarquen f;
    EXPECT_FALSE(f.PuedeProcesarPedido());
    EXPECT_EQ(seen, (std::vector<std::string>{"Es necesario cerrar esta ventana para procesar el pedido.|Información|64"}));
}

// A window that records the keys its FormKeyDown sees and keeps F5 for itself.
class VentanaConTeclas : public TForm_Tarquen {
public:
    // The deferred constructor leaves the call of FormCreate to this class, so the edit box is
    // already in place when it runs. PanelFondo exists by then, as the base constructor has
    // finished.
    VentanaConTeclas() : TForm_Tarquen(nullptr, CreacionDiferida{}) {
        edit = new QLineEdit(PanelFondo);
        FormCreate();
    }
    // Owned by PanelFondo as its Qt child; this pointer only borrows it.
    QLineEdit* edit;
    std::vector<int> vistas;

protected:
    // The key is recorded whether or not it is accepted. Accepting is what stops it: F5 ends here,
    // while the others go on to the focused control.
    void FormKeyDown(QKeyEvent& event) override {
        TForm_Tarquen::FormKeyDown(event);
        vistas.push_back(event.key());
        if (event.key() == Qt::Key_F5) {
            event.accept();
        }
    }
};

TEST_F(FormTarquen, KeyPreviewShowsEveryKeyToTheWindowFirstAndOnlyOnce) {
    VentanaConTeclas f;
    // Off by default: a key the focused control takes never reaches the window.
    EXPECT_FALSE(f.KeyPreview());
    QKeyEvent z(QEvent::KeyPress, Qt::Key_Z, Qt::NoModifier, QStringLiteral("z"));
    QCoreApplication::sendEvent(f.edit, &z);
    EXPECT_TRUE(f.vistas.empty());
    // Removes the z, so the later text checks have only the a to account for.
    f.edit->clear();

    f.SetKeyPreview(true);
    QKeyEvent a(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QCoreApplication::sendEvent(f.edit, &a);
    // Not accepted by the window: the edit box gets it too, and the window
    // sees it once although it travels up through the panels.
    EXPECT_EQ(f.edit->text(), QStringLiteral("a"));
    // Two keys in a row to the same control (Tecla's event lies at the same
    // address each time) are two keys.
    forms_test::Tecla(*f.edit, Qt::Key_F7);
    // An edit box has no use for F7 and lets it travel up to its parents, so the window meets the
    // same event twice and must count it once. A second press is a new event and must still count.
    forms_test::Tecla(*f.edit, Qt::Key_F7);
    EXPECT_EQ(f.vistas, (std::vector<int>{Qt::Key_A, Qt::Key_F7, Qt::Key_F7}));
    // A key the window accepts goes no further.
    QKeyEvent f5(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier, QStringLiteral("x"));
    // The event carries the text x on purpose: had it reached the edit box, the content would be
    // ax instead of a.
    QCoreApplication::sendEvent(f.edit, &f5);
    EXPECT_EQ(f.edit->text(), QStringLiteral("a"));
    // A key sent to the window itself is seen once as well.
    forms_test::Tecla(f, Qt::Key_F8);
    EXPECT_EQ(f.vistas, (std::vector<int>{Qt::Key_A, Qt::Key_F7, Qt::Key_F7, Qt::Key_F5, Qt::Key_F8}));

    // Keys of other windows are not the window's business.
    QLineEdit otra;
    // This edit box has no parent and lies in no base form, so the count must stay at 5.
    forms_test::Tecla(otra, Qt::Key_F9);
    EXPECT_EQ(f.vistas.size(), 5u);
    f.SetKeyPreview(false);
    QKeyEvent b(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, QStringLiteral("b"));
    QCoreApplication::sendEvent(f.edit, &b);
    EXPECT_EQ(f.vistas.size(), 5u);
}

TEST_F(FormTarquen, TheLookupPictureIsHiddenInTheClientPanel) {
    TForm_Tarquen f;
    ASSERT_NE(f.Image_LookUpZorq, nullptr);
    EXPECT_EQ(f.Image_LookUpZorq->parentWidget(), f.PanelFondo);
    EXPECT_EQ(f.Image_LookUpZorq->geometry(), QRect(499, 58, 24, 25));
    // isHidden is true only for a widget hidden on purpose. isVisible would be false for any child
    // here, since the window itself is not shown.
    EXPECT_TRUE(f.Image_LookUpZorq->isHidden());
    EXPECT_FALSE(f.ReservadoC());
}

// --- the skin routine over the toolkit's own controls ---------------------

vcl::TColor Fondo(const QWidget& w) { return vcl::BackgroundColor(w); }
vcl::TColor Texto(const QWidget& w) { return vcl::TextColor(w); }

// Compares with the current global Skin, so a test must not change the colours between styling and
// checking.
bool ConColoresDeEdicion(const QWidget& w) {
    return Fondo(w) == Skin.FEdicionColor && Texto(w) == Skin.FEdicionFontColor;
}

// The parent owns the new control. The name matters, because the skin routine picks exclusions and
// pictures by object name.
template <typename T>
T* Add(QWidget* parent, const char* name) {
    auto* w = new T(parent);
    w->setObjectName(QLatin1String(name));
    return w;
}

TEST_F(FormTarquen, TheSkinStylesEveryKindOfControlItOwns) {
    Skin.FEdicionColor = 0x102030;
    Skin.FEdicionFontColor = 0x405060;
    WriteFile(SkinFile(), "");
    // The constructor has styled the window before these controls exist, which is why the test
    // calls AplicarSkin itself once they are all in place.
    TForm_Tarquen f;
    QWidget* fondo = f.PanelFondo;
    auto* nested = new vcl::Panel(fondo);  // the walk reaches controls inside panels too
    auto* edit = Add<QLineEdit>(nested, "Edit1");
    auto* servidor = Add<QLineEdit>(fondo, "EditServidor");
    auto* servidor_minusculas = Add<QLineEdit>(fondo, "editservidor");
    auto* mascara = Add<QLineEdit>(fondo, "EditBD");
    // A masked edit box is still an edit box and must be coloured like the plain ones.
    mascara->setInputMask(QStringLiteral("999"));
    auto* combo = Add<QComboBox>(fondo, "Combo");
    auto* spin = Add<QSpinBox>(fondo, "Spin");
    auto* memo = Add<QPlainTextEdit>(fondo, "Memo");
    auto* vista = Add<QTreeWidget>(fondo, "ListView");
    auto* lista = Add<QListWidget>(fondo, "ListBox");
    auto* rico = Add<QTextEdit>(fondo, "RichEdit");
    auto* gauge = Add<QProgressBar>(fondo, "Gauge");
    auto* dibujo = Add<QTableWidget>(fondo, "DrawGrid");
    auto* datos = Add<QTableView>(fondo, "DBGrid");
    // Gives the data grid three columns; with none the routine would report it in a dialog.
    QStandardItemModel modelo(2, 3);
    datos->setModel(&modelo);
    auto* imagen = Add<QLabel>(fondo, "ImagenConexionRemota");
    auto* otra_imagen = Add<QLabel>(fondo, "Imagen");
    auto* listado = Add<vcl::Panel>(fondo, "Panel_ListadoDeEstudios");
    // Taken before the styling, to prove afterwards that these two controls were left alone.
    const vcl::TColor gauge_before = Fondo(*gauge);
    const vcl::TColor servidor_before = Fondo(*servidor);

    Dialogs dialogs;
    f.AplicarSkin();

    for (QWidget* w : std::vector<QWidget*>{edit, servidor_minusculas, mascara, combo, spin, memo, vista, lista}) {
        EXPECT_TRUE(ConColoresDeEdicion(*w)) << w->objectName().toStdString();
    }
    EXPECT_EQ(Fondo(*servidor), servidor_before);  // excluded by its exact name
    EXPECT_EQ(Fondo(*gauge), gauge_before);
    // The rich text box is set to black on white whatever the edit colours are.
    EXPECT_EQ(Fondo(*rico), vcl::clWhite);
    EXPECT_EQ(Texto(*rico), vcl::clBlack);
    // The cast gives both entries one type; a list of two different pointer types would not
    // compile in this loop.
    for (QTableView* grid : {static_cast<QTableView*>(dibujo), datos}) {
        EXPECT_TRUE(ConColoresDeEdicion(*grid)) << grid->objectName().toStdString();
        EXPECT_EQ(Fondo(*grid->horizontalHeader()), f.PanelFondo->Color());
        EXPECT_FALSE(grid->font().bold());
    }
    EXPECT_EQ(Texto(*datos->horizontalHeader()), f.PanelFondo->FontColor());
    EXPECT_FALSE(imagen->pixmap().isNull());
    // Pixmaps have no equality operator, so the sizes are compared instead of the pixels.
    EXPECT_EQ(imagen->pixmap().size(), vcl::LoadPicture("IMAGENCONEXIONREMOTA").size());
    EXPECT_TRUE(otra_imagen->pixmap().isNull());
    EXPECT_TRUE(listado->font().bold());
    EXPECT_EQ(listado->FontColor(), f.PanelFondo->FontColor());
    EXPECT_TRUE(dialogs.preguntas.empty());  // both grids have columns
}

TEST_F(FormTarquen, FancyButtonsGetTheSkinLookAndTheirPictureByName) {
    Skin.FBtn_FaceColor = 0x0A0B0C;
    Skin.FBtn_Frame_Width = 4;
    Skin.FBtn_Shape = 0;
    WriteFile(SkinFile(), "");
    TForm_Tarquen f;
    struct Case {
        const char* name;
        const char* picture;  // nullptr: keeps its glyph
        int glyphs;
    };
    // The pairs show how names are matched. btnpdf finds its picture in lower case, so that
    // comparison ignores case, whereas BtnPDFRepresentativo works only as written and its
    // upper-case twin gets nothing. A button without a picture keeps its single glyph.
    const std::vector<Case> cases = {
        {"btnpdf", "BTNPDF", 1},
        {"BtnPDFRepresentativo", "BTNPDF", 1},
        {"BTNPDFREPRESENTATIVO", nullptr, 1},
        {"BtnPagSiguiente", "BTNPAGSIGUIENTE", 2},
        {"BtnBorrarFiltro", "BTNBORRARFILTROTODO", 2},
        {"BtnVerificar", "BMPTILDE", 1},
        {"Btn_Descargar_Estudio", "BTNDESCARGARESTUDIO", 2},
        {"BtnVerInforme", nullptr, 1},  // its picture belongs to another program
        {"BtnCualquiera", nullptr, 1},
    };
    std::vector<vcl::FancyButton*> buttons;
    for (const Case& c : cases) {
        buttons.push_back(Add<vcl::FancyButton>(f.PanelFondo, c.name));
    }
    auto* filtrar = Add<vcl::FancyButton>(f.PanelFondo, "BtnFiltrar");
    filtrar->resize(60, 25);
    f.AplicarSkin();

    for (std::size_t i = 0; i < cases.size(); ++i) {
        const vcl::FancyButton& b = *buttons[i];
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(b.Look(), LookDelSkin());
        // The text colour comes from the title panel, not from the client panel that holds the
        // button.
        EXPECT_EQ(b.FontColor(), f.Panel_Titulo->FontColor());
        EXPECT_EQ(b.NumGlyphs(), cases[i].glyphs);
        if (cases[i].picture != nullptr) {
            EXPECT_EQ(b.Glyph(), vcl::LoadPicture(cases[i].picture));
        } else {
            EXPECT_TRUE(b.Glyph().isNull());
        }
    }
    // The filter button is also narrowed, here from 60 to 23, and its two-state picture is
    // centred.
    EXPECT_EQ(filtrar->width(), 23);
    EXPECT_EQ(filtrar->Layout(), vcl::GlyphLayout::Centre);
    EXPECT_EQ(filtrar->NumGlyphs(), 2);
    EXPECT_EQ(LookDelSkin().Shape, vcl::ButtonShape::Capsule);
    EXPECT_EQ(LookDelSkin().FrameWidth, 4);
    EXPECT_EQ(f.Btn_Cerrar->Look(), LookDelSkin());  // the close button is one of the window's buttons
}

TEST_F(FormTarquen, ADataGridWithoutColumnsIsReportedOncePerGrid) {
    TForm_Tarquen f;
    // A table view without a model has no columns at all.
    Add<QTableView>(f.PanelFondo, "GridVacia");
    Add<QTableWidget>(f.PanelFondo, "DrawGridVacia");  // a draw grid never is
    Dialogs dialogs;
    f.AplicarSkin();
    EXPECT_EQ(dialogs.preguntas, (std::vector<std::string>{"GridVacia cero columns"}));
    // Every activation change styles the window again; the information
    // dialog itself changes the activation, so it is not repeated.
    f.setFormActivo(false);
    // Each of the two changes runs the whole styling again. If the report were not remembered per
    // grid, its dialog would change the activation, start another styling and so ask again without
    // end.
    f.setFormActivo(true);
    EXPECT_EQ(dialogs.preguntas.size(), 1U);
}

TEST_F(FormTarquen, StatusBarPanelsAreDrawnInTheBarsColours) {
    TForm_Tarquen f;
    auto* bar = Add<QStatusBar>(f.PanelFondo, "StatusBar");
    // The bar gets colours of its own, different from the skin's, so the check shows that the
    // panel follows its bar.
    vcl::SetControlColors(*bar, 0x00FF00, 0x0000FF);
    auto* panel = new QLabel(QStringLiteral("Adquiriendo"), bar);
    // Aligned to the right on purpose: the text can only end up at the left edge if the styling
    // changes how the panel is drawn.
    panel->setAlignment(Qt::AlignRight);
    bar->addWidget(panel, 1);
    bar->resize(300, 24);
    f.AplicarSkin();
    panel->resize(200, 20);
    const QImage image = panel->grab().toImage();
    // The bottom right corner is clear of the text, so it shows the bare background.
    EXPECT_EQ(vcl::FromQColor(QColor(image.pixel(image.width() - 1, image.height() - 1))), 0x00FF00U);
    // The text starts at the panel's left edge (top-left), in the bar's font colour.
    int left_ink = image.width();
    // Finds the leftmost pixel that differs from the background. The search starts at the full
    // width, so a panel drawn without text keeps that value and fails the check below.
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (vcl::FromQColor(QColor(image.pixel(x, y))) != 0x00FF00U) {
                left_ink = std::min(left_ink, x);
            }
        }
    }
    EXPECT_LT(left_ink, 5);
}

// --- the skin routine over fakes of the in-house components ---------------

class FakeFecha : public QWidget, public IControlFechaAnteriorSiguiente {
public:
    FakeFecha(QWidget* parent, std::uint8_t estilo) : QWidget(parent), estilo_(estilo), up_(this), down_(this) {
        up_.setObjectName(QStringLiteral("BtnPagSiguiente"));  // never looked up by name: it belongs to the stepper
    }
    std::uint8_t Estilo() const override { return estilo_; }
    void SetBotonUpGlyph(const QImage& g) override { up_glyph = g; }
    void SetBotonDownGlyph(const QImage& g) override { down_glyph = g; }
    void SetBotonUpNumGlyphs(int n) override { up_n = n; }
    void SetBotonDownNumGlyphs(int n) override { down_n = n; }
    vcl::FancyButton& BotonUp() override { return up_; }
    vcl::FancyButton& BotonDown() override { return down_; }
    QImage up_glyph, down_glyph;
    int up_n = 0, down_n = 0;

private:
    std::uint8_t estilo_;
    // The buttons are members and also Qt children. Members are destroyed before the QWidget base
    // and take themselves off its child list, so they are not deleted twice. The inner combo and
    // edit boxes of the other fakes rely on the same order.
    vcl::FancyButton up_, down_;
};

class FakeLookup1 : public QWidget, public ILookUpConBotonZorq {
public:
    using QWidget::QWidget;
    void SetGlyph(const QImage& g) override { glyph = g; }
    QImage glyph;
};

class FakeLookup2 : public QWidget, public ILookUpConBotonZorq2 {
public:
    explicit FakeLookup2(QWidget* parent) : QWidget(parent), combo_(this) {}
    void SetGlyph(const QImage& g) override { glyph = g; }
    void SetNumGlyphs(int n) override { glyphs = n; }
    QWidget& ComboInterno() override { return combo_; }
    QImage glyph;
    int glyphs = 0;

private:
    QComboBox combo_;
};

class FakeLookup3 : public QWidget, public ILookUpConBotonZorq3 {
public:
    explicit FakeLookup3(QWidget* parent) : QWidget(parent), combo_(this), edit_(this) {
        setObjectName(QStringLiteral("Lookup3"));
        edit_.setObjectName(QStringLiteral("Lookup3EditParaEditar"));
    }
    void SetBotonGlyph(const QImage& g) override { glyphs[0] = g; }
    void SetBotonAceptarGlyph(const QImage& g) override { glyphs[1] = g; }
    void SetBotonCancelarGlyph(const QImage& g) override { glyphs[2] = g; }
    void SetBotonInsertarGlyph(const QImage& g) override { glyphs[3] = g; }
    void SetBotonNumGlyphs(int n) override { counts[0] = n; }
    void SetBotonAceptarNumGlyphs(int n) override { counts[1] = n; }
    void SetBotonCancelarNumGlyphs(int n) override { counts[2] = n; }
    void SetBotonInsertarNumGlyphs(int n) override { counts[3] = n; }
    QWidget& ComboInterno() override { return combo_; }
    QWidget& EditInterno() override { return edit_; }
    // Index 0 is the main button, then accept, cancel and insert. The picture list in the test
    // follows the same order.
    QImage glyphs[4];
    int counts[4] = {0, 0, 0, 0};

private:
    QComboBox combo_;
    QLineEdit edit_;
};

class FakeTrack : public QWidget, public ITrack2Ticks {
public:
    using QWidget::QWidget;
    void SetBarColor(vcl::TColor c) override { bar = c; }
    // Hands out a reference to the stored look, so the skin routine writes into it directly and no
    // setter records the change.
    vcl::FancyLook& BtnMinFancyEffects() override { return min; }
    vcl::FancyLook& BtnMaxFancyEffects() override { return max; }
    vcl::TColor bar = 0;
    vcl::FancyLook min, max;
};

class FakeGrid : public QTableView, public IDBGridZorq {
public:
    using QTableView::QTableView;
    const QImage& BitmapCruz() const override { return cruz; }
    const QImage& BitmapTilde() const override { return tilde; }
    void SetBitmapCruz(const QImage& b) override { cruz = b; }
    void SetBitmapTilde(const QImage& b) override { tilde = b; }
    QImage cruz, tilde;
};

class FakeProgreso : public QWidget, public IProgresoDescargaHolter {
public:
    using QWidget::QWidget;
    void SetColorFondo(vcl::TColor c) override { fondo = c; }
    void SetColorTira(vcl::TColor c) override { tira = c; }
    // Starts at 1 and not 0, so that a call setting black can be told from no call at all.
    vcl::TColor fondo = 1, tira = 1;
};

class FakeEditTipo : public QLineEdit, public IEditTipo {
public:
    using QLineEdit::QLineEdit;
};

class FakeNavegador : public QWidget, public IFancyNavegador {
public:
    using QWidget::QWidget;
    void SetLook(const vcl::FancyLook& l) override { look = l; }
    void SetFontColor(vcl::TColor c) override { font = c; }
    // Uses the button value as an index, so the four values must run from 0 to 3, in the order
    // first, previous, next, last that the test expects.
    void SetGlyph(Boton boton, const QImage& glyph, int n) override {
        glyphs[boton] = glyph;
        counts[boton] = n;
    }
    void SetShowHints(bool show) override { hints_on = show; }
    void SetHints(const QStringList& h) override { hints = h; }
    vcl::FancyLook look;
    vcl::TColor font = 1;
    QImage glyphs[4];
    int counts[4] = {0, 0, 0, 0};
    bool hints_on = false;
    QStringList hints;
};

TEST_F(FormTarquen, TheInHouseComponentsAreStyledThroughTheirInterface) {
    Skin.FEdicionColor = 0x102030;
    Skin.FBtn_FaceColor = 0x0A0B0C;
    WriteFile(SkinFile(), "");
    TForm_Tarquen f;
    auto* flechas = new FakeFecha(f.PanelFondo, 0);
    auto* paginas = new FakeFecha(f.PanelFondo, 1);
    // A style that is neither 0 nor 1 gets no picture, but the glyph count and the look are still
    // applied.
    auto* otra = new FakeFecha(f.PanelFondo, 7);
    auto* lookup1 = new FakeLookup1(f.PanelFondo);
    auto* lookup2 = new FakeLookup2(f.PanelFondo);
    auto* lookup3 = new FakeLookup3(f.PanelFondo);
    auto* track = new FakeTrack(f.PanelFondo);
    auto* grid = new FakeGrid(f.PanelFondo);
    QStandardItemModel modelo(1, 2);
    grid->setModel(&modelo);
    auto* progreso = new FakeProgreso(f.PanelFondo);
    auto* tipo = new FakeEditTipo(f.PanelFondo);
    tipo->setObjectName(QStringLiteral("EditServidor"));  // not a plain edit box: no exclusion
    auto* navegador = new FakeNavegador(f.PanelFondo);

    Dialogs dialogs;
    f.AplicarSkin();

    EXPECT_EQ(flechas->up_glyph, vcl::LoadPicture("FLECHAUP"));
    EXPECT_EQ(flechas->down_glyph, vcl::LoadPicture("FLECHADOWN"));
    EXPECT_EQ(paginas->up_glyph, vcl::LoadPicture("BTNPAGSIGUIENTE"));
    EXPECT_EQ(paginas->down_glyph, vcl::LoadPicture("BTNPAGANTERIOR"));
    EXPECT_TRUE(otra->up_glyph.isNull());
    for (FakeFecha* fecha : {flechas, paginas, otra}) {
        EXPECT_EQ(fecha->up_n, 2);
        EXPECT_EQ(fecha->down_n, 2);
        EXPECT_EQ(fecha->BotonUp().Look(), LookDelSkin());
        EXPECT_EQ(fecha->BotonDown().Look(), LookDelSkin());
        // Its inner buttons are its own: not styled as buttons of the window.
        EXPECT_TRUE(fecha->BotonUp().Glyph().isNull());
    }
    EXPECT_EQ(lookup1->glyph, vcl::LoadPicture("PICTURELOOKUP"));
    EXPECT_EQ(lookup2->glyph, vcl::LoadPicture("PICTURELOOKUP"));
    EXPECT_EQ(lookup2->glyphs, 1);
    EXPECT_TRUE(ConColoresDeEdicion(lookup2->ComboInterno()));
    const char* pictures[] = {"PICTURELOOKUP", "GEN_LISTA_ACEPTAR", "GEN_LISTA_CANCELAR", "GEN_LISTA_INSERTAR"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(lookup3->glyphs[i], vcl::LoadPicture(pictures[i])) << pictures[i];
        EXPECT_EQ(lookup3->counts[i], 1);
    }
    EXPECT_TRUE(ConColoresDeEdicion(lookup3->ComboInterno()));
    EXPECT_TRUE(ConColoresDeEdicion(lookup3->EditInterno()));
    // The bar takes the background colour of the edit boxes, 0x102030.
    EXPECT_EQ(track->bar, 0x102030U);
    EXPECT_EQ(track->min, LookDelSkin());
    EXPECT_EQ(track->max, LookDelSkin());
    EXPECT_EQ(grid->cruz, vcl::LoadPicture("BMPCRUZ"));
    EXPECT_EQ(grid->tilde, vcl::LoadPicture("BMPTILDE"));
    EXPECT_TRUE(ConColoresDeEdicion(*grid));
    // The strip takes the client panel's text colour and the background its panel colour; the
    // widget's own background is set as well.
    EXPECT_EQ(progreso->tira, f.PanelFondo->FontColor());
    EXPECT_EQ(progreso->fondo, f.PanelFondo->Color());
    EXPECT_EQ(Fondo(*progreso), f.PanelFondo->Color());
    EXPECT_TRUE(ConColoresDeEdicion(*tipo));
    EXPECT_EQ(navegador->look, LookDelSkin());
    EXPECT_EQ(navegador->font, f.Panel_Titulo->FontColor());
    const char* nav[] = {"BTNPAGPRIMERA", "BTNPAGANTERIOR", "BTNPAGSIGUIENTE", "BTNPAGULTIMA"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(navegador->glyphs[i], vcl::LoadPicture(nav[i]));
        EXPECT_EQ(navegador->counts[i], 2);
    }
    EXPECT_TRUE(navegador->hints_on);
    EXPECT_EQ(navegador->hints, (QStringList{"Primero", "Anterior", "Siguiente", "Último"}));
    EXPECT_TRUE(dialogs.preguntas.empty());
}

// A component that fails half-way keeps what it got; the walk goes on.
class FailingLookup : public QWidget, public ILookUpConBotonZorq2 {
public:
    using QWidget::QWidget;
    void SetGlyph(const QImage&) override { throw std::out_of_range("List index out of bounds (1)"); }
    void SetNumGlyphs(int n) override { glyphs = n; }
    // Returns the component itself, so colouring the inner combo would show on this very widget.
    QWidget& ComboInterno() override { return *this; }
    int glyphs = 0;
};

TEST_F(FormTarquen, AnErrorWhileStylingOneControlEndsOnlyThatControl) {
    TForm_Tarquen f;
    auto* failing = new FailingLookup(f.PanelFondo);
    // Added after the failing control, so the walk still has to reach it once the exception has
    // been caught.
    auto* after = Add<QLineEdit>(f.PanelFondo, "EditDespues");
    f.AplicarSkin();
    // The count is set after the picture. The exception skipped that call and the colouring that
    // follows, so the count is still 0.
    EXPECT_EQ(failing->glyphs, 0);
    EXPECT_FALSE(ConColoresDeEdicion(*failing));
    EXPECT_TRUE(ConColoresDeEdicion(*after));
}

}  // namespace
