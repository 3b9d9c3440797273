// The lookup panel paired with the table editor on the base form: it also
// loads with the caller's WHERE clause, shows its own hint on the combo
// rather than the selected description, and lets the skin set the number of
// its button's glyph images.
#pragma once

#include "ComponentesSkin.h"
#include "LookUpConBotonBase.h"

class TLookUpConBotonZorq2 : public TLookUpConBotonBase, public ILookUpConBotonZorq2 {
public:
    explicit TLookUpConBotonZorq2(QWidget* parent = nullptr);

    const QImage& Glyph() const { return BotonLook->Glyph(); }
    void SetGlyph(const QImage& glyph) override { BotonLook->SetGlyph(glyph); }
    void SetNumGlyphs(int n) override { BotonLook->SetNumGlyphs(n); }
    QWidget& ComboInterno() override { return *LookUp; }

    // Also the panel's hint.
    void SetCaptionDescripcionVentana(const std::string& valor) override;
    // The combo's loader with the caller's clause; the editor still lists
    // the whole table.
    bool CargarListasConWhereExterno(const std::string& tabla, const std::string& campoDescripcion,
                                     const std::string& campoPK, const std::string& whereExterno);

protected:
    void ActualizarHint() override;
    bool AbrirEditor() override;
};
