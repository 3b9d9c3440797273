#include "IndicadorDeRegistro.h"

#include <QItemSelectionModel>
#include <QPainter>
#include <QPolygon>

TIndicadorDeRegistro::TIndicadorDeRegistro(QWidget* grilla) : QHeaderView(Qt::Vertical, grilla) {
    // Clickable and highlighting, as the view's own row header was.
    setSectionsClickable(true);
    setHighlightSections(true);
    setSectionResizeMode(QHeaderView::Fixed);
    setFixedWidth(kAncho);
}

void TIndicadorDeRegistro::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    QHeaderView::paintSection(painter, rect, logicalIndex);
    const QItemSelectionModel* seleccion = selectionModel();
    if (seleccion == nullptr || !seleccion->currentIndex().isValid() ||
        seleccion->currentIndex().row() != logicalIndex) {
        return;
    }
    // A solid triangle 5 wide and 9 high, centred in the cell.
    const int x = rect.left() + (rect.width() - 5) / 2;
    const int y = rect.top() + rect.height() / 2;
    QPolygon marca;
    marca << QPoint(x, y - 4) << QPoint(x + 4, y) << QPoint(x, y + 4);
    painter->save();
    // The style's drawing of the cell may leave the painter's clip behind.
    painter->setClipRect(rect);
    painter->setRenderHint(QPainter::Antialiasing, false);
    const QColor color = palette().color(QPalette::ButtonText);
    painter->setPen(color);
    painter->setBrush(color);
    painter->drawPolygon(marca);
    painter->restore();
}

void TIndicadorDeRegistro::currentChanged(const QModelIndex& current, const QModelIndex& old) {
    QHeaderView::currentChanged(current, old);
    viewport()->update();  // the marker leaves the old row for the new one
}
