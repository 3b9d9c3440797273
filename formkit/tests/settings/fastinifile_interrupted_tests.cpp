// A save written over the file itself (a file with a second hard link),
// stopped between its steps and inside its write: the program killed at each
// step, and each step failing. Read back through the engine itself, the file
// always holds one whole text, the old or the new, never the new text
// followed by the tail of the old one; where the folder takes no new file,
// this holds for a stop between the steps.
//
// The file calls of this test program are stand-ins that pass every call to
// the C library until a test arms one of them: the armed call kills the
// process (before it runs, or after writing some of its bytes), fails, or
// writes only half of its bytes.
#include "FastIniFile.h"

#include "MountNamespace.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <spdlog/logger.h>
#include <spdlog/sinks/ostream_sink.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

enum class Accion { Matar, MatarTras, Fallar, Mitad };

// One armed call: the `vez`-th call (from 1) of `funcion` since arming.
// "pwrite archivo" counts only the writes to the settings file itself.
struct Parada {
    const char* funcion;
    int vez;
    Accion accion;
    std::size_t bytes = 0;  // MatarTras: written before the kill
};

std::vector<Parada> paradas;
std::map<std::string, int> llamadas;
// Called with the descriptor after every call that makes a file or changes
// its rights or content, while a test watches.
std::function<void(int)> vigilar;

void Vigilar(int fd) {
    if (vigilar && fd >= 0) vigilar(fd);
}
struct stat archivo {};  // the settings file, for "pwrite archivo"

// The armed call, or none.
const Parada* Interceptar(const char* funcion) {
    const int vez = ++llamadas[funcion];
    for (const Parada& p : paradas) {
        if (std::strcmp(p.funcion, funcion) == 0 && p.vez == vez) {
            if (p.accion == Accion::Matar) ::raise(SIGKILL);
            return &p;
        }
    }
    return nullptr;
}

bool Interceptar(const char* funcion, Accion& accion) {
    const Parada* p = Interceptar(funcion);
    if (p != nullptr) accion = p->accion;
    return p != nullptr;
}

bool EsElArchivo(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && st.st_ino == archivo.st_ino && st.st_dev == archivo.st_dev;
}

template <typename F>
F Real(const char* nombre) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, nombre));
}

ssize_t PWrite(const char* nombre, int fd, const void* datos, size_t n, off_t desde) {
    using Fn = ssize_t (*)(int, const void*, size_t, off_t);
    static const Fn real = Real<Fn>(nombre);
    // pwrite and pwrite64 are one call to the library, counted under one name.
    const Parada* general = Interceptar("pwrite");
    const Parada* propio = EsElArchivo(fd) ? Interceptar("pwrite archivo") : nullptr;
    const Parada* p = propio != nullptr ? propio : general;
    if (p == nullptr) {
        Vigilar(fd);
        return real(fd, datos, n, desde);
    }
    switch (p->accion) {
        case Accion::Fallar:
            errno = EIO;
            return -1;
        case Accion::MatarTras: {
            const std::size_t hechos = std::min(n, p->bytes);
            if (hechos > 0 && real(fd, datos, hechos, desde) != static_cast<ssize_t>(hechos)) ::_exit(9);
            ::raise(SIGKILL);
            return -1;
        }
        default:
            return real(fd, datos, n / 2, desde);
    }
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

// A new name made in a folder (O_CREAT | O_EXCL), counted as "crear".
int CrearNuevo(const char* nombre, int carpeta, const char* ruta, int banderas, int modo) {
    using Fn = int (*)(int, const char*, int, ...);
    static const Fn real = Real<Fn>(nombre);
    Accion accion{};
    if ((banderas & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL) && Interceptar("crear", accion)) {
        errno = EACCES;  // a folder that takes no new file
        return -1;
    }
    const int fd = real(carpeta, ruta, banderas, modo);
    if ((banderas & O_CREAT) != 0) Vigilar(fd);
    return fd;
}

int CambiarModo(int fd, mode_t modo) {
    using Fn = int (*)(int, mode_t);
    static const Fn real = Real<Fn>("fchmod");
    const int r = real(fd, modo);
    Vigilar(fd);
    return r;
}

int CambiarDueno(int fd, uid_t uid, gid_t gid) {
    using Fn = int (*)(int, uid_t, gid_t);
    static const Fn real = Real<Fn>("fchown");
    const int r = real(fd, uid, gid);
    Vigilar(fd);
    return r;
}

int PonerAtributo(const char* nombre, int fd, const char* atributo, const void* valor, size_t largo, int banderas) {
    using Fn = int (*)(int, const char*, const void*, size_t, int);
    static const Fn real = Real<Fn>(nombre);
    Accion accion{};
    if (Interceptar(nombre, accion)) {
        errno = ENOTSUP;  // a file system that takes no such attribute on a new file
        return -1;
    }
    const int r = real(fd, atributo, valor, largo, banderas);
    Vigilar(fd);
    return r;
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
int kit_openat(int d, const char* p, int f, ...) __asm__("openat");
int kit_openat(int d, const char* p, int f, ...) {
    va_list a;
    va_start(a, f);
    const int m = (f & O_CREAT) != 0 ? va_arg(a, int) : 0;
    va_end(a);
    return CrearNuevo("openat", d, p, f, m);
}
int kit_openat64(int d, const char* p, int f, ...) __asm__("openat64");
int kit_openat64(int d, const char* p, int f, ...) {
    va_list a;
    va_start(a, f);
    const int m = (f & O_CREAT) != 0 ? va_arg(a, int) : 0;
    va_end(a);
    return CrearNuevo("openat64", d, p, f, m);
}
int kit_fchmod(int fd, mode_t m) __asm__("fchmod");
int kit_fchmod(int fd, mode_t m) { return CambiarModo(fd, m); }
int kit_fchown(int fd, uid_t u, gid_t g) __asm__("fchown");
int kit_fchown(int fd, uid_t u, gid_t g) { return CambiarDueno(fd, u, g); }
int kit_fsetxattr(int fd, const char* n, const void* v, size_t l, int f) __asm__("fsetxattr");
int kit_fsetxattr(int fd, const char* n, const void* v, size_t l, int f) {
    return PonerAtributo("fsetxattr", fd, n, v, l, f);
}
}

namespace {

namespace fs = std::filesystem;
using kit_test::ReadFile;
using kit_test::TempDir;
using kit_test::WriteFile;

// Every section, key and value as the engine reads them, in file order.
using Contenido = std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>;

Contenido Leer(const fs::path& archivo, std::shared_ptr<spdlog::logger> registro = nullptr) {
    TFastIniFile ini(archivo.string(), std::move(registro));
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
    std::string nuevo;  // the file after a save that runs to its end
    Contenido leidoViejo;
    Contenido leidoNuevo;
};

// The old file with a second hard link, so that the save writes in place,
// and what a save that runs to its end leaves.
Fijado Preparar(const TempDir& dir, const Texto& t) {
    Fijado f{dir / "Monitoreo Sylvar.INI", t.viejo, {}, {}, {}};
    WriteFile(f.archivo, t.viejo);
    fs::create_hard_link(f.archivo, dir / "enlace.ini");
    f.leidoViejo = Leer(f.archivo);
    const fs::path copia = dir / "copia.ini";
    WriteFile(copia, t.viejo);
    TFastIniFile ini(copia.string());
    t.cambio(ini);
    ini.UpdateFile();
    f.nuevo = ReadFile(copia);
    f.leidoNuevo = Leer(copia);
    fs::remove(copia);
    return f;
}

void Guardar(const fs::path& archivo, const Texto& t) {
    TFastIniFile ini(archivo.string());
    t.cambio(ini);
    ini.UpdateFile();
}

std::size_t ArchivosEn(const fs::path& dir) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
    return n;
}

// The ordinary user the tests run as under root (uid and gid 65534, no
// other groups), as setpriv makes one; anyone else stays who he is.
constexpr uid_t kUsuario = 65534;

// Who a child becomes: a user id, its group and its other groups, as
// setpriv gives them; the account database need not know the user.
struct Credencial {
    uid_t uid = kUsuario;
    gid_t gid = kUsuario;
    std::vector<gid_t> grupos;
};

bool HacerseUsuario(const Credencial& quien = {}) {
    if (::geteuid() != 0) return true;
    return ::setgroups(quien.grupos.size(), quien.grupos.data()) == 0 &&
           ::setresgid(quien.gid, quien.gid, quien.gid) == 0 && ::setresuid(quien.uid, quien.uid, quien.uid) == 0;
}

// Runs `accion` in a child that is that ordinary user; answers its exit
// status (0 when `accion` answered true).
int ComoUsuario(const std::function<bool()>& accion, const Credencial& quien = {}) {
    const pid_t hijo = ::fork();
    if (hijo < 0) return -1;
    if (hijo == 0) {
        bool bien = false;
        try {
            bien = HacerseUsuario(quien) && accion();
        } catch (...) {
        }
        ::_exit(bien ? 0 : 1);
    }
    int estado = 0;
    if (::waitpid(hijo, &estado, 0) != hijo || !WIFEXITED(estado)) return -1;
    return WEXITSTATUS(estado);
}

// Runs the save in a child armed with `armadas`; answers whether the child
// was killed, as the arming meant.
bool GuardarYMorir(const Fijado& f, const Texto& t, const std::vector<Parada>& armadas,
                   bool comoUsuario = false, const Credencial& quien = {}) {
    const pid_t hijo = ::fork();
    if (hijo < 0) return false;
    if (hijo == 0) {
        if (comoUsuario && !HacerseUsuario(quien)) ::_exit(3);
        llamadas.clear();
        ::stat(f.archivo.c_str(), &archivo);
        paradas = armadas;
        try {
            Guardar(f.archivo, t);
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(0);
    }
    int estado = 0;
    return ::waitpid(hijo, &estado, 0) == hijo && WIFSIGNALED(estado) && WTERMSIG(estado) == SIGKILL;
}

struct Paso {
    const char* nombre;
    Parada parada;
    bool escrito;  // whether the new text is what loads after the stop there
};

// The folder takes a new file: the whole new text goes beside the file
// first, and a stop anywhere after that loads as the new text (the load
// finishes the write); a stop before it as the old one.
TEST(IniInPlace, StoppedAnywhereTheNextLoadGivesTheOldOrTheNewText) {
    for (const Texto& t : kTextos) {
        const std::size_t mitad = Preparar(TempDir(), t).nuevo.size() / 2;
        const Paso pasos[] = {
            {"while the copy is written", {"pwrite", 1, Accion::Matar}, false},
            {"before the copy is synced", {"fsync", 1, Accion::Matar}, false},
            {"at the start of the write in place", {"pwrite archivo", 1, Accion::MatarTras, 0}, true},
            {"in the middle of the write in place", {"pwrite archivo", 1, Accion::MatarTras, mitad}, true},
            {"at the end of the write in place", {"pwrite archivo", 1, Accion::MatarTras, 1u << 30}, true},
            {"before the cut", {"ftruncate", 1, Accion::Matar}, true},
            {"before the file is synced", {"fsync", 3, Accion::Matar}, true},
        };
        for (const Paso& paso : pasos) {
            SCOPED_TRACE(std::string(t.nombre) + ", killed " + paso.nombre);
            TempDir dir;
            const Fijado f = Preparar(dir, t);
            // An empty new text is never written: there is no write to stop.
            if (f.nuevo.empty() && std::string(paso.parada.funcion).rfind("pwrite", 0) == 0) continue;
            ASSERT_NE(Mostrar(f.leidoViejo), Mostrar(f.leidoNuevo));
            if (!GuardarYMorir(f, t, {paso.parada})) {
                ADD_FAILURE() << "the save was not killed there";
                continue;
            }
            EXPECT_EQ(Mostrar(Leer(f.archivo)), Mostrar(paso.escrito ? f.leidoNuevo : f.leidoViejo))
                << "file: " << ReadFile(f.archivo);
            // The load finished or dropped what the save left beside the file.
            EXPECT_EQ(ReadFile(f.archivo), paso.escrito ? f.nuevo : f.viejo);
            EXPECT_EQ(ReadFile(f.archivo), ReadFile(dir / "enlace.ini"));
            EXPECT_EQ(ArchivosEn(dir.path()), 2U);
        }
    }
}

// The folder takes no new file: a stop between the steps still gives a
// whole text (a shorter one is padded and synced before the cut).
TEST(IniInPlace, WithoutACopyAStopBetweenTheStepsGivesTheOldOrTheNewText) {
    const Parada sinArchivo{"crear", 1, Accion::Fallar};
    for (const Texto& t : kTextos) {
        std::vector<Paso> pasos = {{"before the write", {"pwrite", 1, Accion::Matar}, false}};
        if (t.masCorto) {
            pasos.push_back({"before the cut", {"ftruncate", 1, Accion::Matar}, true});
            pasos.push_back({"after the cut", {"fsync", 2, Accion::Matar}, true});
        } else {
            pasos.push_back({"before the sync", {"fsync", 1, Accion::Matar}, true});
        }
        for (const Paso& paso : pasos) {
            SCOPED_TRACE(std::string(t.nombre) + ", killed " + paso.nombre);
            TempDir dir;
            const Fijado f = Preparar(dir, t);
            if (!GuardarYMorir(f, t, {sinArchivo, paso.parada})) {
                ADD_FAILURE() << "the save was not killed there";
                continue;
            }
            EXPECT_EQ(Mostrar(Leer(f.archivo)), Mostrar(paso.escrito ? f.leidoNuevo : f.leidoViejo))
                << "file: " << ReadFile(f.archivo);
            EXPECT_EQ(ReadFile(f.archivo), ReadFile(dir / "enlace.ini"));
            if (!paso.escrito) {
                EXPECT_EQ(ReadFile(f.archivo), f.viejo);
            }
            EXPECT_EQ(ArchivosEn(dir.path()), 2U);
        }
    }
}

TEST(IniInPlace, AStepThatFailsPutsTheOldBytesBack) {
    struct Caso {
        const char* nombre;
        std::vector<Parada> paradas;
    };
    const Parada sinArchivo{"crear", 1, Accion::Fallar};
    const Caso casos[] = {
        {"the copy cannot be written", {{"pwrite", 1, Accion::Fallar}}},
        {"the copy cannot be synced", {{"fsync", 1, Accion::Fallar}}},
        {"the write in place fails", {{"pwrite archivo", 1, Accion::Fallar}}},
        {"half written in place, then the write fails",
         {{"pwrite archivo", 1, Accion::Mitad}, {"pwrite archivo", 2, Accion::Fallar}}},
        {"the cut fails", {{"ftruncate", 1, Accion::Fallar}}},
        {"the file cannot be synced", {{"fsync", 3, Accion::Fallar}}},
        {"no copy: the write fails", {sinArchivo, {"pwrite", 1, Accion::Fallar}}},
        {"no copy: half written, then the write fails",
         {sinArchivo, {"pwrite", 1, Accion::Mitad}, {"pwrite", 2, Accion::Fallar}}},
        {"no copy: the sync before the cut fails", {sinArchivo, {"fsync", 1, Accion::Fallar}}},
        {"no copy: the cut fails", {sinArchivo, {"ftruncate", 1, Accion::Fallar}}},
    };
    const Texto& t = kTextos[0];
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        TempDir dir;
        const Fijado f = Preparar(dir, t);
        llamadas.clear();
        ::stat(f.archivo.c_str(), &archivo);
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
        EXPECT_EQ(ArchivosEn(dir.path()), 2U) << "nothing is left beside the file";
    }
}

// Reads the file as Leer does, with the engine's log lines in `log`.
Contenido LeerConLog(const fs::path& archivo, std::string& log) {
    std::ostringstream salida;
    auto registro =
        std::make_shared<spdlog::logger>("prueba", std::make_shared<spdlog::sinks::ostream_sink_st>(salida));
    const Contenido contenido = Leer(archivo, registro);
    registro->flush();
    log = salida.str();
    return contenido;
}

// The journal a save in place of `archivo` by `uid` leaves when stopped.
fs::path DiarioDe(const fs::path& archivo, uid_t uid) {
    return archivo.string() + ".nuevo-" + std::to_string(uid);
}

// Writes over the file itself, as an editor that keeps the file does.
void EscribirEnSuSitio(const fs::path& archivo, const std::string& texto) {
    const int fd = ::open(archivo.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, texto.data(), texto.size()), static_cast<ssize_t>(texto.size()));
    ::close(fd);
}

constexpr char kOtroTexto[] = "[Puerto]\r\nMSecPuertoCompatible=250\r\n";

// What the next load leaves of a stopped save in place.
enum class Fin {
    Terminado,  // finished: the file holds the new text (or what came after it), no journal left
    Apartado,   // the file changed since: left as it is, the journal set aside
    Avisado,    // torn and not finishable by anyone who loads: left torn, the load
                // says so naming the journal, which stays, and no save writes it
    Dejado,     // nobody's journal: the file and the journal left as they are, no
                // word of it, and the file's saves go on
};

// A save in place killed after its journal was made (before its write, or
// in the middle of it), then what happened before the next load, which is
// root's. The journal is tied to its file by the folder it lies in and the
// file's content, never by device or inode numbers; whoever loads next
// finishes the save when the journal's user could write the file.
struct CasoDiario {
    const char* nombre;
    bool aMitad;               // killed in the middle of the write in place
    bool deUsuario = false;    // the save is the ordinary user's (folder and file open to him)
    bool porElEnlace = false;  // the save went through the file's second hard link
    // Acts on the file and its journal (the path may change); answers what
    // the file must then hold, empty for the stopped save's new text.
    std::function<std::string(const Fijado&, const fs::path& dir, fs::path& diario)> despues;
    Fin fin;
    bool porAcl = false;  // the user may write the file through an ACL entry only
};

// Bytes of the new text written before a stop that tears the file (its
// first half is the old text's too).
std::size_t Desgarro(const Fijado& f) { return f.nuevo.size() * 3 / 4; }

// The journal as the version before this one left it: the whole new text
// alone, under "<name>.nuevo".
fs::path DiarioAnterior(const Fijado& f, const fs::path& diario) {
    const fs::path anterior = f.archivo.string() + ".nuevo";
    struct stat st {};
    EXPECT_EQ(::stat(diario.c_str(), &st), 0);
    WriteFile(anterior, f.nuevo);
    EXPECT_EQ(::chown(anterior.c_str(), st.st_uid, st.st_gid), 0);
    fs::remove(diario);
    return anterior;
}

TEST(IniJournal, WhoeverLoadsNextEndsAStoppedSaveTheSameWay) {
    auto nada = [](const Fijado&, const fs::path&, fs::path&) { return std::string(); };
    // The file no longer writable by the user who saved.
    static const auto sinEscritura = [](const Fijado& f, const fs::path&, fs::path&) {
        fs::permissions(f.archivo, fs::perms(0644));
        return std::string();
    };
    const CasoDiario casos[] = {
        {"the file still old", false, false, false, nada, Fin::Terminado},
        {"torn", true, false, false, nada, Fin::Terminado},
        {"edited in place by another program", true, false, false,
         [](const Fijado& f, const fs::path&, fs::path&) {
             EscribirEnSuSitio(f.archivo, kOtroTexto);
             return std::string(kOtroTexto);
         },
         Fin::Apartado},
        {"replaced by another program", false, false, false,
         [](const Fijado& f, const fs::path& dir, fs::path&) {
             WriteFile(dir / "sed-tmp", kOtroTexto);  // sed -i
             fs::rename(dir / "sed-tmp", f.archivo);
             return std::string(kOtroTexto);
         },
         Fin::Apartado},
        // That name's load finishes the save first; its own save follows.
        {"saved through another hard link since", true, false, false,
         [](const Fijado& f, const fs::path& dir, fs::path&) {
             TFastIniFile otra((dir / "enlace.ini").string());
             otra.WriteString("Puerto", "MSecPuertoCompatible", "250");
             otra.UpdateFile();
             const std::string texto = ReadFile(dir / "enlace.ini");
             EXPECT_NE(texto.find("Holter SYLVAR=H\r\n"), std::string::npos) << texto;
             EXPECT_EQ(texto.size(), f.nuevo.size() - 1);
             return texto;
         },
         Fin::Terminado},
        {"stopped through the other hard-link name", true, false, true, nada, Fin::Terminado},
        {"another user's, who may write the file", true, true, false, nada, Fin::Terminado},
        {"another user's, who may write the file through its ACL", true, true, false, nada, Fin::Terminado, true},
        {"another user's, stopped before writing, who may no longer write the file", false, true, false,
         [](const Fijado& f, const fs::path& d, fs::path& j) {
             sinEscritura(f, d, j);
             return f.viejo;
         },
         Fin::Apartado},
        {"another user's, torn, who may no longer write the file", true, true, false, sinEscritura, Fin::Avisado},
        // Without the old text nothing tells it from a file changed since:
        // kept aside and told, the file read as it is.
        {"an earlier version's beside a torn file", true, false, false,
         [](const Fijado& f, const fs::path&, fs::path& diario) {
             diario = DiarioAnterior(f, diario);
             return ReadFile(f.archivo);
         },
         Fin::Apartado},
        {"an earlier version's of a user who may no longer write the file", true, true, false,
         [](const Fijado& f, const fs::path& d, fs::path& diario) {
             diario = DiarioAnterior(f, diario);
             return sinEscritura(f, d, diario);
         },
         Fin::Dejado},
    };
    const Texto& t = kTextos[0];
    for (const CasoDiario& c : casos) {
        SCOPED_TRACE(c.nombre);
        if (c.deUsuario && ::geteuid() != 0) {
            std::cout << "skipped, another user's files need root: " << c.nombre << "\n";
            continue;
        }
        TempDir dir;
        Fijado f = Preparar(dir, t);
        if (c.deUsuario) {
            fs::permissions(dir.path(), fs::perms(0777));
            fs::permissions(f.archivo, fs::perms(c.porAcl ? 0644 : 0666));
            if (c.porAcl) {
                const std::string acl = "setfacl -m u:" + std::to_string(kUsuario) + ":rw '" + f.archivo.string() + "'";
                ASSERT_EQ(std::system(acl.c_str()), 0);
            }
        }
        Fijado porDonde = f;
        if (c.porElEnlace) porDonde.archivo = dir / "enlace.ini";
        ASSERT_TRUE(GuardarYMorir(porDonde, t, {{"pwrite archivo", 1, Accion::MatarTras, c.aMitad ? Desgarro(f) : 0}},
                                  c.deUsuario));
        fs::path diario = DiarioDe(porDonde.archivo, c.deUsuario ? kUsuario : ::geteuid());
        ASSERT_TRUE(fs::exists(diario));
        if (c.aMitad) {
            ASSERT_NE(ReadFile(f.archivo), f.viejo) << "torn by the stop";
        }
        const std::string queda = c.despues(f, dir.path(), diario);
        const std::string antes = ReadFile(f.archivo);
        struct stat dueno {};
        ASSERT_EQ(::stat(f.archivo.c_str(), &dueno), 0);
        std::string log;
        const Contenido leido = LeerConLog(f.archivo, log);
        const fs::path apartado = diario.string() + ".not-applied";
        struct stat despues {};
        ASSERT_EQ(::stat(f.archivo.c_str(), &despues), 0);
        EXPECT_EQ(despues.st_uid, dueno.st_uid) << "the file stays its owner's";
        EXPECT_EQ(despues.st_mode, dueno.st_mode);
        switch (c.fin) {
            case Fin::Terminado:
                EXPECT_EQ(ReadFile(f.archivo), queda.empty() ? f.nuevo : queda);
                if (queda.empty()) {
                    EXPECT_EQ(Mostrar(leido), Mostrar(f.leidoNuevo));
                }
                EXPECT_FALSE(fs::exists(diario));
                EXPECT_FALSE(fs::exists(apartado));
                EXPECT_EQ(log.find("was not applied"), std::string::npos) << log;
                break;
            case Fin::Apartado:
                EXPECT_EQ(ReadFile(f.archivo), queda) << "the file is left as it is";
                EXPECT_FALSE(fs::exists(diario));
                EXPECT_TRUE(fs::exists(apartado)) << "the journal is set aside";
                EXPECT_NE(log.find("was not applied"), std::string::npos) << log;
                EXPECT_NE(log.find(diario.string()), std::string::npos) << log;
                break;
            case Fin::Dejado: {
                EXPECT_EQ(ReadFile(f.archivo), antes) << "left as it is";
                EXPECT_TRUE(fs::exists(diario));
                EXPECT_FALSE(fs::exists(apartado));
                TFastIniFile ini(f.archivo.string());
                ini.WriteString("Puerto", "MSecPuertoCompatible", "250");
                EXPECT_EQ(ini.LoadWarning(), "");
                ini.UpdateFile();
                EXPECT_NE(ReadFile(f.archivo).find("MSecPuertoCompatible=250"), std::string::npos);
                EXPECT_TRUE(fs::exists(diario));
                break;
            }
            case Fin::Avisado: {
                EXPECT_EQ(ReadFile(f.archivo), antes) << "left as it is";
                EXPECT_NE(antes, f.viejo);
                EXPECT_NE(antes, f.nuevo);
                EXPECT_TRUE(fs::exists(diario));
                TFastIniFile ini(f.archivo.string());
                ini.WriteString("Puerto", "MSecPuertoCompatible", "250");
                EXPECT_NE(ini.LoadWarning().find("\"" + diario.string() + "\""), std::string::npos)
                    << ini.LoadWarning();
                try {
                    ini.UpdateFile();
                    ADD_FAILURE() << "a torn text was saved";
                } catch (const EIniFileError& e) {
                    EXPECT_NE(std::string(e.what()).find("\"" + diario.string() + "\""), std::string::npos)
                        << e.what();
                }
                EXPECT_EQ(ReadFile(f.archivo), antes);
                break;
            }
        }
    }
}

// A stop, then the file system back under another device number with
// other inode numbers, as after a power cut and a reboot (a tmpfs copied
// into a new one): the next load finishes the save as it does without.
TEST(IniJournal, FinishedAlikeAfterARemountUnderAnotherDevice) {
    const Texto& t = kTextos[0];
    TempDir dir;
    TempDir aparte;
    std::string porque;
    const auto resultado = kit_test::InOwnMountNamespace(
        [&]() -> std::string {
            std::string fallos;
            for (const bool aMitad : {false, true}) {
                const std::string donde = aMitad ? "torn: " : "old: ";
                if (::mount("prueba", dir.path().c_str(), "tmpfs", 0, "size=1m") != 0) {
                    return "mount: " + std::string(std::strerror(errno));
                }
                const Fijado f = Preparar(dir, t);
                if (!GuardarYMorir(f, t, {{"pwrite archivo", 1, Accion::MatarTras, aMitad ? Desgarro(f) : 0}})) {
                    return donde + "the save was not killed";
                }
                struct stat antes {};
                ::stat(f.archivo.c_str(), &antes);
                const std::string copiar = "cp -a '" + dir.path().string() + "/.' '" + aparte.path().string() + "/'";
                const std::string volver = "cp -a '" + aparte.path().string() + "/.' '" + dir.path().string() + "/'";
                // Mounted over the first one, which keeps its device number
                // meanwhile: the new one cannot get it back.
                if (std::system(copiar.c_str()) != 0 ||
                    ::mount("prueba", dir.path().c_str(), "tmpfs", 0, "size=1m") != 0 ||
                    std::system(volver.c_str()) != 0) {
                    return donde + "the copy to a new tmpfs failed";
                }
                struct stat despues {};
                ::stat(f.archivo.c_str(), &despues);
                if (despues.st_dev == antes.st_dev) fallos += donde + "the same device after the remount\n";
                if (Mostrar(Leer(f.archivo)) != Mostrar(f.leidoNuevo)) fallos += donde + "not the new text\n";
                if (ReadFile(f.archivo) != f.nuevo || ReadFile(dir / "enlace.ini") != f.nuevo) {
                    fallos += donde + "the file: " + ReadFile(f.archivo) + "\n";
                }
                if (ArchivosEn(dir.path()) != 2U) fallos += donde + "a journal is left\n";
                ::umount(dir.path().c_str());
                ::umount(dir.path().c_str());
                fs::remove_all(aparte.path());
                fs::create_directory(aparte.path());
            }
            return fallos;
        },
        porque);
    if (!resultado) GTEST_SKIP() << porque;
    EXPECT_EQ(*resultado, "");
}

// Applied once, a journal its user may not remove (his folder is read-only
// now) is marked so: the user's later return to the old text stays.
TEST(IniJournal, AJournalThatCannotBeRemovedIsNeverAppliedTwice) {
    const Texto& t = kTextos[0];
    TempDir dir;
    const Fijado f = Preparar(dir, t);
    const uid_t usuario = ::geteuid() == 0 ? kUsuario : ::geteuid();
    for (const fs::path& p : {dir.path(), f.archivo}) ASSERT_EQ(::chown(p.c_str(), usuario, usuario), 0);
    ASSERT_TRUE(GuardarYMorir(f, t, {{"pwrite archivo", 1, Accion::MatarTras, 0}}, true));
    const fs::path diario = DiarioDe(f.archivo, usuario);
    ASSERT_TRUE(fs::exists(diario));
    fs::permissions(dir.path(), fs::perms(0555));
    auto cargar = [&] { return !Leer(f.archivo).empty(); };
    EXPECT_EQ(ComoUsuario(cargar), 0);
    EXPECT_EQ(ReadFile(f.archivo), f.nuevo) << "applied";
    EXPECT_EQ(ReadFile(diario).rfind("INI applied\n", 0), 0U) << "marked as applied";
    EscribirEnSuSitio(f.archivo, f.viejo);
    EXPECT_EQ(ComoUsuario(cargar), 0);
    EXPECT_EQ(ReadFile(f.archivo), f.viejo) << "not applied again";
    fs::permissions(dir.path(), fs::perms(0755));
}

// A file whose attributes a new file cannot be given is saved in place: it
// keeps them, and its save is as safe as one of a file with two links.
TEST(IniSave, AttributesANewFileCannotTakeAreKeptBySavingInPlace) {
    const Texto& t = kTextos[0];
    TempDir dir;
    Fijado f = Preparar(dir, t);
    fs::remove(dir / "enlace.ini");
    const std::string marca = "sala 3";
    ASSERT_EQ(::setxattr(f.archivo.c_str(), "user.origen", marca.data(), marca.size(), 0), 0) << std::strerror(errno);
    struct stat antes {};
    ASSERT_EQ(::stat(f.archivo.c_str(), &antes), 0);
    llamadas.clear();
    paradas = {{"fsetxattr", 1, Accion::Fallar}};
    Guardar(f.archivo, t);
    paradas.clear();
    struct stat despues {};
    ASSERT_EQ(::stat(f.archivo.c_str(), &despues), 0);
    EXPECT_EQ(despues.st_ino, antes.st_ino) << "written in place";
    EXPECT_EQ(ReadFile(f.archivo), f.nuevo);
    char valor[32] = {};
    const ssize_t n = ::getxattr(f.archivo.c_str(), "user.origen", valor, sizeof valor);
    EXPECT_EQ(n >= 0 ? std::string(valor, static_cast<std::size_t>(n)) : std::strerror(errno), marca);
    EXPECT_EQ(ArchivosEn(dir.path()), 1U) << "nothing is left beside the file";
}

// A save through a temporary file killed while it writes leaves that file;
// the next load removes it.
TEST(IniSave, AKilledSavesTemporaryFileGoesWithTheNextLoad) {
    const Texto& t = kTextos[0];
    TempDir dir;
    Fijado f = Preparar(dir, t);
    fs::remove(dir / "enlace.ini");
    ASSERT_TRUE(GuardarYMorir(f, t, {{"pwrite", 1, Accion::MatarTras, 10}}));
    EXPECT_EQ(ArchivosEn(dir.path()), 2U) << "the killed save's temporary file";
    EXPECT_EQ(Mostrar(Leer(f.archivo)), Mostrar(f.leidoViejo));
    EXPECT_EQ(ArchivosEn(dir.path()), 1U);
    EXPECT_EQ(ReadFile(f.archivo), f.viejo);
}

// Journals of the earlier version ("<name>.nuevo", the new text alone): one
// never replaces a text it cannot be told to be the stopped save of, nor
// takes another file's content, and one a user who may not write the file
// put there holds no save of its owner back.
TEST(IniJournal, AnEarlierVersionsJournalNeverReplacesAnotherText) {
    if (::geteuid() != 0) GTEST_SKIP() << "another user's files need root";
    enum class Queda { Quitado, Apartado, Dejado };
    struct Caso {
        const char* nombre;
        std::string archivo;  // the settings file's text
        std::string diario;   // the text under "<name>.nuevo"
        // Lays out rights and links once both are there (as root).
        std::function<void(const fs::path& dir, const fs::path& archivo, const fs::path& diario)> preparar;
        Queda queda;
    };
    const std::string editado = "[S]\r\nGain=20\r\nFilter=50\r\n";
    const std::string secreto = "password=sala3\n";
    auto nada = [](const fs::path&, const fs::path&, const fs::path&) {};
    // A private file of the ordinary user's, who may write the settings file.
    auto privado = [](const fs::path& dir, const fs::path& archivo, const fs::path& diario) {
        fs::permissions(dir, fs::perms(0777));
        fs::permissions(archivo, fs::perms(0666));
        ASSERT_EQ(::chown(diario.c_str(), kUsuario, kUsuario), 0);
        fs::permissions(diario, fs::perms(0600));
    };
    const Caso casos[] = {
        {"the file holds its text", editado, editado, nada, Queda::Quitado},
        {"stale beside a text edited since", editado, "[S]\r\nGain=10\r\n", nada, Queda::Apartado},
        {"planted by a user who may not write the file", editado, "[S]\r\nGain=99\r\n",
         [](const fs::path& dir, const fs::path&, const fs::path& diario) {
             fs::permissions(dir, fs::perms(01777));
             ASSERT_EQ(::chown(diario.c_str(), kUsuario, kUsuario), 0);
         },
         Queda::Dejado},
        {"another user's private file renamed to its name", editado, secreto, privado, Queda::Apartado},
        {"another user's private file linked under its name", editado, secreto,
         [&](const fs::path& dir, const fs::path& archivo, const fs::path& diario) {
             privado(dir, archivo, diario);
             fs::create_hard_link(diario, dir / "secreto");
         },
         Queda::Dejado},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        TempDir dir;
        const fs::path archivo = dir / "x.ini";
        const fs::path diario = dir / "x.ini.nuevo";
        WriteFile(archivo, c.archivo);
        WriteFile(diario, c.diario);
        c.preparar(dir.path(), archivo, diario);
        struct stat antes {};
        ASSERT_EQ(::stat(diario.c_str(), &antes), 0);
        std::string log;
        LeerConLog(archivo, log);
        EXPECT_EQ(ReadFile(archivo), c.archivo) << "the file is left as it is";
        const fs::path apartado = diario.string() + ".not-applied";
        switch (c.queda) {
            case Queda::Quitado:
                EXPECT_FALSE(fs::exists(diario));
                EXPECT_FALSE(fs::exists(apartado));
                break;
            case Queda::Apartado: {
                EXPECT_FALSE(fs::exists(diario));
                EXPECT_EQ(ReadFile(apartado), c.diario) << "kept aside, as it was";
                struct stat st {};
                EXPECT_EQ(::stat(apartado.c_str(), &st), 0);
                EXPECT_EQ(st.st_uid, antes.st_uid);
                EXPECT_EQ(st.st_mode, antes.st_mode);
                EXPECT_NE(log.find("\"" + diario.string() + "\""), std::string::npos) << log;
                break;
            }
            case Queda::Dejado:
                EXPECT_EQ(ReadFile(diario), c.diario);
                EXPECT_FALSE(fs::exists(apartado));
                EXPECT_EQ(log.find("was not applied"), std::string::npos) << log;
                break;
        }
        // The owner's saves go on; a second load says nothing more.
        TFastIniFile ini(archivo.string());
        EXPECT_NO_THROW(ini.WriteString("S", "Extra", "1"));
        EXPECT_EQ(ini.LoadWarning(), "");
        EXPECT_NO_THROW(ini.UpdateFile());
        EXPECT_EQ(ReadFile(archivo), c.archivo + "Extra=1\r\n");
        if (c.queda == Queda::Dejado) {
            EXPECT_EQ(ReadFile(diario), c.diario);
        }
    }
}

// Every file the engine makes is readable by no one the settings file does
// not let read it, at every step from its creation: watched after each
// call that makes it or changes its owner, group, mode, ACL or content.
// The file is 0640, of a group of its own, in a setgid folder of another
// group, which new files take.
TEST(IniSave, EveryFileMadeIsReadableOnlyAsTheFileIsFromItsCreation) {
    if (::geteuid() != 0) GTEST_SKIP() << "groups and another user's saves need root";
    constexpr gid_t kClinica = 4101;
    constexpr gid_t kSecreto = 4102;
    struct Caso {
        const char* nombre;
        bool enlace;       // a second hard link: saved in place, through a journal
        bool deUsuario;    // saved by the ordinary user, who may write it through its ACL
        mode_t mascara = 022;  // the saver's umask
    };
    const Caso casos[] = {
        {"replaced by its owner", false, false},
        {"saved in place by its owner", true, false},
        {"saved in place by a user outside its group", false, true},
        {"replaced by its owner under umask 0", false, false, 0},
        {"saved in place by its owner under umask 0", true, false, 0},
        {"saved in place by a user outside its group under umask 0", false, true, 0},
        {"saved in place by its owner under umask 077", true, false, 077},
    };
    const Texto& t = kTextos[0];
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        TempDir dir;
        ASSERT_EQ(::chown(dir.path().c_str(), 0, kClinica), 0);
        fs::permissions(dir.path(), fs::perms(02777));
        const fs::path archivo = dir / "Monitoreo Sylvar.INI";
        WriteFile(archivo, t.viejo);
        ASSERT_EQ(::chown(archivo.c_str(), 0, kSecreto), 0);
        fs::permissions(archivo, fs::perms(0640));
        if (c.deUsuario) {
            const std::string acl = "setfacl -m u:" + std::to_string(kUsuario) + ":rw '" + archivo.string() + "'";
            ASSERT_EQ(std::system(acl.c_str()), 0);
        }
        if (c.enlace) fs::create_hard_link(archivo, dir / "enlace.ini");
        struct stat st {};
        ASSERT_EQ(::stat(archivo.c_str(), &st), 0);
        const std::string acl = [&] {
            char valor[256];
            const ssize_t n = ::getxattr(archivo.c_str(), "system.posix_acl_access", valor, sizeof valor);
            return n > 0 ? std::string(valor, static_cast<std::size_t>(n)) : std::string();
        }();
        const uid_t guardador = c.deUsuario ? kUsuario : 0;
        const int estado = ComoUsuario(
            [&] {
                ::umask(c.mascara);
                bool bien = true;
                vigilar = [&](int fd) {
                    struct stat m {};
                    if (::fstat(fd, &m) != 0 || !S_ISREG(m.st_mode) || (m.st_dev == st.st_dev && m.st_ino == st.st_ino)) {
                        return;
                    }
                    std::string mal;
                    if ((m.st_mode & S_IROTH) != 0 && (st.st_mode & S_IROTH) == 0) mal += " others may read it;";
                    if ((m.st_mode & S_IRGRP) != 0 && !(m.st_gid == st.st_gid && (st.st_mode & S_IRGRP) != 0)) {
                        mal += " group " + std::to_string(m.st_gid) + " may read it;";
                    }
                    if (m.st_uid != st.st_uid && m.st_uid != guardador) mal += " another user owns it;";
                    char valor[256];
                    const ssize_t n = ::fgetxattr(fd, "system.posix_acl_access", valor, sizeof valor);
                    if (n > 0 && std::string(valor, static_cast<std::size_t>(n)) != acl) mal += " an ACL of its own;";
                    if (!mal.empty()) {
                        bien = false;
                        std::cerr << "a file made with mode " << std::oct << (m.st_mode & 07777) << std::dec
                                  << ", group " << m.st_gid << ":" << mal << "\n";
                    }
                };
                Guardar(archivo, t);
                vigilar = nullptr;
                return bien;
            },
            c.deUsuario ? Credencial{} : Credencial{0, 0, {}});
        EXPECT_EQ(estado, 0) << "a file made beside it was readable by others meanwhile";
        struct stat despues {};
        ASSERT_EQ(::stat(archivo.c_str(), &despues), 0);
        EXPECT_EQ(despues.st_mode, st.st_mode);
        EXPECT_EQ(despues.st_gid, st.st_gid);
        EXPECT_EQ(despues.st_uid, st.st_uid);
        EXPECT_NE(ReadFile(archivo), t.viejo) << "saved";
        EXPECT_EQ(ArchivosEn(dir.path()), c.enlace ? 2U : 1U);
    }
}

// A journal whose content does not prove whole is never applied, and a
// huge one is refused at once by name: nothing of it reaches the file.
TEST(IniJournal, AJournalThatDoesNotProveWholeIsNeverApplied) {
    const Texto largo{"long", "[S]\r\nA=" + std::string(3000, 'a') + "\r\nB=1\r\n",
                      [](TFastIniFile& ini) { ini.WriteString("S", "A", std::string(5000, 'b')); }, false};
    struct Caso {
        const char* nombre;
        bool parar;  // a real stopped save first
        std::function<void(const fs::path& diario)> despues;
    };
    const Caso casos[] = {
        {"a 64 GiB sparse file under a journal's name", false,
         [](const fs::path& diario) {
             WriteFile(diario, "");
             fs::resize_file(diario, std::uintmax_t{64} << 30);
         }},
        {"a stopped save's journal whose last 4 KiB are zeros", true,
         [](const fs::path& diario) {
             const std::string texto = ReadFile(diario);
             ASSERT_GT(texto.size(), 4096U);
             WriteFile(diario, texto.substr(0, texto.size() - 4096) + std::string(4096, '\0'));
         }},
        {"a stopped save's journal with a sparse tail beyond its sizes", true,
         [](const fs::path& diario) { fs::resize_file(diario, std::uintmax_t{64} << 30); }},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        TempDir dir;
        const Fijado f = Preparar(dir, largo);
        const fs::path diario = DiarioDe(f.archivo, ::geteuid());
        if (c.parar) {
            // Killed before its write in place: the file holds the old text.
            ASSERT_TRUE(GuardarYMorir(f, largo, {{"pwrite archivo", 1, Accion::MatarTras, 0}}));
            ASSERT_TRUE(fs::exists(diario));
        }
        c.despues(diario);
        const std::string antes = ReadFile(f.archivo);
        std::string log;
        EXPECT_NO_THROW(LeerConLog(f.archivo, log));
        EXPECT_EQ(ReadFile(f.archivo), antes) << "nothing of it was applied";
        EXPECT_EQ(ReadFile(f.archivo).find('\0'), std::string::npos);
        EXPECT_NE(log.find("\"" + diario.string() + "\""), std::string::npos) << log;
        EXPECT_FALSE(fs::exists(diario)) << "set aside";
        // The owner's saves go on.
        TFastIniFile ini(f.archivo.string());
        EXPECT_NO_THROW(ini.WriteString("S", "B", "2"));
        EXPECT_NO_THROW(ini.UpdateFile());
    }
}

// A user who may read the file but not write it, loading after a stopped
// save, reads the save's new text from its journal and is told so; the
// next load of a user who may write the file finishes it.
TEST(IniJournal, AUserWhoMayNotWriteTheFileReadsAStoppedSavesNewText) {
    if (::geteuid() != 0) GTEST_SKIP() << "another user needs root";
    const Texto& t = kTextos[0];
    TempDir dir;
    const Fijado f = Preparar(dir, t);
    fs::permissions(dir.path(), fs::perms(0755));
    fs::permissions(f.archivo, fs::perms(0644));
    ASSERT_TRUE(GuardarYMorir(f, t, {{"pwrite archivo", 1, Accion::MatarTras, Desgarro(f)}}));
    const fs::path diario = DiarioDe(f.archivo, 0);
    const std::string roto = ReadFile(f.archivo);
    ASSERT_NE(roto, f.viejo);
    ASSERT_NE(roto, f.nuevo);
    const int estado = ComoUsuario([&] {
        TFastIniFile ini(f.archivo.string());
        const Contenido leido = Leer(f.archivo);
        ini.ReadString("Puerto", "MSecPuertoCompatible", "");
        const bool dicho = ini.LoadWarning().find("\"" + diario.string() + "\"") != std::string::npos;
        if (!dicho) std::cerr << "warning: " << ini.LoadWarning() << "\n";
        if (Mostrar(leido) != Mostrar(f.leidoNuevo)) std::cerr << "read: " << Mostrar(leido) << "\n";
        return dicho && Mostrar(leido) == Mostrar(f.leidoNuevo);
    });
    EXPECT_EQ(estado, 0) << "the new text, and a warning naming the journal";
    EXPECT_EQ(ReadFile(f.archivo), roto) << "not finished by a user who may not write it";
    EXPECT_TRUE(fs::exists(diario));
    EXPECT_EQ(Mostrar(Leer(f.archivo)), Mostrar(f.leidoNuevo));
    EXPECT_EQ(ReadFile(f.archivo), f.nuevo);
    EXPECT_FALSE(fs::exists(diario));
}

// The loading user's rights come from its own credentials: a user the
// account database does not know, who writes a file shared through his
// group, finishes his own stopped save.
TEST(IniJournal, AUserTheAccountDatabaseDoesNotKnowFinishesItsOwnStoppedSave) {
    if (::geteuid() != 0) GTEST_SKIP() << "another user needs root";
    const Credencial quien{4242, 4242, {4243}};
    if (::getpwuid(quien.uid) != nullptr) GTEST_SKIP() << "uid 4242 is known here";
    const Texto& t = kTextos[0];
    TempDir dir;
    const Fijado f = Preparar(dir, t);
    fs::permissions(dir.path(), fs::perms(0777));
    ASSERT_EQ(::chown(f.archivo.c_str(), 0, 4243), 0);
    fs::permissions(f.archivo, fs::perms(0664));
    ASSERT_TRUE(
        GuardarYMorir(f, t, {{"pwrite archivo", 1, Accion::MatarTras, Desgarro(f)}}, true, quien));
    const fs::path diario = DiarioDe(f.archivo, quien.uid);
    ASSERT_TRUE(fs::exists(diario));
    const int estado = ComoUsuario(
        [&] {
            TFastIniFile ini(f.archivo.string());
            ini.WriteString("Puerto", "MSecPuertoCompatible", "250");
            if (!ini.LoadWarning().empty()) std::cerr << "warning: " << ini.LoadWarning() << "\n";
            ini.UpdateFile();
            return ini.LoadWarning().empty();
        },
        quien);
    EXPECT_EQ(estado, 0);
    EXPECT_FALSE(fs::exists(diario)) << "finished";
    const std::string texto = ReadFile(f.archivo);
    EXPECT_NE(texto.find("Holter SYLVAR=H\r\n"), std::string::npos) << texto;
    EXPECT_NE(texto.find("MSecPuertoCompatible=250\r\n"), std::string::npos) << texto;
}

// In a folder the user may write but not list, a save that saved says so,
// and one stopped there is finished.
TEST(IniSave, InAFolderTheUserMayWriteButNotListASaveThatSavedSaysSo) {
    if (::geteuid() != 0) GTEST_SKIP() << "an unlistable folder needs another user";
    const Texto& t = kTextos[0];
    for (const bool enlace : {false, true}) {
        SCOPED_TRACE(enlace ? "second hard link" : "alone");
        TempDir dir;
        const fs::path archivo = dir / "Monitoreo Sylvar.INI";
        WriteFile(archivo, t.viejo);
        ASSERT_EQ(::chown(archivo.c_str(), kUsuario, kUsuario), 0);
        if (enlace) fs::create_hard_link(archivo, dir / "enlace.ini");
        fs::permissions(dir.path(), fs::perms(0733));
        const int estado = ComoUsuario([&] {
            try {
                Guardar(archivo, t);
            } catch (const EIniFileError& e) {
                std::cerr << e.what() << "\n";
                return false;
            }
            return true;
        });
        fs::permissions(dir.path(), fs::perms(0755));
        EXPECT_EQ(estado, 0) << "the save said it failed";
        EXPECT_NE(ReadFile(archivo), t.viejo);
        EXPECT_EQ(Mostrar(Leer(archivo)), Mostrar(Preparar(TempDir(), t).leidoNuevo));
    }
    // A save in place stopped in the middle there is finished by its
    // user's next load, which finds his journal by its name.
    TempDir dir;
    const Fijado f = Preparar(dir, t);
    for (const fs::path& p : {f.archivo, dir / "enlace.ini"}) ASSERT_EQ(::lchown(p.c_str(), kUsuario, kUsuario), 0);
    fs::permissions(dir.path(), fs::perms(0733));
    ASSERT_TRUE(GuardarYMorir(f, t, {{"pwrite archivo", 1, Accion::MatarTras, Desgarro(f)}}, true));
    ASSERT_NE(ReadFile(f.archivo), f.viejo) << "torn by the stop";
    const int estado = ComoUsuario([&] { return Mostrar(Leer(f.archivo)) == Mostrar(f.leidoNuevo); });
    fs::permissions(dir.path(), fs::perms(0755));
    EXPECT_EQ(estado, 0) << "the torn text was read";
    EXPECT_EQ(ReadFile(f.archivo), f.nuevo);
    EXPECT_EQ(ArchivosEn(dir.path()), 2U) << "the journal is gone";
}

// A stopped save's journal as each version wrote it: this one's (sizes, a
// checksum, an end line), the version before's (the sizes alone) and the
// one before that (the file's device and inode before the sizes).
std::string EnForma(const std::string& diario, int forma) {
    const std::size_t cabeza = diario.find('\n') + 1;
    const std::size_t cuerpo = diario.find('\n', cabeza) + 1;
    std::istringstream numeros(diario.substr(cabeza, cuerpo - cabeza));
    std::size_t viejo = 0;
    std::size_t nuevo = 0;
    numeros >> viejo >> nuevo;
    if (forma == 0) return diario;
    return diario.substr(0, cabeza) + (forma == 2 ? "2049 1234567 " : "") + std::to_string(viejo) + " " +
           std::to_string(nuevo) + "\n" + diario.substr(cuerpo, viejo + nuevo);
}

// A save stopped in the middle of its write in place, its journal as each
// version wrote it: whole, the next load finishes it as before; cut
// anywhere or with a zeroed tail, it is never applied, the torn file is
// left as it is and the journal named.
TEST(IniJournal, EveryVersionsJournalIsFinishedWholeAndNeverCutOrZeroed) {
    const Texto& t = kTextos[0];
    const char* const formas[] = {"this version's", "the version before's", "the one before that's"};
    for (int forma = 0; forma < 3; ++forma) {
        std::string diarioEntero;
        std::vector<std::pair<std::string, std::function<std::string(const std::string&)>>> casos = {
            {"whole", [](const std::string& d) { return d; }}};
        {
            TempDir dir;
            const Fijado f = Preparar(dir, t);
            ASSERT_TRUE(GuardarYMorir(f, t, {{"pwrite archivo", 1, Accion::MatarTras, f.nuevo.size() - 3}}));
            diarioEntero = EnForma(ReadFile(DiarioDe(f.archivo, ::geteuid())), forma);
        }
        const std::size_t n = diarioEntero.size();
        const std::size_t cuerpo = diarioEntero.find('\n', diarioEntero.find('\n') + 1) + 1;
        for (const std::size_t largo : {std::size_t{0}, std::size_t{5}, std::size_t{12}, std::size_t{13},
                                        cuerpo - 1, cuerpo, cuerpo + 1, cuerpo + t.viejo.size() / 2,
                                        cuerpo + t.viejo.size(), n - 17, n - 16, n - 2, n - 1}) {
            casos.push_back({"cut to " + std::to_string(largo) + " bytes",
                             [largo](const std::string& d) { return d.substr(0, largo); }});
        }
        for (const std::size_t ceros : {std::size_t{1}, std::size_t{16}, std::size_t{17}, n - cuerpo}) {
            casos.push_back({"its last " + std::to_string(ceros) + " bytes zeroed", [ceros](const std::string& d) {
                                 return d.substr(0, d.size() - ceros) + std::string(ceros, '\0');
                             }});
        }
        for (const auto& [nombre, hacer] : casos) {
            SCOPED_TRACE(std::string(formas[forma]) + ", " + nombre);
            TempDir dir;
            const Fijado f = Preparar(dir, t);
            ASSERT_TRUE(GuardarYMorir(f, t, {{"pwrite archivo", 1, Accion::MatarTras, f.nuevo.size() - 3}}));
            const fs::path diario = DiarioDe(f.archivo, ::geteuid());
            const std::string roto = ReadFile(f.archivo);
            ASSERT_NE(roto, f.viejo);
            ASSERT_NE(roto, f.nuevo);
            WriteFile(diario, hacer(diarioEntero));
            std::string log;
            EXPECT_NO_THROW(LeerConLog(f.archivo, log));
            EXPECT_FALSE(fs::exists(diario));
            if (std::string(nombre) == "whole") {
                EXPECT_EQ(ReadFile(f.archivo), f.nuevo) << "finished";
            } else {
                EXPECT_EQ(ReadFile(f.archivo), roto) << "nothing of it was applied";
                EXPECT_NE(log.find("\"" + diario.string() + "\""), std::string::npos) << log;
                EXPECT_TRUE(fs::exists(diario.string() + ".not-applied"));
            }
        }
    }
}

// Another program holding the file's flock from its start until it is let
// go, when it writes `texto` (if any) over the file before it ends.
class OtroPrograma {
public:
    OtroPrograma(const fs::path& archivo, const std::string& texto) {
        if (::pipe(listo_) != 0 || ::pipe(seguir_) != 0) return;
        hijo_ = ::fork();
        if (hijo_ != 0) return;
        const int fd = ::open(archivo.c_str(), O_RDWR | O_CLOEXEC);
        char c = 'l';
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0 || ::write(listo_[1], &c, 1) != 1 || ::read(seguir_[0], &c, 1) != 1) {
            ::_exit(2);
        }
        if (!texto.empty() && (::pwrite(fd, texto.data(), texto.size(), 0) != static_cast<ssize_t>(texto.size()) ||
                               ::ftruncate(fd, static_cast<off_t>(texto.size())) != 0)) {
            ::_exit(3);
        }
        ::_exit(0);
    }
    ~OtroPrograma() {
        if (hijo_ > 0) Soltar();
        for (const int fd : {listo_[0], listo_[1], seguir_[0], seguir_[1]}) ::close(fd);
    }
    OtroPrograma(const OtroPrograma&) = delete;
    OtroPrograma& operator=(const OtroPrograma&) = delete;

    bool Sostiene() {
        char c = 0;
        return hijo_ > 0 && ::read(listo_[0], &c, 1) == 1;
    }
    bool Soltar() {
        char c = 's';
        int estado = 0;
        const bool bien = ::write(seguir_[1], &c, 1) == 1 && ::waitpid(hijo_, &estado, 0) == hijo_ &&
                          WIFEXITED(estado) && WEXITSTATUS(estado) == 0;
        hijo_ = -1;
        return bien;
    }

private:
    int listo_[2] = {-1, -1};
    int seguir_[2] = {-1, -1};
    pid_t hijo_ = -1;
};

// A load waits out another program's lock and reads the file without it;
// meanwhile another save of the file stops in the middle of its write in
// place. The save that follows never makes its change on that torn text:
// it finishes the stopped save first and makes its change on the whole
// new text.
TEST(IniJournal, ASaveAfterALoadWithoutTheLockNeverBuildsOnATornText) {
    const Texto& t = kTextos[0];
    TempDir dir;
    const Fijado f = Preparar(dir, t);
    OtroPrograma otro(f.archivo, "");
    ASSERT_TRUE(otro.Sostiene());
    TFastIniFile ini(f.archivo.string());
    ASSERT_EQ(ini.ReadString("Filtros", "NivelFiltroLP", ""), "3");
    ASSERT_NE(ini.LoadWarning().find("read without its lock"), std::string::npos) << ini.LoadWarning();
    ASSERT_TRUE(otro.Soltar());
    ASSERT_TRUE(GuardarYMorir(f, t, {{"pwrite archivo", 1, Accion::MatarTras, f.nuevo.size() - 3}}));
    const std::string roto = ReadFile(f.archivo);
    ASSERT_NE(roto, f.viejo);
    ASSERT_NE(roto, f.nuevo);
    // Its second name gone, the file is replaced rather than written in place.
    fs::remove(dir / "enlace.ini");
    ini.WriteString("Filtros", "NivelFiltroLP", "7");
    EXPECT_NO_THROW(ini.UpdateFile());
    std::string esperado = f.nuevo;
    esperado.replace(esperado.find("NivelFiltroLP=3"), 15, "NivelFiltroLP=7");
    EXPECT_EQ(ReadFile(f.archivo), esperado);
    EXPECT_EQ(ArchivosEn(dir.path()), 1U) << "the journal went with its save finished";
}

// A save after a load without the lock that fails (a write error) leaves
// the file as the other program wrote it and the object as its user left
// it: what it reads, and what the next save makes again, are its own
// changes, never those it was making on the other program's text.
TEST(IniSave, ASaveAfterALoadWithoutTheLockThatFailsKeepsTheObjectsOwnChanges) {
    TempDir dir;
    const fs::path archivo = dir / "Monitoreo Sylvar.INI";
    WriteFile(archivo, "[S]\r\nGain=10\r\nFilter=50\r\n");
    const std::string suyo = "[S]\r\nGain=40\r\nFilter=50\r\nNotch=1\r\n";
    OtroPrograma otro(archivo, suyo);
    ASSERT_TRUE(otro.Sostiene());
    TFastIniFile ini(archivo.string());
    ASSERT_EQ(ini.ReadString("S", "Gain", ""), "10");
    ASSERT_TRUE(otro.Soltar());
    ini.WriteString("S", "Gain", "20");
    ini.WriteString("S", "Filter", "55");
    ini.WriteString("S", "Gain", "10");
    llamadas.clear();
    paradas = {{"pwrite", 1, Accion::Fallar}};
    EXPECT_THROW(ini.UpdateFile(), EIniFileError);
    paradas.clear();
    EXPECT_EQ(ReadFile(archivo), suyo);
    EXPECT_EQ(ini.ReadString("S", "Gain", ""), "10");
    EXPECT_EQ(ini.ReadString("S", "Notch", "none"), "none");
    EXPECT_NO_THROW(ini.UpdateFile());
    EXPECT_EQ(ReadFile(archivo), "[S]\r\nGain=40\r\nFilter=55\r\nNotch=1\r\n");
}

}  // namespace
