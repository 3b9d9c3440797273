/*
 * Implements a frameless base dialog that draws its own title bar and paints a shared set of
 * colours, the skin, over the controls inside it. The skin lives in one global record, read from
 * an ini file when the first window is created and written back when the first one is destroyed;
 * two file-level marks keep each step from running twice. A change of activation leads to
 * setFormActivo, which colours the window's own panels first and then walks the child widgets.
 * That order must hold, because the walk reads some of its colours back from those panels. The
 * components have to exist before any of this runs.
 */
#include "Unit_Form_Tarquen.h"

#include "ComponentesSkin.h"
#include "FastIniFile.h"
#include "MessageHook.h"
#include "UnitCorvane.h"
#include "UnitForm_ConfirmarPregunta.h"
#include "Unit_Diccionario.h"
#include "Unit_MensajeDetalle.h"
#include "vcl/Aplicacion.h"
#include "vcl/Canvas.h"
#include "vcl/Recursos.h"

#include <QAbstractItemModel>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QShowEvent>
#include <QStatusBar>
#include <QTableView>
#include <QTableWidget>
#include <QTextEdit>
#include <QTreeView>

#include <array>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

// Shared by the windows built on this base. Changing a value here alters nothing on screen until a
// window goes through AplicarColoresActivoInactivo and AplicarSkin again.
TSkinTarquen Skin;

namespace {

constexpr const char* kSeccionSkin = "SKIN";

// One skin key: a colour or a byte of the skin record.
struct ClaveSkin {
    // The name is the key in the ini file. One of the two member pointers is set in each row and
    // the other is null; the reader and the writer test the colour pointer and otherwise use the
    // byte pointer without checking it.
    const char* nombre;
    vcl::TColor TSkinTarquen::*color;
    std::uint8_t TSkinTarquen::*byte;
};

// The array size must equal the number of rows: a spare element would hold three null pointers,
// and both CargarSkin and GuardarSkin would dereference them. Renaming a key makes the value under
// the old name in existing files go unread.
constexpr std::array<ClaveSkin, 17> kClavesSkin = {{
    {"FBtn_FaceColor", &TSkinTarquen::FBtn_FaceColor, nullptr},
    {"FBtn_HoverColor", &TSkinTarquen::FBtn_HoverColor, nullptr},
    {"FBtn_FrameColor", &TSkinTarquen::FBtn_FrameColor, nullptr},
    {"FBtn_Frame_Width", nullptr, &TSkinTarquen::FBtn_Frame_Width},
    {"FBtn_Corner_Radius", nullptr, &TSkinTarquen::FBtn_Corner_Radius},
    {"FBtn_Frame_Style", nullptr, &TSkinTarquen::FBtn_Frame_Style},
    {"FBtn_Shape", nullptr, &TSkinTarquen::FBtn_Shape},
    {"FTitleActiveColor", &TSkinTarquen::FTitleActiveColor, nullptr},
    {"FTitleActiveFontColor", &TSkinTarquen::FTitleActiveFontColor, nullptr},
    {"FTitleInActiveColor", &TSkinTarquen::FTitleInActiveColor, nullptr},
    {"FTitleInActiveFontColor", &TSkinTarquen::FTitleInActiveFontColor, nullptr},
    {"FFondoActiveColor", &TSkinTarquen::FFondoActiveColor, nullptr},
    {"FFondoActiveFontColor", &TSkinTarquen::FFondoActiveFontColor, nullptr},
    {"FFondoInActiveColor", &TSkinTarquen::FFondoInActiveColor, nullptr},
    {"FFondoInActiveFontColor", &TSkinTarquen::FFondoInActiveFontColor, nullptr},
    {"FEdicionColor", &TSkinTarquen::FEdicionColor, nullptr},
    {"FEdicionFontColor", &TSkinTarquen::FEdicionFontColor, nullptr},
}};

// The once-per-run marks of the skin file.
bool skin_leido = false;
bool skin_escrito = false;

// Background of the window and its client panel from construction until the first colouring pass
// replaces it with the skin's colour.
constexpr vcl::TColor kColorForm = 11056571;
// Name of a dynamic property set on the grid widget itself, so the mark lasts as long as that grid
// and needs no list to be kept here.
constexpr const char* kPropiedadCeroColumnas = "mirevoCeroColumnasAvisado";

// What failed (the read or the write) and the file, the error's own text as
// the details.
void ErrorDeSkin(const std::string& queFallo, const std::string& archivo, const std::exception& error) {
    // Override cursors form a stack and one restore pops only the latest, so the loop empties it;
    // otherwise a wait cursor set twice would still cover the message. Callers find no override
    // cursor left afterwards.
    while (QApplication::overrideCursor() != nullptr) {
        QApplication::restoreOverrideCursor();
    }
    MostrarMensajeDetalle(queFallo + "\r" + archivo, error.what(), tmdAdvertencia);
}

// Lets component names be compared without regard to case, provided the text on the other side is
// already in upper case.
std::string Mayusculas(const QString& text) { return text.toUpper().toStdString(); }

void ColoresDeEdicion(QWidget& control) {
    vcl::SetControlColors(control, Skin.FEdicionColor, Skin.FEdicionFontColor);
}

// A button named in the table gets its picture strip; the rows are tested
// in order, so a name matches at most one.
struct BotonDelSkin {
    // Must be in upper case, since the control's name is raised to upper case before the
    // comparison.
    const char* nombre;
    const char* imagen;
    // Number of pictures side by side in the strip, handed to SetNumGlyphs.
    int glifos;
    bool centrado = false;
    // Zero leaves the button's width alone.
    int ancho = 0;
};

// The size must match the rows, because a spare element would carry a null name into the string
// comparison of BuscarBotonDelSkin. Picture and button names may differ: BTNBORRARFILTRO shows
// BTNBORRARFILTROTODO.
constexpr std::array<BotonDelSkin, 37> kBotonesDelSkin = {{
    {"BTNNUEVOESTUDIO", "BTNNUEVOESTUDIO", 2},
    {"BTNEDITARESTUDIO", "BTNEDITARESTUDIO", 2},
    {"BTNFILTRARPRINCIPAL", "BTNFILTRARPRINCIPAL", 2},
    {"BTNLISTADOPACIENTES", "BTNLISTADOPACIENTES", 2},
    {"BTNCONFIGURAR", "BTNCONFIGURAR", 2},
    {"BTNSALIRPRINCIPAL", "BTNSALIRPRINCIPAL", 2},
    {"BTNELIMINARESTUDIO", "BTNELIMINARESTUDIO", 2},
    {"BTNIMPORTARESTUDIO", "BTNIMPORTARESTUDIO", 2},
    {"BTNEXPORTARESTUDIO", "BTNEXPORTARESTUDIO", 2},
    {"BTNPDF", "BTNPDF", 1},
    {"BTNCONFIGIMPRESION", "BTNCONFIGIMPRESION", 1},
    {"BTNIMPRIMIR", "BTNIMPRIMIR", 1},
    {"BTNATRAS", "BTNATRAS", 2},
    {"BTNADELANTE", "BTNADELANTE", 2},
    {"BOLDBUTTON", "BOLDBUTTON", 2},
    {"ITALICBUTTON", "ITALICBUTTON", 2},
    {"UNDERLINEBUTTON", "UNDERLINEBUTTON", 2},
    {"LEFTALIGN", "LEFTALIGN", 2},
    {"CENTERALIGN", "CENTERALIGN", 2},
    {"RIGHTALIGN", "RIGHTALIGN", 2},
    {"BULLETSBUTTON", "BULLETSBUTTON", 2},
    {"BTNFILTRAR", "BTNFILTRAR", 2, true, 23},
    {"BTNBORRARFILTRO", "BTNBORRARFILTROTODO", 2, true},
    {"BTNPAGANTERIOR", "BTNPAGANTERIOR", 2},
    {"BTNPAGSIGUIENTE", "BTNPAGSIGUIENTE", 2},
    {"BTNPAGULTIMA", "BTNPAGULTIMA", 2},
    {"BTNPAGPRIMERA", "BTNPAGPRIMERA", 2},
    {"BTNNOVERIFICAR", "BMPCRUZ", 1},
    {"BTNVERIFICAR", "BMPTILDE", 1},
    {"BTN_DESCARGAR_ESTUDIO", "BTNDESCARGARESTUDIO", 2},
    {"BTNPROCESARESTUDIO", "BTNPROCESARESTUDIO", 2},
    {"BTN_ESTUDIOENBACKUP", "BTNESTUDIOENBACKUP", 2},
    {"BTNBINSPENDIENTES", "BTNBINSPENDIENTES", 2},
    // These pictures belong to other programs of the family: such a button
    // keeps its glyph (the picture is not found).
    {"BTNVERINFORME", "BTNINFORME", 2},
    {"BTNREVIEW", "BTNREVISION", 2},
    {"BTNPROTOCOLOS", "BTNPROTOCOLOS", 2},
    {"BTNCOMPARACION", "BTNCOMPARAR", 2},
}};

// Returns a pointer into the constant table, valid for the whole run, or null when no row matches.
// For example BtnPagAnterior becomes BTNPAGANTERIOR and finds its row, while BtnPDFRepresentativo
// reaches the BTNPDF row only when written in exactly that case.
const BotonDelSkin* BuscarBotonDelSkin(const QString& nombre) {
    // The PDF button of the representative report is matched exactly.
    const std::string mayusculas = Mayusculas(nombre);
    for (const BotonDelSkin& fila : kBotonesDelSkin) {
        if (mayusculas == fila.nombre ||
            (std::string_view(fila.nombre) == "BTNPDF" && nombre == QLatin1String("BtnPDFRepresentativo"))) {
            return &fila;
        }
    }
    return nullptr;
}

// Names of edits that keep their own colours. Unlike the button lookup, this comparison depends on
// case, so a renamed or differently cased edit gets the skin's colours.
bool EsEditExcluido(const QString& nombre) {
    for (const char* excluido : {"EditEspecialFuenteTrazado", "EditEspecialFuenteFD", "EditServidor",
                                 "EditBD", "EditPath_Server", "EditBD_Server"}) {
        if (nombre == QLatin1String(excluido)) {
            return true;
        }
    }
    return false;
}

// Whether the skin walk goes on into the children of `w`: not into controls
// made of inner widgets of their own, which belong to the control.
bool RecorrerHijos(QWidget& w) {
    // QAbstractScrollArea takes in the tables, trees, lists and text editors. What has to be
    // coloured inside the excluded controls is done by AplicarSkinAControl through their
    // interfaces, so a new composite control needs both an entry here and a branch there.
    return dynamic_cast<QAbstractScrollArea*>(&w) == nullptr && dynamic_cast<QComboBox*>(&w) == nullptr &&
           dynamic_cast<QAbstractSpinBox*>(&w) == nullptr && dynamic_cast<QLineEdit*>(&w) == nullptr &&
           dynamic_cast<QStatusBar*>(&w) == nullptr && dynamic_cast<vcl::FancyButton*>(&w) == nullptr &&
           dynamic_cast<IControlFechaAnteriorSiguiente*>(&w) == nullptr &&
           dynamic_cast<ILookUpConBotonZorq*>(&w) == nullptr && dynamic_cast<ILookUpConBotonZorq2*>(&w) == nullptr &&
           dynamic_cast<ILookUpConBotonZorq3*>(&w) == nullptr && dynamic_cast<ITrack2Ticks*>(&w) == nullptr &&
           dynamic_cast<IDBGridZorq*>(&w) == nullptr && dynamic_cast<IProgresoDescargaHolter*>(&w) == nullptr &&
           dynamic_cast<IEditTipo*>(&w) == nullptr && dynamic_cast<IFancyNavegador*>(&w) == nullptr;
}

// Visits a control before its children, so a child that copies its parent's font sees the parent
// already styled. A child that is a window of its own is skipped together with everything inside
// it.
template <typename Fn>
void RecorrerControles(QWidget& parent, const Fn& fn) {
    // The copy holds plain pointers, so the callback must not delete a sibling still waiting to be
    // visited.
    const QObjectList hijos = parent.children();  // a copy: styling may add children
    for (QObject* hijo : hijos) {
        auto* w = qobject_cast<QWidget*>(hijo);
        if (w == nullptr || w->isWindow()) {
            continue;
        }
        fn(*w);
        if (RecorrerHijos(*w)) {
            RecorrerControles(*w, fn);
        }
    }
}

// Family and size are kept; only the style flags are cleared.
void FuenteSinEstilo(QFont& font) {
    font.setBold(false);
    font.setItalic(false);
    font.setUnderline(false);
    font.setStrikeOut(false);
}

}  // namespace

// Built anew from the skin at each call and returned by value, so a button holds a copy and
// follows a later change of the skin only when it is styled again.
vcl::FancyLook LookDelSkin() {
    vcl::FancyLook look;
    look.FaceColor = Skin.FBtn_FaceColor;
    look.HoverColor = Skin.FBtn_HoverColor;
    look.FrameColor = Skin.FBtn_FrameColor;
    look.CornerRadius = Skin.FBtn_Corner_Radius;
    look.FrameWidth = Skin.FBtn_Frame_Width;
    look.Style = static_cast<vcl::FrameStyle>(Skin.FBtn_Frame_Style);
    look.Shape = static_cast<vcl::ButtonShape>(Skin.FBtn_Shape);
    return look;
}

std::string DirectorioSkin() { return DirectorioDeDatos(); }

// An empty folder gives an empty path, which the callers take as the signal to stop; joining the
// name anyway would point at the current directory. The name is appended as it is, so the folder
// must end in a separator.
std::string ArchivoSkin() {
    const std::string directorio = DirectorioSkin();
    return directorio.empty() ? directorio : directorio + "SylvarDEMO.ini";
}

// An empty FileName selects the default file. Each key is read with the present value as its
// default, so a file holding only some keys changes only those. If reading throws halfway, the
// keys already read keep their new values and the result is false.
bool CargarSkin(const std::string& FileName) {
    const std::string archivo = FileName.empty() ? ArchivoSkin() : FileName;
    if (archivo.empty()) {
        return false;  // no data folder (already reported): the colours stay built in
    }
    try {
        TFastIniFile ini(archivo);
        for (const ClaveSkin& clave : kClavesSkin) {
            if (clave.color != nullptr) {
                Skin.*clave.color = static_cast<vcl::TColor>(
                    ini.ReadInteger(kSeccionSkin, clave.nombre, static_cast<std::int32_t>(Skin.*clave.color)));
            } else {
                // Keeps the low eight bits of whatever integer the file holds: 258 becomes 2 and
                // -1 becomes 255.
                Skin.*clave.byte = static_cast<std::uint8_t>(
                    ini.ReadInteger(kSeccionSkin, clave.nombre, Skin.*clave.byte) & 0xFF);
            }
        }
        return true;
    } catch (const std::exception& error) {
        ErrorDeSkin(Diccionario.TxtNoSePudoCargarLaConfiguracionDelSistema(), archivo, error);
        return false;
    }
}

// Writes the skin as it stands at the moment of the call, to the default file when FileName is
// empty. Errors are shown to the user and turned into false, so no standard exception from the
// write reaches the caller.
bool GuardarSkin(const std::string& FileName) {
    const std::string archivo = FileName.empty() ? ArchivoSkin() : FileName;
    if (archivo.empty()) {
        return false;  // no data folder (already reported): nothing is written
    }
    try {
        // Only the default location has its folder created; a caller that names a file must supply
        // a folder that exists.
        if (FileName.empty()) {
            CrearDirectorioDeDatos(std::filesystem::path(archivo).parent_path().string());
        }
        TFastIniFile ini(archivo);
        for (const ClaveSkin& clave : kClavesSkin) {
            ini.WriteInteger(kSeccionSkin, clave.nombre,
                             clave.color != nullptr ? static_cast<std::int32_t>(Skin.*clave.color)
                                                    : static_cast<std::int32_t>(Skin.*clave.byte));
        }
        // One write, one report: the engine never writes again when released.
        ini.UpdateFile();
        return true;
    } catch (const std::exception& error) {
        ErrorDeSkin(Diccionario.TxtNoSePudoGuardarLaConfiguracionDelSistema(), archivo, error);
        return false;
    }
}

bool SkinLeido() { return skin_leido; }
bool SkinEscrito() { return skin_escrito; }

// Brings back the built-in values and clears both marks, so the next window created reads the file
// again and the next one destroyed writes it. Open windows keep the colours already painted until
// their next styling.
void RestablecerSkin() {
    Skin = TSkinTarquen{};
    skin_leido = false;
    skin_escrito = false;
}

std::string NombreClaseVentana() {
    // Worked out once, on the first call, and kept for the rest of the run. The link names the
    // running executable; if it cannot be read, the fixed name is used. A file name of 70 bytes is
    // cut to its first 63.
    static const std::string nombre = [] {
        std::error_code error;
        const std::filesystem::path programa = std::filesystem::read_symlink("/proc/self/exe", error);
        // The platform keeps at most 63 characters of a window class name.
        return error ? std::string("mirevo") : programa.filename().string().substr(0, 63);
    }();
    return nombre;
}

// ---------------------------------------------------------------------------

TForm_Tarquen::TForm_Tarquen(QWidget* parent) : TForm_Tarquen(parent, CreacionDiferida{}) {
    // The delegated constructor has already built the components, which FormCreate needs because
    // it colours the panels at once.
    FormCreate();
}

// Builds the components only. The skin is not read, the window is not coloured and centring is not
// armed until FormCreate is called.
TForm_Tarquen::TForm_Tarquen(QWidget* parent, CreacionDiferida)
    : vcl::ModalForm(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    CrearComponentes();
}

TForm_Tarquen::~TForm_Tarquen() {
    try {
        // An exception leaving a destructor would end the program, hence the guard around the
        // save.
        FormDestroy();
    } catch (...) {
        // A destructor reports nothing further; the save has shown its error.
    }
}

// Every widget is created with a parent, so Qt deletes them along with the window and the member
// pointers own nothing. The texts, fonts and colours given here are starting values; the styling
// pass replaces many of them.
void TForm_Tarquen::CrearComponentes() {
    setObjectName(QStringLiteral("Form_Tarquen"));
    setWindowRole(QString::fromStdString(NombreClaseVentana()));
    vcl::SetBackgroundColor(*this, kColorForm);
    QFont fuente(QStringLiteral("Arial"));
    fuente.setPixelSize(11);
    setFont(fuente);
    resize(400, 300);

    Panel_Titulo = new vcl::Panel(this, vcl::Align::Top);
    Panel_Titulo->setObjectName(QStringLiteral("Panel_Titulo"));
    Panel_Titulo->resize(width(), 26);
    Panel_Titulo->SetBevelInner(vcl::Bevel::Lowered);
    Panel_Titulo->SetCaption(QStringLiteral("Panel Título"));
    Panel_Titulo->SetColor(vcl::clInfoBk);
    QFont titulo(QStringLiteral("MS Sans Serif"));
    titulo.setPixelSize(13);
    titulo.setBold(true);
    Panel_Titulo->setFont(titulo);
    Panel_Titulo->SetFontColor(vcl::clNavy);
    // The window has no frame to drag it by, so eventFilter watches the title panel's mouse events
    // and moves the window itself.
    Panel_Titulo->installEventFilter(this);

    Panel_BotonSalir = new vcl::Panel(Panel_Titulo, vcl::Align::Right);
    Panel_BotonSalir->setObjectName(QStringLiteral("Panel_BotonSalir"));
    Panel_BotonSalir->resize(56, 22);
    Panel_BotonSalir->SetBevelOuter(vcl::Bevel::None);
    Panel_BotonSalir->setAutoFillBackground(false);

    Btn_Cerrar = new vcl::FancyButton(Panel_BotonSalir);
    Btn_Cerrar->setObjectName(QStringLiteral("Btn_Cerrar"));
    // Within the panel of 56 pixels the button runs from 35 to 54, which leaves a margin of 2 on
    // the right.
    Btn_Cerrar->setGeometry(35, 1, 19, 19);
    Btn_Cerrar->setText(QStringLiteral("X"));
    // Clicking the button does not take the keyboard focus away from the control being edited, and
    // Tab does not stop on it.
    Btn_Cerrar->setFocusPolicy(Qt::NoFocus);
    // This look lasts until the first styling pass, in which AplicarSkinAControl gives the button
    // the skin's look like any other FancyButton.
    vcl::FancyLook cerrar;
    cerrar.FaceColor = vcl::clSilver;
    cerrar.FrameColor = vcl::clBlack;
    cerrar.Style = vcl::FrameStyle::Gradient;
    cerrar.FrameWidth = 3;
    cerrar.HoverColor = vcl::clBlack;
    cerrar.Shape = vcl::ButtonShape::Rectangle;
    cerrar.CornerRadius = 1;
    Btn_Cerrar->SetLook(cerrar);
    Btn_Cerrar->SetLoweredText(true);
    Btn_Cerrar->SetLayout(vcl::GlyphLayout::Centre);
    QFont fuente_cerrar(QStringLiteral("MS Sans Serif"));
    fuente_cerrar.setPixelSize(12);
    fuente_cerrar.setBold(true);
    Btn_Cerrar->setFont(fuente_cerrar);
    Btn_Cerrar->SetFontColor(vcl::clNavy);
    connect(Btn_Cerrar, &QAbstractButton::clicked, this, [this] { Btn_CerrarClick(); });

    PanelFondo = new vcl::Panel(this, vcl::Align::Client);
    PanelFondo->setObjectName(QStringLiteral("PanelFondo"));
    PanelFondo->SetBevelInner(vcl::Bevel::Raised);
    PanelFondo->SetBevelOuter(vcl::Bevel::Lowered);
    PanelFondo->SetColor(kColorForm);

    Image_LookUpZorq = new QLabel(PanelFondo);
    Image_LookUpZorq->setObjectName(QStringLiteral("Image_LookUpZorq"));
    Image_LookUpZorq->setGeometry(499, 58, 24, 25);
    Image_LookUpZorq->hide();
    // Done last, when the title and client panels both exist; resizeEvent repeats it at each
    // change of size.
    vcl::ArrangeAligned(*this);
}

// Order matters here: the skin has to be loaded before setFormActivo paints with it. Controls that
// a derived dialog adds after this call are not covered by this pass and get their colours at the
// next one, such as on activation.
void TForm_Tarquen::FormCreate() {
    utilizar_activo_inactivo_ = true;
    if (!skin_leido) {
        // Marked before the read: a failed read shows a dialog that is
        // itself a base form and would otherwise read the file again.
        skin_leido = true;
        // The result is not needed: on failure the message has been shown and the window goes on
        // with the values the skin holds.
        CargarSkin("");
    }
    setFormActivo(true);
    if (QWidget* principal = vcl::MainWindow(); principal != nullptr && !principal->windowIcon().isNull()) {
        setWindowIcon(principal->windowIcon());
    }
    // Centred when first shown, once the derived dialog has its final size.
    centrar_al_mostrar_ = true;
}

// The first window destroyed does the write, so a skin changed after that reaches the file only
// through a direct GuardarSkin, unless RestablecerSkin has cleared the mark.
void TForm_Tarquen::FormDestroy() {
    if (!skin_escrito) {
        // Marked before the write, so that the warning dialog's own
        // destruction does not try again.
        skin_escrito = true;
        GuardarSkin("");
    }
}

// Does nothing here; keyPressEvent calls it with an event already marked as ignored.
void TForm_Tarquen::FormKeyDown(QKeyEvent&) {}

// With false, an inactive window is painted in the active colours. Both passes run at once, so the
// change shows without waiting for the next activation.
void TForm_Tarquen::SetForm_TarquenUtilizarActivoInactivo(bool value) {
    utilizar_activo_inactivo_ = value;
    AplicarColoresActivoInactivo();
    AplicarSkin();
}

// The panels come first: AplicarSkin takes the button text colour from Panel_Titulo and the header
// colours from PanelFondo, and in the other order it would spread those of the previous state.
void TForm_Tarquen::setFormActivo(bool activo) {
    form_activo_ = activo;
    AplicarColoresActivoInactivo();
    AplicarSkin();
}

void TForm_Tarquen::AplicarColoresActivoInactivo() {
    // The inactive colours need both conditions: the form is inactive and the distinction is in
    // use. With the distinction switched off this is true in either state.
    const bool activo = form_activo_ || !utilizar_activo_inactivo_;
    const vcl::TColor titulo = activo ? Skin.FTitleActiveColor : Skin.FTitleInActiveColor;
    Panel_Titulo->SetColor(titulo);
    Panel_Titulo->SetFontColor(activo ? Skin.FTitleActiveFontColor : Skin.FTitleInActiveFontColor);
    Panel_BotonSalir->SetColor(titulo);
    Btn_Cerrar->MutableLook().FaceColor = titulo;
    Btn_Cerrar->update();
    if (!activo) {
        return;  // the client keeps its colours while inactive
    }
    PanelFondo->SetColor(Skin.FFondoActiveColor);
    vcl::SetTextColor(*this, Skin.FFondoActiveFontColor);
    // The point size takes the place of the pixel size set in CrearComponentes, and child widgets
    // without a font size of their own inherit it.
    QFont fuente = font();
    fuente.setPointSize(8);
    setFont(fuente);
    vcl::SetBackgroundColor(*this, Skin.FFondoActiveColor);
}

void TForm_Tarquen::AplicarSkin() {
    // Covers the descendants only; the window itself gets its colours in
    // AplicarColoresActivoInactivo.
    RecorrerControles(*this, [this](QWidget& control) { AplicarSkinAControl(control); });
}

// Works in two stages. The first is a run of separate tests, so one control can match several; the
// second is a chain in which the order of the branches decides. An exception in the first stage
// skips the second for that control, so a lookup whose picture is missing does not get its edit
// colours either. Steps done before the exception stay in force.
void TForm_Tarquen::AplicarSkinAControl(QWidget& c) {
    // Each control is styled inside its own guard: a missing picture ends
    // the styling of that control only.
    try {
        if (auto* barra = dynamic_cast<QStatusBar*>(&c)) {
            // Its panels are painted by StatusBarDrawPanel (see eventFilter).
            for (QLabel* panel : barra->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
                // Installing the same filter again moves it rather than adding a second one, so
                // repeated styling does not pile up filters. The update makes the panel repaint
                // with the current colours.
                panel->installEventFilter(this);
                panel->update();
            }
        }
        if (auto* fecha = dynamic_cast<IControlFechaAnteriorSiguiente*>(&c)) {
            fecha->SetBotonUpNumGlyphs(2);
            fecha->SetBotonDownNumGlyphs(2);
            // An Estilo other than 0 or 1 keeps its pictures, though the count of two glyphs is
            // still set.
            if (fecha->Estilo() == 0) {
                fecha->SetBotonUpGlyph(vcl::LoadPicture("FLECHAUP"));
                fecha->SetBotonDownGlyph(vcl::LoadPicture("FLECHADOWN"));
            } else if (fecha->Estilo() == 1) {
                fecha->SetBotonUpGlyph(vcl::LoadPicture("BTNPAGSIGUIENTE"));
                fecha->SetBotonDownGlyph(vcl::LoadPicture("BTNPAGANTERIOR"));
            }
        }
        if (auto* lookup2 = dynamic_cast<ILookUpConBotonZorq2*>(&c)) {
            lookup2->SetGlyph(vcl::LoadPicture("PICTURELOOKUP"));
            lookup2->SetNumGlyphs(1);
        }
        if (auto* lookup3 = dynamic_cast<ILookUpConBotonZorq3*>(&c)) {
            lookup3->SetBotonGlyph(vcl::LoadPicture("PICTURELOOKUP"));
            lookup3->SetBotonNumGlyphs(1);
            lookup3->SetBotonAceptarGlyph(vcl::LoadPicture("GEN_LISTA_ACEPTAR"));
            lookup3->SetBotonAceptarNumGlyphs(1);
            lookup3->SetBotonCancelarGlyph(vcl::LoadPicture("GEN_LISTA_CANCELAR"));
            lookup3->SetBotonCancelarNumGlyphs(1);
            lookup3->SetBotonInsertarGlyph(vcl::LoadPicture("GEN_LISTA_INSERTAR"));
            lookup3->SetBotonInsertarNumGlyphs(1);
        }
        if (auto* lookup = dynamic_cast<ILookUpConBotonZorq*>(&c)) {
            lookup->SetGlyph(vcl::LoadPicture("PICTURELOOKUP"));
        }
        if (auto* track = dynamic_cast<ITrack2Ticks*>(&c)) {
            track->SetBarColor(Skin.FEdicionColor);
            track->BtnMinFancyEffects() = LookDelSkin();
            track->BtnMaxFancyEffects() = LookDelSkin();
        }
        if (c.objectName() == QLatin1String("Panel_ListadoDeEstudios")) {
            // The bold font passes down to children that set none of their own. Tables inside
            // strip it again through FuenteSinEstilo.
            vcl::SetTextColor(c, PanelFondo->FontColor());
            QFont fuente = c.font();
            fuente.setBold(true);
            c.setFont(fuente);
        }

        // From here on only the first kind that matches applies.
        if (auto* boton = dynamic_cast<vcl::FancyButton*>(&c)) {
            // Look and text colour come before the picture, so a button whose picture is missing
            // still takes the skin's colours.
            boton->SetLook(LookDelSkin());
            boton->SetFontColor(Panel_Titulo->FontColor());
            // For a button named BtnFiltrar the row gives a strip of two glyphs, a centred layout
            // and a width of 23, with the height left as it is.
            if (const BotonDelSkin* fila = BuscarBotonDelSkin(boton->objectName())) {
                boton->SetGlyph(vcl::LoadPicture(fila->imagen));
                boton->SetNumGlyphs(fila->glifos);
                if (fila->centrado) {
                    boton->SetLayout(vcl::GlyphLayout::Centre);
                }
                if (fila->ancho > 0) {
                    boton->resize(fila->ancho, boton->height());
                }
            }
        } else if (auto* navegador = dynamic_cast<IFancyNavegador*>(&c)) {
            navegador->SetLook(LookDelSkin());
            navegador->SetFontColor(Panel_Titulo->FontColor());
            navegador->SetGlyph(IFancyNavegador::Primero, vcl::LoadPicture("BTNPAGPRIMERA"), 2);
            navegador->SetGlyph(IFancyNavegador::Anterior, vcl::LoadPicture("BTNPAGANTERIOR"), 2);
            navegador->SetGlyph(IFancyNavegador::Siguiente, vcl::LoadPicture("BTNPAGSIGUIENTE"), 2);
            navegador->SetGlyph(IFancyNavegador::Ultimo, vcl::LoadPicture("BTNPAGULTIMA"), 2);
            // Reached only when all four pictures were found. The hint texts are fetched from the
            // dictionary again on every pass.
            navegador->SetShowHints(true);
            navegador->SetHints({QString::fromStdString(Diccionario.TxtPrimero()),
                                 QString::fromStdString(Diccionario.TxtAnterior()),
                                 QString::fromStdString(Diccionario.TxtSiguiente()),
                                 QString::fromStdString(Diccionario.TxtUltimo())});
        } else if (c.objectName() == QLatin1String("PanelFondo") ||
                   c.objectName() == QLatin1String("Panel_Titulo") ||
                   c.objectName() == QLatin1String("Panel_BotonSalir")) {
            // the window's own panels keep what AplicarColoresActivoInactivo gave them
        } else if (auto* grilla = dynamic_cast<QTableView*>(&c)) {
            vcl::SetBackgroundColor(c, Skin.FEdicionColor);
            // The font comes from the parent and loses its style flags, so a bold panel such as
            // Panel_ListadoDeEstudios does not make the cells bold.
            QFont fuente = c.parentWidget() != nullptr ? c.parentWidget()->font() : c.font();
            FuenteSinEstilo(fuente);
            c.setFont(fuente);
            vcl::SetTextColor(c, Skin.FEdicionFontColor);
            // The fixed cells (the headers) take the client panel's colour.
            for (QHeaderView* fija : {grilla->horizontalHeader(), grilla->verticalHeader()}) {
                vcl::SetBackgroundColor(*fija, PanelFondo->Color());
            }
            if (dynamic_cast<QTableWidget*>(&c) == nullptr) {
                // A data grid: its column titles.
                const int columnas = grilla->model() != nullptr ? grilla->model()->columnCount() : 0;
                // A grid without a model counts as having zero columns.
                if (columnas == 0) {
                    // Said once per grid: the information dialog itself
                    // changes the window's activation, which styles it again.
                    if (!c.property(kPropiedadCeroColumnas).toBool()) {
                        // Set before the message is shown, because the dialog changes the
                        // activation and styles this grid again while the call is still running;
                        // marked afterwards, the message would appear once more.
                        c.setProperty(kPropiedadCeroColumnas, true);
                        MostrarInformacion(c.objectName().toStdString() + " cero columns");
                    }
                } else {
                    QHeaderView& titulos = *grilla->horizontalHeader();
                    vcl::SetControlColors(titulos, PanelFondo->Color(), PanelFondo->FontColor());
                    QFont fuente_titulos = c.font();
                    FuenteSinEstilo(fuente_titulos);
                    titulos.setFont(fuente_titulos);
                }
                if (auto* zorq = dynamic_cast<IDBGridZorq*>(&c)) {
                    zorq->SetBitmapCruz(vcl::LoadPicture("BMPCRUZ"));
                    zorq->SetBitmapTilde(vcl::LoadPicture("BMPTILDE"));
                }
            }
        } else if (auto* edit = dynamic_cast<QLineEdit*>(&c);
                   edit != nullptr && edit->inputMask().isEmpty() && dynamic_cast<IEditTipo*>(&c) == nullptr) {
            // Edits with an input mask and IEditTipo controls do not enter this branch. They fall
            // to the next one, which colours them without consulting the list of exclusions.
            if (!EsEditExcluido(c.objectName())) {
                ColoresDeEdicion(c);
            }
        } else if (dynamic_cast<QComboBox*>(&c) != nullptr || dynamic_cast<QLineEdit*>(&c) != nullptr ||
                   dynamic_cast<QTreeView*>(&c) != nullptr || dynamic_cast<IEditTipo*>(&c) != nullptr ||
                   dynamic_cast<QPlainTextEdit*>(&c) != nullptr || dynamic_cast<QAbstractSpinBox*>(&c) != nullptr) {
            ColoresDeEdicion(c);
        } else if (auto* lookup2 = dynamic_cast<ILookUpConBotonZorq2*>(&c)) {
            // The walk does not enter the lookup controls, so their inner combo and edit are
            // coloured here through the interface.
            ColoresDeEdicion(lookup2->ComboInterno());
        } else if (auto* lookup3 = dynamic_cast<ILookUpConBotonZorq3*>(&c)) {
            ColoresDeEdicion(lookup3->ComboInterno());
            ColoresDeEdicion(lookup3->EditInterno());
        } else if (auto* imagen = dynamic_cast<QLabel*>(&c);
                   imagen != nullptr && Mayusculas(c.objectName()) == "IMAGENCONEXIONREMOTA") {
            imagen->setPixmap(QPixmap::fromImage(vcl::LoadPicture("IMAGENCONEXIONREMOTA")));
        } else if (dynamic_cast<QListView*>(&c) != nullptr) {
            ColoresDeEdicion(c);
        } else if (dynamic_cast<QProgressBar*>(&c) != nullptr) {
            // a gauge keeps its own colours
        } else if (auto* rico = dynamic_cast<QTextEdit*>(&c); rico != nullptr && c.parentWidget() != nullptr) {
            // Rich text is black on white whatever the skin holds. setTextColor acts on the
            // current character format, so text formatted elsewhere in the document keeps its
            // colours.
            vcl::SetControlColors(c, vcl::clWhite, vcl::clBlack);
            rico->setTextColor(vcl::ToQColor(vcl::clBlack));
        } else if (auto* progreso = dynamic_cast<IProgresoDescargaHolter*>(&c)) {
            progreso->SetColorTira(PanelFondo->FontColor());
            progreso->SetColorFondo(PanelFondo->Color());
            vcl::SetControlColors(c, PanelFondo->Color(), PanelFondo->FontColor());
        } else if (auto* fecha = dynamic_cast<IControlFechaAnteriorSiguiente*>(&c)) {
            // The two buttons lie inside a control the walk does not enter, so they are given the
            // look here; their pictures were set in the first stage.
            fecha->BotonUp().SetLook(LookDelSkin());
            fecha->BotonDown().SetLook(LookDelSkin());
        }
    } catch (const std::exception&) {
        // the rest of this control keeps what it had
    }
}

// Refuses on every call: a message is shown and the answer is false, so a caller that respects it
// leaves the request undone while this window is open.
bool TForm_Tarquen::PuedeProcesarPedido() {
    mirevo_msg::Show(mirevo_msg::Origin::ProgramDialog, Diccionario.TxtEsNecesarioCerrarEstaVentana(),
                     Diccionario.TxtInformacion(), mirevo_msg::MB_OK | mirevo_msg::MB_ICONINFORMATION);
    return false;
}

void TForm_Tarquen::MensajeRestaurar() {
    QWidget* principal = vcl::MainWindow();
    if (principal == nullptr) {
        return;
    }
    // showNormal is kept for the minimised case, since it would also take a maximised window back
    // to its normal size. Otherwise the window is lifted above the others and asked to take the
    // focus.
    if (principal->isMinimized()) {
        principal->showNormal();
    } else {
        principal->raise();
        principal->activateWindow();
    }
}

// Expects a canvas already filled with the bar's background, as eventFilter prepares it, and
// coordinates relative to the panel. Font and colours come from the bar, not from the label.
void TForm_Tarquen::StatusBarDrawPanel(vcl::TCanvas& canvas, const QStatusBar& bar, const QString& text,
                                       const QRect& rect) {
    canvas.SetFont(bar.font());
    canvas.SetBrushColor(vcl::BackgroundColor(bar));
    canvas.SetFontColor(vcl::TextColor(bar));
    canvas.TextOut(rect.left(), rect.top(), text.toStdString());
}

// A modal window ends through its result, so the code waiting on it receives mrCancel; a window
// shown without a modal loop is just closed.
void TForm_Tarquen::Btn_CerrarClick() {
    if (IsModal()) {
        SetModalResult(vcl::mrCancel);
    } else {
        close();
    }
}

void TForm_Tarquen::changeEvent(QEvent* event) {
    vcl::ModalForm::changeEvent(event);
    // The styling below sets fonts and colours on this window, which sends further change events
    // here. Letting only activation changes through keeps those from starting the styling again.
    if (event->type() != QEvent::ActivationChange) {
        return;
    }
    if (isActiveWindow()) {
        // The styling runs before the handler, so OnActivate finds the window in its active
        // colours and whatever it changes is not overwritten by this pass.
        setFormActivo(true);
        if (OnActivate) {
            OnActivate();
        }
    } else {
        setFormActivo(false);
        if (OnDeactivate) {
            OnDeactivate();
        }
    }
}

void TForm_Tarquen::showEvent(QShowEvent* event) {
    if (centrar_al_mostrar_) {
        // Cleared at the first show, so a window hidden and shown again stays where the user moved
        // it.
        centrar_al_mostrar_ = false;
        vcl::CentreOnMainWindow(*this);
    }
    vcl::ModalForm::showEvent(event);
    // A restore from minimised is a spontaneous show: the window is shown
    // again as the user left it, so the show step does not run again.
    if (!event->spontaneous()) {
        FormShow();
    }
}

void TForm_Tarquen::keyPressEvent(QKeyEvent* event) {
    // Ignored first, so FormKeyDown can still accept the event and stop it from going on to the
    // parent. The base class handler is not called, so any keys it deals with have no effect here.
    event->ignore();
    if (!KeyPreview()) {
        FormKeyDown(*event);  // with KeyPreview the window has seen it already
    }
}

void TForm_Tarquen::resizeEvent(QResizeEvent* event) {
    vcl::ModalForm::resizeEvent(event);
    vcl::ArrangeAligned(*this);
}

// Moves the window by the distance the cursor has travelled since the press. With the window at
// (100, 100), a press at (150, 110) and the cursor now at (170, 140), the new position is (120,
// 130).
bool TForm_Tarquen::Panel_TituloMouse(QMouseEvent& event) {
    switch (event.type()) {
        case QEvent::MouseButtonPress:
            if (event.button() == Qt::LeftButton && !isMaximized()) {
                arrastrando_ = true;
                inicio_ventana_ = pos();
                // Global coordinates are needed because the panel moves along with the window; a
                // position relative to the panel would shift with each move.
                inicio_cursor_ = event.globalPosition().toPoint();
            }
            break;
        case QEvent::MouseMove:
            // The button state is tested as well as the flag, so a release that never arrived here
            // does not leave the window stuck to the cursor.
            if (arrastrando_ && (event.buttons() & Qt::LeftButton) != 0) {
                move(inicio_ventana_ + (event.globalPosition().toPoint() - inicio_cursor_));
            }
            break;
        case QEvent::MouseButtonRelease:
            if (event.button() == Qt::LeftButton) {
                arrastrando_ = false;
            }
            break;
        default:
            break;
    }
    // The event is not consumed, so the title panel still handles it in its own way.
    return false;
}

// Serves two kinds of watched object: the title panel, for dragging, and the labels placed
// directly in a status bar, which are painted here. Everything else goes to the base class.
bool TForm_Tarquen::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Panel_Titulo && dynamic_cast<QMouseEvent*>(event) != nullptr) {
        return Panel_TituloMouse(static_cast<QMouseEvent&>(*event));
    }
    if (event->type() == QEvent::Paint) {
        auto* panel = qobject_cast<QLabel*>(watched);
        auto* barra = panel != nullptr ? qobject_cast<QStatusBar*>(panel->parentWidget()) : nullptr;
        // An empty panel would give a null image with nothing to draw on, so it is left to the
        // normal handling.
        if (barra != nullptr && panel->width() > 0 && panel->height() > 0) {
            QImage imagen(panel->size(), QImage::Format_RGB32);
            {
                vcl::TCanvas canvas(imagen);
                canvas.SetBrushColor(vcl::BackgroundColor(*barra));
                // A new QImage holds undefined pixels, so the whole area is filled before the text
                // is drawn.
                canvas.FillRect(0, 0, imagen.width(), imagen.height());
                StatusBarDrawPanel(canvas, *barra, panel->text(), imagen.rect());
            }
            // The canvas has gone out of scope by now, so it no longer holds the image when it is
            // copied to the label. Returning true then suppresses the label's own painting, which
            // would draw over this.
            QPainter(panel).drawImage(0, 0, imagen);
            return true;
        }
    }
    return vcl::ModalForm::eventFilter(watched, event);
}
