#include "UTrack2Ticks.h"

#include "MensajesComponentes.h"
#include "PaintBox.h"
#include "vcl/Canvas.h"

#include <QMouseEvent>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

namespace {

// The integer nearest to v, halves to the even neighbour.
int Nearest(double v) { return static_cast<int>(std::nearbyint(v)); }

QRect AQRect(const TTrack2Ticks::TRect& r) { return QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top); }

void Corregir(TTrack2Ticks::TRect& r) {
    if (r.Bottom <= r.Top) {
        r.Bottom = r.Top + 1;
    }
    if (r.Right <= r.Left) {
        r.Right = r.Left + 1;
    }
}

vcl::FancyLook LookDelThumb(vcl::TColor cara) {
    vcl::FancyLook look;
    look.FaceColor = cara;
    look.FrameColor = 0x747474;  // RGB (116, 116, 116)
    look.Style = vcl::FrameStyle::Gradient;
    look.FrameWidth = 3;
    look.HoverColor = vcl::clBlack;
    look.Shape = vcl::ButtonShape::Rectangle;
    look.CornerRadius = 1;
    return look;
}

}  // namespace

TTrack2Ticks::TTrack2Ticks(QWidget* owner)
    : vcl::Panel(owner), FBarColor(vcl::clBtnHighlight), FBtnColor(vcl::clBtnFace), FSpecialColor(vcl::clHighlight) {
    SetBevelInner(vcl::Bevel::None);
    SetBevelOuter(vcl::Bevel::Lowered);
    setFocusPolicy(Qt::TabFocus);

    for (vcl::Panel** rail : {&FMinRail, &FMaxRail}) {
        *rail = new vcl::Panel(this);
        (*rail)->SetBevelInner(vcl::Bevel::Lowered);
        (*rail)->SetBevelOuter(vcl::Bevel::Lowered);
        (*rail)->SetColor(FBarColor);
        (*rail)->installEventFilter(this);
    }
    FMinRail->setObjectName(QStringLiteral("MinRail"));
    FMaxRail->setObjectName(QStringLiteral("MaxRail"));
    FRangeBox = new componentes::TPaintBox(this);
    FRangeBox->setObjectName(QStringLiteral("RangeBox"));
    FRangeBox->OnPaint = [this](QPainter& p) { p.drawImage(QPoint(0, 0), FBackBuffer); };
    FRangeBox->installEventFilter(this);
    for (vcl::FancyButton** thumb : {&FMinThumb, &FMaxThumb}) {
        *thumb = new vcl::FancyButton(this);
        (*thumb)->SetLook(LookDelThumb(FBtnColor));
        // The bar takes the focus; its thumbs are handles only.
        (*thumb)->setFocusPolicy(Qt::NoFocus);
        (*thumb)->installEventFilter(this);
    }
    FMinThumb->setObjectName(QStringLiteral("MinThumb"));
    FMaxThumb->setObjectName(QStringLiteral("MaxThumb"));

    FRepeatTimer.SetEnabled(false);
    FRepeatTimer.SetInterval(100);
    FRepeatTimer.OnTimer = [this] { RepeatTimerTimer(); };

    // The size a new panel has.
    resize(185, 41);
    Layout();
    FCreated = true;
    Redraw();
}

TTrack2Ticks::~TTrack2Ticks() {
    FRepeatTimer.SetEnabled(false);
    FRepeatTimer.OnTimer = nullptr;
}

QWidget& TTrack2Ticks::RangeBox() { return *FRangeBox; }

// ---- properties

void TTrack2Ticks::SetMaxPosition(double x) {
    x = std::min(x, FMax);
    x = std::max(x, FMin + FFrequency);
    if (x == FMaxPosition) {
        return;
    }
    FMaxPosition = x;
    Avisar(OnChangeMaxPosition, FMaxPosition);
    if (FMinPosition > FMaxPosition - FFrequency) {
        SetMinPosition(FMaxPosition - FFrequency);
    }
    Reposition();
}

void TTrack2Ticks::SetMinPosition(double x) {
    x = std::max(x, FMin);
    x = std::min(x, FMax - FFrequency);
    if (x == FMinPosition) {
        return;
    }
    FMinPosition = x;
    Avisar(OnChangeMinPosition, FMinPosition);
    if (FMaxPosition < FMinPosition + FFrequency) {
        SetMaxPosition(FMinPosition + FFrequency);
    }
    Reposition();
}

void TTrack2Ticks::ReaplicarPosiciones() {
    SetMaxPosition(FMaxPosition);
    SetMinPosition(FMinPosition);
    // A wider step than the range held: the ends move apart by one step.
    if (FMaxPosition < FMinPosition + FFrequency) {
        SetMaxPosition(FMinPosition + FFrequency);
    }
    Reposition();
}

void TTrack2Ticks::SetMax(double x) {
    // A scale shorter than one step would leave no room for the two ends.
    if (x == FMax || !(x > FMin) || x - FMin < FFrequency) {
        return;
    }
    FMax = x;
    ReaplicarPosiciones();
}

void TTrack2Ticks::SetMin(double x) {
    if (x == FMin || !(x < FMax) || FMax - x < FFrequency) {
        return;
    }
    FMin = x;
    ReaplicarPosiciones();
}

void TTrack2Ticks::SetFrequency(double x) {
    if (x == FFrequency || !(x > 0.0) || x > FMax - FMin) {
        return;
    }
    FFrequency = x;
    ReaplicarPosiciones();
}

void TTrack2Ticks::SetOrientation(TTrackBarOrientation o) {
    if (o == FOrientation) {
        return;
    }
    FOrientation = o;
    resize(height(), width());
    TamanoCambiado();
}

void TTrack2Ticks::SetBarColor(vcl::TColor color) {
    if (color == FBarColor) {
        return;
    }
    FBarColor = color;
    FMinRail->SetColor(color);
    FMaxRail->SetColor(color);
    Redraw();
}

void TTrack2Ticks::SetBtnColor(vcl::TColor color) {
    if (color == FBtnColor) {
        return;
    }
    FBtnColor = color;
    FMinThumb->MutableLook().FaceColor = color;
    FMaxThumb->MutableLook().FaceColor = color;
    FMinThumb->update();
    FMaxThumb->update();
}

void TTrack2Ticks::SetSpecialColor(vcl::TColor color) {
    if (color == FSpecialColor) {
        return;
    }
    FSpecialColor = color;
    Redraw();
}

void TTrack2Ticks::SetBtnParalelSize(int v) {
    if (v < 8 || v == FBtnParalelSize) {
        return;
    }
    const int A = (Horizontal() ? FLastWidth : FLastHeight) - 3 * FOffsetParalelEspace - 2;
    if (A < 2 * v) {
        v = A / 2;
    }
    FBtnParalelSize = v;
    Layout();
}

void TTrack2Ticks::SetOffsetParalelEspace(int v) {
    if (v < 1 || v == FOffsetParalelEspace) {
        return;
    }
    const int A = (Horizontal() ? FLastWidth : FLastHeight) - 2 * FBtnParalelSize - 2;
    if (A < 3 * v) {
        v = std::max(1, A / 3);
    }
    FOffsetParalelEspace = v;
    Layout();
}

vcl::FancyLook& TTrack2Ticks::BtnMinFancyEffects() {
    // The caller changes the look after this returns: the repaint asked for
    // here runs later, from the event loop, and shows the change.
    FMinThumb->update();
    return FMinThumb->MutableLook();
}

vcl::FancyLook& TTrack2Ticks::BtnMaxFancyEffects() {
    FMaxThumb->update();
    return FMaxThumb->MutableLook();
}

void TTrack2Ticks::SetBtnMinFancyEffects(const vcl::FancyLook& look) { FMinThumb->SetLook(look); }

void TTrack2Ticks::SetBtnMaxFancyEffects(const vcl::FancyLook& look) { FMaxThumb->SetLook(look); }

// ---- layout and drawing

void TTrack2Ticks::Layout() {
    const int O = FOffsetParalelEspace;
    const int S = FBtnParalelSize;
    const int W = width();
    const int H = height();
    FLastWidth = W;
    FLastHeight = H;
    if (Horizontal()) {
        FThickness = std::max(1, (H - 2 * O - 12) / 3);
        const int left = O + S;
        const int right = W - (O + S);
        FMinRailRect = {left, O + 5, right, O + 5 + FThickness};
        FRangeBoxRect = {left, FMinRailRect.Bottom + 2, right, FMinRailRect.Bottom + 2 + FThickness - 1};
        FMaxRailRect = {left, FRangeBoxRect.Bottom + 1, right, FRangeBoxRect.Bottom + 1 + FThickness};
    } else {
        FThickness = std::max(1, (W - 2 * O - 12) / 3);
        const int top = O + S;
        const int bottom = H - (O + S);
        FMaxRailRect = {O + 5, top, O + 5 + FThickness, bottom};
        FRangeBoxRect = {FMaxRailRect.Right + 2, top, FMaxRailRect.Right + 2 + FThickness - 1, bottom};
        FMinRailRect = {FRangeBoxRect.Right + 1, top, FRangeBoxRect.Right + 1 + FThickness, bottom};
    }
    for (TRect* r : {&FMinRailRect, &FRangeBoxRect, &FMaxRailRect}) {
        Corregir(*r);
    }
    FMinRail->setGeometry(AQRect(FMinRailRect));
    FMaxRail->setGeometry(AQRect(FMaxRailRect));
    FRangeBox->setGeometry(AQRect(FRangeBoxRect));
    FBackBuffer = QImage(FRangeBoxRect.Right - FRangeBoxRect.Left, FRangeBoxRect.Bottom - FRangeBoxRect.Top,
                         QImage::Format_RGB32);
    Reposition();
    SetCaption(QString());
}

void TTrack2Ticks::Reposition() {
    const int S = FBtnParalelSize;
    const int boxW = FRangeBoxRect.Right - FRangeBoxRect.Left;
    const int boxH = FRangeBoxRect.Bottom - FRangeBoxRect.Top;
    if (Horizontal()) {
        FPixelsPerUnit = boxW / (FMax - FMin);
        FRangeRect = {Nearest((FMinPosition - FMin) * FPixelsPerUnit), 0,
                      Nearest((FMaxPosition - FMin) * FPixelsPerUnit), boxH};
        const int minRight = FRangeBoxRect.Left + FRangeRect.Left;
        FMinThumbRect = {minRight - S, FMinRailRect.Top - 5, minRight, FMaxRailRect.Top - 1};
        const int maxLeft = FRangeBoxRect.Left + FRangeRect.Right;
        FMaxThumbRect = {maxLeft, FMinRailRect.Bottom + 1, maxLeft + S, FMaxRailRect.Bottom + 5};
    } else {
        FPixelsPerUnit = boxH / (FMax - FMin);
        FRangeRect = {0, -Nearest((FMaxPosition - FMax) * FPixelsPerUnit), boxW,
                      -Nearest((FMinPosition - FMax) * FPixelsPerUnit)};
        const int minTop = FRangeBoxRect.Top + FRangeRect.Bottom;
        FMinThumbRect = {FMaxRailRect.Right + 1, minTop, FMinRailRect.Right + 5, minTop + S};
        const int maxBottom = FRangeBoxRect.Top + FRangeRect.Top;
        FMaxThumbRect = {FMaxRailRect.Left - 5, maxBottom - S, FMinRailRect.Left - 1, maxBottom};
    }
    // A thumb being dragged simply moves: the mouse's next position is read
    // relative to it, so it stays under the pointer without moving the
    // pointer (which not every desktop allows).
    FMinThumb->setGeometry(AQRect(FMinThumbRect));
    FMaxThumb->setGeometry(AQRect(FMaxThumbRect));
    Redraw();

    if (FRepeatTimer.Enabled() && !RepeticionPendiente()) {
        FRepeatTimer.SetEnabled(false);
    }
    if (!FRepeatTimer.Enabled()) {
        FRepetir = Repetir::Ninguno;
    }
}

bool TTrack2Ticks::RepeticionPendiente() const {
    const int p = Eje(FPressPoint);
    if (Horizontal()) {
        switch (FRepetir) {
            case Repetir::MaxAbajo: return p < FRangeRect.Right;
            case Repetir::MaxArriba: return p > FRangeRect.Right;
            case Repetir::MinAbajo: return p < FRangeRect.Left;
            case Repetir::MinArriba: return p > FRangeRect.Left;
            case Repetir::Ninguno: return false;
        }
    } else {
        switch (FRepetir) {
            case Repetir::MaxAbajo: return p > FRangeRect.Top;
            case Repetir::MaxArriba: return p < FRangeRect.Top;
            case Repetir::MinAbajo: return p > FRangeRect.Bottom;
            case Repetir::MinArriba: return p < FRangeRect.Bottom;
            case Repetir::Ninguno: return false;
        }
    }
    return false;
}

void TTrack2Ticks::Redraw() {
    if (FBackBuffer.isNull()) {
        return;
    }
    {
        vcl::TCanvas canvas(FBackBuffer);
        canvas.SetBrushColor(Color());
        canvas.FillRect(0, 0, FBackBuffer.width(), FBackBuffer.height());
        canvas.SetBrushColor(FSpecialColor);
        canvas.SetPenColor(FSpecialColor);
        canvas.Rectangle(FRangeRect.Left, FRangeRect.Top, FRangeRect.Right, FRangeRect.Bottom);
    }
    FRangeBox->update();
}

void TTrack2Ticks::TamanoCambiado() {
    if (FCreated && (width() != FLastWidth || height() != FLastHeight)) {
        Layout();
    }
}

void TTrack2Ticks::resizeEvent(QResizeEvent* event) {
    vcl::Panel::resizeEvent(event);
    TamanoCambiado();
}

// ---- mouse

void TTrack2Ticks::SetPositions(double NewMin, double NewMax) {
    NewMin = std::max(NewMin, FMin);
    NewMin = std::min(NewMin, FMax - FFrequency);
    NewMax = std::min(NewMax, FMax);
    NewMax = std::max(NewMax, FMin + FFrequency);
    if (NewMin == FMinPosition || NewMax == FMaxPosition) {
        return;
    }
    FMinPosition = NewMin;
    FMaxPosition = NewMax;
    Avisar(OnChangeMinPosition, FMinPosition);
    Avisar(OnChangeMaxPosition, FMaxPosition);
    Reposition();
}

void TTrack2Ticks::PasoRepetido() {
    switch (FRepetir) {
        case Repetir::MaxAbajo: SetMaxPosition(FMaxPosition - FFrequency); break;
        case Repetir::MaxArriba: SetMaxPosition(FMaxPosition + FFrequency); break;
        case Repetir::MinAbajo: SetMinPosition(FMinPosition - FFrequency); break;
        case Repetir::MinArriba: SetMinPosition(FMinPosition + FFrequency); break;
        case Repetir::Ninguno: break;
    }
}

// A copy of the handler runs: it may replace itself.
void TTrack2Ticks::Avisar(TOnChangePosition evento, double posicion) {
    if (!evento) {
        return;
    }
    ++FEnEvento;
    const bool bien = componentes::Resguardar([&] { evento(this, posicion); });
    --FEnEvento;
    if (!bien) {
        // A held rail would report the same failure on every tick.
        FRepeatTimer.SetEnabled(false);
        FRepetir = Repetir::Ninguno;
    }
}

void TTrack2Ticks::RepeatTimerTimer() {
    // No step while a caller's handler runs (it may be showing a message).
    if (FEnEvento == 0) {
        componentes::Resguardar([this] { PasoRepetido(); });
    }
}

void TTrack2Ticks::ThumbMouse(TArrastre& arrastre, bool esMin, QMouseEvent& e) {
    const QPoint pos = e.position().toPoint();
    switch (e.type()) {
        case QEvent::MouseButtonPress:
            if (e.button() == Qt::LeftButton) {
                arrastre.Grab = pos;
                arrastre.Activo = true;
            }
            break;
        case QEvent::MouseMove: {
            if (!arrastre.Activo || !(e.buttons() & Qt::LeftButton) || Eje(pos) == Eje(arrastre.Grab)) {
                break;
            }
            const int steps = Nearest((Eje(pos) - Eje(arrastre.Grab)) / FPixelsPerUnit / FFrequency);
            const double delta = (Horizontal() ? steps : -steps) * FFrequency;
            if (esMin) {
                SetMinPosition(FMinPosition + delta);
            } else {
                SetMaxPosition(FMaxPosition + delta);
            }
            break;
        }
        case QEvent::MouseButtonRelease:
            if (e.button() == Qt::LeftButton) {
                arrastre.Activo = false;
            }
            break;
        default:
            break;
    }
}

void TTrack2Ticks::BandMouse(QMouseEvent& e) {
    const QPoint pos = e.position().toPoint();
    switch (e.type()) {
        case QEvent::MouseButtonPress: {
            if (e.button() != Qt::LeftButton) {
                break;
            }
            const bool dentro = Horizontal() ? (FRangeRect.Left <= pos.x() && pos.x() <= FRangeRect.Right)
                                             : (FRangeRect.Top <= pos.y() && pos.y() <= FRangeRect.Bottom);
            if (dentro) {
                FBandGrab.Grab = pos;
                FBandGrab.Activo = true;
            }
            break;
        }
        case QEvent::MouseMove: {
            if (!FBandGrab.Activo || !(e.buttons() & Qt::LeftButton) || Eje(pos) == Eje(FBandGrab.Grab) ||
                FMaxPosition > FMax || FMinPosition < FMin) {
                break;
            }
            const int steps = Nearest((Eje(pos) - Eje(FBandGrab.Grab)) / FPixelsPerUnit / FFrequency);
            const double delta = (Horizontal() ? steps : -steps) * FFrequency;
            const TRect antes = FRangeRect;
            SetPositions(FMinPosition + delta, FMaxPosition + delta);
            // The grab point travels with the band, so the band stays under
            // the pointer without the pointer being moved.
            if (Horizontal()) {
                FBandGrab.Grab.rx() += FRangeRect.Left - antes.Left;
            } else {
                FBandGrab.Grab.ry() += FRangeRect.Top - antes.Top;
            }
            break;
        }
        case QEvent::MouseButtonRelease:
            if (e.button() == Qt::LeftButton) {
                FBandGrab.Activo = false;
            }
            break;
        default:
            break;
    }
}

void TTrack2Ticks::RailMouse(bool esMaxRail, QMouseEvent& e) {
    const QPoint pos = e.position().toPoint();
    switch (e.type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            FRepetir = Repetir::Ninguno;
            if (e.button() != Qt::LeftButton) {
                break;
            }
            FPressPoint = pos;
            if (esMaxRail) {
                const bool abajo = Horizontal() ? FPressPoint.x() < FRangeRect.Right : FPressPoint.y() > FRangeRect.Top;
                FRepetir = abajo ? Repetir::MaxAbajo : Repetir::MaxArriba;
            } else {
                const bool abajo =
                    Horizontal() ? FPressPoint.x() < FRangeRect.Left : FPressPoint.y() > FRangeRect.Bottom;
                FRepetir = abajo ? Repetir::MinAbajo : Repetir::MinArriba;
            }
            FRepeatTimer.SetEnabled(true);
            break;
        case QEvent::MouseMove:
            if (!(e.buttons() & Qt::LeftButton) || Eje(pos) == Eje(FPressPoint)) {
                break;
            }
            if (Horizontal()) {
                FPressPoint.setX(pos.x());
            } else {
                FPressPoint.setY(pos.y());
            }
            PasoRepetido();
            break;
        case QEvent::MouseButtonRelease:
            if (e.button() == Qt::LeftButton) {
                FRepetir = Repetir::Ninguno;
                FRepeatTimer.SetEnabled(false);
            }
            break;
        default:
            break;
    }
}

bool TTrack2Ticks::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::MouseButtonRelease:
            break;
        default:
            return vcl::Panel::eventFilter(watched, event);
    }
    componentes::Resguardar([&] {
        auto& e = static_cast<QMouseEvent&>(*event);
        if (watched == FMinThumb) {
            ThumbMouse(FMinThumbGrab, true, e);
        } else if (watched == FMaxThumb) {
            ThumbMouse(FMaxThumbGrab, false, e);
        } else if (watched == FRangeBox) {
            BandMouse(e);
        } else if (watched == FMinRail) {
            RailMouse(false, e);
        } else if (watched == FMaxRail) {
            RailMouse(true, e);
        }
    });
    return false;
}
