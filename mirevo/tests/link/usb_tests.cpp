// USB change detection with changes injected through a fake source.
#include "link/UUsb.h"

#include "MessageHook.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Hands the detector's receiver to the test.
class FakeSource : public TFuenteCambiosUSB {
public:
    // The receiver is written through `out`, so the variable it points to has to exist before the
    // detector is built and outlive any use of the source.
    explicit FakeSource(TReceptor* out, bool starts = true) : out_(out), starts_(starts) {}
    // The receiver is handed over whatever the answer is. A test can therefore say "cannot watch"
    // through `starts` and still hold the receiver.
    bool Iniciar(TReceptor receptor) override {
        *out_ = std::move(receptor);
        return starts_;
    }

private:
    TReceptor* out_;
    bool starts_;
};

// Member order matters here. `inject` is declared before `usb`, so it is already constructed when
// the fake source stores the receiver in it. Declared after, its own initialisation would come too
// late. The handlers capture `this`, so a Detector must stay where it was built.
struct Detector {
    TFuenteCambiosUSB::TReceptor inject;
    TUSBChangeDetect usb{nullptr, std::make_unique<FakeSource>(&inject)};
    std::vector<std::string> fired;
    std::vector<std::string> devices;  // the device each event names
    Detector() {
        usb.OnUSBArrival = [this](void* sender) {
            EXPECT_EQ(sender, &usb);
            fired.push_back("arrival");
            // Cambio() is read inside the handler, while the change that fired it is the current
            // one. The path is copied out for later comparison.
            devices.push_back(usb.Cambio().ruta);
        };
        usb.OnUSBRemove = [this](void* sender) {
            EXPECT_EQ(sender, &usb);
            fired.push_back("remove");
            devices.push_back(usb.Cambio().ruta);
        };
    }
};

TEST(USBChangeDetect, OnlyUsbDeviceArrivalsAndRemovalsFire) {
    struct Case {
        TCambioUSB change;
        std::vector<std::string> fired;
    };
    const Case cases[] = {
        {{"add", "usb", "usb_device", "/devices/usb1/1-1"}, {"arrival"}},
        {{"remove", "usb", "usb_device", "/devices/usb1/1-1"}, {"remove"}},
        {{"bind", "usb", "usb_device", "/devices/usb1/1-1"}, {}},
        {{"unbind", "usb", "usb_device", "/devices/usb1/1-1"}, {}},
        {{"change", "usb", "usb_device", "/devices/usb1/1-1"}, {}},
        {{"offline", "usb", "usb_device", "/devices/usb1/1-1"}, {}},
        {{"add", "usb", "usb_interface", "/devices/usb1/1-1"}, {}},
        {{"remove", "usb", "usb_interface", "/devices/usb1/1-1"}, {}},
        {{"add", "block", "disk", "/devices/usb1/1-1"}, {}},
        {{"remove", "tty", "", "/devices/usb1/1-1"}, {}},
        {{"", "", "", "/devices/usb1/1-1"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change.accion + " " + c.change.subsistema + " " + c.change.tipo);
        // A new detector for each case keeps `fired` down to the events of that one change.
        Detector d;
        ASSERT_TRUE(d.usb.Registrado());
        d.inject(c.change);
        EXPECT_EQ(d.fired, c.fired);
    }
}

// Five changes go in and three events come out: the two usb_interface changes in the middle are
// passed over, and `devices` stays in step with `fired`.
TEST(USBChangeDetect, ASequenceOfPlugsFiresInOrderNamingEachDevice) {
    Detector d;
    d.inject({"add", "usb", "usb_device", "/devices/usb1/1-1"});
    d.inject({"add", "usb", "usb_interface", "/devices/usb1/1-1/1-1:1.0"});
    d.inject({"remove", "usb", "usb_interface", "/devices/usb1/1-1/1-1:1.0"});
    d.inject({"remove", "usb", "usb_device", "/devices/usb1/1-1"});
    d.inject({"add", "usb", "usb_device", "/devices/usb1/1-4"});
    EXPECT_EQ(d.fired, (std::vector<std::string>{"arrival", "remove", "arrival"}));
    EXPECT_EQ(d.devices, (std::vector<std::string>{"/devices/usb1/1-1", "/devices/usb1/1-1", "/devices/usb1/1-4"}));
}

TEST(USBChangeDetect, UnassignedEventsAreSilent) {
    TFuenteCambiosUSB::TReceptor inject;
    TUSBChangeDetect usb(nullptr, std::make_unique<FakeSource>(&inject));
    EXPECT_NO_THROW(inject({"add", "usb", "usb_device", "/devices/usb1/1-1"}));
    EXPECT_NO_THROW(inject({"remove", "usb", "usb_device", "/devices/usb1/1-1"}));
}

TEST(USBChangeDetect, AFailingHandlerIsReportedAndLaterChangesStillFire) {
    std::vector<std::string> shown;
    mirevo_msg::ScopedHandler hook([&](mirevo_msg::Origin, const std::string& text, const std::string&, unsigned flags) {
        shown.push_back(text);
        // The mask 0xF0 keeps the icon bits of the message box flags, so the buttons chosen do not
        // affect the check.
        EXPECT_EQ(flags & 0xF0u, mirevo_msg::MB_ICONERROR);
        return mirevo_msg::IDOK;
    });
    Detector d;
    // This replaces the recording handler, so the removal adds nothing to `fired` and only the
    // later arrival is expected there.
    d.usb.OnUSBRemove = [](void*) { throw std::runtime_error("handler failed"); };
    EXPECT_NO_THROW(d.inject({"remove", "usb", "usb_device", "/devices/usb1/1-1"}));
    EXPECT_EQ(shown, (std::vector<std::string>{"handler failed"}));
    d.inject({"add", "usb", "usb_device", "/devices/usb1/1-1"});
    EXPECT_EQ(d.fired, (std::vector<std::string>{"arrival"}));
}

TEST(USBChangeDetect, ASourceThatCannotWatchLeavesTheDetectorQuiet) {
    TFuenteCambiosUSB::TReceptor inject;
    TUSBChangeDetect usb(nullptr, std::make_unique<FakeSource>(&inject, false));
    EXPECT_FALSE(usb.Registrado());
}

TEST(USBChangeDetect, TheUdevMonitorStartsAndStopsCleanly) {
    // Whether netlink is available depends on the machine; either way the
    // detector is built and released without harm.
    for (int i = 0; i < 3; ++i) {
        // Each pass destroys its detector before the next is built, so starting and stopping is
        // repeated within one process.
        TUSBChangeDetect usb;
        usb.OnUSBArrival = [](void*) {};
    }
}

}  // namespace
