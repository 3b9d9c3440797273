// Loads the built liblexavo.so the way the client does: dlopen, then dlsym by name.
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "lexavo/lexavo.h"

namespace lexavo_pruebas {

class Biblioteca {
 public:
  explicit Biblioteca(const char* ruta = LEXAVO_BIBLIOTECA)
      : manejador_(dlopen(ruta, RTLD_NOW | RTLD_LOCAL)) {
    if (manejador_ == nullptr) throw std::runtime_error(std::string("dlopen: ") + dlerror());
    traducir = Buscar<lexavo::TTraducir>("traducir");
    traducir1 = Buscar<lexavo::TTraducir1>("traducir1");
    traducir2 = Buscar<lexavo::TTraducir2>("traducir2");
    traducir3 = Buscar<lexavo::TTraducir3>("traducir3");
    traducir4 = Buscar<lexavo::TTraducir4>("traducir4");
  }
  ~Biblioteca() {
    if (manejador_ != nullptr) dlclose(manejador_);
  }
  Biblioteca(const Biblioteca&) = delete;
  Biblioteca& operator=(const Biblioteca&) = delete;

  void* Simbolo(const char* nombre) const { return dlsym(manejador_, nombre); }

  // One lookup by number (0 traducir, n traducir<n>) with as many arguments
  // as it takes; the result starts as a value no lookup answers, so one that
  // leaves it untouched shows.
  std::string Llamar(int exportacion, const std::string& origen, std::uint8_t idioma,
                     const std::vector<std::string>& args) const {
    std::string r = "previous value";
    switch (exportacion) {
      case 0: traducir(r, origen, idioma); break;
      case 1: traducir1(r, origen, idioma, args.at(0)); break;
      case 2: traducir2(r, origen, idioma, args.at(0), args.at(1)); break;
      case 3: traducir3(r, origen, idioma, args.at(0), args.at(1), args.at(2)); break;
      case 4: traducir4(r, origen, idioma, args.at(0), args.at(1), args.at(2), args.at(3)); break;
      default: throw std::invalid_argument("no export " + std::to_string(exportacion));
    }
    return r;
  }

  lexavo::TTraducir traducir = nullptr;
  lexavo::TTraducir1 traducir1 = nullptr;
  lexavo::TTraducir2 traducir2 = nullptr;
  lexavo::TTraducir3 traducir3 = nullptr;
  lexavo::TTraducir4 traducir4 = nullptr;

 private:
  template <class Funcion>
  Funcion Buscar(const char* nombre) {
    void* simbolo = dlsym(manejador_, nombre);
    if (simbolo == nullptr) {
      dlclose(manejador_);
      manejador_ = nullptr;
      throw std::runtime_error(std::string("dlsym: ") + nombre + " missing");
    }
    return reinterpret_cast<Funcion>(simbolo);
  }

  void* manejador_;
};

// A text filled the way a formatted lookup fills it: each "%s" in turn takes
// the next argument, and an argument's own "%s" is never filled again.
inline std::string Rellenado(std::string texto, const std::vector<std::string>& args) {
  std::size_t pos = 0;
  for (const std::string& a : args) {
    pos = texto.find("%s", pos);
    if (pos == std::string::npos) break;
    texto.replace(pos, 2, a);
    pos += a.size();
  }
  return texto;
}

}  // namespace lexavo_pruebas
