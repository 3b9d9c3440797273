// The lookup-table editor: a modal window that lists one lookup table's
// descriptions in a grid and inserts, edits and deletes them with coloured
// buttons and function keys (F1 insert, F2 edit, F3 delete, F12 accept, F10
// or Esc cancel). New keys come from the table's generator view, and the
// generator is brought up to the largest key in use when it lags behind.
#pragma once

#include "ButtonWithColor.h"
#include "TabulacionSimpleDatos.h"
#include "vcl/ModalForm.h"
#include "vcl/Panel.h"

#include <cstdint>
#include <string>

class QLabel;
class QLineEdit;
class QStatusBar;

class TForm_tabulacionSimple : public vcl::ModalForm {
public:
    explicit TForm_tabulacionSimple(QWidget* parent = nullptr);
    ~TForm_tabulacionSimple() override;

    TTabulacionSimpleDatos& Datos() { return datos_; }
    // Both queries and the grid on the connection.
    void SetBaseDeDatos(TIBDatabase& db);

    vcl::Panel* PanelTitulo = nullptr;
    TGrillaDataSet* DBGrid1 = nullptr;
    vcl::Panel* gbBotones = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QLabel* StatusBar1Panel0 = nullptr;
    vcl::Panel* Panel_Descr = nullptr;
    QLabel* Label_descripcion = nullptr;
    QLineEdit* EditDescripcion = nullptr;
    TBitBtnWithColor* Boton_insertar = nullptr;
    TBitBtnWithColor* Boton_editar = nullptr;
    TBitBtnWithColor* Boton_borrar = nullptr;
    TBitBtnWithColor* Boton_aceptar = nullptr;
    TBitBtnWithColor* Boton_cancelar = nullptr;

    void Traducir();
    void HabilitarRecorriendo();
    void HabilitarEditando();
    void HabilitarInsertando();
    std::int64_t GetProxPk() { return datos_.GetProxPk(); }
    bool Insertar(const std::string& descripcion);

    void Boton_insertarClick();
    void Boton_editarClick();
    void Boton_borrarClick();
    void Boton_aceptarClick();
    void Boton_cancelarClick();
    void PanelTituloClick();
    void FormResize();

protected:
    void VistaPreviaDeTecla(QKeyEvent& event) override { FormKeyDown(event); }
    void FormKeyDown(QKeyEvent& event);
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void done(int result) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CrearControles();
    // Editing the current row or inserting a new one.
    void HabilitarCambio(bool insertando);
    void EscribirDescripcion(const QString& texto);

    TTabulacionSimpleDatos datos_;
};

// Opens the editor modally on the table and frees it; answers true whatever
// the window's modal result. A table or column that is not the catalog's
// own is told ("No Existe ...") and the answer is false, with no window.
bool MostrarTabulacionSimple(TIBDatabase& BaseDeDatos, int Ancho, int Alto, TOnExecSQL OnExecSQL,
                             const std::string& Titulo, const std::string& Tabla, const std::string& CampoPK,
                             const std::string& CampoDescripcion, const std::string& CaptionDescripcion,
                             bool Mayusculas, bool MostrarPK1, bool PermitirNuevoRegistro);
