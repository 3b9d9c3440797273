/*
 * Draws and runs a push button with a glyph, a face colour of its own and a set of preset kinds. A
 * kind is a row of a table that fills in the button's properties, and it lasts only while they
 * still match that row. Mouse, keyboard and window shortcuts all end in Qt's clicked signal, which
 * leads to Click(). Focus changes anywhere in the application recompute current_default_, which
 * paintEvent reads to draw the frame and the dotted rectangle.
 */
#include "ButtonWithColor.h"

#include "MensajesComponentes.h"
#include "Unit_Diccionario.h"
#include "vcl/ModalForm.h"
#include "vcl/Recursos.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>

#include <array>
#include <optional>
#include <string>

namespace {

// What choosing a kind sets on a button. The caption is a pointer to a method of the dictionary,
// so the text is asked for when it is needed; a null picture or caption means the kind has none.
struct FilaKind {
    bool default_;
    bool cancel;
    int modal_result;
    const char* picture;
    std::string (TDiccionario::*caption)() const;
};

// Fila uses the enum's value as the index, so the rows must stay in the enum's order. A new kind
// needs a row here and a larger table in GlifoDeKind as well.
constexpr std::array<FilaKind, 11> kKinds = {{
    {false, false, vcl::mrNone, nullptr, nullptr},
    {true, false, vcl::mrOk, "BBCOK", &TDiccionario::TxtAceptar},
    {false, true, vcl::mrCancel, "BBCCANCEL", &TDiccionario::TxtCancelar},
    {false, false, vcl::mrNone, "BBCHELP", &TDiccionario::TxtAyuda},
    {true, false, vcl::mrYes, "BBCYES", &TDiccionario::TxtSi},
    {false, true, vcl::mrNo, "BBCNO", &TDiccionario::TxtNo},
    {false, false, vcl::mrNone, "BBCCLOSE", &TDiccionario::TxtCerrar},
    {false, false, vcl::mrAbort, "BBCABORT", &TDiccionario::TxtAbortar},
    {false, false, vcl::mrRetry, "BBCRETRY", &TDiccionario::TxtReintentar},
    {false, false, vcl::mrIgnore, "BBCIGNORE", &TDiccionario::TxtIgnorar},
    {false, false, vcl::mrAll, "BBCALL", &TDiccionario::TxtTodo},
}};

const FilaKind& Fila(TBitBtnWithColorKind kind) { return kKinds[static_cast<std::size_t>(kind)]; }

// GDI's Rectangle: outline and fill of left..right-1 x top..bottom-1.
void Rectangulo(QPainter& painter, const QRect& r, vcl::TColor pen, vcl::TColor fill) {
    // An empty rectangle draws nothing. A one-pixel pen makes drawRect cover one pixel more than
    // the width and height given, hence the -1 below: a 10 x 10 rectangle is outlined on pixels 0
    // to 9, just as it is filled.
    if (r.width() <= 0 || r.height() <= 0) return;
    painter.fillRect(r, vcl::ToQColor(fill));
    painter.setPen(vcl::ToQColor(pen));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(r.adjusted(0, 0, -1, -1));
}

}  // namespace

const QImage& GlifoDeKind(TBitBtnWithColorKind kind) {
    // The kinds' pictures are shared by every button for the whole run.
    static std::array<std::optional<QImage>, 11> tabla;
    std::optional<QImage>& entrada = tabla[static_cast<std::size_t>(kind)];
    // An unset entry means not looked up yet, while a null image means the kind has no picture. A
    // missing picture is therefore searched for only once.
    if (!entrada) {
        const char* nombre = Fila(kind).picture;
        entrada = nombre != nullptr && vcl::HasPicture(nombre) ? vcl::LoadPicture(nombre) : QImage();
    }
    return *entrada;
}

QString CaptionDeKind(TBitBtnWithColorKind kind) {
    const auto caption = Fila(kind).caption;
    return caption == nullptr ? QString() : QString::fromStdString((Diccionario.*caption)());
}

TBitBtnWithColor::TBitBtnWithColor(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::StrongFocus);
    glyph_.OnChange = [this] { update(); };
    // Click() hangs on the signal, so a mouse click, a key and a call of click() all take the same
    // path.
    connect(this, &QAbstractButton::clicked, this, [this] { Click(); });
    // The whole application's focus is watched because a Default button gains or loses its frame
    // when the focus moves between other widgets.
    foco_ = connect(qApp, &QApplication::focusChanged, this, [this] { ActualizarCurrentDefault(); });
}

TBitBtnWithColor::~TBitBtnWithColor() {
    // A widget that loses the focus while it is destroyed reports a focus
    // change: this part of it must not hear it any more.
    disconnect(foco_);
}

void TBitBtnWithColor::SetColor(vcl::TColor color) {
    if (color == color_) return;
    color_ = color;
    // The state images are built again on the new face; the strip and its
    // count stay as they are.
    glyph_.Invalidar();
    update();
}

void TBitBtnWithColor::SetGlyph(const QImage& glyph) {
    glyph_.SetGlyph(glyph);
    // The count is worked out after the new strip is in place, starting from the count held so
    // far. The mark set next makes Kind() answer bkCustom from then on; SetKind avoids it by
    // writing to glyph_ directly.
    glyph_.SetNumGlyphs(GlifosDeTira(glyph, glyph_.NumGlyphs()));
    modified_glyph_ = true;
    update();
}

void TBitBtnWithColor::SetNumGlyphs(int n) {
    glyph_.SetNumGlyphs(n);  // it refuses 0 and brings values above 4 down
}

// Checks the stored kind against its row on each call and drops it to bkCustom at the first
// difference, so even this const method writes kind_. The drop is lasting: if a button with result
// mrOk is given another result and Kind() is called, putting mrOk back does not bring the kind
// back.
TBitBtnWithColorKind TBitBtnWithColor::Kind() const {
    if (kind_ != bkCustom) {
        const FilaKind& fila = Fila(kind_);
        if (default_ != fila.default_ || cancel_ != fila.cancel || modal_result_ != fila.modal_result ||
            modified_glyph_) {
            kind_ = bkCustom;
        }
    }
    return kind_;
}

void TBitBtnWithColor::SetKind(TBitBtnWithColorKind kind) {
    // Compared with Kind() and not with kind_, so that choosing the same kind again after a
    // property was changed applies its row once more. Choosing bkCustom changes no other property.
    if (kind == Kind()) return;
    if (kind != bkCustom) {
        const FilaKind& fila = Fila(kind);
        SetDefault(fila.default_);
        SetCancel(fila.cancel);
        setText(CaptionDeKind(kind));
        modal_result_ = fila.modal_result;
        glyph_.SetGlyph(GlifoDeKind(kind));
        glyph_.SetNumGlyphs(2);
        modified_glyph_ = false;
    }
    kind_ = kind;
    update();
}

void TBitBtnWithColor::SetLayout(TButtonLayout layout) { CambiarYRepintar(*this, layout_, layout); }

void TBitBtnWithColor::SetMargin(int margin) {
    if (margin >= -1) {
        CambiarYRepintar(*this, margin_, margin);
    }
}

void TBitBtnWithColor::SetSpacing(int spacing) { CambiarYRepintar(*this, spacing_, spacing); }

// Besides the frame, the flag decides whether the button owns the two Enter shortcuts, so both are
// brought up to date here. Cancel has no part in the frame and needs only the shortcuts.
void TBitBtnWithColor::SetDefault(bool value) {
    if (value == default_) return;
    default_ = value;
    ActualizarAtajos();
    ActualizarCurrentDefault();
}

void TBitBtnWithColor::SetCancel(bool value) {
    if (value == cancel_) return;
    cancel_ = value;
    ActualizarAtajos();
}

// Kind() may first fall back to bkCustom, and the text is then compared with that row's caption.
// For a kind without a caption any non-empty text counts as custom.
bool TBitBtnWithColor::IsCustomCaption() const { return text() != CaptionDeKind(Kind()); }

void TBitBtnWithColor::ActualizarAtajos() {
    // Brings one shortcut in line with its flag: removed when off, made when on, and left alone if
    // it already exists. The button is also the shortcut's QObject parent, but the unique_ptr
    // members go before the QObject base deletes its children, so nothing is deleted twice.
    const auto crear = [this](std::unique_ptr<QShortcut>& atajo, bool activo, Qt::Key key, bool enter) {
        if (!activo) {
            atajo.reset();
            return;
        }
        if (atajo) return;
        atajo = std::make_unique<QShortcut>(QKeySequence(key), this);
        atajo->setContext(Qt::WindowShortcut);
        // With two Default (or Cancel) buttons in one window both shortcuts
        // match and the key comes as ambiguous to one of them: either way
        // the window's one chosen button clicks.
        connect(atajo.get(), &QShortcut::activated, this, [this, enter] { TeclaDeVentana(enter); });
        connect(atajo.get(), &QShortcut::activatedAmbiguously, this, [this, enter] { TeclaDeVentana(enter); });
    };
    // Qt tells the keypad's Enter from the main Return key, so a Default button needs a shortcut
    // for each.
    crear(atajo_enter_, default_, Qt::Key_Enter, true);
    crear(atajo_intro_, default_, Qt::Key_Return, true);
    crear(atajo_escape_, cancel_, Qt::Key_Escape, false);
}

void TBitBtnWithColor::TeclaDeVentana(bool enter) {
    // Enter on a focused button is that button's own.
    QWidget* foco = QApplication::focusWidget();
    // With the focus on a Cancel button, Enter clicks that one and not the Default button. If the
    // focused button is disabled, the key does nothing. Escape skips this test.
    if (enter && foco != nullptr && qobject_cast<QAbstractButton*>(foco) != nullptr) {
        if (foco->isEnabled()) static_cast<QAbstractButton*>(foco)->click();
        return;
    }
    // Otherwise the first Default (Enter) or Cancel (Escape) button of the
    // window in tab order that can take the key.
    QWidget* ventana = window();
    // The focus chain is a ring, so coming back to the window ends the walk. The button whose
    // shortcut fired gets no preference, which is why an ambiguous key still has one result.
    for (QWidget* w = ventana->nextInFocusChain(); w != nullptr && w != ventana; w = w->nextInFocusChain()) {
        auto* boton = dynamic_cast<TBitBtnWithColor*>(w);
        if (boton != nullptr && boton->window() == ventana && (enter ? boton->default_ : boton->cancel_) &&
            boton->isEnabled() && boton->isVisible()) {
            boton->click();
            return;
        }
    }
}

// The button is the current default when it has the focus itself, or when it is Default and the
// focus is in its window on something that is not a button. With the focus in a text field the
// Default button is marked; moving to another button takes the mark away.
void TBitBtnWithColor::ActualizarCurrentDefault() {
    QWidget* foco = QApplication::focusWidget();
    bool actual = foco == this;
    if (!actual && default_ && foco != nullptr && foco->window() == window()) {
        actual = qobject_cast<QAbstractButton*>(foco) == nullptr;
    }
    if (actual != current_default_) {
        current_default_ = actual;
        repaint();
    }
}

void TBitBtnWithColor::Click() {
    // The Close kind returns before the modal result and OnClick are reached. A button that is its
    // own window has nothing to close and clicks normally.
    if (Kind() == bkClose) {
        // The Close kind closes its window instead of clicking.
        if (QWidget* ventana = window(); ventana != nullptr && ventana != this) {
            ventana->close();
            return;
        }
    }
    // There is no help system here: the Help kind clicks like any button.
    if (modal_result_ != 0) vcl::SetWindowModalResult(*this, modal_result_);
    if (OnClick) componentes::Resguardar([this] { OnClick(this); });
}

QSize TBitBtnWithColor::sizeHint() const { return {75, 25}; }

void TBitBtnWithColor::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect cliente = rect();
    QRect r = cliente;
    const bool pulsado = isDown();
    const bool enfocado = hasFocus();
    TButtonState state = bsUp;
    // A disabled button shows the disabled glyph even if it is down.
    if (!isEnabled()) {
        state = bsDisabled;
    } else if (pulsado) {
        state = bsDown;
    }
    if (current_default_ || enfocado) {
        painter.setPen(vcl::ToQColor(vcl::clWindowFrame));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(r.adjusted(0, 0, -1, -1));
        r.adjust(1, 1, -1, -1);
    }
    if (pulsado) {
        Rectangulo(painter, r, vcl::clBtnShadow, color_);
    } else {
        DibujarBordeElevado(painter, r);
        r.adjust(2, 2, -2, -2);
        Rectangulo(painter, r, color_, color_);
    }
    r.adjust(1, 1, -1, -1);
    // The content area of a current default is measured from the whole button and not from what
    // the borders left. At 75 x 25 that is 73 x 23 at (1,1), against 69 x 19 at (3,3) for a plain
    // raised button; both share one centre.
    if (current_default_) r = cliente.adjusted(1, 1, -1, -1);
    // Glyph and text move one pixel right and down with the press.
    if (pulsado) r.translate(1, 1);
    glyph_.Dibujar(painter, r, text(), font(), palette().color(QPalette::ButtonText), layout_, margin_, spacing_,
                   state, color_);
    // Drawn last, over the contents. It follows current_default_ and not hasFocus(), so a Default
    // button has it while a text field holds the focus.
    if (current_default_) {
        const QRect foco = cliente.adjusted(4, 4, -4, -4);
        QPen punteado(vcl::ToQColor(vcl::clWindowFrame), 1);
        punteado.setDashPattern({1, 1});
        painter.setPen(punteado);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(foco.adjusted(0, 0, -1, -1));
    }
}

void TBitBtnWithColor::mouseDoubleClickEvent(QMouseEvent* event) {
    // A double click is a second press at the same place with the same keys,
    // so two quick clicks give two clicks.
    mousePressEvent(event);
}

void TBitBtnWithColor::keyPressEvent(QKeyEvent* event) {
    // Only the bare key clicks here; Ctrl+Return, Space and the rest go to the base class.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void TBitBtnWithColor::focusInEvent(QFocusEvent* event) {
    QAbstractButton::focusInEvent(event);
    // The mark is brought up to date before OnEnter, so the handler finds it settled;
    // focusOutEvent keeps the same order for OnExit.
    ActualizarCurrentDefault();
    if (OnEnter) OnEnter(this);
}

void TBitBtnWithColor::focusOutEvent(QFocusEvent* event) {
    QAbstractButton::focusOutEvent(event);
    ActualizarCurrentDefault();
    if (OnExit) OnExit(this);
}

void TBitBtnWithColor::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    // paintEvent reads the font and the enabled state afresh, so a repaint is enough to show
    // either change.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::EnabledChange) update();
}
