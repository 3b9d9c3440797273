#include "UnitCorvane.h"

#include "MessageHook.h"
#include "Unit_Diccionario.h"

#include <cstdlib>
#include <filesystem>

namespace {

std::string Variable(const char* nombre) {
    const char* valor = std::getenv(nombre);
    return valor != nullptr ? valor : "";
}

std::string ConBarraFinal(std::string carpeta) {
    if (carpeta.back() != '/') carpeta += '/';
    return carpeta;
}

}  // namespace

std::string DirectorioPublico() {
    if (std::string publico = Variable("PUBLIC"); !publico.empty()) return ConBarraFinal(publico);
    // Linux desktops do not set PUBLIC: the user's data folder takes its place
    // without a word. Only an absolute XDG_DATA_HOME counts, as its rules say.
    if (std::string xdg = Variable("XDG_DATA_HOME"); !xdg.empty() && xdg.front() == '/') {
        return ConBarraFinal(xdg);
    }
    if (std::string home = Variable("HOME"); !home.empty()) {
        return ConBarraFinal(home) + ".local/share/";
    }
    // No folder of the user's at all: the root would be no place for the
    // settings, so there is none and nothing is read or written. The message
    // names HOME, the variable a Linux session is expected to set (PUBLIC is
    // a Windows one and XDG_DATA_HOME is optional).
    mirevo_msg::Show(mirevo_msg::Origin::SystemBox,
                     Diccionario.TxtErrorAlLeerLaVariableDeEntorno("HOME"), Diccionario.TxtError(),
                     mirevo_msg::MB_ICONERROR);
    return "";
}

std::string DirectorioDeDatos() {
    const std::string publico = DirectorioPublico();
    return publico.empty() ? publico : publico + "Corvane/SYLVAR/";
}

void CrearDirectorioDeDatos(const std::string& directorio) {
    std::filesystem::create_directories(directorio);
}
