/*
 * Opens the second table editor on the panel's table and lets the list be loaded with a caller's
 * filter. The panel's own tooltip is the one source of the hint: the caption setter stores it
 * there, and ActualizarHint copies it to the combo.
 */
#include "LookUpConBotonZorq2.h"

#include "Unit_tabulacionSimple2.h"
#include "vcl/Recursos.h"

TLookUpConBotonZorq2::TLookUpConBotonZorq2(QWidget* parent) : TLookUpConBotonBase(parent, 1) {
    BotonLook->SetNumGlyphs(1);
    BotonLook->SetGlyph(vcl::LoadPicture("BMP_GLYPH2"));
}

void TLookUpConBotonZorq2::SetCaptionDescripcionVentana(const std::string& valor) {
    TLookUpConBotonBase::SetCaptionDescripcionVentana(valor);
    setToolTip(QString::fromStdString(valor));
    ActualizarHint();
}

void TLookUpConBotonZorq2::ActualizarHint() { LookUp->setToolTip(toolTip()); }

bool TLookUpConBotonZorq2::CargarListasConWhereExterno(const std::string& tabla, const std::string& campoDescripcion,
                                                       const std::string& campoPK, const std::string& whereExterno) {
    ListaCargada = LookUp->CargarListasConWhereExterno(tabla, campoDescripcion, campoPK, whereExterno);
    if (ListaCargada) {
        // The names are passed on only after a successful load; a failed one leaves ListaCargada
        // false and skips this call.
        Cargada(tabla, campoDescripcion, campoPK);
    }
    return ListaCargada;
}

bool TLookUpConBotonZorq2::AbrirEditor() {
    return MostrarTabulacionSimple2(*BaseDeDatos(), AnchoVentana, AltoVentana, OnExecSQL, TituloVentana, Tabla, CampoPK,
                                    CampoDescripcion, CaptionDescripcionVentana(), Mayusculas, MostrarPK1enVentana,
                                    PermitirNuevoRegistro);
}
