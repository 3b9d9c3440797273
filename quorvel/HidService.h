// The HID transport over hidapi: device presence and one exchange per call,
// the device opened and closed around each exchange.
#pragma once

#include "HidInterface.h"

#include "HidCompat.h"
#include <spdlog/spdlog.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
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

    // Why the device could not be opened: the node tried (empty when the
    // device was no longer listed), the system's error number from opening
    // it (0 when unknown) and the HID library's own text.
    struct OpenFailure {
        std::string path;
        int error = 0;
        std::string text;
    };
    // The last Open's failure; nothing after an Open that succeeded.
    const std::optional<OpenFailure>& LastOpenFailure() const;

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
    std::optional<OpenFailure> open_failure_;
};

}  // namespace hid_messages
