// A track bar that selects a range [MinPosition, MaxPosition] inside
// [Min, Max] in steps of Frequency: a rail for each end, a box in which the
// range is drawn as a band, and a thumb for each end. The user drags a thumb
// to move one end, drags the band to move both, or holds the mouse on a rail
// to step that end toward the mouse point. Horizontal (lower end at the left)
// or vertical (lower end at the bottom).
#pragma once

#include "ComponentesSkin.h"
#include "vcl/Colores.h"
#include "vcl/FancyButton.h"
#include "vcl/Panel.h"
#include "vcl/Timer.h"

#include <QImage>
#include <QPoint>

#include <functional>

class QMouseEvent;
class QResizeEvent;

namespace componentes {
class TPaintBox;
}

enum TTrackBarOrientation { trHorizontal, trVertical };

class TTrack2Ticks;

// An end has changed; Position is its new value.
using TOnChangePosition = std::function<void(TTrack2Ticks* sender, double Position)>;

class TTrack2Ticks : public vcl::Panel, public ITrack2Ticks {
public:
    // A rectangle the way the layout computes it: right and bottom exclusive.
    struct TRect {
        int Left = 0;
        int Top = 0;
        int Right = 0;
        int Bottom = 0;
        bool operator==(const TRect&) const = default;
    };

    // The owner becomes the bar's parent.
    explicit TTrack2Ticks(QWidget* owner = nullptr);
    ~TTrack2Ticks() override;

    double Min() const { return FMin; }
    // Taken when below Max and at least Frequency below it.
    void SetMin(double x);
    double Max() const { return FMax; }
    // Taken when above Min and at least Frequency above it.
    void SetMax(double x);
    double MinPosition() const { return FMinPosition; }
    void SetMinPosition(double x);
    double MaxPosition() const { return FMaxPosition; }
    void SetMaxPosition(double x);
    double Frequency() const { return FFrequency; }
    // Taken when above 0 and not larger than Max - Min.
    void SetFrequency(double x);
    TTrackBarOrientation Orientation() const { return FOrientation; }
    void SetOrientation(TTrackBarOrientation o);
    vcl::TColor BarColor() const { return FBarColor; }
    void SetBarColor(vcl::TColor color) override;
    vcl::TColor BtnColor() const { return FBtnColor; }
    void SetBtnColor(vcl::TColor color);
    vcl::TColor SpecialColor() const { return FSpecialColor; }
    void SetSpecialColor(vcl::TColor color);
    int BtnParalelSize() const { return FBtnParalelSize; }
    void SetBtnParalelSize(int v);
    int OffsetParalelEspace() const { return FOffsetParalelEspace; }
    void SetOffsetParalelEspace(int v);

    // The thumbs' own looks, changed in place by the caller; assigning one
    // copies its values (each thumb always owns its look).
    vcl::FancyLook& BtnMinFancyEffects() override;
    vcl::FancyLook& BtnMaxFancyEffects() override;
    void SetBtnMinFancyEffects(const vcl::FancyLook& look);
    void SetBtnMaxFancyEffects(const vcl::FancyLook& look);

    // An error a handler raises is shown in the components' error dialog;
    // the ends stay on the scale and one step apart whatever it does.
    TOnChangePosition OnChangeMinPosition;
    TOnChangePosition OnChangeMaxPosition;

    // The parts, as laid out.
    vcl::Panel& MinRail() { return *FMinRail; }
    vcl::Panel& MaxRail() { return *FMaxRail; }
    QWidget& RangeBox();
    vcl::FancyButton& MinThumb() { return *FMinThumb; }
    vcl::FancyButton& MaxThumb() { return *FMaxThumb; }
    vcl::TTimer& RepeatTimer() { return FRepeatTimer; }
    const QImage& BackBuffer() const { return FBackBuffer; }
    TRect RangeRect() const { return FRangeRect; }
    double PixelsPerUnit() const { return FPixelsPerUnit; }
    int Thickness() const { return FThickness; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Repetir { Ninguno, MaxAbajo, MaxArriba, MinAbajo, MinArriba };
    struct TArrastre {
        QPoint Grab;
        bool Activo = false;
    };

    bool Horizontal() const { return FOrientation == trHorizontal; }
    int Eje(QPoint p) const { return Horizontal() ? p.x() : p.y(); }
    void TamanoCambiado();
    void Layout();
    void Reposition();
    void Redraw();
    void ReaplicarPosiciones();
    void SetPositions(double NewMin, double NewMax);
    void Avisar(TOnChangePosition evento, double posicion);
    void RepeatTimerTimer();
    void PasoRepetido();
    bool RepeticionPendiente() const;

    void ThumbMouse(TArrastre& arrastre, bool esMin, QMouseEvent& e);
    void BandMouse(QMouseEvent& e);
    void RailMouse(bool esMaxRail, QMouseEvent& e);

    double FMin = 0.0;
    double FMax = 100.0;
    double FMinPosition = 20.0;
    double FMaxPosition = 50.0;
    double FFrequency = 1.0;
    TTrackBarOrientation FOrientation = trHorizontal;
    vcl::TColor FBarColor;
    vcl::TColor FBtnColor;
    vcl::TColor FSpecialColor;
    int FBtnParalelSize = 10;
    int FOffsetParalelEspace = 1;

    vcl::Panel* FMinRail = nullptr;           // child widget, owned by Qt's parent
    vcl::Panel* FMaxRail = nullptr;           // child widget, owned by Qt's parent
    componentes::TPaintBox* FRangeBox = nullptr;  // child widget, owned by Qt's parent
    vcl::FancyButton* FMinThumb = nullptr;    // child widget, owned by Qt's parent
    vcl::FancyButton* FMaxThumb = nullptr;    // child widget, owned by Qt's parent
    QImage FBackBuffer;
    vcl::TTimer FRepeatTimer;

    TRect FRangeRect;
    double FPixelsPerUnit = 1.0;
    int FThickness = 10;
    TRect FMinRailRect, FMaxRailRect, FRangeBoxRect, FMinThumbRect, FMaxThumbRect;
    QPoint FPressPoint;
    Repetir FRepetir = Repetir::Ninguno;
    TArrastre FMinThumbGrab, FMaxThumbGrab, FBandGrab;
    int FLastWidth = 150;
    int FLastHeight = 22;
    bool FCreated = false;
    int FEnEvento = 0;  // a caller's change handler is running
};
