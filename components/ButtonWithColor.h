// A push button that paints itself in its own face colour: a raised face, a
// glyph strip and a caption laid out left, right, above or below one another.
// A Kind other than bkCustom makes it one of ten standard buttons (OK,
// Cancel, Help, Yes, No, Close, Abort, Retry, Ignore, All) with their default
// and cancel roles, modal result, picture and caption.
//
// Default and Cancel: Enter (on a control that is not a button) clicks the
// window's Default button, Escape its Cancel button, the first in tab order
// when there are more; a non-zero ModalResult
// is given to the window (vcl::ModalForm) on click, before OnClick.
#pragma once

#include "Buttons.h"
#include "TiposEventos.h"
#include "vcl/Colores.h"

#include <QAbstractButton>
#include <QImage>
#include <QString>

#include <memory>

class QShortcut;

enum TBitBtnWithColorKind { bkCustom, bkOK, bkCancel, bkHelp, bkYes, bkNo, bkClose, bkAbort, bkRetry, bkIgnore, bkAll };
enum TButtonStyle { bsAutoDetect, bsWin31, bsNew };

// The picture of a standard kind (loaded once per kind, kept for the run);
// empty for bkCustom or a picture the program does not carry.
const QImage& GlifoDeKind(TBitBtnWithColorKind kind);
// The standard caption of a kind, from the dictionary; empty for bkCustom.
QString CaptionDeKind(TBitBtnWithColorKind kind);

class TBitBtnWithColor : public QAbstractButton {
public:
    explicit TBitBtnWithColor(QWidget* parent = nullptr);
    ~TBitBtnWithColor() override;

    vcl::TColor Color() const { return color_; }
    void SetColor(vcl::TColor color);

    const QImage& Glyph() const { return glyph_.Glyph(); }
    // Copies the strip; a strip whose width is a whole multiple of its
    // height sets NumGlyphs (1 when above 4). Kind then reads bkCustom.
    void SetGlyph(const QImage& glyph);
    int NumGlyphs() const { return glyph_.NumGlyphs(); }
    // 1 to 4: above 4 gives 4, 0 is ignored.
    void SetNumGlyphs(int n);

    // A stored kind holds only while Default, Cancel, ModalResult and the
    // glyph are still the kind's own; otherwise it reads bkCustom.
    TBitBtnWithColorKind Kind() const;
    void SetKind(TBitBtnWithColorKind kind);

    TButtonLayout Layout() const { return layout_; }
    void SetLayout(TButtonLayout layout);
    // -1 centres glyph and caption together; below -1 is ignored.
    int Margin() const { return margin_; }
    void SetMargin(int margin);
    // -1 spreads glyph and caption evenly.
    int Spacing() const { return spacing_; }
    void SetSpacing(int spacing);
    // Kept for the forms; the drawing does not depend on it.
    TButtonStyle Style() const { return style_; }
    void SetStyle(TButtonStyle style) { style_ = style; }

    bool Default() const { return default_; }
    void SetDefault(bool value);
    bool Cancel() const { return cancel_; }
    void SetCancel(bool value);
    int ModalResult() const { return modal_result_; }
    void SetModalResult(int result) { modal_result_ = result; }

    // The button is the window's active default button: it has the focus,
    // or it is Default while the focus is on a control that is not a button.
    bool CurrentDefault() const { return current_default_; }
    bool ModifiedGlyph() const { return modified_glyph_; }

    // What a form description stores: Cancel, Default, Glyph, ModalResult
    // and NumGlyphs only for a custom button, the caption only when it is
    // not the kind's standard one.
    bool IsCustom() const { return Kind() == bkCustom; }
    bool IsCustomCaption() const;

    TNotifyEvent OnClick;
    TNotifyEvent OnEnter;
    TNotifyEvent OnExit;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void Click();
    void ActualizarCurrentDefault();
    void ActualizarAtajos();
    // Enter or Escape for the window, reaching one of its buttons.
    void TeclaDeVentana(bool enter);

    TButtonGlyph glyph_;
    vcl::TColor color_ = vcl::clBtnFace;
    mutable TBitBtnWithColorKind kind_ = bkCustom;
    TButtonLayout layout_ = blGlyphLeft;
    int margin_ = -1;
    int spacing_ = 4;
    TButtonStyle style_ = bsAutoDetect;
    bool default_ = false;
    bool cancel_ = false;
    int modal_result_ = 0;
    bool current_default_ = false;
    bool modified_glyph_ = false;
    std::unique_ptr<QShortcut> atajo_enter_;
    std::unique_ptr<QShortcut> atajo_intro_;
    std::unique_ptr<QShortcut> atajo_escape_;
    QMetaObject::Connection foco_;
};
