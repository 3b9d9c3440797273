// What the base form's skin routine asks of the in-house data-entry
// components. The components implement these on their widgets; the base form
// finds them with dynamic_cast and never depends on the components
// themselves. The inner controls of such a component belong to it, so the
// skin walk does not descend into it.
#pragma once

#include "vcl/Colores.h"
#include "vcl/FancyButton.h"

#include <QImage>
#include <QStringList>

#include <cstdint>

class QWidget;

// Date stepper: a next (up) and a previous (down) fancy button around a date.
class IControlFechaAnteriorSiguiente {
public:
    virtual ~IControlFechaAnteriorSiguiente() = default;
    // 0 arrow pictures, 1 page pictures; other values keep the pictures.
    virtual std::uint8_t Estilo() const = 0;
    virtual void SetBotonUpGlyph(const QImage& glyph) = 0;
    virtual void SetBotonDownGlyph(const QImage& glyph) = 0;
    virtual void SetBotonUpNumGlyphs(int n) = 0;
    virtual void SetBotonDownNumGlyphs(int n) = 0;
    virtual vcl::FancyButton& BotonUp() = 0;
    virtual vcl::FancyButton& BotonDown() = 0;
};

// Lookup combo with a speed button (first kind).
class ILookUpConBotonZorq {
public:
    virtual ~ILookUpConBotonZorq() = default;
    virtual void SetGlyph(const QImage& glyph) = 0;
};

// Lookup of the second kind: the button's glyph count and the inner combo.
class ILookUpConBotonZorq2 {
public:
    virtual ~ILookUpConBotonZorq2() = default;
    virtual void SetGlyph(const QImage& glyph) = 0;
    virtual void SetNumGlyphs(int n) = 0;
    virtual QWidget& ComboInterno() = 0;
};

// Lookup of the third kind: four speed buttons, the inner combo and the inner
// edit box (named after the component + "EditParaEditar").
class ILookUpConBotonZorq3 {
public:
    virtual ~ILookUpConBotonZorq3() = default;
    virtual void SetBotonGlyph(const QImage& glyph) = 0;
    virtual void SetBotonAceptarGlyph(const QImage& glyph) = 0;
    virtual void SetBotonCancelarGlyph(const QImage& glyph) = 0;
    virtual void SetBotonInsertarGlyph(const QImage& glyph) = 0;
    virtual void SetBotonNumGlyphs(int n) = 0;
    virtual void SetBotonAceptarNumGlyphs(int n) = 0;
    virtual void SetBotonCancelarNumGlyphs(int n) = 0;
    virtual void SetBotonInsertarNumGlyphs(int n) = 0;
    virtual QWidget& ComboInterno() = 0;
    virtual QWidget& EditInterno() = 0;
};

// Two-thumb range track bar.
class ITrack2Ticks {
public:
    virtual ~ITrack2Ticks() = default;
    virtual void SetBarColor(vcl::TColor color) = 0;
    // The thumbs' looks, changed in place.
    virtual vcl::FancyLook& BtnMinFancyEffects() = 0;
    virtual vcl::FancyLook& BtnMaxFancyEffects() = 0;
};

// The in-house data grid with its pictures for marked rows.
class IDBGridZorq {
public:
    virtual ~IDBGridZorq() = default;
    virtual const QImage& BitmapCruz() const = 0;
    virtual const QImage& BitmapTilde() const = 0;
    virtual void SetBitmapCruz(const QImage& bitmap) = 0;
    virtual void SetBitmapTilde(const QImage& bitmap) = 0;
};

// Download-progress picture.
class IProgresoDescargaHolter {
public:
    virtual ~IProgresoDescargaHolter() = default;
    virtual void SetColorFondo(vcl::TColor color) = 0;
    virtual void SetColorTira(vcl::TColor color) = 0;
};

// The typed edit box: an edit-type control that is not a plain edit box.
class IEditTipo {
public:
    virtual ~IEditTipo() = default;
};

// The fancy data-set navigator of the button pack.
class IFancyNavegador {
public:
    enum Boton { Primero, Anterior, Siguiente, Ultimo };
    virtual ~IFancyNavegador() = default;
    virtual void SetLook(const vcl::FancyLook& look) = 0;
    virtual void SetFontColor(vcl::TColor color) = 0;
    virtual void SetGlyph(Boton boton, const QImage& glyph, int numGlyphs) = 0;
    virtual void SetShowHints(bool show) = 0;
    virtual void SetHints(const QStringList& hints) = 0;
};
