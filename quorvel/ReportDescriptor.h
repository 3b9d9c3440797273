// Reading a HID report descriptor far enough to know how long an output
// report is: hidraw sends exactly the bytes written, so the caller pads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace hid_messages {

// Bytes hidapi expects for one output report with this report ID, counting
// the leading report-ID byte (0 for a device without numbered reports). Empty
// when the descriptor holds no such output report or is malformed.
std::optional<std::size_t> OutputReportLength(std::span<const std::uint8_t> descriptor,
                                              std::uint8_t report_id);

}  // namespace hid_messages

#include <string>

namespace hid_messages {

// The report descriptor of a hidraw node (/dev/hidrawN) as the kernel shows
// it under <sysfs_root>/class/hidraw/hidrawN/device/report_descriptor. Copies
// at most buf_size bytes; answers the count, or -1 when it cannot be read.
int ReadSysfsReportDescriptor(const std::string& sysfs_root, const std::string& device_path,
                              unsigned char* buf, std::size_t buf_size);

}  // namespace hid_messages
