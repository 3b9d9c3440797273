// A lookup combo with a small button at its right that opens the first
// table editor on the same table and reloads the list when it closes.
#pragma once

#include "ComponentesSkin.h"
#include "LookUpConBotonBase.h"

class TLookUpConBotonZorq : public TLookUpConBotonBase, public ILookUpConBotonZorq {
public:
    explicit TLookUpConBotonZorq(QWidget* parent = nullptr);

    const QImage& Glyph() const { return BotonLook->Glyph(); }
    void SetGlyph(const QImage& glyph) override { BotonLook->SetGlyph(glyph); }

protected:
    bool AbrirEditor() override;
};
