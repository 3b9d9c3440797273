// TDBGrid_Zorq: a data grid over a data set (one row per record, the current
// record selected) with:
// - rows whose RegistroDifCampo equals RegistroDifValor drawn in
//   RegistrosDifColor;
// - the fields of CamposTildeCruz drawn as a cross (0) or a tick (any other
//   value) instead of their text;
// - the order arrow in the title of CampoOrderBy's column;
// - a double click on a column divider sizing the column to its widest
//   visible text (AutoSizeColumn);
// - title click, title double click and column-resize events;
// - the mouse wheel moving the data set one record per notch.
//
// The indicator column is the vertical header, with the current record's
// marker. The base form's skin gives the grid its colours and the pictures
// BMPCRUZ and BMPTILDE.
#pragma once

#include "ComponentesSkin.h"
#include "TiposArreglos.h"
#include "db/DataSetModel.h"
#include "vcl/Colores.h"

#include <QImage>
#include <QTableView>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QPainter;

class TDBGrid_Zorq : public QTableView, public IDBGridZorq {
public:
    explicit TDBGrid_Zorq(QWidget* parent = nullptr);
    ~TDBGrid_Zorq() override;

    // The data set shown (not owned) and the columns, which exist before the
    // data set opens; without columns every field is shown.
    void SetDataSet(TDataSet* dataset) { modelo_->SetDataSet(dataset); }
    TDataSet* DataSet() const { return modelo_->DataSet(); }
    void SetColumnas(std::vector<TColumnaDataSet> columnas) { modelo_->SetColumnas(std::move(columnas)); }
    TDataSetModel& Modelo() { return *modelo_; }

    // The grid's colour (its cells' background).
    vcl::TColor Color() const;
    void SetColor(vcl::TColor color);
    // Whether the indicator column is shown.
    bool Indicador() const;
    void SetIndicador(bool mostrar);

    // Marking of rows. The field name is stored trimmed; a NULL value is
    // ignored.
    const std::string& RegistroDifCampo() const { return registro_dif_campo_; }
    void SetRegistroDifCampo(const std::string& campo);
    const TValor& RegistroDifValor() const { return registro_dif_valor_; }
    void SetRegistroDifValor(const TValor& valor);
    vcl::TColor RegistrosDifColor() const { return registros_dif_color_; }
    void SetRegistrosDifColor(vcl::TColor color) { registros_dif_color_ = color; }
    // Whether the row of a record (0-based) is marked.
    bool RegistroMarcado(int fila) const;

    bool DibujarFlechaOrderBy() const { return dibujar_flecha_; }
    void SetDibujarFlechaOrderBy(bool dibujar) { dibujar_flecha_ = dibujar; }
    std::string CampoOrderBy;
    bool FlechaHaciaArriba = false;

    TArrayOfString CamposTildeCruz;
    const QImage& BitmapCruz() const override { return bitmap_cruz_; }
    const QImage& BitmapTilde() const override { return bitmap_tilde_; }
    void SetBitmapCruz(const QImage& bitmap) override { bitmap_cruz_ = bitmap; }
    void SetBitmapTilde(const QImage& bitmap) override;

    bool AutoSizeColumn = false;
    // Sizes a column (data index) to the widest of its title + 12 and its
    // visible texts + 2, then fires OnColSizing; a column that does not
    // exist is ignored.
    void AutoAjustarColumna(int columna);

    // A left click on a column title: the data column index.
    std::function<void(int columna)> OnTitleColumnClick;
    // A double click on a column title: the grid column index, which counts
    // the indicator column when it is shown.
    std::function<void(TDBGrid_Zorq& sender, int IDColumn)> OnDblClickColumnEvent;
    // A column's width was changed by the user or by an auto-size.
    std::function<void(TDBGrid_Zorq& sender)> OnColSizing;
    // A double click on a data row.
    std::function<void(TDBGrid_Zorq& sender)> OnDblClick;
    // The wheel: `handled` set by one of them keeps the wheel from the parent.
    std::function<void(TDBGrid_Zorq& sender, int delta, QPoint pos, bool& handled)> OnMouseWheel;
    std::function<void(TDBGrid_Zorq& sender, QPoint pos, bool& handled)> OnMouseWheelDown;
    std::function<void(TDBGrid_Zorq& sender, QPoint pos, bool& handled)> OnMouseWheelUp;
    // After a data cell has been drawn: the painter, the cell, the data
    // column and the record (0-based).
    std::function<void(QPainter& canvas, const QRect& rect, int columna, int fila)> OnDrawColumnCell;

    // The column-cell drawing step, run for every data cell after its
    // default drawing.
    void DrawColumnCell(QPainter& canvas, const QRect& rect, int columna, int fila, bool seleccionada);

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    class Pintor;
    class Titulos;
    friend class Pintor;
    friend class Titulos;

    void EstructuraCambiada();
    void RegistroMovido();
    // The data set's name of a column's field; empty without one.
    std::string NombreDeCampo(int columna) const;

    std::unique_ptr<TDataSetModel> modelo_;
    std::string registro_dif_campo_;
    TValor registro_dif_valor_ = std::int64_t{0};
    vcl::TColor registros_dif_color_ = vcl::clGray;
    bool dibujar_flecha_ = false;
    QImage bitmap_cruz_;
    QImage bitmap_tilde_;
    bool siguiendo_ = false;  // the view is following the data set's record
};
