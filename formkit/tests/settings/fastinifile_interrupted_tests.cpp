// A save written over the file itself (a file with a second hard link),
// stopped between its steps: the program killed at each step, and each step
// failing. Read back through the engine itself, the file always holds one
// whole text, the old or the new, never the new text followed by the tail of
// the old one.
//
// The file calls of this test program are stand-ins that pass every call to
// the C library until a test arms one of them: the armed call kills the
// process (before it runs), fails, or writes only half of its bytes.
#include "FastIniFile.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

enum class Accion { Matar, Fallar, Mitad };

// One armed call: the `vez`-th call (from 1) of `funcion` since arming.
struct Parada {
    const char* funcion;
    int vez;
    Accion accion;
};

std::vector<Parada> paradas;
std::map<std::string, int> llamadas;

// What the armed call does; false when the call is not armed.
bool Interceptar(const char* funcion, Accion& accion) {
    const int vez = ++llamadas[funcion];
    for (const Parada& p : paradas) {
        if (std::strcmp(p.funcion, funcion) == 0 && p.vez == vez) {
            if (p.accion == Accion::Matar) ::raise(SIGKILL);
            accion = p.accion;
            return true;
        }
    }
    return false;
}

template <typename F>
F Real(const char* nombre) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, nombre));
}

ssize_t PWrite(const char* nombre, int fd, const void* datos, size_t n, off_t desde) {
    using Fn = ssize_t (*)(int, const void*, size_t, off_t);
    static const Fn real = Real<Fn>(nombre);
    Accion accion{};
    // pwrite and pwrite64 are one call to the library, counted under one name.
    if (Interceptar("pwrite", accion)) {
        if (accion == Accion::Fallar) {
            errno = EIO;
            return -1;
        }
        return real(fd, datos, n / 2, desde);
    }
    return real(fd, datos, n, desde);
}

int Truncar(const char* nombre, int fd, off_t largo) {
    using Fn = int (*)(int, off_t);
    static const Fn real = Real<Fn>(nombre);
    Accion accion{};
    if (Interceptar("ftruncate", accion)) {
        errno = EIO;
        return -1;
    }
    return real(fd, largo);
}

int Sincronizar(const char* nombre, int fd) {
    using Fn = int (*)(int);
    static const Fn real = Real<Fn>(nombre);
    Accion accion{};
    if (Interceptar(nombre, accion)) {
        errno = EIO;
        return -1;
    }
    return real(fd);
}

}  // namespace

// Under the library's own names, whatever names the headers map them to.
extern "C" {
ssize_t kit_pwrite(int fd, const void* b, size_t n, off_t o) __asm__("pwrite");
ssize_t kit_pwrite(int fd, const void* b, size_t n, off_t o) { return PWrite("pwrite", fd, b, n, o); }
ssize_t kit_pwrite64(int fd, const void* b, size_t n, off_t o) __asm__("pwrite64");
ssize_t kit_pwrite64(int fd, const void* b, size_t n, off_t o) { return PWrite("pwrite64", fd, b, n, o); }
int kit_ftruncate(int fd, off_t l) __asm__("ftruncate");
int kit_ftruncate(int fd, off_t l) { return Truncar("ftruncate", fd, l); }
int kit_ftruncate64(int fd, off_t l) __asm__("ftruncate64");
int kit_ftruncate64(int fd, off_t l) { return Truncar("ftruncate64", fd, l); }
int kit_fsync(int fd) __asm__("fsync");
int kit_fsync(int fd) { return Sincronizar("fsync", fd); }
int kit_fdatasync(int fd) __asm__("fdatasync");
int kit_fdatasync(int fd) { return Sincronizar("fdatasync", fd); }
}

namespace {

namespace fs = std::filesystem;
using kit_test::ReadFile;
using kit_test::TempDir;
using kit_test::WriteFile;

// Every section, key and value as the engine reads them, in file order.
using Contenido = std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>;

Contenido Leer(const fs::path& archivo) {
    TFastIniFile ini(archivo.string());
    Contenido contenido;
    std::vector<std::string> secciones;
    ini.ReadSections(secciones);
    for (const std::string& s : secciones) {
        std::vector<std::string> claves;
        ini.ReadSection(s, claves);
        auto& fila = contenido.emplace_back(s, std::vector<std::pair<std::string, std::string>>{});
        for (const std::string& k : claves) fila.second.emplace_back(k, ini.ReadString(s, k, "<none>"));
    }
    return contenido;
}

std::string Mostrar(const Contenido& c) {
    std::string s;
    for (const auto& [seccion, claves] : c) {
        s += "[" + seccion + "]";
        for (const auto& [k, v] : claves) s += " " + k + "=" + v;
        s += "\n";
    }
    return s;
}

// The old file, and what a save changes in it.
struct Texto {
    const char* nombre;
    std::string viejo;
    void (*cambio)(TFastIniFile&);
    bool masCorto = true;  // the new text is shorter: the file is cut after the write
};

const Texto kTextos[] = {
    // The tail of the old text would be a stray value line and a repeated key.
    {"shorter", "[Puerto]\r\nMSecPuertoCompatible=1000\r\nHolter SYLVAR=Holter SYLVAR de la sala 3\r\n"
                "[Filtros]\r\nNivelFiltroLP=3\r\nNivelFiltroHP=3\r\n",
     [](TFastIniFile& ini) {
         ini.WriteString("Puerto", "Holter SYLVAR", "H");
         ini.DeleteKey("Filtros", "NivelFiltroHP");
     }},
    // Shorter by one and by two bytes: no room for a line of blanks.
    {"one byte shorter", "[S]\r\nA=10\r\n", [](TFastIniFile& ini) { ini.WriteString("S", "A", "9"); }},
    {"two bytes shorter", "[S]\r\nA=100\r\n", [](TFastIniFile& ini) { ini.WriteString("S", "A", "9"); }},
    {"nothing left", "[S]\r\nA=1\r\n", [](TFastIniFile& ini) { ini.EraseSection("S"); }},
    {"longer", "[S]\r\nA=1\r\n", [](TFastIniFile& ini) { ini.WriteString("S", "A", std::string(300, 'x')); }, false},
};

struct Fijado {
    fs::path archivo;
    std::string viejo;
    Contenido leidoViejo;
    Contenido leidoNuevo;
};

// The old file with a second hard link, so that the save writes in place,
// and what a save that runs to its end leaves.
Fijado Preparar(const TempDir& dir, const Texto& t) {
    Fijado f{dir / "Monitoreo Sylvar.INI", t.viejo, {}, {}};
    WriteFile(f.archivo, t.viejo);
    fs::create_hard_link(f.archivo, dir / "enlace.ini");
    f.leidoViejo = Leer(f.archivo);
    const fs::path copia = dir / "copia.ini";
    WriteFile(copia, t.viejo);
    TFastIniFile ini(copia.string());
    t.cambio(ini);
    ini.UpdateFile();
    f.leidoNuevo = Leer(copia);
    fs::remove(copia);
    return f;
}

void Guardar(const fs::path& archivo, const Texto& t) {
    TFastIniFile ini(archivo.string());
    t.cambio(ini);
    ini.UpdateFile();
}

struct Paso {
    const char* funcion;
    bool escrito;  // whether the new text is in the file when the program dies there
};

TEST(IniInPlace, KilledAtEveryStepTheFileReadsAsTheOldOrTheNewText) {
    for (const Texto& t : kTextos) {
        std::vector<Paso> pasos = {{"pwrite", false}};
        if (t.masCorto) {
            pasos.push_back({"fdatasync", true});
            pasos.push_back({"ftruncate", true});
        }
        pasos.push_back({"fsync", true});
        for (const Paso& paso : pasos) {
            SCOPED_TRACE(std::string(t.nombre) + ", killed at " + paso.funcion);
            TempDir dir;
            const Fijado f = Preparar(dir, t);
            ASSERT_NE(Mostrar(f.leidoViejo), Mostrar(f.leidoNuevo));
            const pid_t hijo = ::fork();
            ASSERT_GE(hijo, 0);
            if (hijo == 0) {
                llamadas.clear();
                paradas = {{paso.funcion, 1, Accion::Matar}};
                try {
                    Guardar(f.archivo, t);
                } catch (...) {
                    ::_exit(2);
                }
                ::_exit(0);
            }
            int estado = 0;
            ASSERT_EQ(::waitpid(hijo, &estado, 0), hijo);
            if (!WIFSIGNALED(estado) || WTERMSIG(estado) != SIGKILL) {
                ADD_FAILURE() << "the save never reached " << paso.funcion;
                continue;
            }
            const Contenido leido = Leer(f.archivo);
            EXPECT_EQ(Mostrar(leido), Mostrar(paso.escrito ? f.leidoNuevo : f.leidoViejo))
                << "file: " << ReadFile(f.archivo);
            EXPECT_EQ(ReadFile(f.archivo), ReadFile(dir / "enlace.ini"));
            if (!paso.escrito) {
                EXPECT_EQ(ReadFile(f.archivo), f.viejo);
            }
        }
    }
}

TEST(IniInPlace, AStepThatFailsPutsTheOldBytesBack) {
    struct Caso {
        const char* nombre;
        std::vector<Parada> paradas;
    };
    const Caso casos[] = {
        {"the write fails", {{"pwrite", 1, Accion::Fallar}}},
        {"half written, then the write fails", {{"pwrite", 1, Accion::Mitad}, {"pwrite", 2, Accion::Fallar}}},
        {"the sync before the cut fails", {{"fdatasync", 1, Accion::Fallar}}},
        {"the cut fails", {{"ftruncate", 1, Accion::Fallar}}},
    };
    const Texto& t = kTextos[0];
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        TempDir dir;
        const Fijado f = Preparar(dir, t);
        llamadas.clear();
        paradas = c.paradas;
        bool fallo = false;
        std::string mensaje;
        try {
            Guardar(f.archivo, t);
        } catch (const EIniFileError& e) {
            fallo = true;
            mensaje = e.what();
        }
        paradas.clear();
        EXPECT_TRUE(fallo);
        EXPECT_NE(mensaje.find(f.archivo.string()), std::string::npos) << mensaje;
        EXPECT_EQ(ReadFile(f.archivo), f.viejo);
        EXPECT_EQ(fs::hard_link_count(f.archivo), 2U);
    }
}

}  // namespace
