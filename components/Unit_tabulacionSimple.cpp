/*
 * Builds and drives a modal window in which the rows of one lookup table are browsed, inserted,
 * edited and deleted. MostrarTabulacionSimple creates the form, gives it the connection and the
 * table's names, and shows it once those names are verified; the show event then refreshes the
 * query and enters the browsing state. Buttons and function keys end in the same click handlers,
 * which hand the form to the shared tabulacion functions. The query, the names and the Editando
 * and Insertando flags live in datos_, and the Habilitar methods change those flags together with
 * the controls. The window refuses to close while datos_ does not report browsing.
 */
#include "Unit_tabulacionSimple.h"

#include "Edit_Tipo.h"
#include "MensajesComponentes.h"
#include "TabulacionSimpleEditor.h"
#include "Unit_Diccionario.h"
#include "vcl/Aplicacion.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QShowEvent>
#include <QStatusBar>

#include <memory>

namespace {

// fromStdString reads the bytes as UTF-8, so the captions and names kept in datos_ have to be
// UTF-8 too.
QString Q(const std::string& texto) { return QString::fromStdString(texto); }

// The design size is both the window's minimum and the threshold a requested Ancho or Alto must
// exceed to have an effect.
constexpr int kAnchoDisenio = 376;
constexpr int kAltoDisenio = 457;

// The parent owns the button. The fixed width of 112 goes with the columns at 11, 128 and 245 used
// below: 11 + 112 = 123 leaves 5 pixels before 128. The caption is provisional, since Traducir
// replaces it before the user works with the window.
TBitBtnWithColor* CrearBoton(QWidget* parent, const char* nombre, int x, int y, const char* caption) {
    auto* boton = new TBitBtnWithColor(parent);
    boton->setObjectName(QLatin1String(nombre));
    boton->setGeometry(x, y, 112, 31);
    boton->setText(QLatin1String(caption));
    boton->SetColor(vcl::clBtnFace);
    return boton;
}

}  // namespace

// The callback lets datos_ end the window as cancelled without knowing the form. It captures this,
// which holds because datos_ is a member and cannot outlive the form.
TForm_tabulacionSimple::TForm_tabulacionSimple(QWidget* parent)
    : vcl::ModalForm(parent), datos_(this, [this] { SetModalResult(vcl::mrCancel); }) {
    CrearControles();
}

// Members are destroyed before the QWidget base deletes its children, so datos_ goes while the
// grid still exists. Detaching here keeps the grid from holding a query that is already gone.
TForm_tabulacionSimple::~TForm_tabulacionSimple() {
    // The grid forgets the query before the query goes.
    DBGrid1->SetDataSet(nullptr);
}

void TForm_tabulacionSimple::CrearControles() {
    setObjectName(QStringLiteral("Form_tabulacionSimple"));
    setWindowTitle(QStringLiteral("Configuración"));
    // CustomizeWindowHint drops the default title bar buttons and the remaining hints add back the
    // system menu and the close button. Maximizing is done by clicking PanelTitulo instead.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    // Qt clamps later resizes to these limits, so a requested size of 1200 by 800 ends as 1024 by
    // 768.
    setMinimumSize(kAnchoDisenio, kAltoDisenio);
    setMaximumSize(1024, 768);
    resize(kAnchoDisenio, kAltoDisenio);
    QFont fuente(QStringLiteral("Arial"));
    fuente.setPixelSize(13);
    fuente.setBold(true);
    setFont(fuente);
    // Lets FormKeyDown see keys while the grid or the edit box has the focus.
    SetKeyPreview(true);

    PanelTitulo = new vcl::Panel(this, vcl::Align::Top);
    PanelTitulo->setObjectName(QStringLiteral("PanelTitulo"));
    PanelTitulo->resize(kAnchoDisenio, 33);
    PanelTitulo->SetColor(vcl::clInfoBk);
    QFont titulo(QStringLiteral("Arial"));
    titulo.setPixelSize(19);
    titulo.setBold(true);
    PanelTitulo->setFont(titulo);
    // The panel's mouse releases are picked up in eventFilter, which turns them into
    // PanelTituloClick.
    PanelTitulo->installEventFilter(this);

    gbBotones = new vcl::Panel(this, vcl::Align::Bottom);
    gbBotones->setObjectName(QStringLiteral("gbBotones"));
    gbBotones->resize(kAnchoDisenio, 178);
    gbBotones->SetBevelOuter(vcl::Bevel::Lowered);

    StatusBar1 = new QStatusBar(gbBotones);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    StatusBar1->resize(kAnchoDisenio, 22);
    vcl::SetAlign(*StatusBar1, vcl::Align::Bottom);
    vcl::SetBackgroundColor(*StatusBar1, vcl::clSilver);
    StatusBar1->setAutoFillBackground(true);
    StatusBar1Panel0 = new QLabel(StatusBar1);
    StatusBar1Panel0->setFrameShape(QFrame::Panel);
    StatusBar1Panel0->setFrameShadow(QFrame::Raised);
    StatusBar1Panel0->setMinimumWidth(50);
    StatusBar1->addWidget(StatusBar1Panel0);

    Panel_Descr = new vcl::Panel(gbBotones);
    Panel_Descr->setObjectName(QStringLiteral("Panel_Descr"));
    Panel_Descr->setGeometry(8, 10, 360, 64);
    Panel_Descr->SetBevelInner(vcl::Bevel::Raised);
    Panel_Descr->SetBevelOuter(vcl::Bevel::Lowered);
    Label_descripcion = new QLabel(QStringLiteral("Descripcion"), Panel_Descr);
    Label_descripcion->setObjectName(QStringLiteral("Label_descripcion"));
    Label_descripcion->setGeometry(8, 6, 344, 18);
    EditDescripcion = new QLineEdit(QStringLiteral("EditDescripcion"), Panel_Descr);
    DescartarNulos(*EditDescripcion);
    EditDescripcion->setObjectName(QStringLiteral("EditDescripcion"));
    EditDescripcion->setGeometry(8, 28, 344, 26);
    EditDescripcion->setReadOnly(true);

    Boton_insertar = CrearBoton(gbBotones, "Boton_insertar", 11, 82, "F1 - Insertar");
    Boton_editar = CrearBoton(gbBotones, "Boton_editar", 128, 82, "F2 -Editar");
    Boton_borrar = CrearBoton(gbBotones, "Boton_borrar", 245, 82, "F3 - Borrar");
    Boton_aceptar = CrearBoton(gbBotones, "Boton_aceptar", 128, 120, "F12 - Aceptar");
    Boton_cancelar = CrearBoton(gbBotones, "Boton_cancelar", 245, 120, "F10 - Cancelar");
    Boton_insertar->OnClick = [this](void*) { Boton_insertarClick(); };
    Boton_editar->OnClick = [this](void*) { Boton_editarClick(); };
    Boton_borrar->OnClick = [this](void*) { Boton_borrarClick(); };
    Boton_aceptar->OnClick = [this](void*) { Boton_aceptarClick(); };
    Boton_cancelar->OnClick = [this](void*) { Boton_cancelarClick(); };

    DBGrid1 = new TGrillaDataSet(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    vcl::SetAlign(*DBGrid1, vcl::Align::Client);
    QFont grilla(QStringLiteral("MS Sans Serif"));
    grilla.setPixelSize(13);
    grilla.setBold(true);
    DBGrid1->setFont(grilla);
    // A provisional column: the field and its caption are known only after Configurar, so Traducir
    // sets the column again with the same width.
    DBGrid1->Modelo().SetColumnas({{"", "Descripcion", 294}});
    vcl::SetBackgroundColor(*DBGrid1, vcl::clWhite);

    // Moving to another row copies its description into the box. HabilitarCambio disables the grid
    // for this reason too: a scroll during an edit would overwrite the typed text.
    datos_.AfterScroll = [this](TDataSet&) { EscribirDescripcion(Q(datos_.DescripcionActual())); };
    vcl::ArrangeAligned(*this);
}

// Call this before the window is shown, because the show event refreshes the query. The connection
// is set before the grid receives the query.
void TForm_tabulacionSimple::SetBaseDeDatos(TIBDatabase& db) {
    datos_.SetBaseDeDatos(db);
    DBGrid1->SetDataSet(datos_.QueryGrid());
}

void TForm_tabulacionSimple::EscribirDescripcion(const QString& texto) {
    tabulacion::EscribirDescripcion(datos_, *EditDescripcion, texto);
}

void TForm_tabulacionSimple::showEvent(QShowEvent* event) {
    vcl::ModalForm::showEvent(event);
    if (event->spontaneous()) {
        return;  // a restore: the edit in progress stays as it is
    }
    componentes::Resguardar([this] {
        // The title size follows the form's font: 13 pixels gives 15, replacing the 19 set at
        // construction. The form's font must be sized in pixels, since pixelSize() answers -1 for
        // one sized in points.
        QFont titulo = PanelTitulo->font();
        titulo.setPixelSize(font().pixelSize() + 2);
        PanelTitulo->setFont(titulo);
        Traducir();
        FormResize();
    });
}

// Needs the values given to Configurar. It ends by entering the browsing state, so calling it
// during an edit would clear the edit flags.
void TForm_tabulacionSimple::Traducir() {
    PanelTitulo->SetCaption(Q(datos_.Titulo));
    StatusBar1Panel0->clear();
    Boton_insertar->setText(Q(Diccionario.TxtNuevo()));
    Boton_borrar->setText(Q(Diccionario.TxtBorrar()));
    Boton_editar->setText(Q(Diccionario.TxtEditar()));
    Boton_aceptar->setText(Q(Diccionario.TxtAceptar()));
    Boton_cancelar->setText(Q(Diccionario.TxtCancelar()));
    // The query is refreshed before HabilitarRecorriendo, which counts its rows to decide which
    // controls are enabled.
    datos_.RefrescarQuery(0);
    DBGrid1->Modelo().SetColumnas({{datos_.CampoDescripcion, datos_.CaptionDescripcion, 294}});
    FormResize();
    Label_descripcion->setText(Q(datos_.CaptionDescripcion + ":"));
    HabilitarRecorriendo();
}

// Returns to browsing from any state. The flags are cleared first, and the caption of
// Boton_cancelar changes to the text for going back, as there is no edit left to cancel.
void TForm_tabulacionSimple::HabilitarRecorriendo() {
    datos_.Editando = false;
    datos_.Insertando = false;
    const int registros = datos_.Registros();
    Boton_insertar->setEnabled(datos_.PermitirNuevoRegistro);
    // The last row cannot be deleted from here: two rows enable the button, one row disables it.
    Boton_borrar->setEnabled(datos_.PermitirNuevoRegistro && registros > 1);
    Boton_aceptar->setEnabled(false);
    Boton_cancelar->setText(Q(Diccionario.TxtVolver()));
    StatusBar1Panel0->clear();
    DBGrid1->setEnabled(true);
    EditDescripcion->setEnabled(registros > 0);
    // An empty table has no current description, so the box is emptied explicitly and loses the
    // text it last showed.
    if (registros == 0) {
        EscribirDescripcion(QString());
    }
}

void TForm_tabulacionSimple::HabilitarEditando() { HabilitarCambio(false); }

void TForm_tabulacionSimple::HabilitarInsertando() { HabilitarCambio(true); }

// Sets exactly one of the two flags, so the accept step can tell an update from an insertion.
void TForm_tabulacionSimple::HabilitarCambio(bool insertando) {
    datos_.Editando = !insertando;
    datos_.Insertando = insertando;
    // The key being edited is noted at the start. A new row has 0 for now, because Insertar asks
    // for its key only when the description is accepted.
    datos_.PKEnEdicion = insertando ? 0 : datos_.PKActual();
    Boton_insertar->setEnabled(false);
    Boton_borrar->setEnabled(false);
    Boton_aceptar->setEnabled(true);
    Boton_cancelar->setText(Q(Diccionario.TxtCancelar()));
    StatusBar1Panel0->setText(Q(insertando ? Diccionario.TxtNuevo() : Diccionario.TxtEditando()));
    DBGrid1->setEnabled(false);
    if (insertando) {
        // Editing keeps the box as browsing left it.
        EscribirDescripcion(QString());
        // On an empty table browsing left the box disabled, and a disabled widget takes no focus,
        // so this must come before setFocus.
        EditDescripcion->setEnabled(true);
    }
    EditDescripcion->setReadOnly(false);
    EditDescripcion->setFocus();
}

bool TForm_tabulacionSimple::Insertar(const std::string& descripcion) {
    if (!datos_.DescripcionAdmitida(descripcion)) {
        return false;  // before the generator is read (or set)
    }
    // The cut comes after FormaCompuesta, so the limit kLargoDescripcion applies to the text that
    // is stored.
    const std::string d = CortarCaracteres(FormaCompuesta(descripcion), kLargoDescripcion);
    const std::int64_t k = GetProxPk();
    return datos_.Insertar(d, k, Diccionario.TxtErrorAlInsertar(), [](const std::string& motivo) {
        componentes::MostrarFallo(Diccionario.TxtErrorAlInsertar(), motivo);
    });
}

// F1 arrives here even when the button is disabled, so the button's state is passed along to make
// key and click obey the same permission. Boton_borrarClick does likewise for F3.
void TForm_tabulacionSimple::Boton_insertarClick() { tabulacion::Insertar(*this, Boton_insertar->isEnabled()); }

void TForm_tabulacionSimple::Boton_editarClick() { tabulacion::Editar(*this); }

void TForm_tabulacionSimple::Boton_borrarClick() { tabulacion::Borrar(*this, Boton_borrar->isEnabled()); }

void TForm_tabulacionSimple::Boton_aceptarClick() { tabulacion::Aceptar(*this); }

void TForm_tabulacionSimple::Boton_cancelarClick() { tabulacion::Cancelar(*this); }

// A window in any state other than normal goes back to normal.
void TForm_tabulacionSimple::PanelTituloClick() {
    if (windowState() == Qt::WindowNoState) {
        showMaximized();
    } else {
        showNormal();
    }
}

void TForm_tabulacionSimple::FormResize() { tabulacion::AjustarColumna(*this); }

void TForm_tabulacionSimple::FormKeyDown(QKeyEvent& event) {
    // No key is kept from the focused control.
    componentes::Resguardar([&] {
        switch (event.key()) {
            case Qt::Key_F1:
                Boton_insertarClick();
                break;
            case Qt::Key_F2:
                Boton_editarClick();
                break;
            case Qt::Key_F3:
                Boton_borrarClick();
                break;
            case Qt::Key_F12:
                Boton_aceptarClick();
                break;
            // Qt reports the main key as Return and the keypad key as Enter. Either accepts only
            // while an edit is open and the focus is in the description box; in the grid it does
            // nothing here.
            case Qt::Key_Return:
            case Qt::Key_Enter:
                if (focusWidget() == EditDescripcion && !datos_.Recorriendo()) {
                    Boton_aceptarClick();
                }
                break;
            case Qt::Key_F10:
            case Qt::Key_Escape:
                Boton_cancelarClick();
                break;
            default:
                break;
        }
    });
}

void TForm_tabulacionSimple::closeEvent(QCloseEvent* event) {
    if (!datos_.Recorriendo()) {
        event->ignore();  // an edit is finished or cancelled first
        return;
    }
    vcl::ModalForm::closeEvent(event);
}

// Guards the closings that do not pass through closeEvent, such as a modal result. Resetting the
// result to mrNone leaves no old answer pending after a refusal.
void TForm_tabulacionSimple::done(int result) {
    if (!datos_.Recorriendo()) {
        SetModalResult(vcl::mrNone);
        return;
    }
    vcl::ModalForm::done(result);
}

void TForm_tabulacionSimple::resizeEvent(QResizeEvent* event) {
    vcl::ModalForm::resizeEvent(event);
    // The grid gets its new size here, so the column is adjusted afterwards.
    vcl::ArrangeAligned(*this);
    FormResize();
}

bool TForm_tabulacionSimple::eventFilter(QObject* watched, QEvent* event) {
    // The event type is tested before the cast, which is valid only for mouse events. Returning
    // false lets the panel still receive the release.
    if (watched == PanelTitulo && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        PanelTituloClick();
        return false;
    }
    return vcl::ModalForm::eventFilter(watched, event);
}

bool MostrarTabulacionSimple(TIBDatabase& BaseDeDatos, int Ancho, int Alto, TOnExecSQL OnExecSQL,
                             const std::string& Titulo, const std::string& Tabla, const std::string& CampoPK,
                             const std::string& CampoDescripcion, const std::string& CaptionDescripcion,
                             bool Mayusculas, bool MostrarPK1, bool PermitirNuevoRegistro) {
    // The main window is the parent, but the unique_ptr frees the form on both return paths; a
    // deleted child removes itself from its Qt parent.
    auto f = std::make_unique<TForm_tabulacionSimple>(vcl::MainWindow());
    f->SetBaseDeDatos(BaseDeDatos);
    // Each dimension can only grow: an Ancho of 500 with an Alto of 300 gives 500 by 457.
    if (Ancho > kAnchoDisenio) {
        f->resize(Ancho, f->height());
    }
    if (Alto > kAltoDisenio) {
        f->resize(f->width(), Alto);
    }
    TTabulacionSimpleDatos& d = f->Datos();
    d.Configurar(Titulo, Tabla, CampoPK, CampoDescripcion, CaptionDescripcion, Mayusculas, MostrarPK1,
                 PermitirNuevoRegistro, std::move(OnExecSQL));
    // The check needs the names from Configurar and must precede ShowModal, whose show event
    // refreshes the query with them.
    if (!d.NombresVerificados()) {
        return false;  // told; no statement has named them
    }
    f->ShowModal();
    return true;
}
