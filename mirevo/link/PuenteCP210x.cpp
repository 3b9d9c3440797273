/*
 * Finds the serial ports driven by cp210x through sysfs and keeps the table of handles opened on
 * them. A search yields the tty, its USB folder and its device path; a caller registers a
 * descriptor or folder under a handle, and later calls look it up by that number until it is
 * closed. Each handle has a type, and a lookup with the wrong type answers as if the handle did
 * not exist.
 */
#include "link/PuenteCP210x.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <system_error>
#include <thread>
#include <utility>

namespace fs = std::filesystem;

namespace puente {

namespace {

// A variable that is set but empty counts as unset.
std::string Raiz(const char* variable, const char* omision) {
    const char* valor = std::getenv(variable);
    return (valor != nullptr && *valor != '\0') ? std::string(valor) : std::string(omision);
}

// "ttyUSB10" sorts after "ttyUSB9": the name without its trailing digits,
// then the unit number.
std::pair<std::string, unsigned long> ClaveOrden(const std::string& nombre) {
    std::size_t fin = nombre.size();
    while (fin > 0 && nombre[fin - 1] >= '0' && nombre[fin - 1] <= '9') --fin;
    unsigned long numero = 0;
    // At most nine digits are converted, so stoul cannot overflow; a longer unit number sorts as
    // 0.
    if (fin < nombre.size() && nombre.size() - fin < 10) numero = std::stoul(nombre.substr(fin));
    return {nombre.substr(0, fin), numero};
}

std::optional<std::string> LeerArchivo(const fs::path& ruta) {
    std::error_code ec;
    if (!fs::is_regular_file(ruta, ec)) return std::nullopt;
    std::ifstream in(ruta, std::ios::binary);
    if (!in) return std::nullopt;
    std::string texto((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return texto;
}

struct Entrada {
    Tipo tipo;
    int fd;
    std::string usb;
    std::string ruta;
};

// Numbering starts at 1 and 0 is never handed out.
struct Tabla {
    std::map<std::uint32_t, Entrada> entradas;
    std::uint32_t siguiente = 1;
};

// One table for the whole process, built on first use. It has no lock, so callers must not use it
// from two threads at once.
Tabla& Handles() {
    static Tabla tabla;
    return tabla;
}

}  // namespace

std::string RaizSysfs() { return Raiz("MIREVO_SYSFS_ROOT", "/sys"); }
std::string RaizDev() { return Raiz("MIREVO_DEV_ROOT", "/dev"); }

std::vector<Dispositivo> Dispositivos() {
    std::vector<Dispositivo> lista;
    const fs::path clase = fs::path(RaizSysfs()) / "class" / "tty";
    std::error_code ec;
    fs::directory_iterator it(clase, ec);
    if (ec) return lista;
    // Device folders are named by their path below the sysfs root, as udev
    // names them in its events.
    const std::string raiz = fs::canonical(RaizSysfs(), ec).string();
    if (ec) return lista;
    for (const fs::directory_entry& entrada : it) {
        const std::string nombre = entrada.path().filename().string();
        // The port folder is what the tty's "device" link leads to; its own
        // "driver" link names the serial driver.
        const fs::path puerto = fs::canonical(entrada.path() / "device", ec);
        if (ec) continue;
        const fs::path driver = fs::canonical(puerto / "driver", ec);
        if (ec || driver.filename() != "cp210x") continue;
        // The port folder sits inside the interface folder, which sits inside the USB device: from
        // 1-2/1-2:1.0/ttyUSB0 two steps up give 1-2.
        const fs::path usb = puerto.parent_path().parent_path();
        std::string ruta = usb.string();
        // With root /sys, /sys/devices/x becomes /devices/x. The next check empties a result that
        // only shared leading letters with the root, as /sys2/x would.
        ruta = ruta.compare(0, raiz.size(), raiz) == 0 ? ruta.substr(raiz.size()) : std::string();
        if (!ruta.empty() && ruta.front() != '/') ruta.clear();
        lista.push_back({nombre, usb.string(), (fs::path(RaizDev()) / nombre).string(), std::move(ruta)});
    }
    // Directory order is unspecified, so sorting makes the list repeatable.
    std::sort(lista.begin(), lista.end(), [](const Dispositivo& a, const Dispositivo& b) {
        return ClaveOrden(a.tty) < ClaveOrden(b.tty);
    });
    return lista;
}

// Removes the one newline sysfs puts at the end. No value means the file could not be read, which
// differs from an empty text.
std::optional<std::string> Producto(const std::string& usb) {
    std::optional<std::string> texto = LeerArchivo(fs::path(usb) / "product");
    if (texto && !texto->empty() && texto->back() == '\n') texto->pop_back();
    return texto;
}

// Reads hexadecimal digits without needing a prefix: "00ff" gives 255, while "12345" exceeds 16
// bits and gives no value.
std::optional<std::uint16_t> IdHex(const std::string& usb, const char* archivo) {
    const std::optional<std::string> texto = LeerArchivo(fs::path(usb) / archivo);
    if (!texto) return std::nullopt;
    std::istringstream in(*texto);
    unsigned long valor = 0;
    if (!(in >> std::hex >> valor) || valor > 0xFFFF) return std::nullopt;
    return static_cast<std::uint16_t>(valor);
}

// The table takes over the descriptor, which Cerrar later closes. When the counter wraps round to
// 0, that number is skipped.
std::uint32_t NuevoHandle(Tipo tipo, int fd, std::string usb, std::string ruta) {
    Tabla& tabla = Handles();
    std::uint32_t id = tabla.siguiente++;
    if (id == 0) id = tabla.siguiente++;
    tabla.entradas.emplace(id, Entrada{tipo, fd, std::move(usb), std::move(ruta)});
    return id;
}

// Answers -1 for an unknown handle or one that is not of type Datos. The descriptor still belongs
// to the table, so callers must not close it.
int Descriptor(std::uint32_t handle) {
    const Tabla& tabla = Handles();
    const auto it = tabla.entradas.find(handle);
    if (it == tabla.entradas.end() || it->second.tipo != Tipo::Datos) return -1;
    return it->second.fd;
}

std::optional<std::string> CarpetaUsb(std::uint32_t handle) {
    const Tabla& tabla = Handles();
    const auto it = tabla.entradas.find(handle);
    if (it == tabla.entradas.end() || it->second.tipo != Tipo::Fabricacion) return std::nullopt;
    return it->second.usb;
}

std::string RutaUsb(std::uint32_t handle) {
    const Tabla& tabla = Handles();
    const auto it = tabla.entradas.find(handle);
    if (it == tabla.entradas.end() || it->second.tipo != Tipo::Datos) return {};
    return it->second.ruta;
}

// Asks without waiting. The hang-up and error flags are reported even though only POLLIN is
// requested, and unread bytes alone do not count as hung up.
bool Colgado(int fd) {
    pollfd p{fd, POLLIN, 0};
    int listo = 0;
    do {
        listo = ::poll(&p, 1, 0);
    } while (listo < 0 && errno == EINTR);
    return listo > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// A handle of the other type is left open and gives false, as does a second close.
bool Cerrar(std::uint32_t handle, Tipo tipo) {
    Tabla& tabla = Handles();
    const auto it = tabla.entradas.find(handle);
    if (it == tabla.entradas.end() || it->second.tipo != tipo) return false;
    // Entries registered without a descriptor carry a negative one, and there is nothing to close.
    if (it->second.fd >= 0) ::close(it->second.fd);
    tabla.entradas.erase(it);
    return true;
}

std::size_t Abiertos(Tipo tipo) {
    const Tabla& tabla = Handles();
    return static_cast<std::size_t>(std::count_if(tabla.entradas.begin(), tabla.entradas.end(),
                                                  [&](const auto& e) { return e.second.tipo == tipo; }));
}

// Waits up to ms milliseconds for bytes without reading them. A handle with no descriptor sleeps
// the whole time, so a polling caller keeps its pace.
void EsperarRecepcion(std::uint32_t handle, int ms) {
    if (ms <= 0) return;
    const auto fin = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    const int fd = Descriptor(handle);
    if (fd >= 0) {
        pollfd p{fd, POLLIN, 0};
        int listo = 0;
        do {
            // Recomputed on every retry, so signals cannot stretch the wait: interrupted 30 ms
            // into 100, it polls for about 70 more. The floor of 0 matters because poll takes a
            // negative timeout as endless.
            const auto resto = std::chrono::duration_cast<std::chrono::milliseconds>(fin - std::chrono::steady_clock::now());
            listo = ::poll(&p, 1, static_cast<int>(std::max<std::chrono::milliseconds::rep>(resto.count(), 0)));
        } while (listo < 0 && errno == EINTR);
        // Bytes to read, or nothing within the time: done. A hang-up answers
        // at once and keeps answering; it must not turn the wait into a spin.
        if (listo <= 0 || (p.revents & POLLIN) != 0) return;
    }
    std::this_thread::sleep_until(fin);
}

}  // namespace puente
