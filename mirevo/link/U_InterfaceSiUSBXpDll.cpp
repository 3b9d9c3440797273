/*
 * Carries the bridge's byte stream over a non-blocking tty. Opening picks a device by index,
 * claims it, sets it to raw mode and only then hands out a handle; the other calls turn that
 * handle back into a descriptor before they touch the tty. System errors become status codes here,
 * and a failed flush, queue check, read or write first asks whether the tty was hung up, so a
 * pulled bridge is told apart from a passing fault.
 */
#include "link/U_InterfaceSiUSBXpDll.h"

#include "link/PuenteCP210x.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <iterator>
#include <utility>

namespace {

// The rates the bridge can run at that the tty layer names.
speed_t Velocidad(std::uint32_t baudios) {
    // The termios speed constants are codes, not necessarily the rates themselves, so each rate is
    // looked up.
    static constexpr std::pair<std::uint32_t, speed_t> kTabla[] = {
        {300, B300},       {600, B600},       {1200, B1200},     {2400, B2400},
        {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
        {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800},
        {500000, B500000}, {576000, B576000}, {921600, B921600},
    };
    for (const auto& [valor, velocidad] : kTabla) {
        if (valor == baudios) return velocidad;
    }
    // No entry maps to B0, so it can mean "not in the table": 250000, for example, ends here.
    return B0;
}

// Starts from the tty's current settings, so whatever is not changed below stays as it was.
SI_STATUS Configurar(int fd, speed_t velocidad) {
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) return SI_DEVICE_IO_FAILED;
    ::cfmakeraw(&tio);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CRTSCTS | CSIZE);
    // The size bits were cleared above because CS8 is a value within that mask. CLOCAL ignores the
    // modem lines and CREAD turns the receiver on.
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    // With a minimum of one byte a non-blocking read tells "nothing yet"
    // (EAGAIN) from a hung-up device (end of file).
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    if (::cfsetispeed(&tio, velocidad) != 0 || ::cfsetospeed(&tio, velocidad) != 0) return SI_INVALID_BAUDRATE;
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) return SI_DEVICE_IO_FAILED;
    return SI_SUCCESS;
}

// A call on a tty that was hung up (the bridge was pulled) answers that the
// device is not there any more; any other failure keeps its own status.
SI_STATUS Fallo(int fd, SI_STATUS status) { return puente::Colgado(fd) ? SI_DEVICE_NOT_FOUND : status; }

}  // namespace

SI_STATUS SI_GetNumDevices(std::uint32_t* numDevices) {
    if (numDevices == nullptr) return SI_INVALID_PARAMETER;
    *numDevices = static_cast<std::uint32_t>(puente::Dispositivos().size());
    return SI_SUCCESS;
}

SI_STATUS SI_Open(std::uint32_t deviceNum, SI_HANDLE* handle) {
    if (handle == nullptr) return SI_INVALID_PARAMETER;
    *handle = 0;
    const std::vector<puente::Dispositivo> lista = puente::Dispositivos();
    if (deviceNum >= lista.size()) return SI_DEVICE_NOT_FOUND;
    // O_NOCTTY keeps the tty from becoming the process's controlling terminal, and O_NONBLOCK is
    // what lets reads and writes return at once.
    const int fd = ::open(lista[deviceNum].nodo.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // The node can vanish between listing and opening, which counts as a missing device.
    if (fd < 0) return errno == ENOENT ? SI_DEVICE_NOT_FOUND : SI_DEVICE_IO_FAILED;
    // Exclusive use is claimed before the settings change, so later ordinary opens of this tty
    // fail.
    SI_STATUS status = ::ioctl(fd, TIOCEXCL) == 0 ? Configurar(fd, B460800) : SI_DEVICE_IO_FAILED;
    // Until a handle exists the descriptor belongs to this function, so a failed setup closes it
    // here.
    if (status != SI_SUCCESS) {
        ::close(fd);
        return status;
    }
    *handle = puente::NuevoHandle(puente::Tipo::Datos, fd, lista[deviceNum].usb, lista[deviceNum].ruta);
    return SI_SUCCESS;
}

SI_STATUS SI_SetBaudRate(SI_HANDLE handle, std::uint32_t baudRate) {
    const int fd = puente::Descriptor(handle);
    if (fd < 0) return SI_INVALID_HANDLE;
    const speed_t velocidad = Velocidad(baudRate);
    // B0 must not reach the tty, where it asks for a hang-up.
    if (velocidad == B0) return SI_INVALID_BAUDRATE;
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) return SI_DEVICE_IO_FAILED;
    if (::cfsetispeed(&tio, velocidad) != 0 || ::cfsetospeed(&tio, velocidad) != 0) return SI_INVALID_BAUDRATE;
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) return SI_DEVICE_IO_FAILED;
    return SI_SUCCESS;
}

SI_STATUS SI_FlushBuffers(SI_HANDLE handle, std::uint8_t flushTransmit, std::uint8_t flushReceive) {
    const int fd = puente::Descriptor(handle);
    if (fd < 0) return SI_INVALID_HANDLE;
    // With neither flag set this stays -1, and the call succeeds without touching the tty.
    int cola = -1;
    if (flushTransmit != 0 && flushReceive != 0) {
        cola = TCIOFLUSH;
    } else if (flushTransmit != 0) {
        cola = TCOFLUSH;
    } else if (flushReceive != 0) {
        cola = TCIFLUSH;
    }
    if (cola >= 0 && ::tcflush(fd, cola) != 0) return Fallo(fd, SI_DEVICE_IO_FAILED);
    return SI_SUCCESS;
}

SI_STATUS SI_CheckRXQueue(SI_HANDLE handle, std::uint32_t* numBytesInQueue, std::uint32_t* queueStatus) {
    if (numBytesInQueue == nullptr || queueStatus == nullptr) return SI_INVALID_PARAMETER;
    const int fd = puente::Descriptor(handle);
    if (fd < 0) return SI_INVALID_HANDLE;
    int cantidad = 0;
    if (::ioctl(fd, TIOCINQ, &cantidad) != 0 || cantidad < 0) return Fallo(fd, SI_DEVICE_IO_FAILED);
    // Which output carries the count differs between library versions; both do.
    *numBytesInQueue = static_cast<std::uint32_t>(cantidad);
    *queueStatus = static_cast<std::uint32_t>(cantidad);
    return SI_SUCCESS;
}

SI_STATUS SI_Read(SI_HANDLE handle, void* buffer, std::uint32_t bytesToRead, std::uint32_t* bytesReturned) {
    if (bytesReturned == nullptr) return SI_INVALID_PARAMETER;
    *bytesReturned = 0;
    const int fd = puente::Descriptor(handle);
    if (fd < 0) return SI_INVALID_HANDLE;
    // Tested before the buffer, so a null buffer is accepted when nothing is asked for.
    if (bytesToRead == 0) return SI_SUCCESS;
    if (buffer == nullptr) return SI_INVALID_PARAMETER;
    for (;;) {
        const ssize_t leidos = ::read(fd, buffer, bytesToRead);
        if (leidos > 0) {
            *bytesReturned = static_cast<std::uint32_t>(leidos);
            return SI_SUCCESS;
        }
        if (leidos < 0 && errno == EINTR) continue;
        // Nothing waiting is a success with a count of zero.
        if (leidos < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return SI_SUCCESS;
        // End of file on a tty means it was hung up: the bridge is gone.
        return leidos == 0 ? SI_DEVICE_NOT_FOUND : Fallo(fd, SI_READ_ERROR);
    }
}

SI_STATUS SI_Write(SI_HANDLE handle, const void* buffer, std::uint32_t bytesToWrite, std::uint32_t* bytesWritten) {
    if (bytesWritten == nullptr) return SI_INVALID_PARAMETER;
    *bytesWritten = 0;
    const int fd = puente::Descriptor(handle);
    if (fd < 0) return SI_INVALID_HANDLE;
    if (bytesToWrite == 0) return SI_SUCCESS;
    if (buffer == nullptr) return SI_INVALID_PARAMETER;
    const auto* bytes = static_cast<const std::byte*>(buffer);
    std::uint32_t total = 0;
    // Goes on until all is taken or the driver is full. If 64 of 100 bytes are accepted and the
    // next write would block, the call succeeds with 64 and the caller must send the other 36. On
    // a failure, the count still tells what went out before it.
    while (total < bytesToWrite) {
        const ssize_t escritos = ::write(fd, bytes + total, bytesToWrite - total);
        if (escritos > 0) {
            total += static_cast<std::uint32_t>(escritos);
            continue;
        }
        if (escritos < 0 && errno == EINTR) continue;
        if (escritos < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        *bytesWritten = total;
        return Fallo(fd, SI_WRITE_ERROR);
    }
    *bytesWritten = total;
    return SI_SUCCESS;
}

SI_STATUS SI_Close(SI_HANDLE handle) {
    // The kind is checked too, so a manufacturing handle is refused here and stays open.
    return puente::Cerrar(handle, puente::Tipo::Datos) ? SI_SUCCESS : SI_INVALID_HANDLE;
}
