/*
 * Keeps a lookup combo and its button laid out as one panel and routes user choices, clicks and
 * Ctrl chords to the panel's events. Loads go to the combo; a successful one sets ListaCargada and
 * the names AbrirEditor needs, and BotonLookClick does nothing before that. While the list is down
 * the panel may be widened, with AnchoOriginal and TimerAncho carrying what is needed to shrink it
 * again. Every size change ends in AcomodarControles, which makes the panel's height follow the
 * combo's.
 */
#include "LookUpConBotonBase.h"

#include "MensajesComponentes.h"
#include "Unit_Diccionario.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>

#include <algorithm>

TLookUpConBotonBase::TLookUpConBotonBase(QWidget* parent, int botones) : vcl::Panel(parent), botones_(botones) {
    resize(150, 25);
    setMinimumSize(60, 25);
    SetBevelOuter(vcl::Bevel::Raised);
    SetBevelInner(vcl::Bevel::None);
    SetColor(vcl::clBtnFace);

    // Both controls are children of the panel, so Qt deletes them with it.
    LookUp = new TCBLookUpZorq(this);
    LookUp->setObjectName(QStringLiteral("LookUp"));
    LookUp->move(1, 1);
    LookUp->setFocusPolicy(Qt::StrongFocus);
    // Qt emits activated for a choice made by the user, not for setCurrentIndex, so a selection
    // set by program does not reach OnChange from here.
    connect(LookUp, &QComboBox::activated, this, [this](int) { componentes::Resguardar([this] { Change(); }); });

    BotonLook = new TSpeedButton(this);
    BotonLook->setObjectName(QStringLiteral("BotonLook"));
    BotonLook->setToolTip(QString::fromStdString(Diccionario.TxtListado()));
    BotonLook->setFont(font());
    BotonLook->OnClick = [this](void*) { BotonLookClick(); };

    LookUp->resize(LookUp->width(), height() - 3);
    // The panel passes the focus on to its combo.
    setFocusProxy(LookUp);
    // The combo's own setting stays off because the widening is done by this panel, under its own
    // UsarAjusteDeDropDown.
    LookUp->SetUsarAjusteDeDropDown(false);
    TimerAncho.SetEnabled(false);
    TimerAncho.SetInterval(10);
    TimerAncho.OnTimer = [this] { componentes::Resguardar([this] { RestaurarAncho(); }); };
    LookUp->OnDropDown = [this] { AjustarAnchoDesplegable(); };
    LookUp->installEventFilter(this);
    // During construction this runs the version of this class even when a descendant overrides it,
    // so a descendant with more controls must lay them out itself.
    AcomodarControles();
}

TLookUpConBotonBase::~TLookUpConBotonBase() { TimerAncho.SetEnabled(false); }

void TLookUpConBotonBase::SetBaseDeDatos(TIBDatabase* base) {
    base_ = base;
    LookUp->SetBaseDeDatos(base);
}

void TLookUpConBotonBase::SetOrdenarPorPK(bool valor) {
    ordenar_por_pk_ = valor;
    LookUp->SetOrdenarPorPK(valor);
}

void TLookUpConBotonBase::SetEstilo(TComboBoxStyle estilo) {
    estilo_ = estilo;
    const bool editable = estilo == csDropDown || estilo == csSimple;
    // Styles of the same kind change only estilo_. Returning here also keeps textEdited from being
    // connected twice to the same line edit; Qt makes a new one each time the combo turns
    // editable.
    if (editable == LookUp->isEditable()) {
        return;
    }
    LookUp->setEditable(editable);
    if (editable) {
        // Typing changes the selection as choosing from the list does.
        connect(LookUp->lineEdit(), &QLineEdit::textEdited, this,
                [this] { componentes::Resguardar([this] { Change(); }); });
    }
}

int TLookUpConBotonBase::ItemIndex() const { return LookUp->currentIndex(); }

void TLookUpConBotonBase::SetItemIndex(int indice) {
    LookUp->setCurrentIndex(indice);
    // No signal reaches Change on this path, so the hint is refreshed by hand and OnChange stays
    // silent.
    ActualizarHint();
}

void TLookUpConBotonBase::SetMostrarPK1(bool valor) {
    mostrar_pk1_ = valor;
    // The combo's flag has the opposite sense, hence the negation.
    LookUp->SetNOMostrarPK1(!valor);
}

void TLookUpConBotonBase::HintDeTexto() {
    const QString texto = LookUp->currentText();
    LookUp->setToolTip(texto);
    setToolTip(texto);
}

void TLookUpConBotonBase::ActualizarHint() { HintDeTexto(); }

void TLookUpConBotonBase::Cargada(const std::string& tabla, const std::string& campoDescripcion,
                                  const std::string& campoPK) {
    Tabla = tabla;
    CampoDescripcion = campoDescripcion;
    CampoPK = campoPK;
    ActualizarHint();
}

bool TLookUpConBotonBase::CargarListaTablaGenerada(const std::string& tabla) {
    // For a table "ZONA" the names kept are "ZONA_DESC" and "PK_ZONA". A failed load leaves the
    // earlier names in place, but ListaCargada turns false and disables the button's action.
    ListaCargada = LookUp->CargarListaTablaGenerada(tabla);
    if (ListaCargada) {
        // The editor gets the names derived here, whatever the combo found.
        Cargada(tabla, tabla + "_DESC", "PK_" + tabla);
    }
    return ListaCargada;
}

bool TLookUpConBotonBase::CargarListasMasParametros(const std::string& tabla, const std::string& campoDescripcion,
                                                   const std::string& campoPK) {
    ListaCargada = LookUp->CargarListasMasParametros(tabla, campoDescripcion, campoPK);
    if (ListaCargada) {
        Cargada(tabla, campoDescripcion, campoPK);
    }
    return ListaCargada;
}

bool TLookUpConBotonBase::ReCargarLista() {
    // Neither the names nor the hint is touched here; only the button's condition follows the
    // result.
    ListaCargada = LookUp->ReCargarLista();
    return ListaCargada;
}

std::int64_t TLookUpConBotonBase::GetPK() const { return LookUp->GetPK(); }

bool TLookUpConBotonBase::SetPK(std::int64_t pk) {
    const bool encontrada = LookUp->SetPK(pk);
    ActualizarHint();
    return encontrada;
}

void TLookUpConBotonBase::Change() {
    ActualizarHint();
    if (OnChange) {
        OnChange(this);
    }
}

void TLookUpConBotonBase::ClickBoton() {
    if (OnClickBoton) {
        OnClickBoton(this);
    }
}

void TLookUpConBotonBase::BotonLookClick() {
    // Without a loaded list even OnClickBoton is not fired. With one it is fired at the end
    // whether the editor was opened, refused the names or was skipped for UsarVentanaExterna or a
    // null base.
    if (!ListaCargada) {
        return;
    }
    if (!UsarVentanaExterna && base_ != nullptr) {
        const bool abierto = AbrirEditor();
        if (!base_->Connected()) {
            // The editor found the connection dead and told it: the list of
            // a database that is gone is emptied, as a reload would, without
            // telling it again.
            LookUp->clear();
            LookUp->SetPKS({});
        } else if (abierto) {
            LookUp->ReCargarLista();  // its answer does not change ListaCargada
        }
    }
    ClickBoton();
}

void TLookUpConBotonBase::AcomodarControles() {
    // The resize below can deliver a resize event at once, which calls this method again; the flag
    // ends that nested call.
    if (acomodando_) {
        return;
    }
    acomodando_ = true;
    // A height given from outside does not last: with a combo 22 high the panel goes back to 25.
    // This comes before the widths because they are computed from the final height.
    if (LookUp->height() + 3 != height()) {
        resize(width(), LookUp->height() + 3);
    }
    // Each button gets a square as wide as the panel is high. A panel of 150 by 25 with one button
    // leaves the combo 125 wide and puts the button at x 126, 21 wide.
    LookUp->resize(std::max(0, width() - botones_ * height()), LookUp->height());
    BotonLook->setGeometry(LookUp->width() + 1, 2, LookUp->height() - 1, LookUp->height());
    acomodando_ = false;
}

void TLookUpConBotonBase::AjustarAnchoDesplegable() {
    if (!UsarAjusteDeDropDown) {
        return;
    }
    // Room is kept for every button beside the combo.
    const int botones = botones_ * height();
    int w = width() - botones;
    // This is the combo's width, not the panel's; RestaurarAncho adds the buttons' room back.
    AnchoOriginal = w;
    const QFontMetrics medida(font());
    for (int i = 0; i < LookUp->count(); ++i) {
        w = std::max(w, medida.horizontalAdvance(LookUp->itemText(i)) + 10);
    }
    // Starting from a combo of 125 in a panel 25 high, a text 190 wide gives 200; as 175 is more
    // than 125, a list too long to show whole makes it 223.
    if (w - height() > LookUp->width() && LookUp->count() > LookUp->maxVisibleItems()) {
        w += 23;  // the list's scroll bar
    }
    // The widened panel must end inside its parent: at x 10 in a parent 200 wide, with 25 for the
    // button, the 223 is cut to 165.
    if (parentWidget() != nullptr && x() + w + botones > parentWidget()->contentsRect().width()) {
        w = parentWidget()->contentsRect().width() - x() - botones;
    }
    if (w != LookUp->width()) {
        resize(w + botones, height());
        // Qt holds back the resize event of a hidden widget, so the layout is not left to
        // resizeEvent alone.
        AcomodarControles();
    }
    // The wider panel may cover its neighbours, so it goes to the front.
    raise();
    TimerAncho.SetEnabled(true);
}

void TLookUpConBotonBase::RestaurarAncho() {
    // While the list is still showing, the timer is left running and a later tick tries again.
    if (LookUp->view()->isVisible() || width() == AnchoOriginal) {
        return;
    }
    TimerAncho.SetEnabled(false);
    // A combo of 125 and one button at height 25 give back the panel's 150.
    resize(AnchoOriginal + botones_ * height(), height());
    AcomodarControles();
}

bool TLookUpConBotonBase::event(QEvent* event) {
    const bool resultado = vcl::Panel::event(event);
    if (event->type() == QEvent::FontChange) {
        // The combo takes the panel's font and the height it needs for it.
        LookUp->setFont(font());
        BotonLook->setFont(font());
        // The combo's height is set first because AcomodarControles derives the panel's height
        // from it.
        LookUp->resize(LookUp->width(), LookUp->sizeHint().height());
        AcomodarControles();
    }
    return resultado;
}

bool TLookUpConBotonBase::eventFilter(QObject* watched, QEvent* event) {
    if (watched == LookUp && event->type() == QEvent::KeyPress) {
        const auto& tecla = static_cast<QKeyEvent&>(*event);
        // Keypad and Meta flags are masked out, so Ctrl with a keypad key still counts, while
        // Ctrl+Shift or Ctrl+Alt with a key does not. The key is not consumed here: the base
        // filter still decides what happens to it.
        const Qt::KeyboardModifiers mods =
            tecla.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
        // Ctrl with any key opens the editor; Ctrl alone (the first half of
        // the chord) does not.
        const bool modificador = tecla.key() == Qt::Key_Control || tecla.key() == Qt::Key_Shift ||
                                 tecla.key() == Qt::Key_Alt || tecla.key() == Qt::Key_Meta;
        if (mods == Qt::ControlModifier && !modificador && BotonLook->OnClick) {
            try {
                BotonLook->click();
            } catch (...) {
                // a click started from the keyboard reports nothing
            }
        }
    }
    return vcl::Panel::eventFilter(watched, event);
}

void TLookUpConBotonBase::resizeEvent(QResizeEvent* event) {
    vcl::Panel::resizeEvent(event);
    AcomodarControles();
}

void TLookUpConBotonBase::moveEvent(QMoveEvent* event) {
    vcl::Panel::moveEvent(event);
    AcomodarControles();
}
