// A table model over a data set, for the grids: one row per record, one
// column per grid column. The columns (field, title, width) are set by the
// caller and exist whether or not the data set is open, so a grid always
// has its columns; without any, the open data set's fields are shown.
#pragma once

#include "db/DataSet.h"

#include <QAbstractTableModel>

#include <functional>
#include <string>
#include <vector>

struct TColumnaDataSet {
    std::string Campo;   // field name, matched without regard to case
    std::string Titulo;  // empty: the field name
    int Ancho = 64;      // pixels
};

class TDataSetModel : public QAbstractTableModel {
public:
    explicit TDataSetModel(QObject* parent = nullptr);
    ~TDataSetModel() override;

    // The data set shown, not owned; nullptr shows none. The model forgets a
    // data set that is destroyed.
    void SetDataSet(TDataSet* dataset);
    TDataSet* DataSet() const { return dataset_; }

    void SetColumnas(std::vector<TColumnaDataSet> columnas);
    // The columns shown: the ones set, else one per field of the open data set.
    std::vector<TColumnaDataSet> Columnas() const;
    // The data set's field index of a column; -1 when the data set is closed
    // or lacks the field.
    int CampoDeColumna(int columna) const;
    // The value of a column in a record (0-based); NULL for a column
    // without a field.
    const TValor& Valor(int fila, int columna) const;

    // Told after the data set opened, closed or was refilled (after the
    // model reset) and after its current record moved.
    std::function<void()> OnEstructura;
    std::function<void()> OnRegistro;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    void Cambiado(TDataSet::Cambio cambio);

    TDataSet* dataset_ = nullptr;
    int oyente_ = 0;
    std::vector<TColumnaDataSet> columnas_;
};
