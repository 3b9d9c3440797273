/*
 * Builds the question and message dialog and answers which button the user chose.
 * CrearFormConfirmarPregunta makes the form, measures its texts, sizes it and adds the buttons;
 * ShowModal then waits for a click or for a key that FormKeyDown understands. A set of buttons is
 * a bit mask, and a button's bit number is also its row in Tabla and its slot in botones_creados_,
 * so the three must keep one order. InstalarDialogosDeMensaje sends the messages of
 * mirevo_msg::Show here, and InstalarMensajesSinDialogos turns them back to standard error.
 */
#include "UnitForm_ConfirmarPregunta.h"

#include "MessageHook.h"
#include "UnitTextosYHints.h"
#include "Unit_Diccionario.h"
#include "Unit_MensajeDetalle.h"
#include "vcl/Texto.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTextOption>

#include <algorithm>
#include <cstdio>

namespace {

// The row of buttons starts at y 8 and is kAltoBoton high: 8 + 25 + 8 gives these 41 pixels, the
// same gap above and below.
constexpr int kAltoPanelBotones = 41;
constexpr int kAnchoMinimo = 180;
constexpr int kAnchoMinimoBoton = 80;
constexpr int kAltoBoton = 25;
constexpr int kSeparacionBotones = 8;
constexpr int kAltoDetallesDesplegados = 150;

QString Q(const std::string& text) { return QString::fromStdString(text); }

struct DatosBoton {
    // Functions rather than finished strings, so a caption is asked for each time it is needed and
    // no text is kept in the table.
    std::string (*tecla)();
    std::string (TDiccionario::*texto)() const;
    // The modal result the button gives; with mrNone the dialog stays open.
    int resultado;
};

// The rows stand in the order of the button numbers: row 2 is Ok and belongs to mask bit 4, row 3
// is Cancelar and belongs to bit 8. A new button needs its row at the place of its number, or
// captions, keys and results shift against each other.
const std::array<DatosBoton, kCantidadBotonesPregunta>& Tabla() {
    static const std::array<DatosBoton, kCantidadBotonesPregunta> tabla = {{
        {&HintDeTeclaS, &TDiccionario::TxtSi, vcl::mrYes},
        {&HintDeTeclaN, &TDiccionario::TxtNo, vcl::mrNo},
        {&HintDeTeclaEnter, &TDiccionario::TxtOk, vcl::mrOk},
        {&HintDeTeclaEsc, &TDiccionario::TxtCancelar, vcl::mrCancel},
        {&HintDeTeclaB, &TDiccionario::TxtAbortar, vcl::mrAbort},
        {&HintDeTeclaR, &TDiccionario::TxtReintentar, vcl::mrRetry},
        {&HintDeTeclaG, &TDiccionario::TxtIgnorar, vcl::mrIgnore},
        {&HintDeTeclaT, &TDiccionario::TxtTodo, vcl::mrAll},
        {&HintDeTeclaO, &TDiccionario::TxtNoATodo, vcl::mrNoToAll},
        {&HintDeTeclaI, &TDiccionario::TxtSiATodo, vcl::mrYesToAll},
        {&HintDeTeclaF1, &TDiccionario::TxtAyuda, vcl::mrNone},
    }};
    return tabla;
}

// The standard icons of the style stand for the dialog's four pictures.
QPixmap Icono(QStyle::StandardPixmap cual, const QWidget& w) {
    const int lado = w.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &w);
    return w.style()->standardIcon(cual, nullptr, &w).pixmap(lado, lado);
}

// A picture starts hidden; the form makes all four in nearly the same place and
// CrearFormConfirmarPregunta shows at most one of them. The parent owns the label.
QLabel* CrearImagen(QWidget* parent, const char* nombre, int x, int y) {
    auto* imagen = new QLabel(parent);
    imagen->setObjectName(QLatin1String(nombre));
    imagen->move(x, y);
    imagen->setAttribute(Qt::WA_TranslucentBackground);
    imagen->hide();
    return imagen;
}

vcl::Panel* PanelSinBorde(QWidget* parent, const char* nombre, vcl::Align align, int ancho, int alto) {
    auto* panel = new vcl::Panel(parent, align);
    panel->setObjectName(QLatin1String(nombre));
    panel->SetBevelOuter(vcl::Bevel::None);
    panel->setAutoFillBackground(false);  // the parent's colour shows through
    panel->resize(ancho, alto);
    return panel;
}

// Turns the low four bits of the flags into a mask of button numbers. MB_RETRYCANCEL is 5 and
// gives 40 = 8 + 32, bits 3 and 5, so Cancelar and Reintentar; MB_ABORTRETRYIGNORE is 2 and gives
// 112 = 16 + 32 + 64, bits 4 to 6.
TBotonesPregunta BotonesDeFlags(unsigned flags) {
    switch (flags & 0x0FU) {
        case 1: return 12;   // Ok, Cancelar
        case 2: return 112;  // Abortar, Reintentar, Ignorar
        case 3: return 11;   // Si, No, Cancelar
        case 4: return 3;    // Si, No
        case 5: return 40;   // Cancelar, Reintentar
        default: return 4;   // Ok; also for the values no caller uses
    }
}

// Reads the icon bits alone, so button and default-button flags do not disturb it: 0x134 gives
// 0x30, a warning. Flags without an icon show the question picture here, whereas CajaDelSistema
// then shows none.
int TipoDeFlags(unsigned flags) {
    switch (flags & 0xF0U) {
        case 0x10: return tpError;
        case 0x20: return tpPregunta;
        case 0x30: return tpAdvertencia;
        case 0x40: return tpInformacion;
        case 0x80: return tpNinguna;
        default: return tpPregunta;
    }
}

// Blocks until the box is answered and translates Qt's button values, which differ from the ID*
// values the callers compare with.
int CajaDelSistema(const std::string& text, const std::string& caption, unsigned flags) {
    using B = QMessageBox::StandardButton;
    QMessageBox::StandardButtons botones;
    switch (flags & 0x0FU) {
        case 1: botones = B::Ok | B::Cancel; break;
        case 2: botones = B::Abort | B::Retry | B::Ignore; break;
        case 3: botones = B::Yes | B::No | B::Cancel; break;
        case 4: botones = B::Yes | B::No; break;
        case 5: botones = B::Retry | B::Cancel; break;
        default: botones = B::Ok; break;
    }
    QMessageBox::Icon icono = QMessageBox::NoIcon;
    switch (flags & 0xF0U) {
        case 0x10: icono = QMessageBox::Critical; break;
        case 0x20: icono = QMessageBox::Question; break;
        case 0x30: icono = QMessageBox::Warning; break;
        case 0x40: icono = QMessageBox::Information; break;
        default: break;
    }
    QMessageBox caja(icono, Q(caption), Q(text), botones);
    switch (caja.exec()) {
        case B::Ok: return mirevo_msg::IDOK;
        case B::Abort: return mirevo_msg::IDABORT;
        case B::Retry: return mirevo_msg::IDRETRY;
        case B::Ignore: return mirevo_msg::IDIGNORE;
        case B::Yes: return mirevo_msg::IDYES;
        case B::No: return mirevo_msg::IDNO;
        // Cancel arrives here, and so does an end that matches no button above. With button bits 0
        // the box has nothing but Ok, so such an end counts as Ok.
        default: return (flags & 0x0FU) == 0 ? mirevo_msg::IDOK : mirevo_msg::IDCANCEL;
    }
}

}  // namespace

std::string TextoBotonConTecla(int Index) {
    // Bit 0x80 is dropped before the lookup, so 0x83 gives the same caption as 3, Cancelar. The
    // sign survives the mask, so a negative index is still caught below and gives an empty text,
    // as one past the table does.
    const int indice = Index & ~0x80;
    if (indice < 0 || indice >= kCantidadBotonesPregunta) {
        return {};
    }
    const DatosBoton& datos = Tabla()[static_cast<std::size_t>(indice)];
    // The key's text comes first and the button's name follows directly; any separator has to come
    // from the key's text.
    return datos.tecla() + (Diccionario.*datos.texto)();
}

// No range check, unlike TextoBotonConTecla: the value must be a real button number.
int ResultadoDeBoton(TBotonPregunta boton) { return Tabla()[static_cast<std::size_t>(boton)].resultado; }

// Makes every fixed widget with design sizes for a width of 410. The answer buttons are missing on
// purpose: their number and width depend on the question, so CrearFormConfirmarPregunta adds them
// later.
TForm_ConfirmarPregunta::TForm_ConfirmarPregunta(QWidget* parent)
    : TForm_Tarquen(parent, CreacionDiferida{}) {
    setObjectName(QStringLiteral("Form_ConfirmarPregunta"));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    resize(410, 259);

    PanelPregunta = PanelSinBorde(this, "PanelPregunta", vcl::Align::Top, 410, 59);
    PanelSuperiorPregunta = PanelSinBorde(PanelPregunta, "PanelSuperiorPregunta", vcl::Align::Top, 410, 1);
    PanelInferiorPregunta = PanelSinBorde(PanelPregunta, "PanelInferiorPregunta", vcl::Align::Bottom, 410, 1);
    PanelIzquierdoPregunta = PanelSinBorde(PanelPregunta, "PanelIzquierdoPregunta", vcl::Align::Left, 49, 57);
    ImgAdvertencia = CrearImagen(PanelIzquierdoPregunta, "ImgAdvertencia", 10, 13);
    ImgError = CrearImagen(PanelIzquierdoPregunta, "ImgError", 9, 12);
    Imageinfo = CrearImagen(PanelIzquierdoPregunta, "Imageinfo", 9, 12);
    ImgPregunta = CrearImagen(PanelIzquierdoPregunta, "ImgPregunta", 9, 12);
    PanelDerehoPregunta = PanelSinBorde(PanelPregunta, "PanelDerehoPregunta", vcl::Align::Right, 10, 57);
    lbPregunta = new QLabel(PanelPregunta);
    lbPregunta->setObjectName(QStringLiteral("lbPregunta"));
    lbPregunta->setAlignment(Qt::AlignCenter);
    lbPregunta->setWordWrap(true);
    lbPregunta->setAttribute(Qt::WA_TranslucentBackground);
    vcl::SetAlign(*lbPregunta, vcl::Align::Client);

    PanelFondo->SetBevelInner(vcl::Bevel::None);
    PanelFondo->SetBevelOuter(vcl::Bevel::None);
    PanelPreguntaSuperior = new vcl::Panel(PanelFondo, vcl::Align::Top);
    PanelPreguntaSuperior->setObjectName(QStringLiteral("PanelPreguntaSuperior"));
    PanelPreguntaSuperior->SetBevelOuter(vcl::Bevel::Lowered);
    PanelPreguntaSuperior->resize(410, 28);
    PanelPreguntaSuperior->setAutoFillBackground(false);
    // Lets eventFilter see the panel's resizes, by which btnMasDatos follows the right edge.
    PanelPreguntaSuperior->installEventFilter(this);
    CBVuelveAPreguntar = new QCheckBox(PanelPreguntaSuperior);
    CBVuelveAPreguntar->setObjectName(QStringLiteral("CBVuelveAPreguntar"));
    CBVuelveAPreguntar->setChecked(true);
    btnMasDatos = new vcl::FancyButton(PanelPreguntaSuperior);
    btnMasDatos->setObjectName(QStringLiteral("btnMasDatos"));
    // 410 - 103 - 8 puts the button at x 299, its right side 8 pixels from the panel's edge;
    // AnclarMasDatos keeps that same 8.
    btnMasDatos->setGeometry(410 - 103 - 8, 2, 103, 25);
    vcl::FancyLook mas_datos;
    mas_datos.FaceColor = vcl::clBtnFace;
    mas_datos.FrameColor = vcl::clBlack;
    mas_datos.Style = vcl::FrameStyle::Gradient;
    mas_datos.FrameWidth = 6;
    mas_datos.HoverColor = vcl::clBlue;
    mas_datos.Shape = vcl::ButtonShape::Rectangle;
    mas_datos.CornerRadius = 2;
    btnMasDatos->SetLook(mas_datos);
    connect(btnMasDatos, &QAbstractButton::clicked, this, [this] { btnMasDatosClick(); });
    MemoTextoExplicativo = new QPlainTextEdit(PanelFondo);
    MemoTextoExplicativo->setObjectName(QStringLiteral("MemoTextoExplicativo"));
    MemoTextoExplicativo->setReadOnly(true);
    MemoTextoExplicativo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QTextOption centrado(Qt::AlignHCenter);
    centrado.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    MemoTextoExplicativo->document()->setDefaultTextOption(centrado);
    QFont memo(QStringLiteral("MS Sans Serif"));
    memo.setPixelSize(15);
    MemoTextoExplicativo->setFont(memo);
    vcl::SetAlign(*MemoTextoExplicativo, vcl::Align::Client);

    PanelBotones = PanelSinBorde(this, "PanelBotones", vcl::Align::Bottom, 410, kAltoPanelBotones);

    // Stays off until FormShow starts it, since the buttons it gives the focus to do not exist
    // yet.
    TimerInicio.SetEnabled(false);
    TimerInicio.SetInterval(10);
    TimerInicio.OnTimer = [this] { TimerInicioTimer(); };

    vcl::ArrangeAligned(*this);
    // Comes last because FormCreate writes into the memo, the check box, btnMasDatos and the
    // pictures, which must all exist by then.
    FormCreate();
}

void TForm_ConfirmarPregunta::FormCreate() {
    TForm_Tarquen::FormCreate();
    MemoTextoExplicativo->clear();
    btnMasDatos->setText(Q(Diccionario.TxtMasDatos() + " >>"));
    CBVuelveAPreguntar->setText(Q(Diccionario.TxtPreguntarSiempreAntesDeRealizarEstaOperacion() + "."));
    ImgAdvertencia->setPixmap(Icono(QStyle::SP_MessageBoxWarning, *this));
    ImgError->setPixmap(Icono(QStyle::SP_MessageBoxCritical, *this));
    Imageinfo->setPixmap(Icono(QStyle::SP_MessageBoxInformation, *this));
    ImgPregunta->setPixmap(Icono(QStyle::SP_MessageBoxQuestion, *this));
    for (QLabel* imagen : {ImgAdvertencia, ImgError, Imageinfo, ImgPregunta}) {
        // The pictures are placed by hand, so each label must take the size of its new pixmap
        // itself or the picture could be cut.
        imagen->adjustSize();
    }
    boton_por_defecto_ = 0;
    primer_boton_ = nullptr;
    segundo_boton_ = nullptr;
}

void TForm_ConfirmarPregunta::FormShow() {
    TForm_Tarquen::FormShow();
    // The focus is set a moment after showing, by the timer, not while the window is still being
    // shown.
    TimerInicio.SetEnabled(true);
}

// Runs once per showing: the timer stops itself first. In a dialog with Ok it moves no focus,
// whatever default was chosen, and Enter answers Ok through FormKeyDown.
void TForm_ConfirmarPregunta::TimerInicioTimer() {
    TimerInicio.SetEnabled(false);
    if (Tiene(bpOk)) {
        return;
    }
    // The default is a position in the row, not a button number: in a Si/No dialog 1 means No. Any
    // other position, or a second button that was never made, leaves the focus where it is.
    vcl::FancyButton* boton = boton_por_defecto_ == 0 ? primer_boton_ : boton_por_defecto_ == 1 ? segundo_boton_ : nullptr;
    if (boton != nullptr) {
        boton->setFocus(Qt::OtherFocusReason);
    }
}

// The slots are filled by CrearFormConfirmarPregunta, and just for the buttons in its set.
// PanelBotones owns the buttons, so the pointer must not be deleted or kept beyond the form.
vcl::FancyButton* TForm_ConfirmarPregunta::BotonDe(TBotonPregunta boton) const {
    return botones_creados_[static_cast<std::size_t>(boton)];
}

// The base class sees the key first. A letter answers without Alt or Ctrl and in either case,
// since Qt reports Key_S for "s" and "S" alike, but only when its button is in the set.
void TForm_ConfirmarPregunta::FormKeyDown(QKeyEvent& event) {
    TForm_Tarquen::FormKeyDown(event);
    // Tells whether the button exists, so that Enter and Escape can try a second one. The event is
    // accepted only when a button answered.
    auto responder = [this, &event](TBotonPregunta boton) {
        if (!Tiene(boton)) {
            return false;
        }
        event.accept();
        SetModalResult(ResultadoDeBoton(boton));
        return true;
    };
    switch (event.key()) {
        case Qt::Key_S: responder(bpSi); break;
        case Qt::Key_N: responder(bpNo); break;
        case Qt::Key_B: responder(bpAbortar); break;
        case Qt::Key_R: responder(bpReintentar); break;
        case Qt::Key_G: responder(bpIgnorar); break;
        case Qt::Key_T: responder(bpTodo); break;
        case Qt::Key_O: responder(bpNoATodo); break;
        case Qt::Key_I: responder(bpSiATodo); break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Ok goes before Si; with neither, as in Abortar/Reintentar/Ignorar, Enter gives no
            // answer here.
            if (!responder(bpOk)) {
                responder(bpSi);
            }
            break;
        case Qt::Key_Escape:
            // Cancelar goes before No, so in Si/No/Cancelar Escape does not count as a No.
            if (!responder(bpCancelar)) {
                responder(bpNo);
            }
            break;
        case Qt::Key_F1:
            responder(bpAyuda);  // no result: the dialog stays open
            break;
        default:
            break;
    }
}

// Both heights are worked out from alto_base_, not from the present height, so repeated clicks do
// not add up: with a base of 135 the form goes to 285 and back to 135. A height the user dragged
// is lost.
void TForm_ConfirmarPregunta::btnMasDatosClick() {
    if (vcl::AlternarFlechasDeDetalle(*btnMasDatos)) {
        vcl::ResizeArranged(*this, width(), alto_base_ + kAltoDetallesDesplegados);
    } else {
        vcl::ResizeArranged(*this, width(), alto_base_);
    }
}

void TForm_ConfirmarPregunta::AnclarMasDatos() {
    btnMasDatos->move(PanelPreguntaSuperior->width() - btnMasDatos->width() - 8, btnMasDatos->y());
}

// Watches without consuming: the event goes on to the base class, whose answer decides what
// becomes of it.
bool TForm_ConfirmarPregunta::eventFilter(QObject* watched, QEvent* event) {
    // btnMasDatos keeps its distance to the right edge of its panel.
    if (watched == PanelPreguntaSuperior && event->type() == QEvent::Resize) {
        AnclarMasDatos();
    }
    return TForm_Tarquen::eventFilter(watched, event);
}

// Widths are settled before heights, because the wrapped text's height depends on the width, and
// the button row is laid out once the final width is known. The two unnamed integers are ignored.
// AskAgain is only read, to decide whether the check box appears; it is neither written nor kept.
std::unique_ptr<TForm_ConfirmarPregunta> CrearFormConfirmarPregunta(TBotonesPregunta Buttons,
                                                                    const std::string& Caption,
                                                                    const std::string& Text, int, int,
                                                                    const std::string& Details, bool ShowDetails,
                                                                    bool& AskAgain, int Kind) {
    auto form = std::make_unique<TForm_ConfirmarPregunta>();
    TForm_ConfirmarPregunta& f = *form;
    vcl::SetDockedWidth(*f.PanelDerehoPregunta, 12);
    vcl::SetDockedWidth(*f.PanelIzquierdoPregunta, 49);
    f.lbPregunta->setText(vcl::TextoDeVentana(Text));
    f.setWindowTitle(Q(Caption));
    f.Panel_Titulo->resize(f.Panel_Titulo->width(), 0);
    vcl::SetDockedVisible(*f.Panel_Titulo, false);
    // The title panel is folded away, but its caption is still needed: the minimum width below is
    // measured from it.
    f.Panel_Titulo->SetCaption(Q("  " + Caption));
    // Needed by Tiene, on which the keys and the starting focus depend.
    f.botones_ = Buttons;
    // A tool window: the platform's own small title bar carries the caption.
    f.setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                     Qt::WindowStaysOnTopHint);
    vcl::SetDockedHeight(*f.PanelBotones, kAltoPanelBotones);

    const QFontMetrics fuente(f.font());
    int w = kAnchoMinimo;
    const int titulo = QFontMetrics(f.Panel_Titulo->font()).horizontalAdvance(f.Panel_Titulo->Caption()) +
                       f.Panel_BotonSalir->width() + 26;
    w = std::max(w, titulo);

    // The box and its gap come from the style; the text decides the rest.
    const int ancho_check = std::max(fuente.horizontalAdvance(f.CBVuelveAPreguntar->text()) + 15,
                                     f.CBVuelveAPreguntar->sizeHint().width());
    f.CBVuelveAPreguntar->resize(ancho_check, f.CBVuelveAPreguntar->sizeHint().height());
    // With the details button beside it the check box needs more room, so the width grows for both
    // together.
    if (ShowDetails && AskAgain) {
        w = std::max(w, ancho_check + f.btnMasDatos->width() + 34);
    }
    if (AskAgain) {
        w = std::max(w, ancho_check + 26);
    }

    // All buttons share one width, that of the widest caption plus 16, and at least 80.
    int b = kAnchoMinimoBoton;
    int n = 0;
    for (int kind = 0; kind < kCantidadBotonesPregunta; ++kind) {
        if ((Buttons & (1U << kind)) != 0) {
            b = std::max(b, fuente.horizontalAdvance(Q(TextoBotonConTecla(kind))) + 16);
            ++n;
        }
    }
    // Two buttons of 80 give 18 + 2 * 88 = 194 as the least form width, and a stretch of 170 to be
    // centred; at width 194 the first button starts at (194 - 170) / 2 = 12 and the second at 100.
    const int fila = 18 + n * (b + kSeparacionBotones);
    w = std::max(w, fila);
    const int tramo = fila - 24;

    const QFontMetrics fuente_texto(f.lbPregunta->font());
    // The rectangle is practically endless downwards, so only the width makes the text wrap.
    QRect medida = fuente_texto.boundingRect(QRect(0, 0, w, 1 << 20), Qt::TextWordWrap, f.lbPregunta->text());
    const int th = medida.height();
    // A text up to 36 high gets 62, which leaves room for the picture; a taller one gets 26 more
    // than its own height, so 60 becomes 86.
    vcl::SetDockedHeight(*f.PanelPregunta, th > 36 ? th + 26 : 62);
    // The side panels take 49 + 12 = 61 of the 77, so the label keeps 16 pixels more than the
    // measured lines and does not wrap them anew.
    w = std::max(w, medida.width() + 77);
    vcl::ResizeArranged(f, w, f.height());

    int x = (w - tramo) / 2;
    int creados = 0;
    // Goes by button number, which fixes the order on screen and also what first and second mean
    // for the default: mask 40 puts Cancelar first and Reintentar second.
    for (int kind = 0; kind < kCantidadBotonesPregunta; ++kind) {
        if ((Buttons & (1U << kind)) == 0) {
            continue;
        }
        auto* boton = new vcl::FancyButton(f.PanelBotones);
        boton->setObjectName(QStringLiteral("Boton%1").arg(creados));
        boton->SetLook(f.btnMasDatos->Look());
        boton->SetFontColor(f.btnMasDatos->FontColor());
        const QString caption = Q(TextoBotonConTecla(kind));
        boton->setText(caption);
        boton->setToolTip(caption);
        boton->SetModalResult(ResultadoDeBoton(static_cast<TBotonPregunta>(kind)));
        boton->setGeometry(x, 8, b, kAltoBoton);
        boton->show();
        x += b + kSeparacionBotones;
        f.botones_creados_[static_cast<std::size_t>(kind)] = boton;
        if (creados == 0) {
            f.primer_boton_ = boton;
        } else if (creados == 1) {
            f.segundo_boton_ = boton;
        }
        ++creados;
    }

    f.btnMasDatos->setGeometry(f.btnMasDatos->x(), 3, f.btnMasDatos->width(), kAltoBoton);
    vcl::SetDockedHeight(*f.PanelPreguntaSuperior, f.btnMasDatos->height() + 7);
    f.CBVuelveAPreguntar->move(13, (f.PanelPreguntaSuperior->height() - f.CBVuelveAPreguntar->height()) / 2);

    // Without details and check box the whole lower part is folded away, since it would be an
    // empty strip.
    const bool con_fondo = ShowDetails || AskAgain;
    if (!con_fondo) {
        f.PanelFondo->resize(f.PanelFondo->width(), 0);
        vcl::SetDockedVisible(*f.PanelFondo, false);
    }
    if (ShowDetails) {
        f.MemoTextoExplicativo->setPlainText(vcl::TextoDeVentana(Details));
    } else {
        f.btnMasDatos->hide();
    }
    if (!AskAgain) {
        f.CBVuelveAPreguntar->hide();
    }

    // The height with the details folded, which btnMasDatosClick returns to. A short text gives 62
    // + 41 = 103, or 135 with the 32 of the details row. isVisibleTo is used because the form is
    // not on screen yet and isVisible would be false for everything.
    f.alto_base_ = f.PanelPregunta->height() + f.PanelBotones->height() +
                   (con_fondo ? f.PanelPreguntaSuperior->height() : 0) +
                   (f.Panel_Titulo->isVisibleTo(&f) ? f.Panel_Titulo->height() : 0);
    vcl::ResizeArranged(f, w, f.alto_base_);

    if (!con_fondo) {
        // Only after alto_base_ is summed, as that sum reads the height the panel had while docked
        // at the top.
        vcl::SetAlign(*f.PanelPregunta, vcl::Align::Client);
        medida = fuente_texto.boundingRect(QRect(0, 0, w, 1 << 20), Qt::TextWordWrap, f.lbPregunta->text());
        if (f.PanelPregunta->height() < medida.height()) {
            // Adds what the text lacks and 2 pixels: a panel of 62 with a text of 70 makes the
            // form 10 higher.
            f.alto_base_ += medida.height() - f.PanelPregunta->height() + 2;
            vcl::ResizeArranged(f, w, f.alto_base_);
        }
    }

    // Qt holds back the resize events of widgets that are not shown yet, so the filter may not
    // have placed the button so far.
    f.AnclarMasDatos();

    switch (Kind) {
        case tpPregunta: f.ImgPregunta->show(); break;
        case tpAdvertencia: f.ImgAdvertencia->show(); break;
        case tpError: f.ImgError->show(); break;
        case tpInformacion: f.Imageinfo->show(); break;
        default: break;
    }
    return form;
}

// Hands on the modal result unchanged, so the vcl::mr* values must equal the ID* values that
// callers of mirevo_msg::Show test for.
int MostrarMensaje(const std::string& Text, const std::string& Caption, unsigned Flags) {
    bool preguntar = false;
    auto form = CrearFormConfirmarPregunta(BotonesDeFlags(Flags), Caption, Text, 0, 0, {}, false, preguntar,
                                           TipoDeFlags(Flags));
    // Must be set before ShowModal, since the timer reads it soon after the form appears. MB_YESNO
    // | MB_DEFBUTTON2 thus starts on No.
    if ((Flags & mirevo_msg::MB_DEFBUTTON2) != 0) {
        form->SetBotonPorDefecto(1);
    }
    return form->ShowModal();
}

void MostrarInformacion(const std::string& Text) {
    bool preguntar = false;
    auto form = CrearFormConfirmarPregunta(BotonEnConjunto(bpOk), Diccionario.TxtInformacion(), Text, 0, 0, {},
                                           false, preguntar, tpInformacion);
    form->ShowModal();
}

// Replaces the process-wide handler and drops the previous one. The lambda captures nothing, so it
// depends on no object's lifetime.
void InstalarDialogosDeMensaje() {
    mirevo_msg::SetHandler([](mirevo_msg::Origin origin, const std::string& text, const std::string& caption,
                              unsigned flags) {
        return origin == mirevo_msg::Origin::ProgramDialog ? MostrarMensaje(text, caption, flags)
                                                           : CajaDelSistema(text, caption, flags);
    });
}

namespace {

// What a dialog says, for standard error: its title and its text.
void EscribirDialogo(QDialog& dialogo) {
    // Stays empty for a dialog of another kind, for which the title alone is written.
    QString texto;
    if (auto* detalle = dynamic_cast<TFormMesajeDetalle*>(&dialogo)) {
        texto = detalle->lbMensaje->text() + QLatin1Char('\n') + detalle->MemoDetalle->toPlainText();
    } else if (auto* pregunta = dynamic_cast<TForm_ConfirmarPregunta*>(&dialogo)) {
        texto = pregunta->lbPregunta->text();
    } else if (auto* caja = qobject_cast<QMessageBox*>(&dialogo)) {
        texto = caja->text();
    }
    std::fprintf(stderr, "%s: %s\n", dialogo.windowTitle().toStdString().c_str(), texto.toStdString().c_str());
    std::fflush(stderr);
}

}  // namespace

// Both replacements come before the open dialogs are answered: code that goes on after such an
// answer may have another message, which must then go to standard error and not open a new dialog.
void InstalarMensajesSinDialogos() {
    // The hook's fallback writes to standard error and answers the default.
    mirevo_msg::SetHandler({});
    // The form is written and not shown, and the runner sets no result on it.
    vcl::SetModalRunner([](vcl::ModalForm& form) { EscribirDialogo(form); });
    // A dialog already waiting (a close from the window that is showing its
    // error) is answered as closed, so that what it was part of goes on.
    for (QWidget* ventana : QApplication::topLevelWidgets()) {
        auto* dialogo = qobject_cast<QDialog*>(ventana);
        // Hidden dialogs wait for no answer and are left alone.
        if (dialogo != nullptr && dialogo->isVisible()) {
            EscribirDialogo(*dialogo);
            dialogo->done(vcl::mrCancel);
        }
    }
}
