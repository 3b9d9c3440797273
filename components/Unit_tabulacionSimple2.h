// The lookup-table editor on the program's base form: the borderless skinned
// window with the title bar, the same grid, description box and states as
// the first editor, fancy buttons whose captions carry their keys (N, E,
// Supr, Enter, Esc), the row with key 1 kept from the buttons, and a second
// mode in which a row is chosen rather than edited.
#pragma once

#include "TabulacionSimpleDatos.h"
#include "Unit_Form_Tarquen.h"

#include <cstdint>
#include <string>

class QLabel;
class QLineEdit;
class QStatusBar;

class TForm_tabulacionSimple2 : public TForm_Tarquen {
public:
    explicit TForm_tabulacionSimple2(QWidget* parent = nullptr);
    ~TForm_tabulacionSimple2() override;

    TTabulacionSimpleDatos& Datos() { return datos_; }
    // Both queries and the grid on the connection.
    void SetBaseDeDatos(TIBDatabase& db);

    // 0 maintains the table; 1 chooses a row (set before showing).
    std::uint8_t Modo = 0;

    TGrillaDataSet* DBGrid1 = nullptr;
    vcl::Panel* gbBotones = nullptr;
    vcl::Panel* Panel_Descr = nullptr;
    QLabel* Label_descripcion = nullptr;
    QLineEdit* EditDescripcion = nullptr;
    vcl::FancyButton* BtnInsertar = nullptr;
    vcl::FancyButton* BtnEditar = nullptr;
    vcl::FancyButton* BtnBorrar = nullptr;
    vcl::FancyButton* btnSeleccionarDescr = nullptr;
    vcl::FancyButton* BtnAceptar = nullptr;
    vcl::FancyButton* BtnCancelar = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QLabel* StatusBar1Panel0 = nullptr;

    void Traducir();
    void HabilitarRecorriendo();
    void HabilitarEditando();
    void HabilitarInsertando();
    // The generator view's value as it stands (0 when unreadable).
    std::int64_t GetProxPk();
    bool Insertar(const std::string& descripcion);

    void BtnInsertarClick();
    void BtnEditarClick();
    void BtnBorrarClick();
    void BtnAceptarClick();
    void BtnCancelarClick();
    void btnSeleccionarDescrClick();
    void FormResize();

protected:
    void FormCreate() override;
    void FormShow() override;
    void FormKeyDown(QKeyEvent& event) override;
    void closeEvent(QCloseEvent* event) override;
    void done(int result) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void CrearControles();
    // Editing the current row or inserting a new one.
    void HabilitarCambio(bool insertando);
    void QueryGridAfterScroll();
    void EscribirDescripcion(const QString& texto);

    TTabulacionSimpleDatos datos_;
};

// Opens the editor modally on the table and frees it; answers true whatever
// the window's modal result. A table or column that is not the catalog's
// own is told ("No Existe ...") and the answer is false, with no window.
bool MostrarTabulacionSimple2(TIBDatabase& BaseDeDatos, int Ancho, int Alto, TOnExecSQL OnExecSQL,
                              const std::string& Titulo, const std::string& Tabla, const std::string& CampoPK,
                              const std::string& CampoDescripcion, const std::string& CaptionDescripcion,
                              bool Mayusculas, bool MostrarPK1, bool PermitirNuevoRegistro);
