// The bridge functions on a pseudo-terminal behind a fake sysfs tree.
#include "link/U_InterfaceCP210xManufacturingDll.h"
#include "link/U_InterfaceSiUSBXpDll.h"

#include "RecorderSimulator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using recorder_sim::Bytes;
using recorder_sim::Options;
using recorder_sim::RecorderSimulator;

namespace {

// Drives the SI_ and CP210x_ calls against a simulated recorder: a test builds the simulator,
// opens a bridge by index and works through the handle it gets. Bytes take time to cross the
// terminal, so tests wait for them to be queued before reading, counting or flushing. Other tests
// pull the device out under an open handle, or change the simulated device list and look at what
// the calls report. Streaming on plug is switched off here so that only bytes a test sends can be
// in the queue.
Options Quiet() {
    Options o;
    o.streamOnPlug = false;
    return o;
}

// Opens bridge 0 and closes it at the end of the scope.
struct OpenBridge {
    // Zero stands for no open handle, and the destructor then closes nothing.
    SI_HANDLE h = 0;
    // A fatal gtest assertion cannot be used in a constructor, so a failed open is recorded and
    // the test goes on.
    OpenBridge() { EXPECT_EQ(SI_Open(0, &h), SI_SUCCESS); }
    ~OpenBridge() {
        if (h != 0) SI_Close(h);
    }
};

// Asks the bridge itself rather than the simulator, so the count is the one a caller of the SI_
// functions would see.
std::uint32_t Queued(SI_HANDLE h) {
    std::uint32_t a = 0, b = 0;
    EXPECT_EQ(SI_CheckRXQueue(h, &a, &b), SI_SUCCESS);
    EXPECT_EQ(a, b) << "both outputs carry the count";
    return a;
}

// Walking /proc/self/fd holds one descriptor open itself, which is counted too, so compare two
// results of this function rather than reading one as an exact figure.
std::size_t OpenDescriptors() {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                                  std::filesystem::directory_iterator{}));
}

TEST(Bridge, EveryByteValueTravelsBothWays) {
    RecorderSimulator sim(Quiet());
    OpenBridge bridge;
    ASSERT_NE(bridge.h, 0u);

    // All values from 0 to 255 are sent because a terminal that is not in raw mode would alter or
    // swallow some of them, such as carriage return, interrupt and the flow control bytes.
    Bytes all(256);
    std::iota(all.begin(), all.end(), 0);
    sim.Send(all);
    ASSERT_TRUE(sim.WaitHostQueued(256, 2s));
    EXPECT_EQ(Queued(bridge.h), 256u);
    // The buffer is larger than what is queued: the read must return with 256 bytes instead of
    // waiting for 300, and resize then drops the untouched filler before the comparison.
    Bytes got(300, 0xEE);
    std::uint32_t read = 0;
    ASSERT_EQ(SI_Read(bridge.h, got.data(), 300, &read), SI_SUCCESS);
    ASSERT_EQ(read, 256u);
    got.resize(read);
    EXPECT_EQ(got, all);

    // Nothing waiting: a read is a success with no byte.
    ASSERT_EQ(SI_Read(bridge.h, got.data(), 10, &read), SI_SUCCESS);
    EXPECT_EQ(read, 0u);

    std::uint32_t written = 0;
    ASSERT_EQ(SI_Write(bridge.h, all.data(), 256, &written), SI_SUCCESS);
    EXPECT_EQ(written, 256u);
    // A successful write does not mean the simulator has taken the bytes yet, so its received data
    // is polled for up to two seconds.
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (sim.Received().size() < 256 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(sim.Received(), all);
}

TEST(Bridge, PartialReadLeavesTheRestQueued) {
    RecorderSimulator sim(Quiet());
    OpenBridge bridge;
    sim.Send(Bytes(40, 0x11));
    ASSERT_TRUE(sim.WaitHostQueued(40, 2s));
    std::uint8_t buf[16];
    std::uint32_t read = 0;
    ASSERT_EQ(SI_Read(bridge.h, buf, 16, &read), SI_SUCCESS);
    EXPECT_EQ(read, 16u);
    // 40 bytes sent less 16 read leaves 24.
    EXPECT_EQ(Queued(bridge.h), 24u);
}

TEST(Bridge, FlushEmptiesTheReceiveQueue) {
    RecorderSimulator sim(Quiet());
    OpenBridge bridge;
    sim.Send(Bytes(100, 0x42));
    // Without this wait, bytes arriving after the flush could still be counted.
    ASSERT_TRUE(sim.WaitHostQueued(100, 2s));
    ASSERT_EQ(SI_FlushBuffers(bridge.h, 1, 1), SI_SUCCESS);
    EXPECT_EQ(Queued(bridge.h), 0u);
}

TEST(Bridge, OpensAt460800AndChangesRateOnRequest) {
    RecorderSimulator sim(Quiet());
    OpenBridge bridge;
    EXPECT_EQ(sim.HostBaudRate(), 460800u);
    EXPECT_EQ(SI_SetBaudRate(bridge.h, 115200), SI_SUCCESS);
    EXPECT_EQ(sim.HostBaudRate(), 115200u);
    // A refused rate must leave the one in force untouched, here 115200.
    EXPECT_EQ(SI_SetBaudRate(bridge.h, 12345), SI_INVALID_BAUDRATE);
    EXPECT_EQ(sim.HostBaudRate(), 115200u);
    EXPECT_EQ(SI_SetBaudRate(bridge.h, 460800), SI_SUCCESS);
    EXPECT_EQ(sim.HostBaudRate(), 460800u);
}

TEST(Bridge, HandleZeroUnknownStaleAndForeignHandlesAreInvalid) {
    RecorderSimulator sim(Quiet());
    SI_HANDLE data = 0;
    ASSERT_EQ(SI_Open(0, &data), SI_SUCCESS);
    CP210x_HANDLE query = 0;
    ASSERT_EQ(CP210x_Open(0, &query), CP210x_SUCCESS);
    // Both sets of calls have a handle open on the same bridge, and the values must differ for one
    // set to be able to refuse the other's handles.
    ASSERT_NE(data, query);
    SI_HANDLE stale = data;
    ASSERT_EQ(SI_Close(data), SI_SUCCESS);

    std::uint8_t buf[4] = {1, 2, 3, 4};
    // Nonzero at the start, so the zero expected after the first failed read must have been
    // written by the call.
    std::uint32_t a = 7, b = 7;
    // In order: the null handle, one already closed, one still open but belonging to the CP210x_
    // calls, and an arbitrary number.
    for (SI_HANDLE h : {SI_HANDLE{0}, stale, SI_HANDLE{query}, SI_HANDLE{0xDEADBEEF}}) {
        SCOPED_TRACE(h);
        EXPECT_EQ(SI_Read(h, buf, 4, &a), SI_INVALID_HANDLE);
        EXPECT_EQ(a, 0u);
        EXPECT_EQ(SI_Write(h, buf, 4, &a), SI_INVALID_HANDLE);
        EXPECT_EQ(SI_CheckRXQueue(h, &a, &b), SI_INVALID_HANDLE);
        EXPECT_EQ(SI_FlushBuffers(h, 1, 1), SI_INVALID_HANDLE);
        EXPECT_EQ(SI_SetBaudRate(h, 460800), SI_INVALID_HANDLE);
        EXPECT_EQ(SI_Close(h), SI_INVALID_HANDLE);
    }
    std::uint16_t id = 0;
    std::uint8_t len = 0;
    char product[CP210x_MAX_PRODUCT_STRLEN];
    for (CP210x_HANDLE h : {CP210x_HANDLE{0}, CP210x_HANDLE{stale}}) {
        EXPECT_EQ(CP210x_GetDeviceVid(h, &id), CP210x_INVALID_HANDLE);
        EXPECT_EQ(CP210x_GetDeviceProductString(h, product, &len, true), CP210x_INVALID_HANDLE);
        EXPECT_EQ(CP210x_Close(h), CP210x_INVALID_HANDLE);
    }
    // Success here also shows that the SI_Close refused in the loop did not close this handle; the
    // second close then finds it gone.
    EXPECT_EQ(CP210x_Close(query), CP210x_SUCCESS);
    EXPECT_EQ(CP210x_Close(query), CP210x_INVALID_HANDLE);
    // A fresh open never hands back a handle seen before.
    SI_HANDLE again = 0;
    ASSERT_EQ(SI_Open(0, &again), SI_SUCCESS);
    EXPECT_NE(again, stale);
    EXPECT_EQ(SI_Close(again), SI_SUCCESS);
}

TEST(Bridge, MissingOutputsAreInvalidParameters) {
    RecorderSimulator sim(Quiet());
    OpenBridge bridge;
    std::uint32_t a = 0;
    EXPECT_EQ(SI_GetNumDevices(nullptr), SI_INVALID_PARAMETER);
    EXPECT_EQ(SI_Open(0, nullptr), SI_INVALID_PARAMETER);
    // The handle is valid in these calls, so the error can only come from the null pointer.
    EXPECT_EQ(SI_CheckRXQueue(bridge.h, &a, nullptr), SI_INVALID_PARAMETER);
    EXPECT_EQ(SI_Read(bridge.h, nullptr, 4, &a), SI_INVALID_PARAMETER);
    EXPECT_EQ(SI_Write(bridge.h, nullptr, 4, &a), SI_INVALID_PARAMETER);
    EXPECT_EQ(CP210x_Open(0, nullptr), CP210x_INVALID_PARAMETER);
}

TEST(Bridge, UnpluggedDeviceAnswersErrors) {
    RecorderSimulator sim(Quiet());
    OpenBridge bridge;
    // Pulled after the open, so the handle itself is still known and the calls answer that the
    // device is missing, not that the handle is invalid.
    sim.Unplug();
    std::uint8_t buf[16] = {};
    std::uint32_t n = 0, m = 0;
    // Every call on the pulled bridge says it is gone, which the link takes
    // for the recorder's removal when no removal event comes.
    EXPECT_EQ(SI_Read(bridge.h, buf, 16, &n), SI_DEVICE_NOT_FOUND);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(SI_Write(bridge.h, buf, 16, &n), SI_DEVICE_NOT_FOUND);
    EXPECT_EQ(SI_CheckRXQueue(bridge.h, &n, &m), SI_DEVICE_NOT_FOUND);
    EXPECT_EQ(SI_FlushBuffers(bridge.h, 1, 1), SI_DEVICE_NOT_FOUND);
    // Counting devices succeeds with zero when none is present; only opening one by index is an
    // error.
    ASSERT_EQ(SI_GetNumDevices(&n), SI_SUCCESS);
    EXPECT_EQ(n, 0u);
    SI_HANDLE other = 0;
    EXPECT_EQ(SI_Open(0, &other), SI_DEVICE_NOT_FOUND);
    EXPECT_EQ(other, 0u);
    CP210x_HANDLE query = 0;
    EXPECT_EQ(CP210x_Open(0, &query), CP210x_DEVICE_NOT_FOUND);
    // Closing the dead handle still releases it.
    EXPECT_EQ(SI_Close(bridge.h), SI_SUCCESS);
    // Keeps the destructor of OpenBridge from closing the same handle a second time.
    bridge.h = 0;

    sim.Replug();
    ASSERT_EQ(SI_GetNumDevices(&n), SI_SUCCESS);
    EXPECT_EQ(n, 1u);
}

TEST(Bridge, ManufacturingHandleOfAnUnpluggedDeviceFails) {
    RecorderSimulator sim(Quiet());
    CP210x_HANDLE query = 0;
    ASSERT_EQ(CP210x_Open(0, &query), CP210x_SUCCESS);
    sim.Unplug();
    std::uint16_t id = 0;
    char product[CP210x_MAX_PRODUCT_STRLEN];
    std::uint8_t len = 0;
    // Any error will do here; the exact code is left open, unlike in the test of the SI_ calls.
    EXPECT_NE(CP210x_GetDeviceVid(query, &id), CP210x_SUCCESS);
    EXPECT_NE(CP210x_GetDeviceProductString(query, product, &len, true), CP210x_SUCCESS);
    EXPECT_EQ(CP210x_Close(query), CP210x_SUCCESS);
}

TEST(Bridge, ListsOnlyCp210xTtysInUnitOrder) {
    Options o = Quiet();
    // Unit 10 next to unit 2 tells numeric order from text order, where ttyUSB10 would come before
    // ttyUSB2.
    o.tty = "ttyUSB10";
    o.product = "Holter SYLVAR";
    o.vendorId = 0x10C4;
    o.productId = 0x8A40;
    RecorderSimulator sim(o);
    sim.AddPassiveDevice("ttyUSB2", "CP2102 USB to UART Bridge Controller");
    // These two have a product string as well but belong to other drivers, so they must not be
    // counted: two devices remain of the four.
    sim.AddPassiveDevice("ttyUSB0", "QV-450 Tarquen", "ftdi_sio");
    sim.AddPassiveDevice("ttyACM0", "QV-450 Tarquen", "cdc_acm");

    std::uint32_t count = 0;
    ASSERT_EQ(SI_GetNumDevices(&count), SI_SUCCESS);
    ASSERT_EQ(count, 2u);

    auto product = [](std::uint32_t index) {
        CP210x_HANDLE h = 0;
        EXPECT_EQ(CP210x_Open(index, &h), CP210x_SUCCESS);
        char buf[CP210x_MAX_PRODUCT_STRLEN];
        std::uint8_t len = 0;
        EXPECT_EQ(CP210x_GetDeviceProductString(h, buf, &len, true), CP210x_SUCCESS);
        EXPECT_EQ(CP210x_Close(h), CP210x_SUCCESS);
        // Built from the reported length, so the result does not depend on a terminator in the
        // buffer.
        return std::string(buf, len);
    };
    EXPECT_EQ(product(0), "CP2102 USB to UART Bridge Controller");
    EXPECT_EQ(product(1), "Holter SYLVAR");

    CP210x_HANDLE h = 0;
    ASSERT_EQ(CP210x_Open(1, &h), CP210x_SUCCESS);
    std::uint16_t vid = 0, pid = 0;
    EXPECT_EQ(CP210x_GetDeviceVid(h, &vid), CP210x_SUCCESS);
    EXPECT_EQ(CP210x_GetDevicePid(h, &pid), CP210x_SUCCESS);
    EXPECT_EQ(vid, 0x10C4);
    EXPECT_EQ(pid, 0x8A40);
    CP210x_Close(h);
    // Indexes 0 and 1 are taken, so 2 is the first one past the end.
    EXPECT_EQ(CP210x_Open(2, &h), CP210x_DEVICE_NOT_FOUND);
}

TEST(Bridge, ProductStringLosesOneNewlineAndFitsTheBuffer) {
    struct Case {
        std::string stored;   // as the simulator writes it, plus its newline
        std::string expected;
        int length;
    };
    const std::string longName(100, 'Q');
    // Only one newline is removed: the second name is stored with two and comes back with one, 15
    // characters long. A trailing space stays. The long name fills the 64 bytes of the buffer, yet
    // its reported length is the full 100.
    const Case cases[] = {
        {"QV-450 Tarquen", "QV-450 Tarquen", 14},
        {"QV-450 Tarquen\n", "QV-450 Tarquen\n", 15},
        {"QV-450 Tarquen ", "QV-450 Tarquen ", 15},
        {longName, longName.substr(0, 64), 100},
    };
    for (const Case& c : cases) {
        Options o = Quiet();
        o.product = c.stored;
        RecorderSimulator sim(o);
        CP210x_HANDLE h = 0;
        ASSERT_EQ(CP210x_Open(0, &h), CP210x_SUCCESS);
        // A guard after the 64 bytes catches any write past the buffer.
        char buf[CP210x_MAX_PRODUCT_STRLEN + 8];
        std::memset(buf, '#', sizeof buf);
        std::uint8_t len = 0;
        ASSERT_EQ(CP210x_GetDeviceProductString(h, buf, &len, true), CP210x_SUCCESS);
        EXPECT_EQ(len, c.length);
        // The length may exceed what was copied, so it is capped here; taking 100 characters would
        // run past the buffer.
        EXPECT_EQ(std::string(buf, std::min<std::size_t>(len, CP210x_MAX_PRODUCT_STRLEN)), c.expected);
        EXPECT_EQ(std::string(buf + CP210x_MAX_PRODUCT_STRLEN, 8), std::string(8, '#'));
        CP210x_Close(h);
    }
}

TEST(Bridge, NoTreeMeansNoDevices) {
    RecorderSimulator sim(Quiet());
    sim.Unplug();
    ::setenv("MIREVO_SYSFS_ROOT", "/nonexistent/sysfs", 1);
    // Starts at 7 to show that the call writes the zero itself when the tree does not exist.
    std::uint32_t count = 7;
    EXPECT_EQ(SI_GetNumDevices(&count), SI_SUCCESS);
    EXPECT_EQ(count, 0u);
}

TEST(Bridge, FiftyUnplugCyclesLeaveNoDescriptorBehind) {
    RecorderSimulator sim(Quiet());
    // Taken once the simulator is running, so its own descriptors are part of the baseline.
    const std::size_t before = OpenDescriptors();
    for (int i = 0; i < 50; ++i) {
        SI_HANDLE h = 0;
        ASSERT_EQ(SI_Open(0, &h), SI_SUCCESS);
        sim.Unplug();
        std::uint8_t b = 0;
        std::uint32_t n = 0;
        EXPECT_NE(SI_Write(h, &b, 1, &n), SI_SUCCESS);
        // Closing must release the descriptor even though the device is gone; one left behind per
        // cycle would make the final count 50 higher.
        EXPECT_EQ(SI_Close(h), SI_SUCCESS);
        sim.Replug();
    }
    EXPECT_EQ(OpenDescriptors(), before);
}

}  // namespace
