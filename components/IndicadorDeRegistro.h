// The indicator column of a data grid: the fixed column at the left of the
// rows, with a marker (a small triangle pointing at the row) on the current
// record's row. It is the grid's vertical header and follows the grid's
// current row.
#pragma once

#include <QHeaderView>

class TIndicadorDeRegistro : public QHeaderView {
public:
    // The column is 12 pixels wide: the platform's 11 and the grid line.
    static constexpr int kAncho = 12;

    explicit TIndicadorDeRegistro(QWidget* grilla);

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    void currentChanged(const QModelIndex& current, const QModelIndex& old) override;
};
