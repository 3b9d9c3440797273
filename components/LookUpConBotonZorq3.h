// The lookup panel with a second button that adds a description in place:
// the insert button turns the panel into an edit line with accept and cancel
// buttons; accepting inserts the description with a new key from the
// table's generator view, reloads the list and selects the new row, without
// opening the editor. A caller may take the insert button over. Every rule
// of the insert (names, character set, length, duplicates, the statement,
// a lost connection) is the editors' own: the panel's insert goes through
// their data class.
#pragma once

#include "ComponentesSkin.h"
#include "LookUpConBotonBase.h"
#include "TabulacionSimpleDatos.h"

#include <QLineEdit>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The caller's own insert: it answers the new row's key and whether the list
// is to be reloaded (both start as 0 and false).
using TOnInsertarExterno = std::function<void(void* sender, std::int64_t& NuevoPK, bool& Refrescar)>;

class TLookUpConBotonZorq3 : public TLookUpConBotonBase, public ILookUpConBotonZorq3 {
public:
    explicit TLookUpConBotonZorq3(QWidget* parent = nullptr);

    TSpeedButton* BotonInsertar = nullptr;
    TSpeedButton* BotonAceptarEdicion = nullptr;
    TSpeedButton* BotonCancelarEdicion = nullptr;
    QLineEdit* EditParaEditar = nullptr;
    TOnInsertarExterno OnClickBotonInsertar;

    bool Editando() const { return editando_; }
    void SetEditando(bool valor);

    const QImage& BotonGlyph() const { return BotonLook->Glyph(); }
    const QImage& BotonInsertarGlyph() const { return BotonInsertar->Glyph(); }
    const QImage& BotonAceptarGlyph() const { return BotonAceptarEdicion->Glyph(); }
    const QImage& BotonCancelarGlyph() const { return BotonCancelarEdicion->Glyph(); }
    void SetBotonGlyph(const QImage& glyph) override { BotonLook->SetGlyph(glyph); }
    void SetBotonInsertarGlyph(const QImage& glyph) override { BotonInsertar->SetGlyph(glyph); }
    void SetBotonAceptarGlyph(const QImage& glyph) override { BotonAceptarEdicion->SetGlyph(glyph); }
    void SetBotonCancelarGlyph(const QImage& glyph) override { BotonCancelarEdicion->SetGlyph(glyph); }
    void SetBotonNumGlyphs(int n) override { BotonLook->SetNumGlyphs(n); }
    void SetBotonInsertarNumGlyphs(int n) override { BotonInsertar->SetNumGlyphs(n); }
    void SetBotonAceptarNumGlyphs(int n) override { BotonAceptarEdicion->SetNumGlyphs(n); }
    void SetBotonCancelarNumGlyphs(int n) override { BotonCancelarEdicion->SetNumGlyphs(n); }
    QWidget& ComboInterno() override { return *LookUp; }
    QWidget& EditInterno() override { return *EditParaEditar; }

    void SetCaptionDescripcionVentana(const std::string& valor) override;
    void AcomodarControles() override;

    void BotonInsertarClick();
    void BotonAceptarEdicionClick();
    void BotonCancelarEdicionClick();

    // Trimmed of codes up to 32; in capitals with Mayusculas.
    std::string NormalizarDescripcion(const std::string& texto) const;
    // Compares the text as Insertar would store it.
    bool YaExisteDescripcion(const std::string& descripcion);
    // The generator view's value; 0, told, when it cannot be read.
    std::int64_t GetMaxGen();
    // Inserts the description (cut to 80 characters, or to the column's
    // length when that is shorter) with the key
    // GetMaxGen + 1; `pk` answers the key the table stored, which the
    // table's trigger may have taken from the generator after another
    // user's insert.
    bool Insertar(const std::string& descripcion, std::int64_t& pk);
    // Whether Tabla, CampoPK and CampoDescripcion are the catalog's, the
    // key an integer and the description text; asked of the catalog once
    // for each set of names, and told when not. The insert button opens
    // the edit line only then.
    bool NombresVerificados();
    // NombresVerificados, and the description as it would be stored can go
    // into the description column (ValorAdmitido); told when not.
    bool DescripcionAdmitida(const std::string& descripcion);
    // A statement of the panel failed and the connection is gone (told
    // once): nothing more is tried until the next accept.
    bool ConexionPerdida() const { return perdida_; }

protected:
    void ActualizarHint() override;
    bool AbrirEditor() override;

private:
    class Sesion;
    TSpeedButton* CrearBoton(const char* nombre, const std::string& hint, const char* glifo);
    // Back on the list, emptied: the connection is lost.
    void VaciarLista();

    bool editando_ = false;
    bool perdida_ = false;
    // The editors' data on the panel's table, with queries made for each
    // call (none outlives a database the caller frees).
    TTabulacionSimpleDatos datos_;
};
