// The HID transport over hidapi: device presence and one exchange per call,
// the device opened and closed around each exchange.
#pragma once

#include "HidInterface.h"

#include "HidCompat.h"
#include <spdlog/spdlog.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace hid_messages {

class HidService : public HidInterface {
public:
    static constexpr std::size_t kReplyBufferSize = 256;
    static constexpr int kReadTimeoutMs = 100000;
    // Output report length when the device's report descriptor does not tell.
    static constexpr std::size_t kDefaultOutputReportLength = 64;

    explicit HidService(std::shared_ptr<spdlog::logger> logger);
    ~HidService() override;
    HidService(const HidService&) = delete;
    HidService& operator=(const HidService&) = delete;

    bool IsDeviceAvailable(std::uint16_t vendor_id, std::uint16_t product_id) override;
    void Init() override;
    bool IsInitialized() override;
    std::pair<bool, std::string> SendMsg(std::uint16_t vendor_id, std::uint16_t product_id,
                                         const std::string& message) override;

    // The steps of SendMsg on their own, on the member handle.
    bool Open(std::uint16_t vendor_id, std::uint16_t product_id);
    void Close();
    std::string GetReply();

private:
    struct DeviceCloser {
        void operator()(hid_device* device) const { hid_close(device); }
    };

    // Writes one output report, zero-padded to the device's report length.
    bool WriteReport(const std::string& message);
    std::size_t OutputReportLengthFor(std::uint8_t report_id);

    std::unique_ptr<hid_device, DeviceCloser> device_;
    bool initialized_ = false;
    std::shared_ptr<spdlog::logger> logger_;
};

}  // namespace hid_messages
