// The download-progress picture: its screen and card probed pixel by pixel
// against the program's own pictures, the redraw step, the colours, and what
// the desktop thumbnail gives it.
#include "ProgresoDescargaHolter.h"

#include "vcl/Recursos.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>

#include <cmath>
#include <limits>
#include <memory>

namespace {

QRgb Rgb(QRgb p) { return p & 0xFFFFFFU; }

QImage Picture(const char* name) { return vcl::LoadPicture(name).convertToFormat(QImage::Format_RGB32); }

class Progreso : public ::testing::Test {
protected:
    Progreso() : tira_(Picture("TIRAECG")), tarjeta_(Picture("TARJETA_SYLVAR")), fondo_(Picture("PC_FONDO")) {}

    // Where the percentage's opaque cell lies on the screen.
    QRect CeldaDelTexto() const {
        QFont f = p_->font();
        f.setPointSize(16);
        const QFontMetrics m(f);
        const QString texto = p_->TextoPorcentaje();
        const int tw = m.horizontalAdvance(texto);
        const int th = m.height();
        return {(201 - tw) / 2, (101 - th) / 2, tw, th};
    }

    // The screen outside the text's cell: n full strips, then W pixels of
    // the next, the rest background.
    void EsperarPantalla(int lineas, int ancho, QRgb tira, QRgb fondo) {
        const QImage& s = p_->BmpPantalla();
        ASSERT_EQ(s.size(), QSize(201, 101));
        const QRect celda = lineas > 0 || ancho > 0 ? CeldaDelTexto() : QRect();
        for (int y = 0; y < 101; ++y) {
            for (int x = 0; x < 201; ++x) {
                if (celda.contains(x, y)) {
                    continue;
                }
                const int linea = y / 10;
                const bool enTira = x < 200 && (linea < lineas || (linea == lineas && x < ancho));
                const QRgb esperado = enTira ? (Rgb(tira_.pixel(x, y % 10)) == 0 ? fondo : tira) : fondo;
                ASSERT_EQ(Rgb(s.pixel(x, y)), esperado) << x << "," << y;
            }
        }
    }

    // The card's place: the drawing's background, the card R rows down.
    void EsperarTarjeta(int R, const QImage& detras) {
        const QImage& t = p_->BmpTarjetaDibujo();
        ASSERT_EQ(t.size(), QSize(39, 52));
        for (int y = 0; y < 52; ++y) {
            for (int x = 0; x < 39; ++x) {
                QRgb esperado = Rgb(detras.pixel(x, y));
                if (y >= R && Rgb(tarjeta_.pixel(x, y - R)) != 0) {
                    esperado = Rgb(tarjeta_.pixel(x, y - R));
                }
                ASSERT_EQ(Rgb(t.pixel(x, y)), esperado) << x << "," << y;
            }
        }
    }

    std::unique_ptr<TProgresoDescargaHolter> p_ = std::make_unique<TProgresoDescargaHolter>();
    QImage tira_, tarjeta_, fondo_;
};

TEST_F(Progreso, PicturesHaveTheirSizes) {
    EXPECT_EQ(fondo_.size(), QSize(311, 185));
    EXPECT_EQ(tarjeta_.size(), QSize(39, 52));
    EXPECT_EQ(tira_.size(), QSize(200, 10));
    // Every column of the strip carries trace, so a line's width shows.
    for (int x = 0; x < 200; ++x) {
        bool traza = false;
        for (int y = 0; y < 10; ++y) {
            traza = traza || Rgb(tira_.pixel(x, y)) != 0;
        }
        EXPECT_TRUE(traza) << x;
    }
}

TEST_F(Progreso, ScreenAndCardAtZeroHalfwayAndFull) {
    struct Caso {
        double progreso;
        int lineas, ancho, filasTarjeta;
        const char* texto;
    };
    const QImage detras = fondo_.copy(13, 92, 39, 52);
    for (const Caso c : {Caso{0, 0, 0, 0, "0.0 %"}, Caso{35.5, 3, 110, 18, "35.5 %"},
                         Caso{100, 10, 0, 52, "100.0 %"}, Caso{7.3, 0, 146, 4, "7.3 %"}}) {
        SCOPED_TRACE(c.progreso);
        p_->SetProgreso(c.progreso);
        EXPECT_EQ(p_->TextoPorcentaje().toStdString(), c.texto);
        EsperarPantalla(c.lineas, c.ancho, 0xFFFFFF, 0);
        EsperarTarjeta(c.filasTarjeta, detras);
        if (c.progreso > 0) {
            // The text, white on its black cell, centred on the screen.
            const QRect celda = CeldaDelTexto();
            int izquierda = 201, derecha = -1;
            for (int y = celda.top(); y <= celda.bottom(); ++y) {
                for (int x = celda.left(); x <= celda.right(); ++x) {
                    const QRgb p = p_->BmpPantalla().pixel(x, y);
                    ASSERT_EQ(qRed(p), qBlue(p));  // a grey between the two colours
                    if (qRed(p) > 128) {
                        izquierda = std::min(izquierda, x);
                        derecha = std::max(derecha, x);
                    }
                }
            }
            ASSERT_LE(izquierda, derecha);
            EXPECT_NEAR(izquierda + derecha, 200, 8);
        }
    }
}

TEST_F(Progreso, WidgetsShowTheDrawnPictures) {
    p_->resize(411, 285);
    p_->SetProgreso(35.5);
    p_->show();
    QApplication::processEvents();
    // The drawing centred, the screen and the card at their places on it.
    EXPECT_EQ(p_->findChild<QLabel*>("FImageFondo")->geometry(), QRect(50, 50, 311, 185));
    EXPECT_EQ(p_->findChild<QWidget*>("FPBPantalla")->geometry(), QRect(130, 61, 201, 101));
    EXPECT_EQ(p_->findChild<QWidget*>("FPBTarjeta")->geometry(), QRect(63, 142, 39, 52));
    const QImage visto = p_->grab().toImage();
    for (const auto& [origen, imagen] : {std::pair{QPoint(130, 61), p_->BmpPantalla()},
                                         std::pair{QPoint(63, 142), p_->BmpTarjetaDibujo()}}) {
        for (int y = 0; y < imagen.height(); ++y) {
            for (int x = 0; x < imagen.width(); ++x) {
                ASSERT_EQ(Rgb(visto.pixel(origen + QPoint(x, y))), Rgb(imagen.pixel(x, y))) << x << "," << y;
            }
        }
    }
    // Around the computer the panel's colour shows through the drawing.
    EXPECT_EQ(Rgb(visto.pixel(55, 55)), 0U);
    p_->SetColorFondo(vcl::clNavy);
    QApplication::processEvents();
    EXPECT_EQ(Rgb(p_->grab().toImage().pixel(55, 55)), qRgb(0, 0, 0x80) & 0xFFFFFF);
}

// Redraws happen when the value crosses a step of Resolucion; a redraw shows
// as a changed screen (the line's width and the text follow the value).
TEST_F(Progreso, RedrawsOnlyWhenAStepIsCrossed) {
    struct Caso {
        double resolucion;
        double mostrado;  // drawn by a forced redraw
        double desde;     // then set
        double hasta;     // then set: does the screen change?
        bool redibuja;
    };
    for (const Caso c : {Caso{0.1, 35.51, 35.51, 35.58, false}, Caso{0.1, 35.51, 35.58, 35.61, true},
                         Caso{1, 35.2, 35.2, 35.9, false}, Caso{1, 35.2, 35.9, 36.0, true},
                         Caso{0.1, 0.21, 0.21, 0.3, true}, Caso{0.1, 0.7, 0.7, 0.8, true},
                         Caso{0.5, 1.1, 1.1, 1.45, false}}) {
        SCOPED_TRACE(std::to_string(c.resolucion) + ": " + std::to_string(c.desde) + " to " + std::to_string(c.hasta));
        p_->SetResolucion(c.resolucion);
        p_->SetProgreso(c.mostrado);
        p_->Refrescar();
        p_->SetProgreso(c.desde);
        const QImage antes = p_->BmpPantalla().copy();
        p_->SetProgreso(c.hasta);
        EXPECT_DOUBLE_EQ(p_->Progreso(), c.hasta);
        EXPECT_EQ(p_->BmpPantalla() != antes, c.redibuja);
    }
    p_->SetResolucion(0.5);
    for (const double mala : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
        p_->SetResolucion(mala);
        EXPECT_EQ(p_->Resolucion(), 0.5);
    }
}

// Values below 0 and above 100 are taken as 0 and 100, and a negative value
// does not stop later ones from being taken.
TEST_F(Progreso, ProgressIsKeptWithinZeroAndHundred) {
    p_->SetProgreso(-5);
    EXPECT_EQ(p_->Progreso(), 0.0);
    p_->SetProgreso(35.5);
    EXPECT_EQ(p_->Progreso(), 35.5);
    EsperarPantalla(3, 110, 0xFFFFFF, 0);
    p_->SetProgreso(250);
    EXPECT_EQ(p_->Progreso(), 100.0);
    p_->SetProgreso(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(p_->Progreso(), 100.0);
}

TEST_F(Progreso, BackgroundColourRepaintsScreenStripAndCardSurroundings) {
    p_->SetProgreso(100);
    p_->SetColorTira(0x00FFFF);  // yellow
    p_->SetColorFondo(vcl::clNavy);
    const QRgb navy = qRgb(0, 0, 0x80) & 0xFFFFFF;
    const QRgb amarillo = qRgb(255, 255, 0) & 0xFFFFFF;
    EXPECT_EQ(p_->Color(), vcl::clNavy);
    EsperarPantalla(10, 0, amarillo, navy);
    for (int x = 0; x < 200; ++x) {
        const QRgb t = Rgb(p_->BmpTiraColor().pixel(x, 5));
        EXPECT_EQ(t, Rgb(tira_.pixel(x, 5)) == 0 ? navy : amarillo);
    }
    // The card has gone; its surroundings, black in the drawing, are navy.
    QImage detras = fondo_.copy(13, 92, 39, 52);
    for (int y = 0; y < 52; ++y) {
        for (int x = 0; x < 39; ++x) {
            if (Rgb(detras.pixel(x, y)) == 0) {
                detras.setPixel(x, y, navy);
            }
        }
    }
    EsperarTarjeta(52, detras);
    // The strip's colour alone leaves the background as it is.
    p_->SetColorTira(vcl::clWhite);
    EsperarPantalla(10, 0, 0xFFFFFF, navy);
}

// A background equal to a colour that touches the card's surroundings (the
// reader under the card) must not make the next colour spread into it.
TEST_F(Progreso, CardSurroundingsDoNotGrowOverRepeatedColourChanges) {
    const QImage pristina = fondo_.copy(13, 92, 39, 52);
    QRgb vecino = 0;
    for (int y = 0; y < 52 && vecino == 0; ++y) {
        for (int x = 0; x < 39 && vecino == 0; ++x) {
            vecino = Rgb(pristina.pixel(x, y));
        }
    }
    ASSERT_NE(vecino, 0U) << "the drawing shows something beside the card's surroundings";
    p_->SetProgreso(100);
    p_->SetColorFondo(vcl::FromQColor(QColor(vecino)));
    p_->SetColorFondo(vcl::clNavy);
    for (int y = 0; y < 52; ++y) {
        for (int x = 0; x < 39; ++x) {
            const QRgb antes = Rgb(pristina.pixel(x, y));
            ASSERT_EQ(Rgb(p_->BmpTarjetaDibujo().pixel(x, y)), antes == 0 ? qRgb(0, 0, 0x80) & 0xFFFFFF : antes)
                << x << "," << y;
        }
    }
}

TEST_F(Progreso, DesktopThumbnailOnTheScreen) {
    TomarMiniaturaEscritorio();
    ASSERT_EQ(MiniaturaEscritorio().size(), QSize(201, 101));
    p_->SetColorFondo(vcl::clNavy);
    // At 0 percent the change shows at once.
    p_->SetVerEscritorio(true);
    EXPECT_EQ(p_->BmpPantalla(), MiniaturaEscritorio().convertToFormat(QImage::Format_RGB32));
    p_->SetVerEscritorio(false);
    // While the download runs and the picture is not enabled, only the next
    // redraw shows it.
    p_->SetProgreso(20);
    const QImage antes = p_->BmpPantalla().copy();
    p_->SetVerEscritorio(true);
    EXPECT_EQ(p_->BmpPantalla(), antes);
    p_->SetProgreso(30);
    EXPECT_EQ(Rgb(p_->BmpPantalla().pixel(100, 95)), Rgb(MiniaturaEscritorio().pixel(100, 95)));
    LiberarMiniaturaEscritorio();
    EXPECT_TRUE(MiniaturaEscritorio().isNull());
}

}  // namespace
