// A message with a details text that the user unfolds on demand (the skin
// file's errors show the system's error text there).
#pragma once

#include "Unit_Form_Tarquen.h"

#include <string>

class QLabel;
class QPlainTextEdit;

// Kinds of the details dialog.
enum TTipoMensajeDetalle : int {
    tmdAdvertencia = 0,
    tmdError = 1,
    tmdInformacion = 2,
};

class TFormMesajeDetalle final : public TForm_Tarquen {
public:
    explicit TFormMesajeDetalle(QWidget* parent = nullptr);

    QLabel* ImgAdvertencia = nullptr;
    QLabel* ImgError = nullptr;
    QLabel* ImgInformacion = nullptr;
    QLabel* lbMensaje = nullptr;
    QPlainTextEdit* MemoDetalle = nullptr;
    vcl::FancyButton* btnAceptar = nullptr;
    vcl::FancyButton* btnDetalle = nullptr;

    // Folds or unfolds the details.
    void btnDetalleClick();

private:
    void FormCreate() override;
    void FormKeyDown(QKeyEvent& event) override;
};

// Shows the details dialog modally: kind 0 warning, 1 error, 2 information;
// other kinds keep the design caption and show no picture.
void MostrarMensajeDetalle(const std::string& Message, const std::string& Details, int Kind);
