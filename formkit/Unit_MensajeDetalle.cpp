/*
 * Builds a modal message window whose details text stays folded until asked for, and runs it to
 * its end. MostrarMensajeDetalle creates the form; the constructor places the controls at design
 * positions and then calls FormCreate, which loads the pictures. The function next fills in the
 * texts, measures the message and moves the buttons and the details below it. btnDetalleClick
 * works out the window height from those final positions, so the layout has to be finished before
 * the user can fold or unfold.
 */
#include "Unit_MensajeDetalle.h"

#include "UnitTextosYHints.h"
#include "Unit_Diccionario.h"
#include "vcl/Texto.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTextOption>

#include <algorithm>
#include <memory>

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// The picture starts hidden, so a dialog of an unknown kind shows none.
QLabel* CrearImagen(QWidget* parent, const char* nombre, int y) {
    auto* imagen = new QLabel(parent);
    imagen->setObjectName(QLatin1String(nombre));
    imagen->setGeometry(6, y, 37, 37);
    imagen->setAlignment(Qt::AlignCenter);
    imagen->setAttribute(Qt::WA_TranslucentBackground);
    imagen->hide();
    return imagen;
}

QPixmap Icono(QStyle::StandardPixmap cual, const QWidget& w) {
    const int lado = w.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &w);
    return w.style()->standardIcon(cual, nullptr, &w).pixmap(lado, lado);
}

// The label keeps its width and grows with its wrapped text, never below
// its design height.
void AjustarAlto(QLabel& label) {
    // The rectangle is 1 << 20 pixels high, so only the label's width limits the text. A text
    // measured at 60 pixels gives a 60 pixel label; one of 16 pixels gives 41.
    const QRect medida =
        QFontMetrics(label.font()).boundingRect(QRect(0, 0, label.width(), 1 << 20), Qt::TextWordWrap, label.text());
    label.resize(label.width(), std::max(41, medida.height()));
}

vcl::FancyButton* CrearBoton(QWidget* parent, const char* nombre, const QRect& geometria) {
    auto* boton = new vcl::FancyButton(parent);
    boton->setObjectName(QLatin1String(nombre));
    boton->setGeometry(geometria);
    return boton;
}

}  // namespace

// CreacionDiferida keeps the base constructor from running FormCreate, which here uses the memo
// and pictures that do not exist until this body has made them.
TFormMesajeDetalle::TFormMesajeDetalle(QWidget* parent) : TForm_Tarquen(parent, CreacionDiferida{}) {
    setObjectName(QStringLiteral("FormMesajeDetalle"));
    setWindowTitle(QStringLiteral("FormMesajeDetalle"));
    resize(401, 283);

    ImgAdvertencia = CrearImagen(PanelFondo, "ImgAdvertencia", 8);
    ImgError = CrearImagen(PanelFondo, "ImgError", 33);
    ImgInformacion = CrearImagen(PanelFondo, "ImgInformacion", 56);
    lbMensaje = new QLabel(PanelFondo);
    lbMensaje->setObjectName(QStringLiteral("lbMensaje"));
    lbMensaje->setGeometry(47, 6, 346, 41);
    lbMensaje->setAlignment(Qt::AlignCenter);
    lbMensaje->setWordWrap(true);
    MemoDetalle = new QPlainTextEdit(PanelFondo);
    MemoDetalle->setObjectName(QStringLiteral("MemoDetalle"));
    MemoDetalle->setGeometry(2, 90, 397, 165);
    MemoDetalle->setReadOnly(true);
    MemoDetalle->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QTextOption centrado(Qt::AlignHCenter);
    // Wrapping may split inside a word when it has to, so a long path without spaces still fits
    // the width.
    centrado.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    MemoDetalle->document()->setDefaultTextOption(centrado);
    QFont memo(QStringLiteral("MS Sans Serif"));
    memo.setPixelSize(15);
    MemoDetalle->setFont(memo);
    MemoDetalle->hide();
    btnAceptar = CrearBoton(PanelFondo, "btnAceptar", QRect(152, 57, 101, 30));
    // A click ends the modal run through this result; MostrarMensajeDetalle ignores which result
    // it was.
    btnAceptar->SetModalResult(vcl::mrCancel);
    btnDetalle = CrearBoton(PanelFondo, "btnDetalle", QRect(264, 57, 117, 30));
    connect(btnDetalle, &QAbstractButton::clicked, this, [this] { btnDetalleClick(); });
    Btn_Cerrar->MutableLook().FaceColor = vcl::clWhite;
    Btn_Cerrar->MutableLook().HoverColor = vcl::clWhite;

    // Has to stay last: FormCreate dereferences the controls made above.
    FormCreate();
}

void TFormMesajeDetalle::FormCreate() {
    TForm_Tarquen::FormCreate();
    MemoDetalle->clear();
    ImgAdvertencia->setPixmap(Icono(QStyle::SP_MessageBoxWarning, *this));
    ImgError->setPixmap(Icono(QStyle::SP_MessageBoxCritical, *this));
    ImgInformacion->setPixmap(Icono(QStyle::SP_MessageBoxInformation, *this));
}

void TFormMesajeDetalle::FormKeyDown(QKeyEvent& event) {
    TForm_Tarquen::FormKeyDown(event);
    switch (event.key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            event.accept();
            // Enter closes the window directly, without going through btnAceptar.
            close();
            break;
        case Qt::Key_F1:
            event.accept();
            btnDetalleClick();
            break;
        default:
            break;
    }
}

void TFormMesajeDetalle::btnDetalleClick() {
    // The helper flips the arrows in the button's caption and answers true when the details are
    // now to be shown, so the caption holds the folded state.
    if (vcl::AlternarFlechasDeDetalle(*btnDetalle)) {
        MemoDetalle->show();
        // With a 41 pixel message the memo is at 92 and 165 high, so the window becomes 92 + 165 +
        // 35 = 292; folded it is 57 + 30 + 35 = 122.
        vcl::ResizeArranged(*this, width(), MemoDetalle->y() + MemoDetalle->height() + 35);
    } else {
        vcl::ResizeArranged(*this, width(), btnAceptar->y() + btnAceptar->height() + 35);
        MemoDetalle->hide();
    }
}

void MostrarMensajeDetalle(const std::string& Message, const std::string& Details, int Kind) {
    auto form = std::make_unique<TFormMesajeDetalle>();
    TFormMesajeDetalle& f = *form;
    f.Panel_Titulo->SetColor(vcl::clInfoBk);
    QLabel* imagen = nullptr;
    switch (Kind) {
        case tmdAdvertencia:
            f.setWindowTitle(Q(Diccionario.TxtAdvertencia()));
            imagen = f.ImgAdvertencia;
            break;
        case tmdError:
            f.setWindowTitle(Q(Diccionario.TxtError()));
            imagen = f.ImgError;
            break;
        case tmdInformacion:
            f.setWindowTitle(Q(Diccionario.TxtInformacion()));
            imagen = f.ImgInformacion;
            break;
        default:
            break;
    }
    if (imagen != nullptr) {
        // The three pictures have different design heights on the panel; the chosen one takes the
        // warning picture's place beside the message.
        imagen->move(imagen->x(), f.ImgAdvertencia->y());
        imagen->show();
    }
    // Read back after the title colour was set, so the close button and its panel blend into the
    // title.
    const vcl::TColor titulo = f.Panel_Titulo->Color();
    f.Btn_Cerrar->MutableLook().FaceColor = titulo;
    f.Btn_Cerrar->MutableLook().HoverColor = titulo;
    f.Btn_Cerrar->update();
    f.Panel_BotonSalir->SetColor(titulo);
    f.Panel_Titulo->SetCaption(f.windowTitle());
    f.lbMensaje->setText(vcl::TextoDeVentana(Message));
    // Needs the final text and width, and must come before the button row is worked out from the
    // label's height.
    AjustarAlto(*f.lbMensaje);
    f.MemoDetalle->setPlainText(vcl::TextoDeVentana(Details));

    const QString aceptar = Q(HintDeTeclaEnter() + Diccionario.TxtAceptar());
    f.btnAceptar->setText(aceptar);
    f.btnAceptar->setToolTip(aceptar);
    // The >> marks the folded state and is what btnDetalleClick flips; the tooltip goes without
    // it.
    f.btnDetalle->setText(Q(HintDeTeclaF1() + Diccionario.TxtInformacion() + " >>"));
    f.btnDetalle->setToolTip(Q(HintDeTeclaF1() + Diccionario.TxtInformacion()));

    // A label at 6 with height 41 puts the row at 6 + 41 + 10 = 57.
    const int arriba = f.lbMensaje->y() + f.lbMensaje->height() + 10;
    f.btnAceptar->move(f.btnAceptar->x(), arriba);
    f.btnDetalle->move(f.btnDetalle->x(), arriba);
    f.MemoDetalle->hide();
    vcl::ResizeArranged(f, f.width(), arriba + f.btnAceptar->height() + 35);
    // Unfolding takes its height from this position, so the memo has to follow the buttons.
    f.MemoDetalle->move(f.MemoDetalle->x(), arriba + f.btnAceptar->height() + 5);
    f.ShowModal();
}
