/*
 * Answers the manufacturing queries from sysfs instead of talking to the bridge. Opening turns an
 * index into a handle that carries the USB folder, each query reads that folder afresh, and
 * closing forgets the handle. Null arguments are refused first, then unknown handles, then failed
 * reads, each with its own status.
 */
#include "link/U_InterfaceCP210xManufacturingDll.h"

#include "link/PuenteCP210x.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

CP210x_STATUS CP210x_Open(std::uint32_t deviceNum, CP210x_HANDLE* handle) {
    if (handle == nullptr) return CP210x_INVALID_PARAMETER;
    *handle = 0;
    // The list is built anew on each call, so an index is good only while no bridge comes or goes.
    const std::vector<puente::Dispositivo> lista = puente::Dispositivos();
    if (deviceNum >= lista.size()) return CP210x_DEVICE_NOT_FOUND;
    *handle = puente::NuevoHandle(puente::Tipo::Fabricacion, -1, lista[deviceNum].usb);
    return CP210x_SUCCESS;
}

CP210x_STATUS CP210x_GetDeviceProductString(CP210x_HANDLE handle, void* buffer, std::uint8_t* length,
                                            bool /*convertToASCII*/) {
    if (buffer == nullptr || length == nullptr) return CP210x_INVALID_PARAMETER;
    const std::optional<std::string> usb = puente::CarpetaUsb(handle);
    if (!usb) return CP210x_INVALID_HANDLE;
    const std::optional<std::string> producto = puente::Producto(*usb);
    if (!producto) return CP210x_DEVICE_IO_FAILED;
    // A 70-byte string copies 64 bytes but answers 70, so callers must limit the length to their
    // buffer.
    std::memcpy(buffer, producto->data(), std::min<std::size_t>(producto->size(), CP210x_MAX_PRODUCT_STRLEN));
    *length = static_cast<std::uint8_t>(std::min<std::size_t>(producto->size(), 255));
    return CP210x_SUCCESS;
}

namespace {

// Shared by both ID queries; on failure the caller's value is left untouched.
CP210x_STATUS LeerId(CP210x_HANDLE handle, std::uint16_t* id, const char* archivo) {
    if (id == nullptr) return CP210x_INVALID_PARAMETER;
    const std::optional<std::string> usb = puente::CarpetaUsb(handle);
    if (!usb) return CP210x_INVALID_HANDLE;
    const std::optional<std::uint16_t> valor = puente::IdHex(*usb, archivo);
    if (!valor) return CP210x_DEVICE_IO_FAILED;
    *id = *valor;
    return CP210x_SUCCESS;
}

}  // namespace

CP210x_STATUS CP210x_GetDeviceVid(CP210x_HANDLE handle, std::uint16_t* vid) { return LeerId(handle, vid, "idVendor"); }

CP210x_STATUS CP210x_GetDevicePid(CP210x_HANDLE handle, std::uint16_t* pid) { return LeerId(handle, pid, "idProduct"); }

CP210x_STATUS CP210x_Close(CP210x_HANDLE handle) {
    return puente::Cerrar(handle, puente::Tipo::Fabricacion) ? CP210x_SUCCESS : CP210x_INVALID_HANDLE;
}
