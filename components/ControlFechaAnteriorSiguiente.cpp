/*
 * Steps a day number through SetFecha, which keeps it at or above the lower limit, rewrites the
 * text and sets which buttons are enabled. The clicks go through the same method and only then
 * call the After handlers, which therefore see the new date. Ajustar derives the panel's size from
 * the date text and places the three parts; changes of size, position, font, style, margin or
 * button width lead to it. Two flags guard that layout: creado_ holds it off until the parts
 * exist, and ajustando_ keeps it from starting itself again.
 */
#include "ControlFechaAnteriorSiguiente.h"

#include "MensajesComponentes.h"
#include "Fechas.h"
#include "Unit_Diccionario.h"
#include "vcl/Recursos.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLineEdit>

#include <cstdint>

namespace {

// A picture of the program, or none: a missing arrow leaves the button bare.
QImage Flecha(const char* nombre) { return vcl::HasPicture(nombre) ? vcl::LoadPicture(nombre) : QImage(); }

vcl::FancyButton* CrearBoton(QWidget& padre, const QRect& bounds, const char* flecha, const std::string& hint) {
    auto* boton = new vcl::FancyButton(&padre);
    vcl::FancyLook look;
    look.FaceColor = vcl::clBtnFace;
    look.FrameColor = vcl::clGray;
    look.Style = vcl::FrameStyle::Gradient;
    look.FrameWidth = 4;
    look.HoverColor = vcl::clBlue;
    look.Shape = vcl::ButtonShape::Rectangle;
    look.CornerRadius = 6;
    boton->SetLook(look);
    boton->SetLoweredText(true);
    boton->SetLayout(vcl::GlyphLayout::Left);
    boton->SetNumGlyphs(2);
    boton->SetGlyph(Flecha(flecha));
    boton->setGeometry(bounds);
    boton->setToolTip(QString::fromStdString(hint));
    return boton;
}

}  // namespace

TControlFechaAnteriorSiguiente::TControlFechaAnteriorSiguiente(QWidget* parent) : vcl::Panel(parent) {
    resize(112, 34);
    SetCaption(QString());
    SetBevelOuter(vcl::Bevel::None);
    SetColor(vcl::clBtnFace);
    // One reading of today serves all three fields, so they agree even if midnight passes
    // meanwhile. They are set directly because SetFecha would use the box and the buttons, which
    // do not exist yet.
    const int hoy = DiaDeFecha(Hoy());
    fecha_minima_ = hoy - 1;
    fecha_maxima_ = hoy + 1;
    fecha_ = hoy;

    edit_fecha_ = new QLineEdit(this);
    edit_fecha_->setGeometry(4, 6, 66, 20);
    edit_fecha_->setReadOnly(true);
    edit_fecha_->setToolTip(QString::fromStdString(Diccionario.TxtFecha()));
    MostrarFecha();
    ancho_boton_ = edit_fecha_->height();

    boton_up_ = CrearBoton(*this, QRect(71, 2, 37, 14), "FLECHADERECHA", Diccionario.TxtSiguiente());
    connect(boton_up_, &QAbstractButton::clicked, this, [this] { ClickBotonUp(); });
    boton_down_ = CrearBoton(*this, QRect(71, 17, 37, 14), "FLECHAIZQUIERDA", Diccionario.TxtAnterior());
    connect(boton_down_, &QAbstractButton::clicked, this, [this] { ClickBotonDown(); });
    setTabOrder(edit_fecha_, boton_up_);
    setTabOrder(boton_up_, boton_down_);

    // Ajustar may run from here on, as the parts it uses now exist.
    creado_ = true;
    HabilitarBotones();
}

TControlFechaAnteriorSiguiente::~TControlFechaAnteriorSiguiente() {
    // The parts go with the panel; no layout while they do.
    creado_ = false;
}

void TControlFechaAnteriorSiguiente::SetFecha(int fecha) {
    // With limits 10 and 20, SetFecha(5) stores 10, while SetFecha(25) stores 25 and leaves only
    // the previous-day button enabled.
    fecha_ = fecha < fecha_minima_ ? fecha_minima_ : fecha;
    MostrarFecha();
    HabilitarBotones();
}

void TControlFechaAnteriorSiguiente::SetFechaMinima(int fecha) {
    if (fecha == fecha_minima_) return;
    // The clamp makes the order of calls matter: to move the limits from 10..20 up to 30..40, set
    // the maximum first, or the minimum stops at 20. A date left below a raised minimum can only
    // go up, and the next click takes it straight to the minimum through SetFecha.
    fecha_minima_ = fecha > fecha_maxima_ ? fecha_maxima_ : fecha;
    HabilitarBotones();
}

void TControlFechaAnteriorSiguiente::SetFechaMaxima(int fecha) {
    if (fecha == fecha_maxima_) return;
    // Moving both limits down needs the minimum set first, for the same reason.
    fecha_maxima_ = fecha < fecha_minima_ ? fecha_minima_ : fecha;
    HabilitarBotones();
}

void TControlFechaAnteriorSiguiente::SetFormatoFecha(const std::string& formato) {
    formato_fecha_ = formato;
    MostrarFecha();
}

void TControlFechaAnteriorSiguiente::SetEstilo(TEstiloControlFecha estilo) {
    if (ajustando_ || estilo == estilo_) return;
    estilo_ = estilo;
    if (estilo_ == ecLeftRigth) {
        boton_down_->SetGlyph(Flecha("FLECHAIZQUIERDA"));
        boton_up_->SetGlyph(Flecha("FLECHADERECHA"));
    } else {
        boton_up_->SetGlyph(Flecha("FLECHAARRIBA"));
        boton_down_->SetGlyph(Flecha("FLECHAABAJO"));
    }
    Ajustar();
}

void TControlFechaAnteriorSiguiente::SetAnchoBoton(int ancho) {
    if (ancho == ancho_boton_ || ancho < 0) return;
    ancho_boton_ = ancho;
    Ajustar();
}

void TControlFechaAnteriorSiguiente::SetBevelWidth(int ancho) {
    if (ancho == bevel_width_ || ancho < 1) return;
    bevel_width_ = ancho;
    Ajustar();
}

void TControlFechaAnteriorSiguiente::MostrarFecha() {
    edit_fecha_->setText(FormatearFecha(formato_fecha_, FechaDeDia(fecha_)));
}

void TControlFechaAnteriorSiguiente::HabilitarBotones() {
    // Compared in 64 bits: the last day of the scale has no next one.
    const std::int64_t fecha = fecha_;
    boton_down_->setEnabled(fecha - 1 >= fecha_minima_);
    boton_up_->setEnabled(fecha + 1 <= fecha_maxima_);
}

void TControlFechaAnteriorSiguiente::ClickBotonUp() {
    SetFecha(fecha_ + 1);  // the button is disabled at the upper limit
    if (AfterClickBotonUp) componentes::Resguardar([this] { AfterClickBotonUp(this); });
}

void TControlFechaAnteriorSiguiente::ClickBotonDown() {
    SetFecha(fecha_ - 1);
    if (AfterClickBotonDown) componentes::Resguardar([this] { AfterClickBotonDown(this); });
}

void TControlFechaAnteriorSiguiente::Ajustar() {
    if (!creado_) return;
    ajustando_ = true;
    const int m = bevel_width_ + 1;
    // The extra zero leaves one digit's width of spare room beside the text.
    const int tw = QFontMetrics(edit_fecha_->font()).horizontalAdvance(edit_fecha_->text() + QLatin1Char('0'));
    const int eh = edit_fecha_->height();
    const int alto = 2 * m + eh;
    int mitad = eh;
    int ancho = 0;
    if (estilo_ == ecUpDown) {
        ancho_boton_ = eh;
        mitad = ancho_boton_ / 2;
        ancho = 3 * m + tw + ancho_boton_;
    } else {
        // Four margins: both edges and the two gaps. With a bevel of 1, m is 2; a text width of 70
        // and buttons of 20 give 8 + 70 + 40 = 118, with the parts at x = 2, 24 and 96. In
        // ecUpDown the same text gives 6 + 70 + 20 = 96.
        ancho = 4 * m + tw + 2 * ancho_boton_;
    }
    if (ancho != width() || alto != height()) resize(ancho, alto);
    // The parts are placed even when the size was already right: a panel
    // given its final size from outside still needs them in their places.
    if (estilo_ == ecUpDown) {
        edit_fecha_->setGeometry(m, m, tw, eh);
        boton_up_->setGeometry(2 * m + edit_fecha_->width(), m, ancho_boton_, mitad);
        boton_down_->setGeometry(boton_up_->x(), m + mitad, eh, mitad);
    } else {
        boton_down_->setGeometry(m, m, ancho_boton_, eh);
        edit_fecha_->setGeometry(2 * m + ancho_boton_, m, tw, eh);
        boton_up_->setGeometry(3 * m + ancho_boton_ + edit_fecha_->width(), m, ancho_boton_, eh);
    }
    ajustando_ = false;
}

void TControlFechaAnteriorSiguiente::resizeEvent(QResizeEvent* event) {
    vcl::Panel::resizeEvent(event);
    SetCaption(QString());
    // The resize made by Ajustar can arrive here while it is still running; the flag stops the
    // recursion.
    if (!ajustando_) Ajustar();
}

void TControlFechaAnteriorSiguiente::moveEvent(QMoveEvent* event) {
    vcl::Panel::moveEvent(event);
    if (!ajustando_) Ajustar();
}

void TControlFechaAnteriorSiguiente::changeEvent(QEvent* event) {
    vcl::Panel::changeEvent(event);
    if (event->type() == QEvent::FontChange && !ajustando_) Ajustar();
}
