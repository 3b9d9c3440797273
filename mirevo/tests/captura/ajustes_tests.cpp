// The window's settings as a user brings them: a file written on Windows,
// and a session without any folder of the user's.
#include "CapturaFixture.h"

#include "chart/GraficaHolterOnLine.h"
#include "RecorderSimulator.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace captura_test {
namespace {

namespace fs = std::filesystem;

bool HayError(const std::vector<Mensaje>& mensajes) {
    return std::any_of(mensajes.begin(), mensajes.end(), [](const Mensaje& m) { return m.titulo == "Error"; });
}

TEST_F(Captura, SettingsFromWindowsAreReadAndTheirLinesKept) {
    recorder_sim::RecorderSimulator sim(recorder_sim::Options{});
    sim.Unplug();
    // As a Windows editor leaves it: Windows-1252 in a comment and a value.
    std::string texto = "; configuraci\xF3n del monitor\r\n";
    for (const auto& [seccion, claves] : IniBase()) {
        texto += "[" + seccion + "]\r\n";
        for (const auto& [clave, valor] : claves) {
            texto += clave + "=" + valor + "\r\n";
        }
    }
    texto += "[FijaFuente]\r\nFijaFuenteName=Tr\xE9s\r\n";
    kit_test::WriteFile(RutaIni(), texto);
    Abrir();
    EXPECT_FALSE(HayError(mensajes_));
    // The file's values, not the built-in ones (1000 ms, Arial).
    EXPECT_EQ(form_->TimerBuscaPuertoCompatible().Interval(), 50);
    EXPECT_EQ(form_->GraficaHolterOnLineMonitoreo().FijaFuente().Name, "Trés");
    form_->close();
    EXPECT_FALSE(HayError(mensajes_));
    const std::string guardado = LeerIni();
    // Lines the save did not change keep their Windows-1252 bytes.
    EXPECT_EQ(guardado.rfind("; configuraci\xF3n del monitor\r\n", 0), 0u) << guardado;
    EXPECT_NE(guardado.find("FijaFuenteName=Tr\xE9s\r\n"), std::string::npos) << guardado;
    EXPECT_NE(guardado.find("MSecPuertoCompatible=50\r\n"), std::string::npos) << guardado;
}

// A close from the window, unlike one asked for by an end signal, has the
// user at the screen: a save that fails is shown in the program's dialog,
// with the file and the reason.
TEST_F(Captura, ASaveThatFailsAtTheWindowsCloseIsShownInTheDialog) {
    recorder_sim::RecorderSimulator sim(recorder_sim::Options{});
    sim.Unplug();
    Crear();
    ASSERT_FALSE(HayError(mensajes_));
    // Root may write any file: a folder where the file was refuses the save.
    fs::remove(RutaIni());
    fs::create_directory(RutaIni());
    form_->close();
    ASSERT_EQ(mensajes_.size(), 1u);
    const Mensaje& m = mensajes_[0];
    EXPECT_EQ(m.titulo, "Error");
    EXPECT_EQ(m.flags, mirevo_msg::MB_ICONERROR);
    EXPECT_EQ(m.texto.rfind("Error al guardar Ini\r", 0), 0u) << m.texto;
    EXPECT_NE(m.texto.find(RutaIni().string()), std::string::npos) << m.texto;
    EXPECT_NE(m.texto.find("Is a directory"), std::string::npos) << m.texto;
}

TEST_F(Captura, WithoutAnyFolderOfTheUserTheSettingsAreNeitherReadNorWritten) {
    recorder_sim::RecorderSimulator sim(recorder_sim::Options{});
    sim.Unplug();
    ScopedEnv sinPublic("PUBLIC", std::nullopt);
    ScopedEnv sinXdg("XDG_DATA_HOME", std::nullopt);
    ScopedEnv sinHome("HOME", std::nullopt);
    // A relative path would land in the working folder: an empty one here.
    const fs::path trabajo = dir_.path() / "trabajo";
    fs::create_directories(trabajo);
    const fs::path antes = fs::current_path();
    ASSERT_EQ(::chdir(trabajo.c_str()), 0);
    struct Volver {
        fs::path a;
        ~Volver() { fs::current_path(a); }
    } volver{antes};
    const bool raizTenia = fs::exists("/Corvane");

    Abrir();
    form_->close();
    const auto avisos = std::count_if(mensajes_.begin(), mensajes_.end(), [](const Mensaje& m) {
        return m.texto == "Error al leer la variable de entorno HOME";
    });
    EXPECT_EQ(avisos, 2) << "one at the load, one at the save";
    EXPECT_EQ(mensajes_.size(), 2u) << "and no failed read or write";
    EXPECT_TRUE(fs::is_empty(trabajo));
    if (!raizTenia) {
        EXPECT_FALSE(fs::exists("/Corvane"));
    }
}

// An earlier version of the monitor, stopped in a save, left its journal
// "<settings>.nuevo" (the new text alone) beside the settings. One whose
// text the file holds goes without a word; a stale one is never written
// over the file: the user is told where it was set aside, the monitor
// starts on the file's values and saves them at its end.
TEST_F(Captura, AnEarlierVersionsJournalBesideTheSettingsIsToldAndTheMonitorGoesOn) {
    recorder_sim::RecorderSimulator sim(recorder_sim::Options{});
    sim.Unplug();
    for (const bool rancio : {false, true}) {
        SCOPED_TRACE(rancio ? "a stale journal" : "a journal whose text the file holds");
        mensajes_.clear();
        Ini ini = IniBase();
        ini["Puerto"]["MSecPuertoCompatible"] = "50";
        EscribirIni(ini);
        const fs::path diario = RutaIni().string() + ".nuevo";
        const fs::path apartado = diario.string() + ".not-applied";
        fs::remove(apartado);
        const std::string suyo =
            rancio ? std::string("[Puerto]\r\nMSecPuertoCompatible=700\r\n") : LeerIni();
        kit_test::WriteFile(diario, suyo);
        Abrir();
        EXPECT_EQ(form_->TimerBuscaPuertoCompatible().Interval(), 50) << "the file's value, not the journal's";
        EXPECT_FALSE(fs::exists(diario));
        if (rancio) {
            ASSERT_EQ(mensajes_.size(), 1u);
            EXPECT_EQ(mensajes_[0].texto.rfind("Error al cargar Ini\r", 0), 0u) << mensajes_[0].texto;
            EXPECT_NE(mensajes_[0].texto.find("\"" + diario.string() + "\""), std::string::npos) << mensajes_[0].texto;
            EXPECT_EQ(kit_test::ReadFile(apartado), suyo);
        } else {
            EXPECT_TRUE(mensajes_.empty()) << mensajes_[0].texto;
            EXPECT_FALSE(fs::exists(apartado));
        }
        const std::size_t dichos = mensajes_.size();
        const std::string leido = LeerIni();
        form_->close();
        EXPECT_EQ(mensajes_.size(), dichos) << "saved without a word: " << mensajes_.back().texto;
        // Saved: the keys the file lacked are added to its own.
        const std::string guardado = LeerIni();
        EXPECT_GT(guardado.size(), leido.size()) << guardado;
        EXPECT_NE(guardado.find("MSecPuertoCompatible=50\r\n"), std::string::npos) << guardado;
        form_.reset();
    }
}

}  // namespace
}  // namespace captura_test
