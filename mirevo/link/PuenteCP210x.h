// The CP210x bridges as the Linux cp210x serial driver shows them: the ttys
// under <sysfs>/class/tty whose driver is cp210x, their USB device's product
// string and IDs, their device node, and the table of opaque handles that the
// two bridge interfaces hand out. The sysfs and device roots are /sys and
// /dev unless MIREVO_SYSFS_ROOT and MIREVO_DEV_ROOT move them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace puente {

struct Dispositivo {
    std::string tty;        // "ttyUSB0"
    std::string usb;        // the USB device folder (product, idVendor, idProduct)
    std::string nodo;       // the device node under the device root
    std::string ruta;       // the USB device as udev names it ("/devices/...")
};

std::string RaizSysfs();
std::string RaizDev();

// The bridges present now, in a stable order (name, then unit number).
std::vector<Dispositivo> Dispositivos();

// The product string (one trailing newline dropped), or nothing when the
// device is gone.
std::optional<std::string> Producto(const std::string& usb);
// A 16-bit ID read as hexadecimal from the USB device folder.
std::optional<std::uint16_t> IdHex(const std::string& usb, const char* archivo);

// Handles are ids that are never reused, so a stale handle stays invalid.
// A handle names either an open data stream (a descriptor) or a
// manufacturing query (the USB device folder).
enum class Tipo { Datos, Fabricacion };

std::uint32_t NuevoHandle(Tipo tipo, int fd, std::string usb, std::string ruta = {});
// The descriptor of a data handle, or -1.
int Descriptor(std::uint32_t handle);
// The USB device folder of a manufacturing handle, or nothing.
std::optional<std::string> CarpetaUsb(std::uint32_t handle);
// The USB device of a data handle as udev names it, empty when unknown.
std::string RutaUsb(std::uint32_t handle);
// True when the descriptor's tty was hung up: its device is gone.
bool Colgado(int fd);
// Forgets the handle (closing its descriptor); false when it was unknown or
// of the other kind.
bool Cerrar(std::uint32_t handle, Tipo tipo);
// How many handles of a kind are open (tests check that none is left behind).
std::size_t Abiertos(Tipo tipo);

// Sleeps until the data handle's tty has bytes to read or `ms` have passed.
// A handle that is not open, or a tty that was hung up, sleeps the whole
// time: nothing can arrive, and the caller's time-out still decides.
void EsperarRecepcion(std::uint32_t handle, int ms);

}  // namespace puente
