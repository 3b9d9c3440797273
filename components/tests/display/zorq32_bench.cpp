// The desktop thumbnail: a 1920 x 1080 picture to 201 x 101 through the
// filtered stretch, beside Qt's own smooth scaling of the same picture.
#include "Zorq32.h"

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

namespace {

// Something like a desktop: gradients, windows and text-sized detail.
QImage Escritorio() {
    QImage img(1920, 1080, QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y) {
        auto* fila = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            fila[x] = qRgb(x * 255 / 1920, y * 255 / 1080, ((x / 3) ^ (y / 2)) & 0xFF);
        }
    }
    return img;
}

void BM_StretchBltConFiltro(benchmark::State& state) {
    const QImage fuente = Escritorio();
    QImage miniatura(201, 101, QImage::Format_RGB32);
    for (auto _ : state) {
        const bool ok = StretchBltConFiltro(miniatura, 0, 0, 201, 101, fuente, 0, 0, 1920, 1080,
                                            static_cast<TStretchFilter>(state.range(0)));
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(miniatura.bits());
    }
}
BENCHMARK(BM_StretchBltConFiltro)->ArgName("filter")->Arg(sfNearest)->Arg(sfLinear)->Arg(sfLinear2)->Arg(sfSpline)
    ->Unit(benchmark::kMillisecond);

void BM_QImageScaledSmooth(benchmark::State& state) {
    const QImage fuente = Escritorio();
    for (auto _ : state) {
        QImage miniatura = fuente.scaled(201, 101, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        benchmark::DoNotOptimize(miniatura.bits());
    }
}
BENCHMARK(BM_QImageScaledSmooth)->Unit(benchmark::kMillisecond);

}  // namespace
