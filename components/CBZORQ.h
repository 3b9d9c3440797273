// TCBLookUpZorq: a drop-down list filled from a lookup table of the
// database: it shows the descriptions and answers the integer key of the
// chosen row. The row with key 1 is reserved and listed first unless
// NOMostrarPK1; the other rows follow in description or key order.
//
// Failures of a fill are told to the user in the simple message box (the
// component's name, a blank, the dictionary text) and the loader answers
// false; database errors of the catalog, the transaction or the statement's
// preparation reach the caller of the loader as EIBError. A read that fails
// because the connection died is told as "Base De Datos no Conectada" and
// leaves the list empty.
#pragma once

#include "db/IBDatabase.h"
#include "vcl/Timer.h"

#include <QComboBox>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <string>

class TCBLookUpZorq : public QComboBox {
public:
    explicit TCBLookUpZorq(QWidget* parent = nullptr);
    ~TCBLookUpZorq() override;

    // The key of each item as text, same index as the items.
    const QStringList& PKS() const { return pks_; }
    void SetPKS(const QStringList& pks) { pks_ = pks; }
    // The database read; not owned, must outlive the control's fills.
    TIBDatabase* BaseDeDatos() const { return base_; }
    void SetBaseDeDatos(TIBDatabase* base) { base_ = base; }
    bool OrdenarPorPK() const { return ordenar_por_pk_; }
    void SetOrdenarPorPK(bool valor) { ordenar_por_pk_ = valor; }
    bool UsarAjusteDeDropDown() const { return usar_ajuste_; }
    void SetUsarAjusteDeDropDown(bool valor) { usar_ajuste_ = valor; }
    bool NOMostrarPK1() const { return no_mostrar_pk1_; }
    void SetNOMostrarPK1(bool valor) { no_mostrar_pk1_ = valor; }

    // The settings of the last load.
    const std::string& Tabla() const { return tabla_; }
    const std::string& CampoDescripcion() const { return campo_descripcion_; }
    const std::string& CampoPK() const { return campo_pk_; }
    const std::string& CampoFiltro() const { return campo_filtro_; }
    const std::string& ValorFiltro() const { return valor_filtro_; }
    const std::string& WhereExterno() const { return where_externo_; }
    bool Filtrada() const { return filtrada_; }
    bool ConWhereExterno() const { return con_where_externo_; }
    int AnchoOriginal() const { return ancho_original_; }
    vcl::TTimer& TimerAncho() { return timer_ancho_; }

    // While set (the control is being built from a form description) a fill
    // checks its settings and the schema and stops there, without a message.
    void SetCargando(bool cargando) { cargando_ = cargando; }

    // The loaders store their arguments and fill; true when the list was
    // filled. Key column "PK_" + table, description column table + "_DESC".
    bool CargarListaTablaGenerada(const std::string& tabla);
    bool CargarListasMasParametros(const std::string& tabla, const std::string& campoDescripcion,
                                   const std::string& campoPK);
    // Only the rows whose filter column equals the value.
    bool CargarListasFiltrada(const std::string& tabla, const std::string& campoDescripcion,
                              const std::string& campoPK, const std::string& campoFiltro,
                              const std::string& valorFiltro);
    // The caller's WHERE clause (with its own "where"), taken as it stands.
    bool CargarListasConWhereExterno(const std::string& tabla, const std::string& campoDescripcion,
                                     const std::string& campoPK, const std::string& whereExterno);
    // Fills again with the stored settings, keeping the selected key.
    bool ReCargarLista();

    // The key of the selected row; 0 without one or when its key text is
    // not an integer. An editable box's row is the item its text names:
    // typed text that names none selects no row.
    std::int64_t GetPK() const;
    // Selects the row of the key; when it is not listed the first row is
    // selected (nothing changes on an empty list) and the answer is false.
    bool SetPK(std::int64_t key);

    // Runs when the list drops down; AjustarAnchoDesplegable at creation.
    std::function<void()> OnDropDown;
    // Widens the control while the list is down so the longest item fits.
    void AjustarAnchoDesplegable();
    // TimerAncho's tick: back to AnchoOriginal once the list has closed.
    void RestaurarAncho();

    void showPopup() override;

protected:
    // The list takes the control's colours (the base form's skin gives them
    // to the control), as the platform's list of a coloured combo does.
    void changeEvent(QEvent* event) override;

private:
    void ColoresDeLaLista();
    bool LlenarLista();
    int IndiceElegido() const;
    void Seleccionar(int indice);
    bool VerificarEsquema();
    // False when the connection died on the way (told, lists emptied).
    bool AgregarRegistroPK1();
    // After a failed read: a dead connection is told as not connected and
    // empties the lists (true); a live one answers false.
    bool ConexionPerdida();
    void Avisar(const std::string& texto) const;

    QStringList pks_;
    TIBDatabase* base_ = nullptr;
    std::string tabla_;
    std::string campo_descripcion_;
    std::string campo_pk_;
    std::string campo_filtro_;
    std::string valor_filtro_;
    std::string literal_filtro_;  // the value as the filter column compares it
    std::string where_externo_;
    bool filtrada_ = false;
    bool con_where_externo_ = false;
    bool ordenar_por_pk_ = false;
    bool usar_ajuste_ = false;
    bool no_mostrar_pk1_ = false;
    bool cargando_ = false;
    int ancho_original_ = 0;
    vcl::TTimer timer_ancho_;
};
