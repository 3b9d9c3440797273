// Filling the lookup combo from a 10,000-row table, statement and fetch
// included: median, lowest and highest of 30 fills.
#include "BaseDePrueba.h"
#include "CBZORQ.h"

#include <QApplication>
#include <QComboBox>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <vector>

namespace {

// The process's processor time: what a fill costs whatever else the
// machine is doing.
double TiempoDeCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    prueba::PrepararFirebird();
    int resultado = 0;
    {
        QApplication app(argc, argv);
        prueba::BaseDePrueba base;
        base.Ejecutar({"EXECUTE BLOCK AS DECLARE i INTEGER = 5; BEGIN WHILE (i < 10005) DO BEGIN "
                       "INSERT INTO COLOR (PK_COLOR, COLOR_DESC) VALUES (:i, 'Descripcion numero ' || :i); "
                       "i = i + 1; END END"});
        TCBLookUpZorq cb;
        cb.SetBaseDeDatos(&base.Db());
        std::vector<double> ms;
        std::vector<double> cpu_ms;
        for (int i = 0; i < 31; ++i) {
            const double cpu_inicio = TiempoDeCpuMs();
            const auto inicio = std::chrono::steady_clock::now();
            const bool ok = cb.CargarListaTablaGenerada("COLOR");
            const auto fin = std::chrono::steady_clock::now();
            const double cpu = TiempoDeCpuMs() - cpu_inicio;
            if (!ok || cb.count() != 10004) {
                std::fprintf(stderr, "fill failed (%d items)\n", cb.count());
                resultado = 1;
                break;
            }
            if (i > 0) {  // the first fill warms the caches
                ms.push_back(std::chrono::duration<double, std::milli>(fin - inicio).count());
                cpu_ms.push_back(cpu);
            }
        }
        // The parts: the statement with its fetch alone, and the list alone.
        std::vector<double> consulta_ms;
        std::vector<double> lista_ms;
        for (int i = 0; i < 30; ++i) {
            TIBQuery q(base.Db());
            q.SQL = {"Select COLOR_DESC,PK_COLOR From COLOR", "where PK_COLOR<>1", " order by COLOR_DESC"};
            auto inicio = std::chrono::steady_clock::now();
            q.Open();
            auto fin = std::chrono::steady_clock::now();
            consulta_ms.push_back(std::chrono::duration<double, std::milli>(fin - inicio).count());
            QStringList textos;
            for (int fila = 0; fila < q.RecordCount(); ++fila) {
                textos.push_back(QString::fromStdString(ValorComoTexto(q.Valor(fila, 0))));
            }
            QComboBox lista;
            inicio = std::chrono::steady_clock::now();
            lista.addItems(textos);
            fin = std::chrono::steady_clock::now();
            lista_ms.push_back(std::chrono::duration<double, std::milli>(fin - inicio).count());
        }
        std::sort(consulta_ms.begin(), consulta_ms.end());
        std::sort(lista_ms.begin(), lista_ms.end());
        std::printf("statement and fetch alone: median %.2f ms; adding the items alone: median %.2f ms\n",
                    consulta_ms[consulta_ms.size() / 2], lista_ms[lista_ms.size() / 2]);
        if (!ms.empty()) {
            std::sort(ms.begin(), ms.end());
            std::sort(cpu_ms.begin(), cpu_ms.end());
            std::printf("processor time of a fill: median %.2f ms\n", cpu_ms[cpu_ms.size() / 2]);
            std::printf("fill of %d rows: median %.2f ms, min %.2f ms, max %.2f ms over %zu fills\n", cb.count(),
                        ms[ms.size() / 2], ms.front(), ms.back(), ms.size());
        }
    }
    prueba::TerminarFirebird();
    return resultado;
}
