// Loads the built liblexavo.so the way the client does: dlopen, then dlsym by name.
#pragma once

#include <dlfcn.h>

#include <stdexcept>
#include <string>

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

}  // namespace lexavo_pruebas
