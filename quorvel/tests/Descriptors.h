// Report descriptors of test devices.
#pragma once

#include <cstdint>
#include <vector>

namespace quorvel_test {

// A vendor-defined data pipe: input and output report 0x3F, `payload` bytes
// each after the report ID (63 makes the usual 64-byte report).
inline std::vector<std::uint8_t> DataPipeDescriptor(std::uint8_t payload = 63) {
    return {
        0x06, 0x00, 0xFF,  // Usage Page (vendor 0xFF00)
        0x09, 0x01,        // Usage (1)
        0xA1, 0x01,        // Collection (Application)
        0x85, 0x3F,        //   Report ID (0x3F)
        0x95, payload,     //   Report Count
        0x75, 0x08,        //   Report Size (8)
        0x25, 0x01,        //   Logical Maximum (1)
        0x15, 0x01,        //   Logical Minimum (1)
        0x09, 0x01,        //   Usage (1)
        0x81, 0x02,        //   Input (Data, Var, Abs)
        0x09, 0x01,        //   Usage (1)
        0x91, 0x02,        //   Output (Data, Var, Abs)
        0xC0,              // End Collection
    };
}

}  // namespace quorvel_test
