/*
 * Edits a lookup table in a window built on TForm_Tarquen, with an extra mode, Modo 1, in which
 * the user can also pick a row and close with mrOk. The constructor builds the controls and then
 * runs FormCreate; FormShow refreshes the query, fills in the captions and enters the browsing
 * state. From there the Habilitar methods move between browsing and changing a row, setting the
 * flags in datos_ and the enabled state of the buttons together. Key handling reads those button
 * states back, so both must stay in step. Clicks go to the shared tabulacion functions, while the
 * E and N keys enter the edit and insert states directly.
 */
#include "Unit_tabulacionSimple2.h"

#include "Edit_Tipo.h"
#include "MensajesComponentes.h"
#include "TabulacionSimpleEditor.h"
#include "UnitTextosYHints.h"
#include "vcl/Aplicacion.h"
#include "Unit_Diccionario.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>

#include <memory>

namespace {

QString Q(const std::string& texto) { return QString::fromStdString(texto); }

// The starting size only; the thresholds for a requested size are separate numbers in
// MostrarTabulacionSimple2.
constexpr int kAnchoDisenio = 397;
constexpr int kAltoDisenio = 477;

// The parent owns the button. With a width of 112, the columns at 13, 138 and 263 leave gaps of 13
// pixels: 13 + 112 = 125, and the next starts at 138.
vcl::FancyButton* CrearBoton(QWidget* parent, const char* nombre, int x, int y, const char* caption) {
    auto* boton = new vcl::FancyButton(parent);
    boton->setObjectName(QLatin1String(nombre));
    boton->setGeometry(x, y, 112, 30);
    boton->setText(QLatin1String(caption));
    vcl::FancyLook look;
    look.FaceColor = vcl::clBtnFace;
    look.FrameColor = vcl::clBlack;
    look.Style = vcl::FrameStyle::Gradient;
    look.FrameWidth = 6;
    look.HoverColor = 12599826;
    look.Shape = vcl::ButtonShape::Rectangle;
    look.CornerRadius = 2;
    boton->SetLook(look);
    boton->SetLayout(vcl::GlyphLayout::Left);
    return boton;
}

}  // namespace

// FormCreate reads the font of DBGrid1, so it has to wait for CrearControles. Code run by the base
// constructor could not use the grid, which does not exist at that point.
TForm_tabulacionSimple2::TForm_tabulacionSimple2(QWidget* parent)
    : TForm_Tarquen(parent, CreacionDiferida{}), datos_(this, [this] { SetModalResult(vcl::mrCancel); }) {
    CrearControles();
    FormCreate();
}

// As a member, datos_ is destroyed before the base class deletes the child widgets, so the grid
// must let go of the query here.
TForm_tabulacionSimple2::~TForm_tabulacionSimple2() {
    // The grid forgets the query before the query goes.
    DBGrid1->SetDataSet(nullptr);
}

// The controls are placed in PanelFondo, which is not created here: the base constructor must have
// made it already.
void TForm_tabulacionSimple2::CrearControles() {
    setObjectName(QStringLiteral("Form_tabulacionSimple2"));
    SetKeyPreview(true);
    resize(kAnchoDisenio, kAltoDisenio);
    PanelFondo->setLineWidth(2);

    StatusBar1 = new QStatusBar(PanelFondo);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    StatusBar1->resize(kAnchoDisenio, 27);
    vcl::SetAlign(*StatusBar1, vcl::Align::Bottom);
    StatusBar1Panel0 = new QLabel(StatusBar1);
    StatusBar1Panel0->setFrameShape(QFrame::Panel);
    StatusBar1Panel0->setFrameShadow(QFrame::Raised);
    StatusBar1Panel0->setMinimumWidth(50);
    StatusBar1->addWidget(StatusBar1Panel0);

    gbBotones = new vcl::Panel(PanelFondo, vcl::Align::Bottom);
    gbBotones->setObjectName(QStringLiteral("gbBotones"));
    gbBotones->resize(kAnchoDisenio, 163);
    gbBotones->SetBevelOuter(vcl::Bevel::Lowered);

    Panel_Descr = new vcl::Panel(gbBotones, vcl::Align::Top);
    Panel_Descr->setObjectName(QStringLiteral("Panel_Descr"));
    Panel_Descr->resize(kAnchoDisenio, 61);
    Panel_Descr->SetBevelInner(vcl::Bevel::Raised);
    Panel_Descr->SetBevelOuter(vcl::Bevel::Lowered);
    Label_descripcion = new QLabel(QStringLiteral("Descripcion"), Panel_Descr);
    Label_descripcion->setObjectName(QStringLiteral("Label_descripcion"));
    Label_descripcion->setGeometry(10, 6, 360, 16);
    EditDescripcion = new QLineEdit(QStringLiteral("EditDescripcion"), Panel_Descr);
    DescartarNulos(*EditDescripcion);
    EditDescripcion->setObjectName(QStringLiteral("EditDescripcion"));
    EditDescripcion->setGeometry(10, 25, 360, 24);
    EditDescripcion->setReadOnly(true);
    // One font serves the edit box and the grid, and FormCreate carries it on to the grid's
    // header.
    QFont arial(QStringLiteral("Arial"));
    arial.setPixelSize(11);
    EditDescripcion->setFont(arial);

    BtnInsertar = CrearBoton(gbBotones, "BtnInsertar", 13, 86, "F1 - Insertar");
    BtnEditar = CrearBoton(gbBotones, "BtnEditar", 138, 86, "F2 -Editar");
    BtnBorrar = CrearBoton(gbBotones, "BtnBorrar", 263, 86, "F3 - Borrar");
    btnSeleccionarDescr = CrearBoton(gbBotones, "btnSeleccionarDescr", 13, 123, "Cargar");
    BtnAceptar = CrearBoton(gbBotones, "BtnAceptar", 138, 123, "F12 - Aceptar");
    BtnCancelar = CrearBoton(gbBotones, "BtnCancelar", 263, 123, "F10 - Cancelar");
    // Connects a button to a member function through one shared lambda. The member pointer is
    // captured by value because the parameter is gone when the click arrives, and passing this as
    // context makes Qt drop the connection with the form. Each click runs its handler inside
    // Resguardar.
    const auto enlazar = [this](vcl::FancyButton* boton, void (TForm_tabulacionSimple2::*manejador)()) {
        connect(boton, &QAbstractButton::clicked, this,
                [this, manejador] { componentes::Resguardar([&] { (this->*manejador)(); }); });
    };
    enlazar(BtnInsertar, &TForm_tabulacionSimple2::BtnInsertarClick);
    enlazar(BtnEditar, &TForm_tabulacionSimple2::BtnEditarClick);
    enlazar(BtnBorrar, &TForm_tabulacionSimple2::BtnBorrarClick);
    enlazar(btnSeleccionarDescr, &TForm_tabulacionSimple2::btnSeleccionarDescrClick);
    enlazar(BtnAceptar, &TForm_tabulacionSimple2::BtnAceptarClick);
    enlazar(BtnCancelar, &TForm_tabulacionSimple2::BtnCancelarClick);

    DBGrid1 = new TGrillaDataSet(PanelFondo);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    vcl::SetAlign(*DBGrid1, vcl::Align::Client);
    DBGrid1->setFont(arial);
    DBGrid1->verticalHeader()->hide();
    // Stands in until Traducir knows the field and caption from Configurar; the width of 359 is
    // the same in both places.
    DBGrid1->Modelo().SetColumnas({{"", "Descripcion", 359}});
    vcl::SetBackgroundColor(*DBGrid1, vcl::clWhite);

    datos_.AfterScroll = [this](TDataSet&) { QueryGridAfterScroll(); };
    vcl::ArrangeAligned(*this);
}

void TForm_tabulacionSimple2::FormCreate() {
    // The base part runs first, then the header takes the grid's font so that captions and rows
    // match.
    TForm_Tarquen::FormCreate();
    DBGrid1->horizontalHeader()->setFont(DBGrid1->font());
}

// Runs when the window is shown, so Modo, the connection and the values for Configurar must be in
// place before that.
void TForm_tabulacionSimple2::FormShow() {
    TForm_Tarquen::FormShow();
    componentes::Resguardar([this] {
        // Only Modo 1 offers the button that picks a row; the other mode hides it.
        btnSeleccionarDescr->setVisible(Modo == 1);
        Traducir();
        DBGrid1->setFocus();
        FormResize();
    });
}

void TForm_tabulacionSimple2::EscribirDescripcion(const QString& texto) {
    tabulacion::EscribirDescripcion(datos_, *EditDescripcion, texto);
}

// Keeps the box showing the current row while the user browses.
void TForm_tabulacionSimple2::QueryGridAfterScroll() {
    EscribirDescripcion(Q(datos_.DescripcionActual()));
}

// Ends in the browsing state, so it is not meant for the middle of an edit. Each button caption is
// a key hint followed by the dictionary text, and the tooltips are copied from the finished
// captions.
void TForm_tabulacionSimple2::Traducir() {
    Panel_Titulo->SetCaption(Q(datos_.Titulo));
    StatusBar1Panel0->clear();
    BtnInsertar->setText(Q(HintDeTeclaN() + Diccionario.TxtNuevo()));
    BtnBorrar->setText(Q(HintDeTeclaDelete() + Diccionario.TxtBorrar()));
    BtnEditar->setText(Q(HintDeTeclaE() + Diccionario.TxtEditar()));
    BtnAceptar->setText(Q(HintDeTeclaEnter() + Diccionario.TxtAceptar()));
    BtnCancelar->setText(Q(HintDeTeclaEsc() + Diccionario.TxtCancelar()));
    // Must come before HabilitarRecorriendo, which looks at the row count and the current key.
    datos_.RefrescarQuery(0);
    DBGrid1->Modelo().SetColumnas({{datos_.CampoDescripcion, datos_.CaptionDescripcion, 359}});
    FormResize();
    Label_descripcion->setText(Q(datos_.CaptionDescripcion + ":"));
    if (Modo == 1) {
        btnSeleccionarDescr->setText(Q(HintDeTeclaEnter() + Diccionario.TxtAsignar()));
        btnSeleccionarDescr->setToolTip(btnSeleccionarDescr->text());
    }
    // Follows the setText calls above, or the tooltips would repeat the old captions.
    // btnSeleccionarDescr is left out because it gets its text and tooltip only in Modo 1.
    for (vcl::FancyButton* boton : {BtnInsertar, BtnBorrar, BtnEditar, BtnAceptar, BtnCancelar}) {
        boton->setToolTip(boton->text());
    }
    DBGrid1->setToolTip(Q(Diccionario.TxtListado()));
    EditDescripcion->setToolTip(Q(datos_.CaptionDescripcion));
    HabilitarRecorriendo();
}

// Enters browsing from any state: clears both flags, then derives the buttons from the mode, the
// row count and the current key.
void TForm_tabulacionSimple2::HabilitarRecorriendo() {
    datos_.Editando = false;
    datos_.Insertando = false;
    const bool registros = datos_.Registros() > 0;
    // Key 1 is judged here only; scrolling does not judge it again.
    const bool pk1 = registros && datos_.PKActual() == 1;
    BtnInsertar->setEnabled(datos_.PermitirNuevoRegistro);
    // In Modo 1 one row is enough to enable editing, deleting and picking, whatever its key.
    // Otherwise a current key of 1 disables editing and deleting, and with a key of 5 and
    // PermitirNuevoRegistro false, editing is enabled but deleting is not.
    if (Modo == 1) {
        BtnEditar->setEnabled(registros);
        BtnBorrar->setEnabled(registros);
        btnSeleccionarDescr->setEnabled(registros);
    } else {
        BtnEditar->setEnabled(registros && !pk1);
        BtnBorrar->setEnabled(registros && !pk1 && datos_.PermitirNuevoRegistro);
    }
    BtnAceptar->setEnabled(false);
    // Leaving Modo 1 gives up a choice, so the button reads as cancel there and as go back in the
    // other mode. The tooltip is copied again because Traducir set it from the earlier caption.
    BtnCancelar->setText(Q(HintDeTeclaEsc() + (Modo == 1 ? Diccionario.TxtCancelar() : Diccionario.TxtVolver())));
    BtnCancelar->setToolTip(BtnCancelar->text());
    StatusBar1Panel0->clear();
    DBGrid1->setEnabled(true);
    // The grid is enabled first, since a disabled widget does not take the focus.
    DBGrid1->setFocus();
    EditDescripcion->setEnabled(registros);
    if (!registros) {
        EscribirDescripcion(QString());
    }
}

void TForm_tabulacionSimple2::HabilitarEditando() { HabilitarCambio(false); }

void TForm_tabulacionSimple2::HabilitarInsertando() { HabilitarCambio(true); }

// Opens the box for a new or an existing row. The browsing actions are disabled, which leaves
// accepting and cancelling as the ways out.
void TForm_tabulacionSimple2::HabilitarCambio(bool insertando) {
    datos_.Editando = !insertando;
    datos_.Insertando = insertando;
    // A new row carries 0 until Insertar obtains its real key; an edit keeps the key of the row it
    // started on.
    datos_.PKEnEdicion = insertando ? 0 : datos_.PKActual();
    for (vcl::FancyButton* boton : {BtnInsertar, BtnEditar, BtnBorrar}) {
        boton->setEnabled(false);
    }
    if (Modo == 1) {
        btnSeleccionarDescr->setEnabled(false);
    }
    // FormKeyDown tests this state: while it is on, Enter accepts the edit instead of picking a
    // row.
    BtnAceptar->setEnabled(true);
    BtnCancelar->setText(Q(HintDeTeclaEsc() + Diccionario.TxtCancelar()));
    BtnCancelar->setToolTip(BtnCancelar->text());
    StatusBar1Panel0->setText(Q(insertando ? Diccionario.TxtNuevo() : Diccionario.TxtEditando()));
    // With the grid disabled the user cannot move to another row, whose description would replace
    // the typed text.
    DBGrid1->setEnabled(false);
    if (insertando) {
        EscribirDescripcion(QString());
    }
    // Enabled before the focus is set, because browsing an empty table leaves the box disabled.
    EditDescripcion->setEnabled(true);
    EditDescripcion->setReadOnly(false);
    EditDescripcion->setFocus();
}

void TForm_tabulacionSimple2::SetBaseDeDatos(TIBDatabase& db) {
    datos_.SetBaseDeDatos(db);
    DBGrid1->SetDataSet(datos_.QueryGrid());
}

// The key comes from GetMaxGen, whereas TForm_tabulacionSimple uses the GetProxPk of datos_.
std::int64_t TForm_tabulacionSimple2::GetProxPk() { return datos_.GetMaxGen(); }

bool TForm_tabulacionSimple2::Insertar(const std::string& descripcion) {
    if (!datos_.DescripcionAdmitida(descripcion)) {
        return false;  // before the generator is read (or set)
    }
    // The text passes through FormaCompuesta before it is cut, so the length limit holds for the
    // result and not for the raw input.
    const std::string d = CortarCaracteres(FormaCompuesta(descripcion), kLargoDescripcion);
    const std::int64_t k = GetProxPk();
    return datos_.Insertar(d, k, "Insert Error",
                           [](const std::string& motivo) { componentes::MostrarFallo("Insert Error", motivo); });
}

// The N key is handled in FormKeyDown without this method, which serves the click. The button
// state goes along as the permission to insert.
void TForm_tabulacionSimple2::BtnInsertarClick() { tabulacion::Insertar(*this, BtnInsertar->isEnabled()); }

void TForm_tabulacionSimple2::BtnEditarClick() { tabulacion::Editar(*this); }

// The Delete key comes here too, even with the button disabled, so the button's state tells Borrar
// whether deleting is permitted.
void TForm_tabulacionSimple2::BtnBorrarClick() { tabulacion::Borrar(*this, BtnBorrar->isEnabled()); }

void TForm_tabulacionSimple2::BtnAceptarClick() { tabulacion::Aceptar(*this); }

void TForm_tabulacionSimple2::BtnCancelarClick() { tabulacion::Cancelar(*this); }

// Reached by click or by Enter. The button is disabled during an edit, so done() finds the form
// browsing and lets the mrOk through.
void TForm_tabulacionSimple2::btnSeleccionarDescrClick() {
    if (Modo == 1) {
        SetModalResult(vcl::mrOk);
    }
}

void TForm_tabulacionSimple2::FormResize() { tabulacion::AjustarColumna(*this); }

// The base class sees the key first. The cases below depend on the state, since the same keys are
// also needed for typing in the description box.
void TForm_tabulacionSimple2::FormKeyDown(QKeyEvent& event) {
    TForm_Tarquen::FormKeyDown(event);
    componentes::Resguardar([&] {
        switch (event.key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
                // The order gives an open edit priority: Enter accepts it, and picks a row only
                // when BtnAceptar is disabled and the form is in Modo 1.
                if (BtnAceptar->isEnabled()) {
                    BtnAceptarClick();
                } else if (Modo == 1 && btnSeleccionarDescr->isEnabled()) {
                    btnSeleccionarDescrClick();
                }
                break;
            case Qt::Key_Escape:
                BtnCancelarClick();
                break;
            // In an open edit BtnBorrar is disabled, so a Delete meant for the text reaches Borrar
            // with false.
            case Qt::Key_Delete:
                BtnBorrarClick();
                break;
            // E is a command only while browsing a table that has rows. During an edit
            // Recorriendo() is false and the letter stays ordinary text; accept() marks it as used
            // only when it started an edit. N follows the same pattern.
            case Qt::Key_E:
                if (!datos_.CargandoDescripcion && datos_.Registros() > 0 && datos_.Recorriendo()) {
                    HabilitarEditando();
                    event.accept();
                }
                break;
            case Qt::Key_N:
                if (BtnInsertar->isEnabled() && datos_.Recorriendo()) {
                    HabilitarInsertando();
                    event.accept();
                }
                break;
            default:
                break;
        }
    });
}

void TForm_tabulacionSimple2::closeEvent(QCloseEvent* event) {
    if (!datos_.Recorriendo()) {
        event->ignore();  // an edit is finished or cancelled first
        return;
    }
    TForm_Tarquen::closeEvent(event);
}

// Covers modal results, which can end the window without a close event. A refusal also resets the
// result, so the old answer does not linger while the edit goes on.
void TForm_tabulacionSimple2::done(int result) {
    if (!datos_.Recorriendo()) {
        SetModalResult(vcl::mrNone);
        return;
    }
    TForm_Tarquen::done(result);
}

// The column is adjusted after the base class has handled the new size.
void TForm_tabulacionSimple2::resizeEvent(QResizeEvent* event) {
    TForm_Tarquen::resizeEvent(event);
    FormResize();
}

bool MostrarTabulacionSimple2(TIBDatabase& BaseDeDatos, int Ancho, int Alto, TOnExecSQL OnExecSQL,
                              const std::string& Titulo, const std::string& Tabla, const std::string& CampoPK,
                              const std::string& CampoDescripcion, const std::string& CaptionDescripcion,
                              bool Mayusculas, bool MostrarPK1, bool PermitirNuevoRegistro) {
    auto f = std::make_unique<TForm_tabulacionSimple2>(vcl::MainWindow());
    // This entry point only maintains the table, so the picking button stays hidden. The mode is
    // set before ShowModal because FormShow reads it.
    f->Modo = 0;
    TTabulacionSimpleDatos& d = f->Datos();
    f->SetBaseDeDatos(BaseDeDatos);
    // A request counts only above 405 by 511; an Ancho of 400 leaves the width at 397, while 500
    // is taken as it is.
    if (Ancho > 405) {
        f->resize(Ancho, f->height());
    }
    if (Alto > 511) {
        f->resize(f->width(), Alto);
    }
    // The names must be in datos_ before they are verified, and verified before ShowModal, because
    // showing the form refreshes the query. The unique_ptr frees the form on either return.
    d.Configurar(Titulo, Tabla, CampoPK, CampoDescripcion, CaptionDescripcion, Mayusculas, MostrarPK1,
                 PermitirNuevoRegistro, std::move(OnExecSQL));
    if (!d.NombresVerificados()) {
        return false;  // told; no statement has named them
    }
    f->ShowModal();
    return true;
}
