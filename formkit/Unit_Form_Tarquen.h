// The base window of the program's dialogs: borderless, with its own title
// panel and close button and a coloured client panel, coloured by the skin
// file shared by every window of the process ("SylvarDEMO.ini", section
// "SKIN", in the data folder). The skin is read at the first creation of such
// a window and written back at the first destruction, once per run.
#pragma once

#include "vcl/Colores.h"
#include "vcl/FancyButton.h"
#include "vcl/ModalForm.h"
#include "vcl/Panel.h"

#include <QPoint>
#include <QRect>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>

class QKeyEvent;
class QLabel;
class QMouseEvent;
class QStatusBar;
class QWidget;

namespace vcl {
class TCanvas;
}

// The skin values, named after their keys; built-in values until the skin
// file is read. Their order is the file's order.
struct TSkinTarquen {
    vcl::TColor FBtn_FaceColor = 13817813;
    vcl::TColor FBtn_HoverColor = 9474192;
    vcl::TColor FBtn_FrameColor = 0;
    std::uint8_t FBtn_Frame_Width = 6;
    std::uint8_t FBtn_Corner_Radius = 2;
    std::uint8_t FBtn_Frame_Style = 1;  // 0 none, 1 gradient frame
    std::uint8_t FBtn_Shape = 2;        // 0 capsule, 1 oval, 2 rectangle
    vcl::TColor FTitleActiveColor = 13874840;
    vcl::TColor FTitleActiveFontColor = 0;
    vcl::TColor FTitleInActiveColor = 3223857;
    vcl::TColor FTitleInActiveFontColor = 8421504;
    vcl::TColor FFondoActiveColor = 7895160;
    vcl::TColor FFondoActiveFontColor = 0;
    vcl::TColor FFondoInActiveColor = 16053492;
    vcl::TColor FFondoInActiveFontColor = 14540253;
    vcl::TColor FEdicionColor = 65793;
    vcl::TColor FEdicionFontColor = 16777215;

    bool operator==(const TSkinTarquen&) const = default;
};

// The process-wide skin every base-form window is painted with.
extern TSkinTarquen Skin;

// The look the skin gives a fancy button.
vcl::FancyLook LookDelSkin();

// The data folder, and the skin file in it; both empty when there is no
// data folder.
std::string DirectorioSkin();
std::string ArchivoSkin();

// Read and write the skin values; an empty name means ArchivoSkin(). A
// failure shows the warning dialog and answers false; values read before
// the failure keep their new contents. Without a data folder nothing is read
// or written and the answer is false.
bool CargarSkin(const std::string& FileName);
bool GuardarSkin(const std::string& FileName);

// Whether the skin has been read (written) in this run.
bool SkinLeido();
bool SkinEscrito();
// Back to the built-in values and to a run that has neither read nor written
// the skin file.
void RestablecerSkin();

// The name every base-form window is registered under: the program's file
// name without its folder, at most 63 characters.
std::string NombreClaseVentana();

class TForm_Tarquen : public vcl::ModalForm {
public:
    explicit TForm_Tarquen(QWidget* parent = nullptr);
    ~TForm_Tarquen() override;

    vcl::Panel* Panel_Titulo = nullptr;
    vcl::Panel* Panel_BotonSalir = nullptr;
    vcl::FancyButton* Btn_Cerrar = nullptr;
    vcl::Panel* PanelFondo = nullptr;
    // A hidden picture in the client panel that derived windows inherit.
    QLabel* Image_LookUpZorq = nullptr;

    bool FormActivo() const { return form_activo_; }
    bool Form_TarquenUtilizarActivoInactivo() const { return utilizar_activo_inactivo_; }
    void SetForm_TarquenUtilizarActivoInactivo(bool value);

    // Stores the active state and paints the window for it.
    void setFormActivo(bool activo);
    void AplicarColoresActivoInactivo();
    // Gives every control of the window the skin's colours, looks and
    // pictures, by kind and, for some, by name.
    void AplicarSkin();

    // Room kept for derived windows; nothing here calls or overrides them.
    virtual void ReservadoA() {}
    // Tells the user that this window has to be closed first; answers false.
    virtual bool PuedeProcesarPedido();
    virtual void ReservadoB() {}
    virtual bool ReservadoC() { return false; }
    // Restores the minimized program or brings it to the front.
    void MensajeRestaurar();

    // Paints a status bar panel's text at the top-left of its rectangle in
    // the bar's font on the bar's colour.
    void StatusBarDrawPanel(vcl::TCanvas& canvas, const QStatusBar& bar, const QString& text,
                            const QRect& rect);

    void Btn_CerrarClick();

    std::function<void()> OnActivate;
    std::function<void()> OnDeactivate;

protected:
    struct CreacionDiferida {};
    // For derived dialogs: builds the base components and leaves FormCreate
    // to the derived constructor, once its own components exist.
    TForm_Tarquen(QWidget* parent, CreacionDiferida);

    // A derived handler calls the base one first.
    virtual void FormCreate();
    // Runs when the caller shows the window, not when the user restores it.
    virtual void FormShow() {}
    // A key the handler accepts goes no further. With KeyPreview (off unless
    // a window asks for it) it sees every key before the focused control.
    virtual void FormKeyDown(QKeyEvent& event);
    void VistaPreviaDeTecla(QKeyEvent& event) override { FormKeyDown(event); }

    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CrearComponentes();
    void FormDestroy();
    void AplicarSkinAControl(QWidget& control);
    bool Panel_TituloMouse(QMouseEvent& event);

    bool form_activo_ = false;
    bool utilizar_activo_inactivo_ = false;
    bool centrar_al_mostrar_ = false;
    // The title drag: where the window and the cursor were at the press.
    bool arrastrando_ = false;
    QPoint inicio_ventana_;
    QPoint inicio_cursor_;
};
