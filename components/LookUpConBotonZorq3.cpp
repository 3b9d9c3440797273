/*
 * Adds a row from inside the panel, which switches between two faces: the combo with its insert
 * and editor buttons, and an edit line with accept and cancel. Accepting takes the text through
 * normalising, the column's checks, the duplicate search and the insert, then reloads the list and
 * selects the new key. Each database step opens a short Sesion on the shared datos_, so sessions
 * must follow one another and not overlap. A lost connection raises perdida_, which blocks later
 * steps until a button handler clears it.
 */
#include "LookUpConBotonZorq3.h"

#include "Edit_Tipo.h"
#include "MensajesComponentes.h"
#include "Unit_Diccionario.h"
#include "Unit_tabulacionSimple2.h"
#include "vcl/Recursos.h"

TSpeedButton* TLookUpConBotonZorq3::CrearBoton(const char* nombre, const std::string& hint, const char* glifo) {
    auto* boton = new TSpeedButton(this);
    boton->setObjectName(QLatin1String(nombre));
    boton->setToolTip(QString::fromStdString(hint));
    boton->setFont(font());
    boton->SetNumGlyphs(1);
    boton->SetGlyph(vcl::LoadPicture(glifo));
    boton->SetNumGlyphs(1);
    return boton;
}

// The callback given to datos_ raises perdida_, which is how the click handlers tell a lost
// connection from an ordinary refusal after a step answers false.
TLookUpConBotonZorq3::TLookUpConBotonZorq3(QWidget* parent)
    : TLookUpConBotonBase(parent, 2), datos_(this, [this] { perdida_ = true; }) {
    BotonLook->SetNumGlyphs(1);
    BotonLook->SetGlyph(vcl::LoadPicture("BMP_GLYPH3"));
    BotonLook->SetNumGlyphs(1);
    BotonInsertar = CrearBoton("BotonInsertar", Diccionario.TxtAgregar(), "BMP_GLYPHINSERTAR");
    BotonAceptarEdicion = CrearBoton("BotonAceptarEdicion", Diccionario.TxtAceptar(), "BMP_GLYPHACEPTAR");
    BotonCancelarEdicion = CrearBoton("BotonCancelarEdicion", Diccionario.TxtCancelar(), "BMP_GLYPHCANCELAR");
    BotonInsertar->OnClick = [this](void*) { BotonInsertarClick(); };
    BotonAceptarEdicion->OnClick = [this](void*) { BotonAceptarEdicionClick(); };
    BotonCancelarEdicion->OnClick = [this](void*) { BotonCancelarEdicionClick(); };

    // Made after the three buttons, because AcomodarControles takes a non-null edit line as proof
    // that all the controls exist.
    EditParaEditar = new QLineEdit(this);
    DescartarNulos(*EditParaEditar);
    EditParaEditar->setObjectName(QStringLiteral("EditParaEditar"));
    EditParaEditar->setGeometry(1, 1, LookUp->width(), height() - 3);
    AcomodarControles();
}

void TLookUpConBotonZorq3::SetCaptionDescripcionVentana(const std::string& valor) {
    TLookUpConBotonBase::SetCaptionDescripcionVentana(valor);
    setToolTip(QString::fromStdString(valor));
    ActualizarHint();
}

void TLookUpConBotonZorq3::ActualizarHint() {
    LookUp->setToolTip(toolTip());
    if (EditParaEditar != nullptr) {
        EditParaEditar->setToolTip(toolTip());
    }
}

void TLookUpConBotonZorq3::AcomodarControles() {
    if (EditParaEditar == nullptr) {
        TLookUpConBotonBase::AcomodarControles();  // still being built
        return;
    }
    if (LookUp->height() + 3 != height()) {
        resize(width(), LookUp->height() + 3);
    }
    if (EditParaEditar->height() + 3 != height()) {
        EditParaEditar->resize(EditParaEditar->width(), height() - 3);
    }
    // Twice the panel's height is kept free for the two buttons. With a width of 200 and a height
    // of 24 the combo is 152 wide and 21 high, so each button is 20 wide: the first starts at 153,
    // the second at 174. A panel too narrow for this leaves the combo with width 0.
    LookUp->resize(std::max(0, width() - 2 * height()), LookUp->height());
    EditParaEditar->resize(LookUp->width(), EditParaEditar->height());
    const int lado = LookUp->height() - 1;
    BotonInsertar->setGeometry(LookUp->width() + 1, 2, lado, LookUp->height());
    // Accept and cancel lie exactly over the insert and editor buttons; the visibility set below
    // decides which pair is seen.
    BotonAceptarEdicion->setGeometry(LookUp->width() + 1, 2, lado, LookUp->height());
    BotonLook->setGeometry(BotonInsertar->x() + BotonInsertar->width() + 1, 2, lado, LookUp->height());
    BotonCancelarEdicion->setGeometry(BotonLook->geometry());
    LookUp->setVisible(!editando_);
    BotonInsertar->setVisible(!editando_);
    BotonLook->setVisible(!editando_);
    EditParaEditar->setVisible(editando_);
    BotonAceptarEdicion->setVisible(editando_);
    BotonCancelarEdicion->setVisible(editando_);
    LookUp->setFocusPolicy(editando_ ? Qt::NoFocus : Qt::StrongFocus);
    EditParaEditar->setFocusPolicy(editando_ ? Qt::StrongFocus : Qt::NoFocus);
    setFocusProxy(editando_ ? static_cast<QWidget*>(EditParaEditar) : LookUp);
}

void TLookUpConBotonZorq3::SetEditando(bool valor) {
    if (valor == editando_) {
        return;
    }
    editando_ = valor;
    // Cleared on entering and on leaving, so an earlier text does not come back; a caller must
    // read the line before closing it.
    EditParaEditar->clear();
    // Must come before the focus calls: it shows the control and gives it a policy that accepts
    // focus.
    AcomodarControles();
    if (editando_) {
        EditParaEditar->setFocus();
    } else {
        LookUp->setFocus();
    }
}

void TLookUpConBotonZorq3::BotonInsertarClick() {
    if (!ListaCargada) {
        return;
    }
    if (!UsarVentanaExterna) {
        // A table whose rows the panel could not write as the editors do
        // (names, key and description types) is told before the line opens.
        perdida_ = false;
        // False with perdida_ still clear means the table was refused, and the panel simply stays
        // on its list.
        if (NombresVerificados()) {
            SetEditando(true);
        } else if (perdida_) {
            VaciarLista();
        }
    } else if (OnClickBotonInsertar) {
        std::int64_t nuevo = 0;
        bool refrescar = false;
        OnClickBotonInsertar(this, nuevo, refrescar);
        if (refrescar) {
            LookUp->ReCargarLista();
            // Selected after the reload, since the list loaded earlier may not hold the new key.
            LookUp->SetPK(nuevo);
        }
    }
}

void TLookUpConBotonZorq3::BotonAceptarEdicionClick() {
    const std::string s = SinControlesEnExtremos(NormalizarDescripcion(EditParaEditar->text().toStdString()));
    if (s.empty()) {
        return;
    }
    // Cleared so that a new accept may try the database again after an earlier loss; left set,
    // each Sesion would start not ready.
    perdida_ = false;
    std::int64_t k = 0;
    // A refusal without a lost connection leaves the edit line open with its text, so the user can
    // correct it.
    if (DescripcionAdmitida(s) && !YaExisteDescripcion(s) && Insertar(s, k)) {
        SetEditando(false);
        LookUp->ReCargarLista();
        LookUp->SetPK(k);
    } else if (perdida_) {
        VaciarLista();
    }
}

void TLookUpConBotonZorq3::VaciarLista() {
    // The failing step has told the user; the list of a database that is
    // gone is emptied, as a reload would.
    SetEditando(false);
    LookUp->clear();
    LookUp->SetPKS({});
}

void TLookUpConBotonZorq3::BotonCancelarEdicionClick() { SetEditando(false); }

std::string TLookUpConBotonZorq3::NormalizarDescripcion(const std::string& texto) const {
    if (texto.empty()) {
        return texto;
    }
    // Typed or pasted text is compared and stored composed.
    const std::string limpio = SinControlesEnExtremos(FormaCompuesta(texto));
    return Mayusculas ? MayusculasLatin1(limpio) : limpio;
}

// One call of the panel on the editors' data: the data takes the panel's
// database and names at its start, and drops its queries at its end. A
// connection found lost ends every later step of the same accept.
class TLookUpConBotonZorq3::Sesion {
public:
    explicit Sesion(TLookUpConBotonZorq3& panel) : datos_(panel.datos_) {
        // A session that is not ready leaves datos_ unconfigured, so callers test Lista before
        // using it.
        if (panel.BaseDeDatos() == nullptr || panel.perdida_) {
            return;
        }
        datos_.SetBaseDeDatos(*panel.BaseDeDatos());
        datos_.Configurar(panel.TituloVentana, panel.Tabla, panel.CampoPK, panel.CampoDescripcion,
                          panel.CaptionDescripcionVentana(), panel.Mayusculas, false, true, {});
        lista_ = true;
    }
    ~Sesion() { datos_.SoltarBaseDeDatos(); }
    Sesion(const Sesion&) = delete;
    Sesion& operator=(const Sesion&) = delete;
    // Whether the panel has a database and no lost connection.
    bool Lista() const { return lista_; }

private:
    TTabulacionSimpleDatos& datos_;
    bool lista_ = false;
};

bool TLookUpConBotonZorq3::NombresVerificados() {
    Sesion sesion(*this);
    return sesion.Lista() && datos_.NombresVerificados();
}

bool TLookUpConBotonZorq3::DescripcionAdmitida(const std::string& descripcion) {
    Sesion sesion(*this);
    return sesion.Lista() && datos_.DescripcionAdmitida(NormalizarDescripcion(descripcion));
}

// False also means that no session was ready, so it does not prove the text is new; Insertar still
// stops in that case, because its own DescripcionAdmitida fails too.
bool TLookUpConBotonZorq3::YaExisteDescripcion(const std::string& descripcion) {
    Sesion sesion(*this);
    return sesion.Lista() && datos_.YaExisteDescripcion(0, NormalizarDescripcion(descripcion));
}

std::int64_t TLookUpConBotonZorq3::GetMaxGen() {
    Sesion sesion(*this);
    return sesion.Lista() && datos_.NombresVerificados() ? datos_.GetMaxGen(true) : 0;
}

bool TLookUpConBotonZorq3::Insertar(const std::string& descripcion, std::int64_t& pk) {
    pk = 0;
    if (!DescripcionAdmitida(descripcion)) {
        return false;  // before the generator is read
    }
    const std::int64_t g = GetMaxGen();
    // Opened only now: DescripcionAdmitida and GetMaxGen each end a session of their own, and one
    // opened before them would lose its database when theirs released it.
    Sesion sesion(*this);
    if (!sesion.Lista()) {
        return false;  // the generator's read has told the user
    }
    if (!datos_.Insertar(NormalizarDescripcion(descripcion), g, "Insert Error",
                         [](const std::string& motivo) { componentes::MostrarFallo("Insert Error", motivo); })) {
        return false;
    }
    pk = datos_.PKInsertado();
    return true;
}

// The database is dereferenced here, so one must be set before the editor is opened.
bool TLookUpConBotonZorq3::AbrirEditor() {
    return MostrarTabulacionSimple2(*BaseDeDatos(), AnchoVentana, AltoVentana, OnExecSQL, TituloVentana, Tabla, CampoPK,
                                    CampoDescripcion, CaptionDescripcionVentana(), Mayusculas, MostrarPK1enVentana,
                                    PermitirNuevoRegistro);
}
