// What the three lookup panels share: a panel holding a lookup combo and, at
// its right, the button that opens a table editor on the same table; the
// list settings passed on to the combo, the names kept for the editor, the
// layout, the widening while the list is down, the hint and Ctrl + key.
//
// It is no kind the base form's skin knows: each panel adds its own.
#pragma once

#include "Buttons.h"
#include "CBZORQ.h"
#include "TabulacionSimpleDatos.h"
#include "TiposEventos.h"
#include "vcl/Panel.h"
#include "vcl/Timer.h"

#include <QStringList>

#include <cstdint>
#include <string>

enum TComboBoxStyle { csDropDown, csSimple, csDropDownList, csOwnerDrawFixed, csOwnerDrawVariable };

class TLookUpConBotonBase : public vcl::Panel {
public:
    ~TLookUpConBotonBase() override;

    TCBLookUpZorq* LookUp = nullptr;
    TSpeedButton* BotonLook = nullptr;
    vcl::TTimer TimerAncho;

    // Stored only; not the combo's key list.
    QStringList* PKS() const { return pks_; }
    void SetPKS(QStringList* pks) { pks_ = pks; }
    TIBDatabase* BaseDeDatos() const { return base_; }
    void SetBaseDeDatos(TIBDatabase* base);
    bool OrdenarPorPK() const { return ordenar_por_pk_; }
    void SetOrdenarPorPK(bool valor);
    // The combo's style; csDropDown and csSimple make it editable.
    TComboBoxStyle Estilo() const { return estilo_; }
    void SetEstilo(TComboBoxStyle estilo);
    int ItemIndex() const;
    void SetItemIndex(int indice);
    bool MostrarPK1() const { return mostrar_pk1_; }
    void SetMostrarPK1(bool valor);
    const std::string& CaptionDescripcionVentana() const { return caption_descripcion_ventana_; }
    virtual void SetCaptionDescripcionVentana(const std::string& valor) { caption_descripcion_ventana_ = valor; }

    int AnchoVentana = 376;
    int AltoVentana = 457;
    std::string TituloVentana;
    bool Mayusculas = false;
    bool UsarAjusteDeDropDown = false;
    bool UsarVentanaExterna = false;
    bool MostrarPK1enVentana = false;
    bool PermitirNuevoRegistro = true;
    TNotifyEvent OnChange;
    TNotifyEvent OnClickBoton;
    TOnExecSQL OnExecSQL;

    // The names of the last successful load, for the editor.
    std::string Tabla;
    std::string CampoDescripcion;
    std::string CampoPK;
    // The last load or reload of the panel succeeded; the button does
    // nothing until one has.
    bool ListaCargada = false;
    int AnchoOriginal = 0;

    bool CargarListaTablaGenerada(const std::string& tabla);
    bool CargarListasMasParametros(const std::string& tabla, const std::string& campoDescripcion,
                                   const std::string& campoPK);
    bool ReCargarLista();
    std::int64_t GetPK() const;
    bool SetPK(std::int64_t pk);

    void BotonLookClick();
    void AjustarAnchoDesplegable();
    void RestaurarAncho();
    virtual void AcomodarControles();

protected:
    // `botones`: how many buttons stand beside the combo.
    TLookUpConBotonBase(QWidget* parent, int botones);

    // The selection changed: the hint follows, then OnChange.
    virtual void Change();
    // The end of a button click: OnClickBoton.
    virtual void ClickBoton();
    // The hint after a load, SetPK, ItemIndex and Change: the selected
    // description, or the panel's own hint.
    virtual void ActualizarHint();
    // Opens the table editor modally; false when it refused the names.
    virtual bool AbrirEditor() = 0;
    // After a successful load of the combo: the names and the hint.
    void Cargada(const std::string& tabla, const std::string& campoDescripcion, const std::string& campoPK);
    // The text hint: the selected description on the combo and the panel.
    void HintDeTexto();

    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    int botones_;
    QStringList* pks_ = nullptr;
    TIBDatabase* base_ = nullptr;
    bool ordenar_por_pk_ = false;
    bool mostrar_pk1_ = false;
    TComboBoxStyle estilo_ = csDropDownList;
    std::string caption_descripcion_ventana_;
    bool acomodando_ = false;
};
