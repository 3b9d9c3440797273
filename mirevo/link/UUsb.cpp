/*
 * Turns udev's reports of USB devices coming and going into arrival and removal events. The source
 * opens a netlink monitor and hangs a socket notifier on its descriptor, so changes arrive only
 * while the Qt event loop runs. Each wake drains the socket, copies the texts of each change and
 * hands them to the receiver given at start. That receiver is the detector, which keeps the change
 * and then calls the matching handler.
 */
#include "link/UUsb.h"

#include "MessageHook.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <libudev.h>

#include <exception>

namespace {

struct BorrarUdev {
    void operator()(udev* u) const { udev_unref(u); }
};
struct BorrarMonitor {
    void operator()(udev_monitor* m) const { udev_monitor_unref(m); }
};
struct BorrarDispositivo {
    void operator()(udev_device* d) const { udev_device_unref(d); }
};

// udev answers null for a property the device lacks, and a std::string must not be built from
// null.
std::string Texto(const char* valor) { return valor != nullptr ? std::string(valor) : std::string(); }

class TFuenteUdev : public TFuenteCambiosUSB {
public:
    bool Iniciar(TReceptor receptor) override {
        receptor_ = std::move(receptor);
        udev_.reset(udev_new());
        if (!udev_) return false;
        monitor_.reset(udev_monitor_new_from_netlink(udev_.get(), "udev"));
        if (!monitor_) return false;
        // The filter goes in before receiving is enabled, so no unfiltered change gets queued.
        if (udev_monitor_filter_add_match_subsystem_devtype(monitor_.get(), "usb", "usb_device") < 0 ||
            udev_monitor_enable_receiving(monitor_.get()) < 0) {
            monitor_.reset();
            return false;
        }
        const int fd = udev_monitor_get_fd(monitor_.get());
        if (fd < 0) return false;
        notificador_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(notificador_.get(), &QSocketNotifier::activated, [this] { Leer(); });
        return true;
    }

private:
    void Leer() {
        // The monitor's socket is non-blocking: take everything that is there.
        while (auto* crudo = udev_monitor_receive_device(monitor_.get())) {
            // Owned from here on, so the device is released even if the receiver throws.
            std::unique_ptr<udev_device, BorrarDispositivo> dispositivo(crudo);
            const TCambioUSB cambio{Texto(udev_device_get_action(crudo)), Texto(udev_device_get_subsystem(crudo)),
                                    Texto(udev_device_get_devtype(crudo)), Texto(udev_device_get_devpath(crudo))};
            if (receptor_) receptor_(cambio);
        }
    }

    // Members are destroyed in reverse order: the notifier goes before the monitor whose
    // descriptor it watches, and the monitor before its udev context.
    TReceptor receptor_;
    std::unique_ptr<udev, BorrarUdev> udev_;
    std::unique_ptr<udev_monitor, BorrarMonitor> monitor_;
    std::unique_ptr<QSocketNotifier> notificador_;
};

}  // namespace

std::unique_ptr<TFuenteCambiosUSB> CrearFuenteUdev() { return std::make_unique<TFuenteUdev>(); }

TUSBChangeDetect::TUSBChangeDetect(QObject* owner, std::unique_ptr<TFuenteCambiosUSB> fuente)
    : QObject(owner), fuente_(fuente ? std::move(fuente) : CrearFuenteUdev()) {
    registrado_ = RegisterUSBNotification();
}

TUSBChangeDetect::~TUSBChangeDetect() = default;

bool TUSBChangeDetect::RegisterUSBNotification() {
    return fuente_->Iniciar([this](const TCambioUSB& cambio) {
        // The receiver runs inside a Qt slot, and Qt does not support exceptions passing through
        // its event loop, so they end here.
        try {
            WMDeviceChange(cambio);
        } catch (const std::exception& e) {
            mirevo_msg::Show(mirevo_msg::Origin::SystemBox, e.what(),
                             QCoreApplication::applicationName().toStdString(),
                             mirevo_msg::MB_OK | mirevo_msg::MB_ICONERROR);
        } catch (...) {
            mirevo_msg::Show(mirevo_msg::Origin::SystemBox, "Unknown exception",
                             QCoreApplication::applicationName().toStdString(),
                             mirevo_msg::MB_OK | mirevo_msg::MB_ICONERROR);
        }
    });
}

void TUSBChangeDetect::WMDeviceChange(const TCambioUSB& cambio) {
    if (cambio.subsistema != "usb" || cambio.tipo != "usb_device") return;
    // Stored before the handlers run, because they receive only the detector and learn which
    // device it was from Cambio().
    cambio_ = cambio;
    if (cambio.accion == "add") {
        if (OnUSBArrival) OnUSBArrival(this);
    } else if (cambio.accion == "remove") {
        if (OnUSBRemove) OnUSBRemove(this);
    }
}
