// USB change detection: tells its owner when a USB device is plugged in or
// removed, and which one. The changes come from a source behind an interface: the udev
// monitor on a real machine, a fake in tests.
#pragma once

#include "TiposEventos.h"

#include <QObject>

#include <functional>
#include <memory>
#include <string>

// One device change as the source reports it (udev's action, subsystem and
// device type).
struct TCambioUSB {
    std::string accion;       // "add", "remove", "bind", "change", ...
    std::string subsistema;   // "usb"
    std::string tipo;         // "usb_device", "usb_interface"
    std::string ruta;         // the device below the sysfs root: "/devices/.../1-2"
};

class TFuenteCambiosUSB {
public:
    using TReceptor = std::function<void(const TCambioUSB&)>;
    virtual ~TFuenteCambiosUSB() = default;
    // Starts handing changes to `receptor` on the GUI thread; false when the
    // source cannot watch (no udev, no netlink).
    virtual bool Iniciar(TReceptor receptor) = 0;
};

// The udev monitor (netlink "udev", subsystem "usb", device type
// "usb_device"), read through a socket notifier of the event loop.
std::unique_ptr<TFuenteCambiosUSB> CrearFuenteUdev();

class TUSBChangeDetect : public QObject {
public:
    // Watches through `fuente`, the udev monitor when none is given.
    explicit TUSBChangeDetect(QObject* owner = nullptr, std::unique_ptr<TFuenteCambiosUSB> fuente = nullptr);
    ~TUSBChangeDetect() override;
    TUSBChangeDetect(const TUSBChangeDetect&) = delete;
    TUSBChangeDetect& operator=(const TUSBChangeDetect&) = delete;

    TNotifyEvent OnUSBArrival;
    TNotifyEvent OnUSBRemove;

    // True while the source watches.
    bool Registrado() const { return registrado_; }
    // The change being reported, while its event runs.
    const TCambioUSB& Cambio() const { return cambio_; }

protected:
    // A USB device arrived or was removed: fires the matching event; every
    // other change is ignored. A failing handler is reported through the
    // message hook and does not stop later notifications.
    virtual void WMDeviceChange(const TCambioUSB& cambio);

private:
    bool RegisterUSBNotification();

    std::unique_ptr<TFuenteCambiosUSB> fuente_;
    bool registrado_ = false;
    TCambioUSB cambio_;
};
