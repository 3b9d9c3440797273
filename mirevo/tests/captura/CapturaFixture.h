// The monitor's window on a temporary data folder whose INI shortens the
// timers, with a fake tray and the message dialogs recorded instead of shown.
#pragma once

#include "FakeTrayIcon.h"
#include "MessageHook.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "holder/UDataHolter.h"
#include "link/UUsb.h"
#include "captura/Unit_Captura.h"
#include "vcl/Aplicacion.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace captura_test {

using mirevo_test::ScopedEnv;

// USB changes injected by the test.
class FakeFuenteUSB final : public TFuenteCambiosUSB {
public:
    explicit FakeFuenteUSB(TReceptor& receptor) : receptor_(receptor) {}
    bool Iniciar(TReceptor receptor) override {
        receptor_ = std::move(receptor);
        return true;
    }

private:
    TReceptor& receptor_;
};

struct Mensaje {
    std::string texto;
    std::string titulo;
    unsigned flags;
    bool durantePoll;  // shown while a poll or a search was still running
};

// Every value of the INI that the tests rely on, written in full so that no
// value of an earlier test (the configuration is process-wide) leaks in.
inline std::map<std::string, std::map<std::string, std::string>> IniBase() {
    return {
        {"Puerto",
         {{"MSecPuertoCompatible", "50"},
          {"MSecEsperaDeDatos", "400"},
          {"TimeOutInPAck", "300"},
          {"CheckRXQueueInvertido", "0"}}},
        {"Filtros",
         {{"Filtar50", "0"},
          {"Filtar60", "0"},
          {"FiltarMusculo", "0"},
          {"FiltarBase", "0"},
          {"NivelFiltroLP", "0"},
          {"NivelFiltroHP", "0"}}},
        {"DataHolter", {{"DatosPorFlush", "20"}, {"MaximoSegundos", "60"}}},
        // The chart's spans, which paging relies on (a test that changed them
        // on the chart leaves them in the configuration when its window closes).
        {"Fija", {{"FijaAnchoTotalEnSeg", "60"}, {"FijaScrollCortoEnSeg", "1"}}},
        {"Grafica", {{"GraficaAnchoTotalEnSeg", "8"}}},
    };
}

// IniBase for a test whose recorder streams throughout: the short data
// watchdog of IniBase restarts acquisition (clearing the chart and sending
// the start again) whenever the recorder's bytes pause that long, which a busy
// machine does to the simulator's thread now and then, a silence the test
// never made.
inline std::map<std::string, std::map<std::string, std::string>> IniSinSilencios() {
    auto ini = IniBase();
    ini["Puerto"]["MSecEsperaDeDatos"] = "60000";
    return ini;
}

class Captura : public ::testing::Test {
protected:
    using Ini = std::map<std::string, std::map<std::string, std::string>>;

    Captura()
        : public_("PUBLIC", (dir_.path() / "public").string() + "/"),
          runtime_("XDG_RUNTIME_DIR", (dir_.path() / "run").string()),
          hook_([this](mirevo_msg::Origin, const std::string& texto, const std::string& titulo, unsigned flags) {
              mensajes_.push_back({texto, titulo, flags, form_ != nullptr && form_->Ocupado()});
              return mirevo_msg::IDOK;
          }) {
        std::filesystem::create_directories(dir_.path() / "run");
        vcl::ClearTerminated();
    }

    ~Captura() override {
        form_.reset();
        vcl::ClearTerminated();
    }

    std::filesystem::path RutaIni() const { return dir_.path() / "public" / "Corvane" / "SYLVAR" / "Monitoreo Sylvar.INI"; }

    void EscribirIni(const Ini& ini) {
        std::string texto;
        for (const auto& [seccion, claves] : ini) {
            texto += "[" + seccion + "]\r\n";
            for (const auto& [clave, valor] : claves) {
                texto += clave + "=" + valor + "\r\n";
            }
        }
        kit_test::WriteFile(RutaIni(), texto);
    }

    std::string LeerIni() const { return kit_test::ReadFile(RutaIni()); }

    void Crear(const Ini& ini = IniBase()) {
        EscribirIni(ini);
        Abrir();
    }

    // The window on whatever the data folder holds.
    void Abrir() {
        form_ = std::make_unique<TFormCaptura>(std::make_unique<FakeTrayIcon>(tray_),
                                               std::make_unique<FakeFuenteUSB>(usb_));
    }

    // A wait ends at its event; the bound only keeps a broken test from
    // hanging. On a busy two-core machine the recorder's start alone takes
    // more than 5 s, so the bound is far beyond any sound run.
    template <typename Pred>
    bool Esperar(Pred pred, int ms = 60000) {
        return QTest::qWaitFor(pred, ms);
    }

    bool EsperarEstado(std::uint8_t estado, int ms = 60000) {
        return Esperar([&] { return form_->EstadoMonitoreo() == estado; }, ms);
    }

    // The window on `ini`, once it is acquiring from the recorder.
    bool CrearAdquiriendo(const Ini& ini = IniBase()) {
        Crear(ini);
        return EsperarEstado(TFormCaptura::kAdquiriendo);
    }

    // A USB device (named as udev names it) removed or plugged in.
    void QuitarUSB(const std::string& ruta) { usb_({"remove", "usb", "usb_device", ruta}); }
    void PonerUSB(const std::string& ruta) { usb_({"add", "usb", "usb_device", ruta}); }

    // Runs the event loop for a while whatever happens.
    void Correr(int ms) { QTest::qWait(ms); }

    void Tecla(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(form_.get(), key, mods); }

    // Raw samples that reached the holder, filtered ones and pending ones.
    std::vector<std::array<std::int16_t, 3>> MuestrasDelHolder() {
        auto& holder = form_->DataHolterONLINEmonitoreo();
        std::vector<std::array<std::int16_t, 3>> muestras;
        const auto& orig = holder.DatosOriginales();
        if (orig.size() == 3) {
            for (std::size_t i = 0; i < orig[0].size(); ++i) {
                muestras.push_back({orig[0][i], orig[1][i], orig[2][i]});
            }
        }
        const auto& pend = holder.DatosPendientes();
        if (pend.size() == 3) {
            for (std::size_t i = 0; i < pend[0].size(); ++i) {
                muestras.push_back({pend[0][i], pend[1][i], pend[2][i]});
            }
        }
        return muestras;
    }

    kit_test::TempDir dir_;
    ScopedEnv public_;
    ScopedEnv runtime_;
    std::vector<Mensaje> mensajes_;
    mirevo_msg::ScopedHandler hook_;
    FakeTrayIcon::Registro tray_;
    TFuenteCambiosUSB::TReceptor usb_;
    std::unique_ptr<TFormCaptura> form_;
};

}  // namespace captura_test
