/*
 * Finds how many bytes an output report takes by walking the descriptor's items, and reads that
 * descriptor from sysfs. The walk keeps the current global settings, adds up output bits per
 * report ID and rounds the wanted sum up to bytes. A truncated or inconsistent descriptor gives no
 * length at all rather than a partial one.
 */
#include "ReportDescriptor.h"

#include <map>

namespace hid_messages {

namespace {

// Larger reports cannot pass through hidraw anyway (its buffer limit).
constexpr std::uint64_t kMaxReportBytes = 16384;

// Global items stay in force until changed, and Push and Pop save and restore them together, hence
// one struct.
struct Globals {
    std::uint64_t report_size = 0;   // bits per field
    std::uint64_t report_count = 0;  // fields
    std::uint8_t report_id = 0;
};

std::uint32_t Unsigned(std::span<const std::uint8_t> data) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < data.size(); ++i) {
        // Item data is little-endian: bytes 00 02 give 512. Callers pass at most four bytes, which
        // keeps the shift below 32; no bytes give 0.
        value |= static_cast<std::uint32_t>(data[i]) << (8 * i);
    }
    return value;
}

}  // namespace

std::optional<std::size_t> OutputReportLength(std::span<const std::uint8_t> descriptor,
                                              std::uint8_t report_id) {
    Globals globals;
    std::vector<Globals> stack;
    std::map<std::uint8_t, std::uint64_t> output_bits;
    bool numbered = false;

    std::size_t pos = 0;
    while (pos < descriptor.size()) {
        const std::uint8_t prefix = descriptor[pos];
        if (prefix == 0xFE) {  // long item: size, tag, data; carries nothing we need
            if (pos + 1 >= descriptor.size()) {
                return std::nullopt;
            }
            pos += 3 + descriptor[pos + 1];
            if (pos > descriptor.size()) {
                return std::nullopt;
            }
            continue;
        }
        // Size code 3 means four bytes. Prefix 0x95, for instance, splits into size 1, type 1
        // (global) and tag 9, the report count.
        const std::size_t size = (prefix & 0x03) == 3 ? 4 : (prefix & 0x03);
        const int type = (prefix >> 2) & 0x03;
        const int tag = prefix >> 4;
        if (pos + 1 + size > descriptor.size()) {
            return std::nullopt;
        }
        const auto data = descriptor.subspan(pos + 1, size);
        pos += 1 + size;

        if (type == 1) {  // global
            switch (tag) {
            case 0x7:
                globals.report_size = Unsigned(data);
                break;
            case 0x8:
                // HID reserves report ID 0, and an ID must fit one byte.
                if (data.empty() || Unsigned(data) == 0 || Unsigned(data) > 0xFF) {
                    return std::nullopt;
                }
                globals.report_id = static_cast<std::uint8_t>(Unsigned(data));
                numbered = true;
                break;
            case 0x9:
                globals.report_count = Unsigned(data);
                break;
            case 0xA:
                stack.push_back(globals);
                break;
            case 0xB:
                if (stack.empty()) {
                    return std::nullopt;
                }
                globals = stack.back();
                stack.pop_back();
                break;
            default:
                break;
            }
        } else if (type == 0 && tag == 0x9) {  // main: Output
            // Several Output items may share one report ID, so their bits add up; a new entry
            // starts at 0.
            std::uint64_t& bits = output_bits[globals.report_id];
            // Each factor fits 32 bits, so the product fits 64; the sum is capped.
            bits += globals.report_size * globals.report_count;
            if (bits > kMaxReportBytes * 8) {
                return std::nullopt;
            }
        }
    }

    // Without Report ID items all bits were gathered under 0, so the caller's ID is ignored.
    const std::uint8_t wanted = numbered ? report_id : 0;
    const auto found = output_bits.find(wanted);
    if (found == output_bits.end() || found->second == 0) {
        return std::nullopt;
    }
    // 63 fields of 8 bits make 504 bits, so 63 bytes and the ID byte: 64. A part byte counts
    // whole: 9 bits give 3.
    return static_cast<std::size_t>(1 + (found->second + 7) / 8);
}

}  // namespace hid_messages

#include <filesystem>
#include <fstream>

namespace hid_messages {

int ReadSysfsReportDescriptor(const std::string& sysfs_root, const std::string& device_path,
                              unsigned char* buf, std::size_t buf_size) {
    const std::string node = std::filesystem::path(device_path).filename().string();
    // Only the last path component is used, and a name that does not start with "hidraw" has no
    // entry in this class directory.
    if (node.rfind("hidraw", 0) != 0) {
        return -1;
    }
    const auto file =
        std::filesystem::path(sysfs_root) / "class/hidraw" / node / "device/report_descriptor";
    std::error_code ec;
    // The error_code overload makes a missing file answer -1 instead of throwing.
    if (!std::filesystem::is_regular_file(file, ec)) {
        return -1;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return -1;
    }
    in.read(reinterpret_cast<char*>(buf), static_cast<std::streamsize>(buf_size));
    // A file shorter than the buffer sets eof and fail but not bad, so it still succeeds with the
    // count read.
    if (in.bad()) {
        return -1;
    }
    return static_cast<int>(in.gcount());
}

}  // namespace hid_messages
