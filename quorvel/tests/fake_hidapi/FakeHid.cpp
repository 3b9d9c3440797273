/*
 * Implements the hidapi calls on top of one process-wide state, which holds the device to play and
 * the record of what was asked. Calls such as hid_write first note themselves in the record and
 * the trace, then answer from the device settings, so failed calls are recorded too. The settings
 * come from Reset or, on the first use of the state, from a device file. Failing calls leave their
 * text in last_error, which hid_error hands out whatever the handle.
 */
#include "FakeHid.h"

#include "HidCompat.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

// The handle type that hidapi leaves opaque. info.path points into the path string, so a handle
// must not be copied, nor its path changed, once hid_open_path has filled it in.
struct hid_device_ {
    hid_device_info info{};
    std::string path = "/dev/hidraw3";
};

namespace fake_hid {

namespace {

// The flag loaded makes the environment be consulted once, however often the state is used or
// reset.
struct State {
    Device device;
    Calls calls;
    bool loaded = false;
};

State& TheState();

std::string Hex(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    char digits[3];
    for (auto b : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", b);
        out += digits;
    }
    return out;
}

// Takes two digits at a time and ignores an odd last one, so "3f0" gives the single byte 0x3f. A
// pair that does not start with a number makes stoul throw.
std::vector<std::uint8_t> FromHex(const std::string& text) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// Keys that are missing keep the defaults of Device, so an unreadable file gives the default
// device. Unknown keys and lines without an equals sign are skipped; flags are true only for "1",
// which is how DeviceFileText prints them.
Device ParseDeviceFile(const std::string& file) {
    Device device;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        // Only the first equals sign splits the line, so a value may contain more of them.
        const auto eq = line.find('=');
        if (eq == std::string::npos) {
            continue;
        }
        const std::string key = line.substr(0, eq);
        const std::string value = line.substr(eq + 1);
        if (key == "init_fails") {
            device.init_fails = value == "1";
        } else if (key == "present") {
            device.present = value == "1";
        } else if (key == "path") {
            device.path = value;
        } else if (key == "open_errno") {
            device.open_errno = std::stoi(value);
        } else if (key == "open_for_real") {
            device.open_for_real = value == "1";
        } else if (key == "write_result") {
            device.write_result = std::stoi(value);
        } else if (key == "descriptor") {
            // An empty value still sets the optional: the device then hands out a descriptor of no
            // bytes, which differs from the failing call that a missing key gives.
            device.descriptor = FromHex(value);
        } else if (key == "reply") {
            device.reply = FromHex(value);
        } else if (key == "read_fails") {
            device.read_fails = value == "1";
        }
    }
    return device;
}

// The file is opened in append mode and closed again for each line, so every call is in it as soon
// as it has been traced, even if the program ends abruptly later.
void Trace(const std::string& line) {
    if (const char* file = std::getenv("FAKE_HID_TRACE")) {
        std::ofstream(file, std::ios::app) << line << '\n';
    }
}

State& TheState() {
    static State state;
    if (!state.loaded) {
        state.loaded = true;
        if (const char* file = std::getenv("FAKE_HID_DEVICE")) {
            state.device = ParseDeviceFile(file);
        }
    }
    return state;
}

// Points either at a literal or into last_error_text, so it never needs freeing.
const wchar_t* last_error = L"Success";
std::wstring last_error_text;

// An error text of our own making, kept until the next one.
void SetError(const std::string& text) {
    last_error_text.assign(text.begin(), text.end());
    // The pointer has to be taken again after each assign, which may move the buffer. Characters
    // were widened one by one, which suits ASCII text.
    last_error = last_error_text.c_str();
}

}  // namespace

void Reset(const Device& device) {
    // Going through TheState loads a device file first if none was looked for yet; the given
    // device then replaces it, and no later call can bring the file back.
    State& state = TheState();
    state.device = device;
    state.calls = Calls{};
    last_error = L"Success";
}

const Calls& Recorded() { return TheState().calls; }

std::string DeviceFileText(const Device& device) {
    std::ostringstream out;
    out << "init_fails=" << device.init_fails << '\n'
        << "present=" << device.present << '\n'
        << "path=" << device.path << '\n'
        << "open_errno=" << device.open_errno << '\n'
        << "open_for_real=" << device.open_for_real << '\n'
        << "reply=" << Hex(device.reply) << '\n'
        << "read_fails=" << device.read_fails << '\n';
    // The two optionals are written only when set, because a missing key is what reads back as
    // nullopt.
    if (device.write_result) {
        out << "write_result=" << *device.write_result << '\n';
    }
    if (device.descriptor) {
        out << "descriptor=" << Hex(*device.descriptor) << '\n';
    }
    return out.str();
}

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

}  // namespace fake_hid

using fake_hid::TheState;
using fake_hid::Trace;

extern "C" {

int hid_init(void) {
    auto& state = TheState();
    ++state.calls.init;
    Trace("init");
    if (state.device.init_fails) {
        // The accented letter lets a test see whether the wide text is converted properly.
        fake_hid::last_error = L"fake: init failed \u00e9";
        return -1;
    }
    return 0;
}

int hid_exit(void) {
    ++TheState().calls.exit;
    Trace("exit");
    return 0;
}

hid_device_info* hid_enumerate(unsigned short vendor_id, unsigned short product_id) {
    auto& state = TheState();
    ++state.calls.enumerate;
    Trace("enumerate " + std::to_string(vendor_id) + " " + std::to_string(product_id));
    // Only this exact pair matches. Zero is not a wildcard here, as it is in hidapi.
    if (!state.device.present || vendor_id != 0x2047 || product_id != 0x0937) {
        fake_hid::last_error = L"No HID devices with requested VID/PID found in the system.";
        return nullptr;
    }
    auto* info = new hid_device_info{};
    // Allocated with strdup because hid_free_enumeration releases the path with free and the entry
    // with delete. The entry is zero-initialised, so its next pointer ends the list.
    info->path = strdup(state.device.path.c_str());
    info->vendor_id = vendor_id;
    info->product_id = product_id;
    return info;
}

void hid_free_enumeration(hid_device_info* devices) {
    ++TheState().calls.free_enumeration;
    while (devices != nullptr) {
        // Read before the delete, since the entry is gone afterwards. A null list is counted as a
        // call and otherwise does nothing.
        hid_device_info* next = devices->next;
        std::free(devices->path);
        delete devices;
        devices = next;
    }
}

// As hidapi's hidraw backend: open(2) on the node; on failure the error text
// names the node and the system's reason, and errno is left as open set it.
hid_device* hid_open_path(const char* path) {
    auto& state = TheState();
    ++state.calls.open;
    state.calls.open_path = path;
    Trace(std::string("open_path ") + path);
    int error = 0;
    if (!state.device.present || state.device.path != path) {
        error = ENOENT;
    } else if (state.device.open_for_real) {
        // The real open only finds out whether the system allows it; the descriptor is closed at
        // once, and reads and writes are still played by the fake.
        const int fd = ::open(path, O_RDWR | O_CLOEXEC);
        error = fd < 0 ? errno : 0;
        if (fd >= 0) {
            ::close(fd);
        }
    } else {
        error = state.device.open_errno;
    }
    if (error != 0) {
        fake_hid::SetError(std::string("Failed to open a device with path '") + path +
                           "': " + std::strerror(error));
        // Set last, because building the error text or tracing could change errno on the way.
        errno = error;
        return nullptr;
    }
    auto* device = new hid_device_;
    device->path = path;
    // Borrowed from the handle's own string, so it is valid until hid_close.
    device->info.path = device->path.data();
    device->info.vendor_id = 0x2047;
    device->info.product_id = 0x0937;
    return device;
}

void hid_close(hid_device* device) {
    ++TheState().calls.close;
    Trace("close");
    delete device;
}

int hid_write(hid_device*, const unsigned char* data, size_t length) {
    auto& state = TheState();
    std::vector<std::uint8_t> bytes(data, data + length);
    state.calls.writes.push_back(bytes);
    Trace("write " + fake_hid::Hex(bytes));
    // Any configured result, even a positive one, counts as a failure and sets the error text; 5
    // for a 64-byte frame plays a short write.
    if (state.device.write_result) {
        fake_hid::last_error = L"fake: write failed";
        return *state.device.write_result;
    }
    return static_cast<int>(length);
}

int hid_read_timeout(hid_device*, unsigned char* data, size_t length, int milliseconds) {
    auto& state = TheState();
    state.calls.read_timeouts_ms.push_back(milliseconds);
    Trace("read " + std::to_string(milliseconds));
    if (state.device.read_fails) {
        fake_hid::last_error = L"fake: read failed";
        return -1;
    }
    if (state.device.reply.empty()) {
        return 0;  // the time-out ran out, as a silent device makes it
    }
    std::vector<std::uint8_t> report = state.device.reply;
    // Short replies are padded with zeros to 64 bytes, longer ones keep their length, and the
    // caller's buffer then limits what is copied. The reply is not used up: another read gets it
    // again from the start.
    report.resize(std::max(report.size(), fake_hid::kInputReportLength), 0);
    const std::size_t n = std::min(length, report.size());
    std::memcpy(data, report.data(), n);
    return static_cast<int>(n);
}

const wchar_t* hid_error(hid_device*) { return fake_hid::last_error; }

hid_device_info* hid_get_device_info(hid_device* device) { return &device->info; }

int hid_get_report_descriptor(hid_device*, unsigned char* buf, size_t buf_size) {
    auto& state = TheState();
    if (!state.device.descriptor) {
        return -1;
    }
    // A descriptor longer than the buffer is cut to fit, and the return value is the number of
    // bytes copied.
    const std::size_t n = std::min(buf_size, state.device.descriptor->size());
    std::memcpy(buf, state.device.descriptor->data(), n);
    return static_cast<int>(n);
}

}  // extern "C"
