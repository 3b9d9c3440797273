// A date in a read-only box between a previous-day and a next-day button,
// kept within a lower and an upper limit. ecLeftRigth puts the previous-day
// button left of the date and the next-day one right of it; ecUpDown puts
// both right of the date, next above previous. The control sizes itself to
// the width of the date text whenever its size, position or font changes.
//
// Dates are whole day numbers (see Fechas.h); construction shows today
// between yesterday and tomorrow.
#pragma once

#include "ComponentesSkin.h"
#include "TiposEventos.h"
#include "vcl/FancyButton.h"
#include "vcl/Panel.h"

#include <QImage>

#include <cstdint>
#include <string>

class QLineEdit;

enum TEstiloControlFecha : std::uint8_t { ecUpDown, ecLeftRigth };

class TControlFechaAnteriorSiguiente : public vcl::Panel, public IControlFechaAnteriorSiguiente {
public:
    explicit TControlFechaAnteriorSiguiente(QWidget* parent = nullptr);
    ~TControlFechaAnteriorSiguiente() override;

    // The date shown; a value below FechaMinima is raised to it (there is no
    // upper clamp: a date above FechaMaxima only disables the next-day
    // button).
    int Fecha() const { return fecha_; }
    void SetFecha(int fecha);
    // The limits the buttons reach. Neither moves Fecha; a minimum above the
    // maximum is lowered to it, a maximum below the minimum raised to it.
    int FechaMinima() const { return fecha_minima_; }
    void SetFechaMinima(int fecha);
    int FechaMaxima() const { return fecha_maxima_; }
    void SetFechaMaxima(int fecha);
    // The date-format pattern of the box ("dd/mm/yyyy" at first); the box
    // shows the new format at once, the size follows at the next layout.
    const std::string& FormatoFecha() const { return formato_fecha_; }
    void SetFormatoFecha(const std::string& formato);

    // ecUpDown or ecLeftRigth; a new style loads its arrows and lays out.
    std::uint8_t Estilo() const override { return estilo_; }
    void SetEstilo(TEstiloControlFecha estilo);
    // Each button's width in ecLeftRigth; ecUpDown sets it to the date box's
    // height.
    int AnchoBoton() const { return ancho_boton_; }
    void SetAnchoBoton(int ancho);
    // The panel's bevel width: the margin around and between the parts is
    // one pixel more.
    int BevelWidth() const { return bevel_width_; }
    void SetBevelWidth(int ancho);

    const QImage& BotonUpGlyph() const { return boton_up_->Glyph(); }
    void SetBotonUpGlyph(const QImage& glyph) override { boton_up_->SetGlyph(glyph); }
    const QImage& BotonDownGlyph() const { return boton_down_->Glyph(); }
    void SetBotonDownGlyph(const QImage& glyph) override { boton_down_->SetGlyph(glyph); }
    void SetBotonUpNumGlyphs(int n) override { boton_up_->SetNumGlyphs(n); }
    void SetBotonDownNumGlyphs(int n) override { boton_down_->SetNumGlyphs(n); }

    // The inner controls: the date box, the next-day and previous-day buttons.
    QLineEdit& EditFecha() { return *edit_fecha_; }
    vcl::FancyButton& BotonUp() override { return *boton_up_; }
    vcl::FancyButton& BotonDown() override { return *boton_down_; }

    // After a button changed the date.
    TNotifyEvent AfterClickBotonUp;
    TNotifyEvent AfterClickBotonDown;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void Ajustar();
    void MostrarFecha();
    void HabilitarBotones();
    void ClickBotonUp();
    void ClickBotonDown();

    // Children of the panel; Qt's ownership frees them with it.
    QLineEdit* edit_fecha_ = nullptr;
    vcl::FancyButton* boton_up_ = nullptr;
    vcl::FancyButton* boton_down_ = nullptr;

    int fecha_ = 0;
    int fecha_minima_ = 0;
    int fecha_maxima_ = 0;
    std::string formato_fecha_ = "dd/mm/yyyy";
    TEstiloControlFecha estilo_ = ecLeftRigth;
    int ancho_boton_ = 20;
    int bevel_width_ = 1;
    bool creado_ = false;
    bool ajustando_ = false;
};
