// The picture of a recording's download from the recorder's memory card: a
// computer whose screen fills with ECG strips, one line per ten percent, with
// the percentage written over them, while the card slides down out of its
// place. The screen may show a thumbnail of the user's desktop, taken once
// when the program starts, instead of a plain background.
#pragma once

#include "ComponentesSkin.h"
#include "vcl/Colores.h"
#include "vcl/Panel.h"

#include <QImage>
#include <QString>

class QLabel;
class QResizeEvent;

namespace componentes {
class TPaintBox;
}

// The desktop thumbnail (201 x 101, 32-bit) kept by the unit for the life of
// the program; a null image until it is taken.
const QImage& MiniaturaEscritorio();
// Takes the thumbnail: the whole primary screen scaled down. A grab that
// gives nothing (no screen, offscreen or Wayland sessions) leaves a black
// thumbnail, never an error and never a wait.
void TomarMiniaturaEscritorio();
// Frees the thumbnail.
void LiberarMiniaturaEscritorio();

// Takes the thumbnail for as long as it lives: the program's start holds one.
class TMiniaturaDelEscritorio {
public:
    TMiniaturaDelEscritorio() { TomarMiniaturaEscritorio(); }
    ~TMiniaturaDelEscritorio() { LiberarMiniaturaEscritorio(); }
    TMiniaturaDelEscritorio(const TMiniaturaDelEscritorio&) = delete;
    TMiniaturaDelEscritorio& operator=(const TMiniaturaDelEscritorio&) = delete;
};

class TProgresoDescargaHolter : public vcl::Panel, public IProgresoDescargaHolter {
public:
    // The computer drawing's size, and where its screen and card slot lie.
    static constexpr int kAnchoFondo = 311;
    static constexpr int kAltoFondo = 185;
    static constexpr QRect kPantalla{80, 11, 201, 101};
    static constexpr QRect kTarjeta{13, 92, 39, 52};

    explicit TProgresoDescargaHolter(QWidget* parent = nullptr);
    ~TProgresoDescargaHolter() override;

    // Percent, kept within 0..100; a value that is not a number is refused.
    double Progreso() const { return FProgreso; }
    void SetProgreso(double valor);
    vcl::TColor ColorFondo() const { return FColorFondo; }
    void SetColorFondo(vcl::TColor color) override;
    vcl::TColor ColorTira() const { return FColorTira; }
    void SetColorTira(vcl::TColor color) override;
    bool VerEscritorio() const { return FVerEscritorio; }
    void SetVerEscritorio(bool valor);
    bool Habilitado() const { return FHabilitado; }
    void SetHabilitado(bool valor) { FHabilitado = valor; }
    // Redraw step of Progreso in percent; only values above 0 are taken.
    double Resolucion() const { return FResolucion; }
    void SetResolucion(double valor);

    void Refrescar();
    void ReHacerTira();
    void ReHacerPantalla();
    void ReHacerTarjeta();
    void ReHacerTarjetaBack();

    // The percentage as written on the screen ("35.5 %", with the system's
    // decimal separator).
    QString TextoPorcentaje() const;

    // The drawn screen and card, as the paint boxes copy them.
    const QImage& BmpPantalla() const { return FBmpPantalla; }
    const QImage& BmpTarjetaDibujo() const { return FBmpTarjetaDibujo; }
    const QImage& BmpTiraColor() const { return FBmpTiraColor; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Layout();
    // The step of Progreso that `valor` falls in.
    long long Escalon(double valor) const;

    double FProgreso = 0.0;
    vcl::TColor FColorFondo = vcl::clBlack;
    vcl::TColor FColorTira = vcl::clWhite;
    bool FVerEscritorio = false;
    bool FHabilitado = false;
    double FResolucion = 0.1;

    QLabel* FImageFondo = nullptr;             // child widget, owned by Qt's parent
    componentes::TPaintBox* FPBPantalla = nullptr;  // child widget, owned by Qt's parent
    componentes::TPaintBox* FPBTarjeta = nullptr;   // child widget, owned by Qt's parent
    QImage FBmpTarjeta;
    QImage FBmpFondoTarjeta;
    // The card's surroundings in the pristine drawing: the pixels a colour
    // change repaints, found once so that later fills cannot spread.
    QImage FRegionFondoTarjeta;
    QImage FBmpTarjetaDibujo;
    QImage FBmpTira;
    QImage FBmpTiraColor;
    QImage FBmpPantalla;
    int FUltimoAncho = 0;
    int FUltimoAlto = 0;
    bool FCreado = false;
};
