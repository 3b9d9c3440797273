// What the device protocols need of a HID transport: presence of a device and
// one request-and-reply exchange with it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace hid_messages {

class HidInterface {
public:
    virtual ~HidInterface() = default;
    virtual bool IsDeviceAvailable(std::uint16_t vendor_id, std::uint16_t product_id) = 0;
    virtual void Init() = 0;
    virtual bool IsInitialized() = 0;
    // (exchange flag, reply): the flag tells whether the message went out; the
    // reply is empty when the device said nothing.
    virtual std::pair<bool, std::string> SendMsg(std::uint16_t vendor_id, std::uint16_t product_id,
                                                 const std::string& message) = 0;
};

}  // namespace hid_messages
