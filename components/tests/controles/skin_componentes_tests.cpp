// The base form's skin on the real components: what it sets on the date
// stepper and the typed edit box, and that it leaves the coloured button and
// the components' inner controls alone.
#include "ButtonWithColor.h"
#include "ControlFechaAnteriorSiguiente.h"
#include "Edit_Tipo.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "Unit_Form_Tarquen.h"
#include "vcl/Recursos.h"

#include <gtest/gtest.h>

#include <QLineEdit>

namespace {

class SkinComponentesTest : public testing::Test {
protected:
    SkinComponentesTest() {
        RestablecerSkin();
        Skin.FEdicionColor = 0x00123456;
        Skin.FEdicionFontColor = 0x00ABCDEF;
        Skin.FBtn_FaceColor = 0x00445566;
    }
    ~SkinComponentesTest() override { RestablecerSkin(); }

    kit_test::TempDir dir_;
    mirevo_test::ScopedEnv public_{"PUBLIC", dir_.path().string() + "/"};
};

TEST_F(SkinComponentesTest, BaseFormStylesTheComponentsByClass) {
    TForm_Tarquen form;
    auto* paginas = new TControlFechaAnteriorSiguiente(form.PanelFondo);
    auto* flechas = new TControlFechaAnteriorSiguiente(form.PanelFondo);
    flechas->SetEstilo(ecUpDown);
    flechas->SetBotonUpNumGlyphs(1);
    auto* edit = new TEdit_Tipo(form.PanelFondo);
    auto* boton = new TBitBtnWithColor(form.PanelFondo);
    boton->SetColor(0x00C0FFC0);
    const QPalette paleta_boton = boton->palette();
    const vcl::TColor fondo_edit_fecha = vcl::BackgroundColor(paginas->EditFecha());

    form.AplicarSkin();

    struct Caso {
        TControlFechaAnteriorSiguiente* control;
        const char* up;
        const char* down;
    };
    for (const Caso& c : {Caso{paginas, "BTNPAGSIGUIENTE", "BTNPAGANTERIOR"}, Caso{flechas, "FLECHAUP", "FLECHADOWN"}}) {
        EXPECT_EQ(c.control->BotonUpGlyph(), vcl::LoadPicture(c.up)) << c.up;
        EXPECT_EQ(c.control->BotonDownGlyph(), vcl::LoadPicture(c.down)) << c.down;
        EXPECT_EQ(c.control->BotonUp().NumGlyphs(), 2);
        EXPECT_EQ(c.control->BotonDown().NumGlyphs(), 2);
        EXPECT_EQ(c.control->BotonUp().Look(), LookDelSkin());
        EXPECT_EQ(c.control->BotonDown().Look(), LookDelSkin());
        // The date box belongs to the stepper: the skin does not colour it.
        EXPECT_EQ(vcl::BackgroundColor(c.control->EditFecha()), fondo_edit_fecha);
    }
    EXPECT_EQ(vcl::BackgroundColor(*edit), Skin.FEdicionColor);
    EXPECT_EQ(vcl::TextColor(*edit), Skin.FEdicionFontColor);
    EXPECT_EQ(boton->Color(), 0x00C0FFC0U);
    EXPECT_EQ(boton->palette(), paleta_boton);
}

}  // namespace
