/*
 * Carries one text exchange per call over hidapi. SendMsg opens the first listed match, writes the
 * message as one output report, waits for one reply and closes the device again. These steps share
 * the handle in device_: WriteReport relies on an Open that succeeded, while GetReply answers
 * empty without a handle. Errors from hidapi calls are turned into UTF-8 for the log, and a failed
 * Open is also kept for LastOpenFailure until a later Open succeeds.
 */
#include "HidService.h"

#include "ReportDescriptor.h"

#include <array>
#include <cerrno>
#include <cwchar>
#include <vector>

namespace hid_messages {

namespace {

// hidapi's error texts are wide; the log takes UTF-8.
std::string NarrowHidError(const wchar_t* text) {
    std::string out;
    if (text == nullptr) {
        return out;
    }
    for (; *text != L'\0'; ++text) {
        auto c = static_cast<std::uint32_t>(*text);
        // Surrogates and values past 0x10FFFF have no UTF-8 form, so each becomes the replacement
        // character and the log stays valid UTF-8.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            // The lead byte takes the bits above the low six: 0xE9 gives 0xC3 (0xC0 | 3), then
            // 0xA9 (0x80 | 0x29).
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace

HidService::HidService(std::shared_ptr<spdlog::logger> logger) : logger_(std::move(logger)) {}

HidService::~HidService() {
    // A handle left by Open must go before the library does.
    device_.reset();
    hid_exit();
}

bool HidService::IsInitialized() { return initialized_; }

// Repeated calls do nothing after a success. A failure leaves initialized_ false, so the next
// IsDeviceAvailable tries again.
void HidService::Init() {
    if (IsInitialized()) {
        return;
    }
    if (hid_init() == 0) {
        initialized_ = true;
        return;
    }
    logger_->error("HidService::{}: Error to init hid API - error {}.", "Init",
                   NarrowHidError(hid_error(nullptr)));
}

bool HidService::IsDeviceAvailable(std::uint16_t vendor_id, std::uint16_t product_id) {
    if (!IsInitialized()) {
        Init();
    }
    hid_device_info* devices = hid_enumerate(vendor_id, product_id);
    const bool found = devices != nullptr;
    // The list is only compared with null, and the device is not opened: a true answer does not
    // promise that Open will succeed.
    hid_free_enumeration(devices);
    return found;
}

bool HidService::Open(std::uint16_t vendor_id, std::uint16_t product_id) {
    device_.reset();
    // The first device listed, as hid_open takes it, but opened by its node
    // so that a failure can name the node.
    std::string path;
    hid_device_info* devices = hid_enumerate(vendor_id, product_id);
    if (devices != nullptr && devices->path != nullptr) {
        // Copied into a string because freeing the list below also frees the path it points to.
        path = devices->path;
    }
    hid_free_enumeration(devices);
    int error = 0;
    if (!path.empty()) {
        // Cleared first so that an error left by an earlier call is not recorded as this one's.
        // With no path the open is skipped and error stays 0.
        errno = 0;
        device_.reset(hid_open_path(path.c_str()));
        // hidapi only frees and formats its text after the failed open(2),
        // which leaves errno as the open set it.
        error = errno;
    }
    if (!device_) {
        // There is no handle to ask after a failed open, so the library-wide error text is read
        // with a null device.
        std::string text = NarrowHidError(hid_error(nullptr));
        logger_->error("HidService::{}: Error to open hid communication using PID {:#06x} and "
                       "VID {:#06x} - error {}.",
                       "Open", product_id, vendor_id, text);
        open_failure_ = OpenFailure{path, error, std::move(text)};
        return false;
    }
    open_failure_.reset();
    return true;
}

const std::optional<HidService::OpenFailure>& HidService::LastOpenFailure() const {
    return open_failure_;
}

void HidService::Close() { device_.reset(); }

std::string HidService::GetReply() {
    if (!device_) {
        return {};
    }
    std::array<unsigned char, kReplyBufferSize> buffer{};
    // Blocks for up to 100000 ms, that is 100 seconds. A negative result is an error and 0 a
    // time-out; callers get an empty string for both, and only the error is logged.
    const int read = hid_read_timeout(device_.get(), buffer.data(), buffer.size(), kReadTimeoutMs);
    if (read < 0) {
        logger_->error("HidService::{}: Error to read the reply - error {}.", "GetReply",
                       NarrowHidError(hid_error(device_.get())));
        return {};
    }
    // A time-out reads nothing and leaves the reply empty.
    std::string reply;
    // The text ends at the first zero byte or after the bytes read, whichever comes first: a
    // 64-byte report holding 10 characters and then zeros gives a 10-character reply.
    for (int i = 0; i < read && buffer[static_cast<std::size_t>(i)] != 0; ++i) {
        reply += static_cast<char>(buffer[static_cast<std::size_t>(i)]);
    }
    return reply;
}

std::size_t HidService::OutputReportLengthFor(std::uint8_t report_id) {
    std::vector<unsigned char> descriptor(HID_API_MAX_REPORT_DESCRIPTOR_SIZE);
    const int size = hid_get_report_descriptor(device_.get(), descriptor.data(), descriptor.size());
    if (size > 0) {
        // Cut to the bytes really delivered, so that the zeros left in the buffer are not parsed
        // as descriptor items.
        descriptor.resize(static_cast<std::size_t>(size));
        if (auto length = OutputReportLength(descriptor, report_id)) {
            return *length;
        }
    }
    return kDefaultOutputReportLength;
}

bool HidService::WriteReport(const std::string& message) {
    // Also guards report.front() below, which needs at least one byte.
    if (message.empty()) {
        return false;
    }
    std::vector<unsigned char> report(message.begin(), message.end());
    // The message's first byte doubles as the report ID for hidapi. A text starting with "?"
    // therefore asks for the length of report 0x3F.
    const std::size_t length = OutputReportLengthFor(report.front());
    // A message longer than the report goes out whole; the device refuses it
    // rather than acting on a cut command.
    if (report.size() < length) {
        report.resize(length, 0);
    }
    const int written = hid_write(device_.get(), report.data(), report.size());
    // The sign is tested before the cast, since -1 would turn into a huge size. A short write
    // counts as a failure too.
    if (written < 0 || static_cast<std::size_t>(written) != report.size()) {
        logger_->error("HidService::{}: Error to write {} bytes - written {}, error {}.",
                       "SendMsg", report.size(), written, NarrowHidError(hid_error(device_.get())));
        return false;
    }
    return true;
}

std::pair<bool, std::string> HidService::SendMsg(std::uint16_t vendor_id, std::uint16_t product_id,
                                                 const std::string& message) {
    if (!Open(vendor_id, product_id)) {
        return {false, {}};
    }
    std::pair<bool, std::string> result{false, {}};
    if (WriteReport(message)) {
        // The flag is true once the write succeeded, even when the reply is empty.
        result = {true, GetReply()};
    }
    Close();
    return result;
}

}  // namespace hid_messages
