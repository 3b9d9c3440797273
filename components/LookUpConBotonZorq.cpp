/*
 * Gives the lookup panel its button picture and opens the simple table editor on the panel's
 * table; AbrirEditor dereferences the database, so one must be set first.
 */
#include "LookUpConBotonZorq.h"

#include "Unit_tabulacionSimple.h"
#include "vcl/Recursos.h"

TLookUpConBotonZorq::TLookUpConBotonZorq(QWidget* parent) : TLookUpConBotonBase(parent, 1) {
    BotonLook->SetGlyph(vcl::LoadPicture("BMP_GLYPH"));
}

bool TLookUpConBotonZorq::AbrirEditor() {
    return MostrarTabulacionSimple(*BaseDeDatos(), AnchoVentana, AltoVentana, OnExecSQL, TituloVentana, Tabla, CampoPK,
                                   CampoDescripcion, CaptionDescripcionVentana(), Mayusculas, MostrarPK1enVentana,
                                   PermitirNuevoRegistro);
}
