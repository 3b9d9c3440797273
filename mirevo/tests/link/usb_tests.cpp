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
    explicit FakeSource(TReceptor* out, bool starts = true) : out_(out), starts_(starts) {}
    bool Iniciar(TReceptor receptor) override {
        *out_ = std::move(receptor);
        return starts_;
    }

private:
    TReceptor* out_;
    bool starts_;
};

struct Detector {
    TFuenteCambiosUSB::TReceptor inject;
    TUSBChangeDetect usb{nullptr, std::make_unique<FakeSource>(&inject)};
    std::vector<std::string> fired;
    Detector() {
        usb.OnUSBArrival = [this](void* sender) {
            EXPECT_EQ(sender, &usb);
            fired.push_back("arrival");
        };
        usb.OnUSBRemove = [this](void* sender) {
            EXPECT_EQ(sender, &usb);
            fired.push_back("remove");
        };
    }
};

TEST(USBChangeDetect, OnlyUsbDeviceArrivalsAndRemovalsFire) {
    struct Case {
        TCambioUSB change;
        std::vector<std::string> fired;
    };
    const Case cases[] = {
        {{"add", "usb", "usb_device"}, {"arrival"}},
        {{"remove", "usb", "usb_device"}, {"remove"}},
        {{"bind", "usb", "usb_device"}, {}},
        {{"unbind", "usb", "usb_device"}, {}},
        {{"change", "usb", "usb_device"}, {}},
        {{"offline", "usb", "usb_device"}, {}},
        {{"add", "usb", "usb_interface"}, {}},
        {{"remove", "usb", "usb_interface"}, {}},
        {{"add", "block", "disk"}, {}},
        {{"remove", "tty", ""}, {}},
        {{"", "", ""}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change.accion + " " + c.change.subsistema + " " + c.change.tipo);
        Detector d;
        ASSERT_TRUE(d.usb.Registrado());
        d.inject(c.change);
        EXPECT_EQ(d.fired, c.fired);
    }
}

TEST(USBChangeDetect, ASequenceOfPlugsFiresInOrder) {
    Detector d;
    d.inject({"add", "usb", "usb_device"});
    d.inject({"add", "usb", "usb_interface"});
    d.inject({"remove", "usb", "usb_interface"});
    d.inject({"remove", "usb", "usb_device"});
    d.inject({"add", "usb", "usb_device"});
    EXPECT_EQ(d.fired, (std::vector<std::string>{"arrival", "remove", "arrival"}));
}

TEST(USBChangeDetect, UnassignedEventsAreSilent) {
    TFuenteCambiosUSB::TReceptor inject;
    TUSBChangeDetect usb(nullptr, std::make_unique<FakeSource>(&inject));
    EXPECT_NO_THROW(inject({"add", "usb", "usb_device"}));
    EXPECT_NO_THROW(inject({"remove", "usb", "usb_device"}));
}

TEST(USBChangeDetect, AFailingHandlerIsReportedAndLaterChangesStillFire) {
    std::vector<std::string> shown;
    mirevo_msg::ScopedHandler hook([&](mirevo_msg::Origin, const std::string& text, const std::string&, unsigned flags) {
        shown.push_back(text);
        EXPECT_EQ(flags & 0xF0u, mirevo_msg::MB_ICONERROR);
        return mirevo_msg::IDOK;
    });
    Detector d;
    d.usb.OnUSBRemove = [](void*) { throw std::runtime_error("handler failed"); };
    EXPECT_NO_THROW(d.inject({"remove", "usb", "usb_device"}));
    EXPECT_EQ(shown, (std::vector<std::string>{"handler failed"}));
    d.inject({"add", "usb", "usb_device"});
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
        TUSBChangeDetect usb;
        usb.OnUSBArrival = [](void*) {};
    }
}

}  // namespace
