/*
 * Adapts a data set to Qt's table model without copying records: each row, cell and column count
 * is read from the data set when the view asks. The model listens to the data set it shows, and
 * turns its notices into model resets or a call to OnRegistro. Columns set by the caller take
 * precedence over the data set's own fields, and CampoDeColumna translates between the two
 * numberings for both values and alignment.
 */
#include "db/DataSetModel.h"

TDataSetModel::TDataSetModel(QObject* parent) : QAbstractTableModel(parent) {}

TDataSetModel::~TDataSetModel() {
    // The listener captures this model, so it must be removed before the model goes away.
    if (dataset_ != nullptr) {
        dataset_->Quitar(oyente_);
    }
}

void TDataSetModel::SetDataSet(TDataSet* dataset) {
    if (dataset == dataset_) {
        return;
    }
    beginResetModel();
    if (dataset_ != nullptr) {
        // Needs the old pointer and its listener number, so it comes before both are replaced.
        dataset_->Quitar(oyente_);
    }
    dataset_ = dataset;
    if (dataset_ != nullptr) {
        oyente_ = dataset_->Escuchar([this](TDataSet::Cambio cambio) { Cambiado(cambio); });
    }
    endResetModel();
    // Called after the reset has ended, so the callback can already query the new rows and
    // columns.
    if (OnEstructura) {
        OnEstructura();
    }
}

void TDataSetModel::Cambiado(TDataSet::Cambio cambio) {
    switch (cambio) {
    case TDataSet::Cambio::Destruido:
        beginResetModel();
        // No Quitar here: the data set is going away. The null pointer also keeps the destructor
        // and SetDataSet from using the old listener number.
        dataset_ = nullptr;
        endResetModel();
        if (OnEstructura) {
            OnEstructura();
        }
        break;
    case TDataSet::Cambio::Estructura:
        // The pair is empty because no counts are cached; the reset alone makes views ask again.
        beginResetModel();
        endResetModel();
        if (OnEstructura) {
            OnEstructura();
        }
        break;
    case TDataSet::Cambio::Registro:
        if (OnRegistro) {
            OnRegistro();
        }
        break;
    }
}

void TDataSetModel::SetColumnas(std::vector<TColumnaDataSet> columnas) {
    beginResetModel();
    columnas_ = std::move(columnas);
    endResetModel();
    if (OnEstructura) {
        OnEstructura();
    }
}

std::vector<TColumnaDataSet> TDataSetModel::Columnas() const {
    if (!columnas_.empty() || dataset_ == nullptr || !dataset_->Active()) {
        return columnas_;
    }
    std::vector<TColumnaDataSet> columnas;
    for (const TFieldDef& def : dataset_->FieldDefs()) {
        columnas.push_back({def.Name, def.Name, 64});
    }
    return columnas;
}

int TDataSetModel::CampoDeColumna(int columna) const {
    if (dataset_ == nullptr || !dataset_->Active() || columna < 0) {
        return -1;
    }
    if (columnas_.empty()) {
        // Without set columns the numbering is the same: with 3 fields, column 2 gives 2 and
        // column 3 gives -1.
        return columna < dataset_->FieldCount() ? columna : -1;
    }
    if (columna >= static_cast<int>(columnas_.size())) {
        return -1;
    }
    return dataset_->FindFieldIndex(columnas_[static_cast<std::size_t>(columna)].Campo);
}

const TValor& TDataSetModel::Valor(int fila, int columna) const {
    // Static, since the function returns a reference that must outlive the call.
    static const TValor nulo;
    const int campo = CampoDeColumna(columna);
    // A field index of 0 or more implies an open data set, so testing it first guards the
    // RecordCount call.
    if (campo < 0 || fila < 0 || fila >= dataset_->RecordCount()) {
        return nulo;
    }
    return dataset_->Valor(fila, campo);
}

int TDataSetModel::rowCount(const QModelIndex& parent) const {
    // A table has no child rows, so a valid parent has none.
    if (parent.isValid() || dataset_ == nullptr || !dataset_->Active()) {
        return 0;
    }
    return dataset_->RecordCount();
}

int TDataSetModel::columnCount(const QModelIndex& parent) const {
    if (parent.isValid()) {
        return 0;
    }
    if (!columnas_.empty()) {
        return static_cast<int>(columnas_.size());
    }
    return dataset_ != nullptr && dataset_->Active() ? dataset_->FieldCount() : 0;
}

QVariant TDataSetModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) {
        return {};
    }
    const int campo = CampoDeColumna(index.column());
    if (campo < 0) {
        return {};
    }
    if (role == Qt::DisplayRole) {
        return QString::fromStdString(ValorComoTexto(Valor(index.row(), index.column())));
    }
    if (role == Qt::TextAlignmentRole) {
        // Numbers are right-justified, as in every data grid.
        const TFieldType tipo = dataset_->FieldDef(campo).DataType;
        const bool numero = tipo == TFieldType::ftInteger || tipo == TFieldType::ftFloat;
        return QVariant::fromValue(Qt::Alignment((numero ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter));
    }
    return {};
}

QVariant TDataSetModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) {
        return {};
    }
    if (orientation == Qt::Vertical) {
        return QString();  // the indicator column has no text
    }
    const std::vector<TColumnaDataSet> columnas = Columnas();
    if (section < 0 || section >= static_cast<int>(columnas.size())) {
        return {};
    }
    const TColumnaDataSet& c = columnas[static_cast<std::size_t>(section)];
    return QString::fromStdString(c.Titulo.empty() ? c.Campo : c.Titulo);
}
