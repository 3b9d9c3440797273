// A HID library that plays one recorder, for tests: it answers the hidapi
// calls that the transport makes and records what it was asked.
//
// In-process tests set the device with fake_hid::Reset. A program linked with
// this library reads the device from the file named by FAKE_HID_DEVICE (lines
// key=value, as written by fake_hid::DeviceFileText) and appends every call to
// the file named by FAKE_HID_TRACE.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fake_hid {

// Length of the input reports the fake delivers, as a hidraw node does.
constexpr std::size_t kInputReportLength = 64;

struct Device {
    bool init_fails = false;
    bool present = true;  // listed by hid_enumerate
    // The node hid_enumerate lists, which hid_open_path opens.
    std::string path = "/dev/hidraw3";
    // What opening the node fails with, as an errno; 0: it opens. No access
    // to /dev/hidraw* (the udev rule missing) is EACCES.
    int open_errno = 0;
    // Open the node for real, as hidapi does, and fail with what the system
    // says: a test's own node, opened by a user who may not.
    bool open_for_real = false;
    // What hid_write answers; nullopt: the number of bytes given.
    std::optional<int> write_result;
    // What hid_get_report_descriptor hands out; nullopt: the call fails.
    std::optional<std::vector<std::uint8_t>> descriptor;
    // The input report answered to the first read; empty: the read times out.
    std::vector<std::uint8_t> reply;
    bool read_fails = false;
};

struct Calls {
    int init = 0;
    int exit = 0;
    int enumerate = 0;
    int free_enumeration = 0;
    int open = 0;
    int close = 0;
    std::string open_path;
    std::vector<std::vector<std::uint8_t>> writes;
    std::vector<int> read_timeouts_ms;
};

void Reset(const Device& device);
const Calls& Recorded();

std::string DeviceFileText(const Device& device);

// Bytes of a text, as frames and replies are written in tests.
std::vector<std::uint8_t> Bytes(const std::string& text);

}  // namespace fake_hid
