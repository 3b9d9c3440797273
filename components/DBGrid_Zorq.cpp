/*
 * Shows a data set as a table and keeps the current cell and the current record in step. A record
 * move reaches RegistroMovido, which moves the cell; a cell chosen in the view reaches
 * currentChanged, which moves the record; siguiendo_ marks the first path so that it does not set
 * off the second. Pintor colours the marked records, lets the default drawing run and then calls
 * DrawColumnCell for the pictures and the caller's own drawing. Titulos draws the order arrow and
 * tells a divider drag from a title click. Columns are translated to fields through the model,
 * where a negative field means none.
 */
#include "DBGrid_Zorq.h"

#include "IndicadorDeRegistro.h"
#include "MensajesComponentes.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QStyledItemDelegate>
#include <QWheelEvent>

#include <algorithm>

namespace {

// The bitmap with the colour of its bottom-left pixel left out, as a
// transparent bitmap of the platform draws; a picture with its own alpha
// channel keeps it.
QImage Transparente(const QImage& imagen) {
    // The null test must come first, since an empty picture has no corner pixel to read below.
    if (imagen.isNull() || imagen.hasAlphaChannel()) {
        return imagen;
    }
    // In this format each pixel is one QRgb, which the cast of the scan line relies on. The work
    // is done on a copy, so the caller's picture keeps its background.
    QImage resultado = imagen.convertToFormat(QImage::Format_ARGB32);
    const QRgb fondo = resultado.pixel(0, resultado.height() - 1);
    for (int y = 0; y < resultado.height(); ++y) {
        auto* linea = reinterpret_cast<QRgb*>(resultado.scanLine(y));
        for (int x = 0; x < resultado.width(); ++x) {
            if (linea[x] == fondo) {
                // Zero is a fully transparent pixel. Only exact matches of the corner colour are
                // cleared, so a slightly different shade stays visible.
                linea[x] = 0;
            }
        }
    }
    return resultado;
}

std::string SinBlancosNiControles(const std::string& s) {
    // The unsigned type matters: as a negative char, a byte of an accented letter would count as
    // blank and be cut off.
    const auto blanco = [](unsigned char c) { return c <= ' '; };
    std::size_t inicio = 0;
    std::size_t fin = s.size();
    while (inicio < fin && blanco(static_cast<unsigned char>(s[inicio]))) {
        ++inicio;
    }
    while (fin > inicio && blanco(static_cast<unsigned char>(s[fin - 1]))) {
        --fin;
    }
    // Blanks inside the text stay. A text of blanks only gives an empty one, because the first
    // loop runs up to fin and the second then has nothing to do.
    return s.substr(inicio, fin - inicio);
}

// Whether a field's value equals the marking value, read as the field's
// type; a value that does not convert marks nothing.
bool Iguales(const TValor& campo, const TValor& marca) {
    try {
        if (const auto* i = std::get_if<std::int64_t>(&campo)) {
            return ValorComoEntero(marca) == *i;
        }
        if (const auto* d = std::get_if<double>(&campo)) {
            return ValorComoReal(marca) == *d;
        }
        if (const auto* s = std::get_if<std::string>(&campo)) {
            // An empty text field never matches, so an empty marking value does not mark the
            // records without text.
            return !s->empty() && ValorComoTexto(marca) == *s;
        }
        if (const auto* b = std::get_if<bool>(&campo)) {
            if (const auto* mb = std::get_if<bool>(&marca)) {
                return *mb == *b;
            }
            // A marking value that is not a bool counts as true when its integer is not 0, so 3
            // matches a true field.
            return (ValorComoEntero(marca) != 0) == *b;
        }
        if (std::holds_alternative<QDate>(campo) || std::holds_alternative<QTime>(campo) ||
            std::holds_alternative<QDateTime>(campo)) {
            return ValorComoTexto(marca) == ValorComoTexto(campo);
        }
    } catch (const EConvertError&) {
    }
    // Reached after a failed conversion and for a field value of none of the types above.
    return false;
}

}  // namespace

// Draws each data cell: the default drawing, then the grid's own step.
class TDBGrid_Zorq::Pintor : public QStyledItemDelegate {
public:
    explicit Pintor(TDBGrid_Zorq& grid) : QStyledItemDelegate(&grid), grid_(grid) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const bool pintada = componentes::Resguardar(
            [&] {
                // The changes go into a copy, so the fallback below can draw with the untouched
                // option if this step fails.
                QStyleOptionViewItem opcion = option;
                const int columna = index.column();
                const int fila = index.row();
                const bool con_campo = grid_.modelo_->CampoDeColumna(columna) >= 0;
                if (con_campo && grid_.RegistroMarcado(fila)) {
                    vcl::TColor color = grid_.registros_dif_color_;
                    if (color == grid_.Color()) {
                        // White, 0xFFFFFF, becomes 0, black; 0x00FF00 becomes 0xFF00FF.
                        color = 0xFFFFFF - color;  // still readable on the grid's own colour
                    }
                    // Both roles are set so that a marked record keeps its colour in the selected
                    // cell too.
                    for (const auto rol : {QPalette::Text, QPalette::HighlightedText}) {
                        opcion.palette.setColor(QPalette::All, rol, vcl::ToQColor(color));
                    }
                }
                QStyledItemDelegate::paint(painter, opcion, index);
                if (con_campo) {
                    painter->save();
                    grid_.DrawColumnCell(*painter, option.rect, columna, fila,
                                         (option.state & QStyle::State_Selected) != 0);
                    painter->restore();
                }
            },
            true);
        if (!pintada) {
            QStyledItemDelegate::paint(painter, option, index);
        }
    }

private:
    TDBGrid_Zorq& grid_;
};

// The column titles: the order arrow, the title clicks and the divider's
// double click.
class TDBGrid_Zorq::Titulos : public QHeaderView {
public:
    explicit Titulos(TDBGrid_Zorq& grid) : QHeaderView(Qt::Horizontal, &grid), grid_(grid) {
        setSectionsClickable(true);
        setHighlightSections(false);
        setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        QObject::connect(this, &QHeaderView::sectionResized, this, [this](int, int, int) {
            // Widths set by the program raise this signal as well; only a change made while the
            // button is down counts as the user's drag.
            if (pulsado_) {
                redimensionado_ = true;
            }
        });
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QHeaderView::paintEvent(event);
        componentes::Resguardar(
            [&] {
                if (!grid_.dibujar_flecha_ || grid_.CampoOrderBy.empty()) {
                    return;
                }
                for (int columna = 0; columna < count(); ++columna) {
                    // The match is by field name, so two visible columns of the same field would
                    // both get the arrow.
                    if (grid_.NombreDeCampo(columna) == grid_.CampoOrderBy && !isSectionHidden(columna)) {
                        PintarFlecha(QRect(sectionViewportPosition(columna), 0, sectionSize(columna), height()));
                    }
                }
            },
            true);
    }

    // A filled triangle at the right end of the title, in the titles' font
    // colour, drawn over the title once the header has painted it.
    void PintarFlecha(const QRect& rect) {
        const int d = rect.height();
        // The arrow spans the middle half of the title's height: with height 20, a is 5 and b is
        // 15. For a title ending at x = 100 the upward arrow has its tip at (94, 5) and its base
        // from 91 to 97 at y = 15.
        const int a = rect.top() + d / 4;
        const int b = rect.top() + (3 * d) / 4;
        const int derecha = rect.left() + rect.width();
        QPolygon flecha;
        if (grid_.FlechaHaciaArriba) {
            flecha << QPoint(derecha - 6, a) << QPoint(derecha - 3, b) << QPoint(derecha - 9, b);
        } else {
            flecha << QPoint(derecha - 6, b) << QPoint(derecha - 3, a) << QPoint(derecha - 9, a);
        }
        const QColor color = palette().color(QPalette::ButtonText);
        // Opened only after the base class has finished painting, since a widget takes one active
        // painter at a time.
        QPainter pintor(viewport());
        pintor.setRenderHint(QPainter::Antialiasing, false);
        pintor.setPen(color);
        pintor.setBrush(color);
        pintor.drawPolygon(flecha);
    }

    void mousePressEvent(QMouseEvent* event) override {
        pulsado_ = true;
        redimensionado_ = false;
        QHeaderView::mousePressEvent(event);
    }

    void mouseReleaseEvent(QMouseEvent* event) override {
        QHeaderView::mouseReleaseEvent(event);
        // The flags are copied and cleared before any handler runs, so a handler that changes
        // widths is not taken for a drag.
        const bool redimensionado = redimensionado_;
        pulsado_ = false;
        redimensionado_ = false;
        componentes::Resguardar([&] {
            if (redimensionado) {
                // A drag is reported once, at the release, and does not also count as a title
                // click.
                if (grid_.OnColSizing) {
                    grid_.OnColSizing(grid_);
                }
                return;
            }
            const int columna = logicalIndexAt(event->position().toPoint());
            // A title click on no column (beyond the last one) is nobody's.
            if (event->button() == Qt::LeftButton && columna >= 0 && grid_.OnTitleColumnClick) {
                grid_.OnTitleColumnClick(columna);
            }
        });
    }

private:
    TDBGrid_Zorq& grid_;
    bool pulsado_ = false;
    bool redimensionado_ = false;
};

TDBGrid_Zorq::TDBGrid_Zorq(QWidget* parent) : QTableView(parent), modelo_(std::make_unique<TDataSetModel>()) {
    auto* titulos = new Titulos(*this);  // owned by the grid (Qt parent)
    setHorizontalHeader(titulos);
    // The divider's double click is the grid's: no sizing to contents by the
    // platform view.
    QObject::disconnect(titulos, SIGNAL(sectionHandleDoubleClicked(int)), this, nullptr);
    QObject::connect(titulos, &QHeaderView::sectionHandleDoubleClicked, this, [this](int columna) {
        componentes::Resguardar([&] {
            if (AutoSizeColumn) {
                AutoAjustarColumna(columna);
            }
        });
    });
    QObject::connect(titulos, &QHeaderView::sectionDoubleClicked, this, [this](int columna) {
        componentes::Resguardar([&] {
            if (columna >= 0 && OnDblClickColumnEvent) {
                // The handler's numbering counts the record indicator as column 0 while it is
                // shown: data column 2 is reported as 3 with it and as 2 without.
                // OnTitleColumnClick gets the plain data column instead.
                OnDblClickColumnEvent(*this, columna + (Indicador() ? 1 : 0));
            }
        });
    });
    setItemDelegate(new Pintor(*this));  // owned by the grid (Qt parent)
    setModel(modelo_.get());
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    setVerticalHeader(new TIndicadorDeRegistro(this));  // owned by the grid (Qt parent)
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // Connected last, when the model and both headers that these callbacks use are in place.
    modelo_->OnEstructura = [this] { EstructuraCambiada(); };
    modelo_->OnRegistro = [this] { RegistroMovido(); };
}

TDBGrid_Zorq::~TDBGrid_Zorq() {
    // The callbacks go first so that the model cannot call into a grid being destroyed. The view
    // must then let go of the model, because modelo_ is freed before the QTableView base is.
    modelo_->OnEstructura = nullptr;
    modelo_->OnRegistro = nullptr;
    setModel(nullptr);
    CamposTildeCruz.clear();
}

vcl::TColor TDBGrid_Zorq::Color() const { return vcl::FromQColor(palette().color(QPalette::Base)); }

void TDBGrid_Zorq::SetColor(vcl::TColor color) { vcl::SetBackgroundColor(*this, color); }

// Asks for the hidden flag rather than visibility, so the answer is right even before the grid
// itself is shown.
bool TDBGrid_Zorq::Indicador() const { return !verticalHeader()->isHidden(); }

void TDBGrid_Zorq::SetIndicador(bool mostrar) { verticalHeader()->setHidden(!mostrar); }

void TDBGrid_Zorq::SetRegistroDifCampo(const std::string& campo) {
    if (campo != registro_dif_campo_) {
        // A name of blanks only becomes empty, which turns the marking off in RegistroMarcado.
        registro_dif_campo_ = SinBlancosNiControles(campo);
    }
}

void TDBGrid_Zorq::SetRegistroDifValor(const TValor& valor) {
    // A null is ignored and the earlier value stays in force; marking is turned off by emptying
    // the field name.
    if (!EsNulo(valor)) {
        registro_dif_valor_ = valor;
    }
}

void TDBGrid_Zorq::SetBitmapTilde(const QImage& bitmap) { bitmap_tilde_ = bitmap; }

bool TDBGrid_Zorq::RegistroMarcado(int fila) const {
    const TDataSet* ds = DataSet();
    if (registro_dif_campo_.empty() || ds == nullptr || !ds->Active() || fila < 0 || fila >= ds->RecordCount()) {
        return false;
    }
    // Looked up anew on each call, so the marking follows a change of the data set's fields; a
    // name it lacks marks nothing.
    const int campo = ds->FindFieldIndex(registro_dif_campo_);
    if (campo < 0) {
        return false;
    }
    return Iguales(ds->Valor(fila, campo), registro_dif_valor_);
}

std::string TDBGrid_Zorq::NombreDeCampo(int columna) const {
    const int campo = modelo_->CampoDeColumna(columna);
    return campo >= 0 ? DataSet()->FieldDef(campo).Name : std::string();
}

void TDBGrid_Zorq::DrawColumnCell(QPainter& canvas, const QRect& rect, int columna, int fila, bool seleccionada) {
    (void)seleccionada;
    if (dibujar_flecha_ && horizontalHeader()->defaultAlignment() != (Qt::AlignLeft | Qt::AlignVCenter)) {
        // The arrow takes the right end of the title, so the text is kept at the left while arrows
        // are in use.
        horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }
    const TValor& valor = modelo_->Valor(fila, columna);
    // Both pictures are required: with only one loaded, the cells keep their text.
    if (!EsNulo(valor) && !CamposTildeCruz.empty() && !bitmap_cruz_.isNull() && !bitmap_tilde_.isNull()) {
        const std::string nombre = NombreDeCampo(columna);
        if (std::find(CamposTildeCruz.begin(), CamposTildeCruz.end(), nombre) != CamposTildeCruz.end()) {
            std::int64_t n = 0;
            bool convertido = true;
            try {
                n = ValorComoEntero(valor);
            } catch (const EConvertError&) {
                convertido = false;  // such a value keeps its text
            }
            if (convertido) {
                const QColor fondo = vcl::ToQColor(Color());
                // Covers the value that the default drawing has already written. The grid's own
                // colour is used in a selected cell too.
                canvas.fillRect(rect, fondo);
                // Centres the picture: a width of 16 in a cell of 60 starts 22 from the left. In a
                // cell narrower than the picture, max keeps it at the left edge instead of letting
                // it start in the neighbour's cell.
                const int x = std::max(rect.left(), rect.left() + (rect.width() - bitmap_cruz_.width()) / 2);
                const int y = std::max(rect.top(), rect.top() + (rect.height() - bitmap_cruz_.height()) / 2);
                canvas.drawImage(QPoint(x, y), Transparente(n == 0 ? bitmap_cruz_ : bitmap_tilde_));
            }
        }
    }
    // Called last, so the handler draws over the text and the pictures.
    if (OnDrawColumnCell) {
        OnDrawColumnCell(canvas, rect, columna, fila);
    }
}

void TDBGrid_Zorq::AutoAjustarColumna(int columna) {
    if (columna < 0 || columna >= modelo_->columnCount()) {
        return;  // no data column under the divider
    }
    const QFontMetrics fm(font());
    // The title gets 12 pixels more, enough for the arrow, which reaches 9 in from the right end;
    // a cell gets 2. A title of 40 and a widest cell of 70 give max(52, 72) = 72.
    int ancho = fm.horizontalAdvance(modelo_->headerData(columna, Qt::Horizontal).toString()) + 12;
    // Only the rows in view are measured, so the cost does not grow with the data set, but a
    // longer text further down may not fit. Without rows this is -1 and the title alone decides.
    const int primera = rowAt(0);
    if (primera >= 0) {
        int ultima = rowAt(viewport()->height() - 1);
        if (ultima < 0) {
            // The rows end above the bottom of the view, so the last one closes the range.
            ultima = modelo_->rowCount() - 1;
        }
        for (int fila = primera; fila <= ultima; ++fila) {
            const QString texto = modelo_->data(modelo_->index(fila, columna)).toString();
            ancho = std::max(ancho, fm.horizontalAdvance(texto) + 2);
        }
    }
    setColumnWidth(columna, ancho);
    // No drag is under way here, so the header's release would not report this width.
    if (OnColSizing) {
        OnColSizing(*this);
    }
}

void TDBGrid_Zorq::EstructuraCambiada() {
    const std::vector<TColumnaDataSet> columnas = modelo_->Columnas();
    for (std::size_t i = 0; i < columnas.size(); ++i) {
        // A change of structure puts the columns' own widths back, replacing those the user
        // dragged.
        setColumnWidth(static_cast<int>(i), columnas[i].Ancho);
    }
    RegistroMovido();
}

void TDBGrid_Zorq::RegistroMovido() {
    const TDataSet* ds = DataSet();
    // RecNo counts from 1 and rows from 0, so 0 means there is no record to follow and would give
    // row -1 below.
    if (ds == nullptr || ds->RecNo() == 0 || modelo_->columnCount() == 0) {
        return;
    }
    // The cell stays in its column when the record moves, and starts in the first one if there was
    // none.
    const int columna = currentIndex().isValid() ? currentIndex().column() : 0;
    const QModelIndex destino = modelo_->index(ds->RecNo() - 1, columna);
    if (destino != currentIndex()) {
        // Without the flag, currentChanged would take this move for the user's and write it back
        // to the data set.
        siguiendo_ = true;
        setCurrentIndex(destino);
        siguiendo_ = false;
    }
    // Done even when the cell did not change, since the record may have been scrolled out of view.
    scrollTo(destino);
}

void TDBGrid_Zorq::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);
    if (siguiendo_ || !current.isValid()) {
        return;
    }
    componentes::Resguardar([&] {
        TDataSet* ds = DataSet();
        // Row 4 asks for record 5. If that move comes back through RegistroMovido, the cell is
        // already in place and only the scrolling is left.
        if (ds != nullptr && ds->RecNo() != current.row() + 1) {
            ds->SetRecNo(current.row() + 1);
        }
    });
}

void TDBGrid_Zorq::mouseDoubleClickEvent(QMouseEvent* event) {
    QTableView::mouseDoubleClickEvent(event);
    if (event->button() != Qt::LeftButton) {
        return;
    }
    componentes::Resguardar([&] {
        // A double click below the last row or beyond the last column hits no cell and is not
        // reported.
        if (indexAt(event->position().toPoint()).isValid() && OnDblClick) {
            OnDblClick(*this);
        }
    });
}

void TDBGrid_Zorq::wheelEvent(QWheelEvent* event) {
    componentes::Resguardar([&] {
        const int delta = event->angleDelta().y();
        const QPoint posicion = event->position().toPoint();
        bool manejado = false;
        if (OnMouseWheel) {
            OnMouseWheel(*this, delta, posicion, manejado);
        }
        // The general handler comes first; the one for the direction runs only if it left the
        // wheel unhandled. A purely horizontal turn has delta 0 and calls neither of the two.
        if (!manejado) {
            if (delta < 0 && OnMouseWheelDown) {
                OnMouseWheelDown(*this, posicion, manejado);
            } else if (delta > 0 && OnMouseWheelUp) {
                OnMouseWheelUp(*this, posicion, manejado);
            }
        }
        // Unhandled, the wheel goes on to the parent.
        event->setAccepted(manejado);
        if (TDataSet* ds = DataSet(); ds != nullptr && ds->Active()) {
            // The record moves whether or not a handler took the wheel. One notch is 120, negative
            // towards the user: -240 gives MoveBy(2), two records on, and 120 gives MoveBy(-1).
            // The view's own wheel scrolling is not called, so the rows scroll by following the
            // record.
            ds->MoveBy(-(delta / 120));
        }
    });
}
