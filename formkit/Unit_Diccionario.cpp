/*
 * Binds the translation library at run time and answers each dictionary text through it. Loading
 * fills one shared set of function pointers, and the accessors generated at the end pass their key
 * and Idioma to Traducir or Traducir1. These test their pointer on each call and use the built-in
 * text when it is null, so accessors also work before loading and after release.
 */
#include "Unit_Diccionario.h"

#include "MessageHook.h"
#include "lexavo/lexavo.h"

#include <dlfcn.h>
#include <filesystem>
#include <system_error>

// The five lookups as the library's own header declares them.
using lexavo::TTraducir;
using lexavo::TTraducir1;
using lexavo::TTraducir2;
using lexavo::TTraducir3;
using lexavo::TTraducir4;

TDiccionario Diccionario;

namespace {

constexpr const char* kNombreLibreria = lexavo::kNombreBiblioteca;
constexpr const char* kFaltanFunciones =
    "No se encuentran funciones en lexavo.DLL. Algunos mensajes no serán traducidos.";

// The library handle and its lookups: written once at start-up, read-only after.
struct TLibreria {
    void* handle = nullptr;
    TTraducir traducir = nullptr;
    TTraducir1 traducir1 = nullptr;
    TTraducir2 traducir2 = nullptr;
    TTraducir3 traducir3 = nullptr;
    TTraducir4 traducir4 = nullptr;
};

TLibreria& Libreria() {
    static TLibreria libreria;
    return libreria;
}

// Answers null when the library lacks the name. The cast checks nothing, so F must match the
// function's real signature.
template <typename F>
F Buscar(void* handle, const char* nombre) {
    return reinterpret_cast<F>(::dlsym(handle, nombre));
}

// On failure the error code overload answers an empty path instead of throwing.
std::filesystem::path Programa() {
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec);
}

// Replaces the first "%s" only: "Error en %s" with "COM3" gives "Error en COM3". Without a "%s"
// the argument is dropped.
std::string Formatear(const std::string& clave, const std::string& argumento) {
    std::string texto = clave;
    const std::size_t pos = texto.find("%s");
    if (pos != std::string::npos) texto.replace(pos, 2, argumento);
    return texto;
}

// The fallback depends on the pointer alone; whatever the library writes is returned, even an
// empty text.
std::string Traducir(const std::string& clave, std::uint8_t idioma, const char* respaldo) {
    if (const TTraducir traducir = Libreria().traducir) {
        std::string resultado;
        traducir(resultado, clave, idioma);
        return resultado;
    }
    return respaldo;
}

std::string Traducir1(const std::string& clave, std::uint8_t idioma, const std::string& argumento) {
    if (const TTraducir1 traducir1 = Libreria().traducir1) {
        std::string resultado;
        traducir1(resultado, clave, idioma, argumento);
        return resultado;
    }
    return Formatear(clave, argumento);
}

}  // namespace

void CargarLibreriaDiccionario(const std::vector<std::string>& candidatos) {
    // Releasing first keeps a reload from leaking the old handle, and leaves null pointers if no
    // candidate opens.
    LiberarLibreriaDiccionario();
    TLibreria& lib = Libreria();
    for (const std::string& candidato : candidatos) {
        // RTLD_NOW makes a library with unresolved functions fail here, where the next candidate
        // can still be tried.
        lib.handle = ::dlopen(candidato.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (lib.handle != nullptr) break;
    }
    // Without the library every text stays Spanish; that is not worth a word.
    if (lib.handle == nullptr) return;
    lib.traducir = Buscar<TTraducir>(lib.handle, "traducir");
    lib.traducir1 = Buscar<TTraducir1>(lib.handle, "traducir1");
    lib.traducir2 = Buscar<TTraducir2>(lib.handle, "traducir2");
    lib.traducir3 = Buscar<TTraducir3>(lib.handle, "traducir3");
    lib.traducir4 = Buscar<TTraducir4>(lib.handle, "traducir4");
    // The library stays loaded, so the lookups that were found still translate.
    if (lib.traducir == nullptr || lib.traducir1 == nullptr || lib.traducir2 == nullptr ||
        lib.traducir3 == nullptr || lib.traducir4 == nullptr) {
        // The standard message box carries the application's title, which is
        // still the program's name this early in the start.
        mirevo_msg::Show(mirevo_msg::Origin::SystemBox, kFaltanFunciones,
                         Programa().filename().string(), mirevo_msg::MB_OK);
    }
}

void CargarLibreriaDiccionario() {
    std::vector<std::string> candidatos;
    const std::filesystem::path programa = Programa();
    if (!programa.empty()) {
        candidatos.push_back((programa.parent_path() / kNombreLibreria).string());
        // An installed program: the installation's library folder.
        candidatos.push_back(
            (programa.parent_path() / MIREVO_LIBRERIA_INSTALADA / kNombreLibreria).lexically_normal().string());
    }
    // A bare name without a slash makes dlopen use the system's search path.
    candidatos.emplace_back(kNombreLibreria);
    CargarLibreriaDiccionario(candidatos);
}

void LiberarLibreriaDiccionario() {
    TLibreria& lib = Libreria();
    if (lib.handle != nullptr) ::dlclose(lib.handle);
    // Clearing the pointers sends later calls to the built-in texts instead of into unloaded code.
    lib = TLibreria{};
}

// The key is passed twice, as lookup key and as fallback.
#define MIREVO_DICC_PLANO(nombre, clave) \
    std::string TDiccionario::nombre() const { return Traducir(clave, Idioma, clave); }
#define MIREVO_DICC_RESPALDO(nombre, clave, respaldo) \
    std::string TDiccionario::nombre() const { return Traducir(clave, Idioma, respaldo); }
#define MIREVO_DICC_FORMATO(nombre, clave)                                        \
    std::string TDiccionario::nombre(const std::string& argumento) const {      \
        return Traducir1(clave, Idioma, argumento);                              \
    }
MIREVO_TEXTOS_DICCIONARIO(MIREVO_DICC_PLANO, MIREVO_DICC_RESPALDO, MIREVO_DICC_FORMATO)
