// Filling the lookup combo, opening the editors' grid, accepting an edited
// description, deleting a row and adding one on tables of 10,000 and
// 100,000 rows, statements and fetch included: median, lowest and highest
// wall time and the median processor time of repeated runs (the first run
// of each, which warms the caches, is left out).
#include "BaseDePrueba.h"
#include "CBZORQ.h"
#include "MessageHook.h"
#include "TabulacionSimpleDatos.h"
#include "vcl/ModalForm.h"

#include <QApplication>
#include <QComboBox>

#include <algorithm>
#include <cstdint>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace {

// The process's processor time: what a run costs whatever else the machine
// is doing.
double TiempoDeCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double Mediana(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Runs `paso` `veces` + 1 times, each after `preparar` (not timed), and
// prints the figures; false when a run failed.
bool Medir(const std::string& que, int filas, int veces, const std::function<bool()>& paso,
           const std::function<void()>& preparar = {}) {
    std::vector<double> ms;
    std::vector<double> cpu_ms;
    for (int i = 0; i <= veces; ++i) {
        if (preparar) {
            preparar();
        }
        const double cpu_inicio = TiempoDeCpuMs();
        const auto inicio = std::chrono::steady_clock::now();
        const bool ok = paso();
        const auto fin = std::chrono::steady_clock::now();
        const double cpu = TiempoDeCpuMs() - cpu_inicio;
        if (!ok) {
            std::fprintf(stderr, "%s of %d rows failed\n", que.c_str(), filas);
            return false;
        }
        if (i > 0) {
            ms.push_back(std::chrono::duration<double, std::milli>(fin - inicio).count());
            cpu_ms.push_back(cpu);
        }
    }
    std::printf("%-23s %7d rows: median %8.2f ms (min %8.2f, max %8.2f), processor median %8.2f ms over %d runs\n",
                que.c_str(), filas, Mediana(ms), *std::min_element(ms.begin(), ms.end()),
                *std::max_element(ms.begin(), ms.end()), Mediana(cpu_ms), veces);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    prueba::PrepararFirebird();
    int resultado = 0;
    {
        QApplication app(argc, argv);
        // A message or dialog means a step failed: it is reported and
        // answered at once, never waited for.
        bool aviso = false;
        mirevo_msg::ScopedHandler mensajes([&](mirevo_msg::Origin, const std::string& texto, const std::string&,
                                               unsigned) {
            std::fprintf(stderr, "message: %s\n", texto.c_str());
            aviso = true;
            return mirevo_msg::IDOK;
        });
        vcl::ScopedModalRunner dialogos([&](vcl::ModalForm& form) {
            std::fprintf(stderr, "dialog: %s\n", form.objectName().toStdString().c_str());
            aviso = true;
        });
        for (const int filas : {10000, 100000}) {
            prueba::BaseDePrueba base;
            // Rows 5 .. filas + 4 beside the fixture's four.
            base.Ejecutar({"EXECUTE BLOCK AS DECLARE i INTEGER = 5; BEGIN WHILE (i < " + std::to_string(filas + 5) +
                           ") DO BEGIN INSERT INTO COLOR (PK_COLOR, COLOR_DESC) VALUES (:i, "
                           "'Descripcion numero ' || :i); i = i + 1; END END"});
            const int veces = filas > 10000 ? 10 : 30;

            TCBLookUpZorq cb;
            cb.SetBaseDeDatos(&base.Db());
            if (!Medir("combo fill", filas, veces, [&] {
                    return cb.CargarListaTablaGenerada("COLOR") && cb.count() == filas + 4;
                })) {
                resultado = 1;
            }

            // The editors on a table of these rows, `sufijo` marking the
            // figures: COLOR, whose description is UTF8, and at 100,000 rows
            // also TONO, whose description is WIN1252 under a collation
            // that ignores case and accents (the grid reads it as bytes too).
            const auto editores = [&](const std::string& tabla, const std::string& sufijo) {
                bool ok = true;
                // The editors' grid: the table read into the grid's query,
                // the model and the view told, the first row current.
                TTabulacionSimpleDatos datos(nullptr, {});
                datos.SetBaseDeDatos(base.Db());
                datos.Configurar("Colores", tabla, "PK_" + tabla, tabla + "_DESC", "Color", false, false, true, {});
                TGrillaDataSet grilla;
                grilla.SetDataSet(datos.QueryGrid());
                grilla.Modelo().SetColumnas({{tabla + "_DESC", "Color", 294}});
                if (!Medir("grid open" + sufijo, filas, veces, [&] {
                        datos.RefrescarQuery(0);
                        return datos.Registros() == filas + 3;
                    })) {
                    ok = false;
                }
                // An edit the user accepts, as the editors take it: the
                // duplicate check and the update of the current row ("edit
                // write", the grid read again before each), then the grid
                // read again on the same row ("accepted edit", both).
                int cambio = 0;
                const auto escribir = [&] {
                    const std::int64_t pk = datos.PKActual();
                    const std::string texto = "Descripcion editada " + std::to_string(++cambio);
                    return !datos.YaExisteDescripcion(pk, texto) && datos.Renovar(texto, pk) && !aviso;
                };
                if (!Medir("edit write" + sufijo, filas, veces, escribir, [&] { datos.RefrescarQuery(2); })) {
                    ok = false;
                }
                datos.RefrescarQuery(2);  // the grid shows the last write
                if (!Medir("accepted edit" + sufijo, filas, veces, [&] {
                        const std::int64_t pk = datos.PKActual();
                        if (!escribir()) {
                            return false;
                        }
                        datos.RefrescarQuery(2);
                        return datos.PKActual() == pk && !aviso;
                    })) {
                    ok = false;
                }
                // A delete the user confirms, as the editors take it: the
                // delete of the current row ("delete write", the grid read
                // again before each), then the grid read again on its first
                // row ("accepted delete", both).
                const auto borrar = [&] { return datos.Borrar(datos.PKActual()) && !aviso; };
                if (!Medir("delete write" + sufijo, filas, veces, borrar, [&] { datos.RefrescarQuery(0); })) {
                    ok = false;
                }
                datos.RefrescarQuery(0);
                if (!Medir("accepted delete" + sufijo, filas, veces, [&] {
                        const int antes = datos.Registros();
                        if (!borrar()) {
                            return false;
                        }
                        datos.RefrescarQuery(0);
                        return datos.Registros() == antes - 1 && !aviso;
                    })) {
                    ok = false;
                }
                // An insert the user accepts, as the first editor takes it:
                // the duplicate check, the generator's value (set forward
                // when it lags behind the keys) and the insert ("insert
                // write", the grid read again before each), then the grid
                // read again on the new row ("accepted insert", both). TONO
                // has no generator.
                if (tabla == "COLOR") {
                    int nuevo = 0;
                    const auto insertar = [&] {
                        const std::string texto = "Descripcion nueva " + std::to_string(++nuevo);
                        return !datos.YaExisteDescripcion(0, texto) &&
                               datos.Insertar(texto, datos.GetProxPk(), "insert", [](const std::string&) {}) &&
                               !aviso;
                    };
                    if (!Medir("insert write" + sufijo, filas, veces, insertar, [&] { datos.RefrescarQuery(0); })) {
                        ok = false;
                    }
                    if (!Medir("accepted insert" + sufijo, filas, veces, [&] {
                            if (!insertar()) {
                                return false;
                            }
                            datos.RefrescarQuery(1);
                            return datos.PKActual() == datos.PKInsertado() && !aviso;
                        })) {
                        ok = false;
                    }
                }
                grilla.SetDataSet(nullptr);
                return ok;
            };
            if (filas == 100000) {
                base.Ejecutar({"CREATE TABLE TONO (PK_TONO INTEGER NOT NULL PRIMARY KEY, "
                               "TONO_DESC VARCHAR(60) CHARACTER SET WIN1252 NOT NULL COLLATE WIN_PTBR)"});
                base.Ejecutar({"INSERT INTO TONO SELECT PK_COLOR, COLOR_DESC FROM COLOR"});
            }
            if (!editores("COLOR", "") || (filas == 100000 && !editores("TONO", " WIN1252"))) {
                resultado = 1;
            }
        }
    }
    prueba::TerminarFirebird();
    return resultado;
}
