#include "LookUpConBotonZorq3.h"

#include "Edit_Tipo.h"
#include "MensajesComponentes.h"
#include "Unit_Diccionario.h"
#include "Unit_tabulacionSimple2.h"
#include "db/IBQuery.h"
#include "db/IBTransaction.h"
#include "vcl/Recursos.h"

#include <cstdio>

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

TLookUpConBotonZorq3::TLookUpConBotonZorq3(QWidget* parent) : TLookUpConBotonBase(parent, 2) {
    BotonLook->SetNumGlyphs(1);
    BotonLook->SetGlyph(vcl::LoadPicture("BMP_GLYPH3"));
    BotonLook->SetNumGlyphs(1);
    BotonInsertar = CrearBoton("BotonInsertar", Diccionario.TxtAgregar(), "BMP_GLYPHINSERTAR");
    BotonAceptarEdicion = CrearBoton("BotonAceptarEdicion", Diccionario.TxtAceptar(), "BMP_GLYPHACEPTAR");
    BotonCancelarEdicion = CrearBoton("BotonCancelarEdicion", Diccionario.TxtCancelar(), "BMP_GLYPHCANCELAR");
    BotonInsertar->OnClick = [this](void*) { BotonInsertarClick(); };
    BotonAceptarEdicion->OnClick = [this](void*) { BotonAceptarEdicionClick(); };
    BotonCancelarEdicion->OnClick = [this](void*) { BotonCancelarEdicionClick(); };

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
    LookUp->resize(std::max(0, width() - 2 * height()), LookUp->height());
    EditParaEditar->resize(LookUp->width(), EditParaEditar->height());
    const int lado = LookUp->height() - 1;
    BotonInsertar->setGeometry(LookUp->width() + 1, 2, lado, LookUp->height());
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
    EditParaEditar->clear();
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
        SetEditando(true);
    } else if (OnClickBotonInsertar) {
        int nuevo = 0;
        bool refrescar = false;
        OnClickBotonInsertar(this, nuevo, refrescar);
        if (refrescar) {
            LookUp->ReCargarLista();
            LookUp->SetPK(nuevo);
        }
    }
}

void TLookUpConBotonZorq3::BotonAceptarEdicionClick() {
    const std::string s = SinControlesEnExtremos(NormalizarDescripcion(EditParaEditar->text().toStdString()));
    if (s.empty()) {
        return;
    }
    perdida_ = false;
    int k = 0;
    if (DescripcionAdmitida(s) && !YaExisteDescripcion(s) && Insertar(s, k)) {
        SetEditando(false);
        LookUp->ReCargarLista();
        LookUp->SetPK(k);
    } else if (perdida_) {
        // The failing step has told the user; the list of a database that
        // is gone is emptied, as a reload would.
        SetEditando(false);
        LookUp->clear();
        LookUp->SetPKS({});
    }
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

bool TLookUpConBotonZorq3::NombresVerificados() {
    if (BaseDeDatos() == nullptr) {
        return false;
    }
    if (verificados_.Verificar(*BaseDeDatos(), Tabla, CampoPK, CampoDescripcion)) {
        return true;
    }
    if (!BaseDeDatos()->Connected()) {
        perdida_ = true;  // the catalog's read found it dead and told it
    }
    return false;
}

bool TLookUpConBotonZorq3::DescripcionAdmitida(const std::string& descripcion) {
    return NombresVerificados() &&
           ValorAdmitido(NormalizarDescripcion(descripcion), verificados_.JuegoDescripcion(), Tabla);
}

bool TLookUpConBotonZorq3::Fallo(const std::string& mensaje) {
    const std::string motivo = componentes::TextoDelError();
    std::fprintf(stderr, "%s: %s: %s\n", Tabla.c_str(), mensaje.c_str(), motivo.c_str());
    if (BaseDeDatos() != nullptr && !BaseDeDatos()->TestConnected()) {
        perdida_ = true;
        AvisarConexionPerdida(Tabla,
                              BaseDeDatos()->LastErrorText().empty() ? motivo : BaseDeDatos()->LastErrorText());
        return false;
    }
    motivo_ = motivo;
    return true;
}

bool TLookUpConBotonZorq3::YaExisteDescripcion(const std::string& descripcion) {
    if (BaseDeDatos() == nullptr || perdida_ || !DescripcionAdmitida(descripcion)) {
        return false;
    }
    try {
        TIBQuery q(*BaseDeDatos());
        // What would be stored: a longer text typed twice is one row.
        q.SQL = {"SELECT * FROM " + Tabla + " WHERE " + CampoDescripcion + "=" +
                 QuotedStr(CortarCaracteres(NormalizarDescripcion(descripcion), verificados_.Largo()),
                           verificados_.JuegoDescripcion())};
        q.Open();
        if (!q.IsEmpty()) {
            componentes::MostrarError(Diccionario.TxtErrorDescripcionDuplicada());
            return true;
        }
    } catch (...) {
        // The insert is tried all the same: what keeps the server from
        // comparing the text keeps it from storing it too, and that refusal
        // is told once. A dead connection is told here.
        Fallo(Diccionario.TxtErrorAlSeleccionar());
    }
    return false;
}

int TLookUpConBotonZorq3::GetMaxGen() {
    if (BaseDeDatos() == nullptr || perdida_ || !NombresVerificados()) {
        return 0;
    }
    try {
        TIBQuery q(*BaseDeDatos());
        q.SQL = {"select * from MAX_GEN_" + (CampoPK.size() > 3 ? CampoPK.substr(3) : std::string())};
        q.Open();
        return q.IsEmpty() ? 0 : static_cast<int>(q.FieldByName("MAX_GEN").AsInteger());
    } catch (...) {
        if (Fallo(Diccionario.TxtErrorAlSeleccionar())) {
            componentes::MostrarFallo(Diccionario.TxtErrorAlSeleccionar(), motivo_);
        }
        return 0;
    }
}

bool TLookUpConBotonZorq3::Insertar(const std::string& descripcion, int& pk) {
    pk = 0;
    if (BaseDeDatos() == nullptr || perdida_ || !DescripcionAdmitida(descripcion)) {
        return false;
    }
    pk = GetMaxGen() + 1;
    if (perdida_) {
        return false;  // the generator's read has told the user
    }
    try {
        const std::string d = CortarCaracteres(NormalizarDescripcion(descripcion), verificados_.Largo());
        TIBQuery q(*BaseDeDatos());
        q.SQL = {"Insert Into " + Tabla + " (" + CampoPK + ", " + CampoDescripcion + ") Values (" + SQLEntero(pk) +
                 "," + QuotedStr(d, verificados_.JuegoDescripcion()) + ") Returning " + CampoPK};
        q.Open();
        q.Transaction().CommitRetaining();
        pk = static_cast<int>(q.Fields(0).AsInteger());
        return true;
    } catch (...) {
        if (Fallo("Insert Error")) {
            componentes::MostrarFallo("Insert Error", motivo_);
        }
        return false;
    }
}

bool TLookUpConBotonZorq3::AbrirEditor() {
    return MostrarTabulacionSimple2(*BaseDeDatos(), AnchoVentana, AltoVentana, OnExecSQL, TituloVentana, Tabla, CampoPK,
                                    CampoDescripcion, CaptionDescripcionVentana(), Mayusculas, MostrarPK1enVentana,
                                    PermitirNuevoRegistro);
}
