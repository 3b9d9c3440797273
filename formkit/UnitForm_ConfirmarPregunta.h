// The program's question dialog, in place of the system message box: the
// same button and icon flags, translated captions with their key letters,
// the base form's colours.
//
// The rest of the program asks for a message through the message hook
// (MessageHook.h); InstalarDialogosDeMensaje makes MostrarMensaje the hook's
// answer in the program, while tests install fakes.
#pragma once

#include "Unit_Form_Tarquen.h"
#include "vcl/Timer.h"

#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

class QCheckBox;
class QLabel;
class QPlainTextEdit;

// Button kinds, one bit each in a button set, in their order on screen.
enum TBotonPregunta : int {
    bpSi = 0,
    bpNo = 1,
    bpOk = 2,
    bpCancelar = 3,
    bpAbortar = 4,
    bpReintentar = 5,
    bpIgnorar = 6,
    bpTodo = 7,
    bpNoATodo = 8,
    bpSiATodo = 9,
    bpAyuda = 10,
};
inline constexpr int kCantidadBotonesPregunta = 11;
using TBotonesPregunta = std::uint16_t;

constexpr TBotonesPregunta BotonEnConjunto(TBotonPregunta boton) {
    return static_cast<TBotonesPregunta>(1U << boton);
}

// Picture kinds of the question dialog; other values show none.
enum TTipoPregunta : int {
    tpPregunta = 0,
    tpAdvertencia = 1,
    tpError = 2,
    tpInformacion = 3,
    tpNinguna = 4,
};

// The caption of a button kind: key hint and text ("S - Si"). Bit 7 of the
// index is ignored; an index above 10 answers an empty text.
std::string TextoBotonConTecla(int Index);
// The modal result a button kind gives its dialog.
int ResultadoDeBoton(TBotonPregunta boton);

class TForm_ConfirmarPregunta final : public TForm_Tarquen {
public:
    explicit TForm_ConfirmarPregunta(QWidget* parent = nullptr);

    vcl::Panel* PanelPregunta = nullptr;
    vcl::Panel* PanelSuperiorPregunta = nullptr;
    vcl::Panel* PanelInferiorPregunta = nullptr;
    vcl::Panel* PanelIzquierdoPregunta = nullptr;
    vcl::Panel* PanelDerehoPregunta = nullptr;
    QLabel* ImgAdvertencia = nullptr;
    QLabel* ImgError = nullptr;
    QLabel* Imageinfo = nullptr;
    QLabel* ImgPregunta = nullptr;
    QLabel* lbPregunta = nullptr;
    vcl::Panel* PanelPreguntaSuperior = nullptr;
    QCheckBox* CBVuelveAPreguntar = nullptr;
    vcl::FancyButton* btnMasDatos = nullptr;
    QPlainTextEdit* MemoTextoExplicativo = nullptr;
    vcl::Panel* PanelBotones = nullptr;
    vcl::TTimer TimerInicio;

    TBotonesPregunta Botones() const { return botones_; }
    // 0: the first answer button gets the focus, 1: the second.
    int BotonPorDefecto() const { return boton_por_defecto_; }
    void SetBotonPorDefecto(int index) { boton_por_defecto_ = index; }
    int AltoBase() const { return alto_base_; }
    vcl::FancyButton* PrimerBoton() const { return primer_boton_; }
    vcl::FancyButton* SegundoBoton() const { return segundo_boton_; }
    // The answer button of a kind, when the set holds it.
    vcl::FancyButton* BotonDe(TBotonPregunta boton) const;

    void btnMasDatosClick();
    void TimerInicioTimer();

private:
    friend std::unique_ptr<TForm_ConfirmarPregunta> CrearFormConfirmarPregunta(
        TBotonesPregunta, const std::string&, const std::string&, int, int, const std::string&, bool,
        bool&, int);

    void FormCreate() override;
    void FormShow() override;
    void FormKeyDown(QKeyEvent& event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // btnMasDatos keeps its distance to the right edge of its panel.
    void AnclarMasDatos();
    bool Tiene(TBotonPregunta boton) const { return (botones_ & BotonEnConjunto(boton)) != 0; }

    TBotonesPregunta botones_ = 0;
    int boton_por_defecto_ = 0;
    int alto_base_ = 0;
    vcl::FancyButton* primer_boton_ = nullptr;
    vcl::FancyButton* segundo_boton_ = nullptr;
    std::array<vcl::FancyButton*, kCantidadBotonesPregunta> botones_creados_{};
};

// Builds the question dialog, not yet shown: the buttons of `Buttons` in bit
// order, the text, the caption, the picture of `Kind`; `Details` behind the
// "more data" button when `ShowDetails`; the ask-again check box when
// `AskAgain` is true (never written back). The two ints are not used.
std::unique_ptr<TForm_ConfirmarPregunta> CrearFormConfirmarPregunta(
    TBotonesPregunta Buttons, const std::string& Caption, const std::string& Text, int Reservado1,
    int Reservado2, const std::string& Details, bool ShowDetails, bool& AskAgain, int Kind);

// Shows the question dialog for the system message box flags (buttons in the
// low four bits, picture in 0xF0, 0x100 for the second button as default)
// and answers the pressed button's modal result (2 when closed).
int MostrarMensaje(const std::string& Text, const std::string& Caption, unsigned Flags);

// An information with one Ok button.
void MostrarInformacion(const std::string& Text);

// Makes MostrarMensaje the program's answer to the message hook, and the
// standard message box its answer for system boxes.
void InstalarDialogosDeMensaje();

// For a close that nobody may be at the screen to answer (the end of the
// session, a closed terminal, Ctrl+C): from now on every message and every
// dialog goes to standard error and answers at once with its default
// button (a dialog: as if closed), so nothing waits for the user; a dialog
// open at the time is written out and answered as closed as well.
void InstalarMensajesSinDialogos();
