// The transport against the fake HID library.
#include "HidService.h"

#include "Descriptors.h"
#include "FakeHid.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

namespace {

using fake_hid::Bytes;
using hid_messages::HidService;

// The pair under which the fake lists its device; with other ids hid_enumerate finds nothing.
constexpr std::uint16_t kVid = 0x2047;
constexpr std::uint16_t kPid = 0x0937;

// Each test resets the fake before it creates a HidService, so that the counters cover that
// service's whole life, from hid_init to the hid_exit of its destructor.
class HidServiceTest : public testing::Test {
protected:
    quorvel_test::LogCapture log_;
};

// The service lives in an inner block because hid_exit is called when it is destroyed; only after
// the block can the exit count be 1. Nothing was opened, so nothing may be closed either.
TEST_F(HidServiceTest, MissingDeviceIsNotAvailableAndGivesNoExchange) {
    fake_hid::Device device;
    device.present = false;
    fake_hid::Reset(device);
    {
        HidService hid(log_.logger());
        EXPECT_FALSE(hid.IsDeviceAvailable(kVid, kPid));
        EXPECT_EQ(hid.SendMsg(kVid, kPid, "?\x05TIME;"), std::make_pair(false, std::string()));
    }
    EXPECT_TRUE(log_.Has("error HidService::Open: Error to open hid communication using PID "
                         "0x0937 and VID 0x2047 - error No HID devices with requested VID/PID "
                         "found in the system."))
        << log_.text();
    const auto& calls = fake_hid::Recorded();
    EXPECT_TRUE(calls.writes.empty());
    EXPECT_EQ(calls.close, 0);
    EXPECT_EQ(calls.exit, 1);
}

// Constructing the service does not initialise the library; the first question does, and the
// explicit Init after it must not do so again, hence one init for three enumerations.
TEST_F(HidServiceTest, AvailabilityInitialisesOnceAndReleasesTheList) {
    fake_hid::Reset({});
    HidService hid(log_.logger());
    EXPECT_FALSE(hid.IsInitialized());
    EXPECT_TRUE(hid.IsDeviceAvailable(kVid, kPid));
    EXPECT_TRUE(hid.IsInitialized());
    hid.Init();
    EXPECT_TRUE(hid.IsDeviceAvailable(kVid, kPid));
    EXPECT_FALSE(hid.IsDeviceAvailable(kVid, 0x0938));
    const auto& calls = fake_hid::Recorded();
    EXPECT_EQ(calls.init, 1);
    EXPECT_EQ(calls.enumerate, 3);
    // The third enumeration found nothing and returned null, yet it is released like the others,
    // so the counts match.
    EXPECT_EQ(calls.free_enumeration, 3);
    EXPECT_EQ(calls.open, 0);
}

// A failed Init leaves the service uninitialised, so the next call that needs the library tries
// again: one attempt from Init and one from IsDeviceAvailable make 2. The second failure does not
// stop the device from being listed.
TEST_F(HidServiceTest, FailedInitIsLoggedAndTheListIsStillAsked) {
    fake_hid::Device device;
    device.init_fails = true;
    fake_hid::Reset(device);
    HidService hid(log_.logger());
    hid.Init();
    EXPECT_FALSE(hid.IsInitialized());
    // hidapi's wide error text arrives as UTF-8.
    EXPECT_TRUE(log_.Has("error HidService::Init: Error to init hid API - error fake: init failed "
                         "\xC3\xA9."))
        << log_.text();
    EXPECT_TRUE(hid.IsDeviceAvailable(kVid, kPid));
    EXPECT_EQ(fake_hid::Recorded().init, 2);
}

// The flag says whether the frame was written in full, not whether an answer came. A time-out and
// a read error therefore both give true with an empty reply, and only the read error is logged.
TEST_F(HidServiceTest, ExchangeGivesTheReplyUpToItsFirstZeroByte) {
    const std::string frame = "?\x08" "BATTERY;";
    struct Case {
        const char* name;
        fake_hid::Device device;
        bool flag;
        std::string reply;
        const char* log;
    };
    fake_hid::Device answering;
    answering.reply = Bytes("?\x0b" "BATTERY:85;");
    // The zero in second place hides the "OK;" behind it, so a reply whose length byte is zero
    // arrives as "?" alone.
    fake_hid::Device cut;
    cut.reply = {'?', 0, 'O', 'K', ';'};
    // With no zero in 300 bytes the reply ends where the transport's buffer does, at 256
    // characters.
    fake_hid::Device long_reply;
    long_reply.reply = std::vector<std::uint8_t>(300, 'A');
    fake_hid::Device silent;
    fake_hid::Device read_fails;
    read_fails.read_fails = true;
    fake_hid::Device write_fails;
    write_fails.write_result = -1;
    // Five of 64 bytes counts as a failed write, just as -1 does, and no reply is read.
    fake_hid::Device short_write;
    short_write.write_result = 5;
    fake_hid::Device closed;
    closed.open_errno = EACCES;
    const Case cases[] = {
        {"reply", answering, true, "?\x0b" "BATTERY:85;", nullptr},
        {"second byte zero", cut, true, "?", nullptr},
        {"no zero: the whole buffer", long_reply, true, std::string(256, 'A'), nullptr},
        {"silent device", silent, true, "", nullptr},
        {"read error", read_fails, true, "",
         "error HidService::GetReply: Error to read the reply - error fake: read failed."},
        {"write error", write_fails, false, "",
         "error HidService::SendMsg: Error to write 64 bytes - written -1, error fake: write "
         "failed."},
        {"short write", short_write, false, "", "written 5"},
        {"cannot open", closed, false, "",
         "error HidService::Open: Error to open hid communication using PID 0x0937 and VID "
         "0x2047 - error Failed to open a device with path '/dev/hidraw3': Permission denied."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake_hid::Reset(c.device);
        quorvel_test::LogCapture log;
        HidService hid(log.logger());
        EXPECT_EQ(hid.SendMsg(kVid, kPid, frame), std::make_pair(c.flag, c.reply));
        const auto& calls = fake_hid::Recorded();
        // The node listed for these ids is the one opened.
        EXPECT_EQ(calls.open_path, "/dev/hidraw3");
        // An exchange that opened the device closed it again.
        EXPECT_EQ(calls.open, 1);
        // A refused open yields no handle, so there is nothing to close; in every other case,
        // failed writes and reads included, the handle must be closed.
        EXPECT_EQ(calls.close, c.device.open_errno == 0 ? 1 : 0);
        if (c.log != nullptr) {
            EXPECT_TRUE(log.Has(c.log)) << log.text();
        }
        if (c.flag) {
            // A single read with a limit of 100000 ms, that is 100 seconds. After a failed write
            // there must be no read at all, or the caller would wait for an answer to a frame that
            // was not sent.
            EXPECT_EQ(calls.read_timeouts_ms, std::vector<int>{100000});
        } else {
            EXPECT_TRUE(calls.read_timeouts_ms.empty());
        }
    }
}

// What a failed open leaves for the program to tell: the node, the system's
// reason and the library's text; a later open that works clears it.
TEST_F(HidServiceTest, AFailedOpenKeepsTheNodeAndTheReason) {
    fake_hid::Device refused;
    refused.path = "/dev/hidraw7";
    refused.open_errno = EACCES;
    fake_hid::Reset(refused);
    HidService hid(log_.logger());
    EXPECT_FALSE(hid.LastOpenFailure());
    EXPECT_FALSE(hid.Open(kVid, kPid));
    ASSERT_TRUE(hid.LastOpenFailure());
    EXPECT_EQ(hid.LastOpenFailure()->path, "/dev/hidraw7");
    EXPECT_EQ(hid.LastOpenFailure()->error, EACCES);
    EXPECT_EQ(hid.LastOpenFailure()->text,
              "Failed to open a device with path '/dev/hidraw7': Permission denied");

    // Gone between the listing and the open: no node, the library's text.
    fake_hid::Device gone;
    // hid_enumerate now returns nothing, so Open ends before it reaches hid_open_path. That is why
    // the node is empty and the error is 0 rather than ENOENT, and why the open count below stays
    // 0.
    gone.present = false;
    fake_hid::Reset(gone);
    EXPECT_FALSE(hid.Open(kVid, kPid));
    ASSERT_TRUE(hid.LastOpenFailure());
    EXPECT_EQ(hid.LastOpenFailure()->path, "");
    EXPECT_EQ(hid.LastOpenFailure()->error, 0);
    EXPECT_EQ(hid.LastOpenFailure()->text,
              "No HID devices with requested VID/PID found in the system.");
    EXPECT_EQ(fake_hid::Recorded().open, 0);

    fake_hid::Reset({});
    EXPECT_TRUE(hid.Open(kVid, kPid));
    EXPECT_FALSE(hid.LastOpenFailure());
}

// The frame is 7 bytes long, and the length to pad it to comes from the output report 0x3F in the
// device's descriptor, or is 64 when that report cannot be found.
TEST_F(HidServiceTest, FrameIsPaddedToTheDevicesOutputReport) {
    const std::string frame = "?\x05" "TIME;";
    struct Case {
        const char* name;
        std::optional<std::vector<std::uint8_t>> descriptor;
        std::size_t length;
    };
    // The helper takes the payload without the report ID, so 63 means a 64-byte report and 31 a
    // 32-byte one. With 3 the report has 4 bytes, fewer than the frame, and all 7 are sent.
    const Case cases[] = {
        {"64-byte report", quorvel_test::DataPipeDescriptor(63), 64},
        {"32-byte report", quorvel_test::DataPipeDescriptor(31), 32},
        {"descriptor without report 0x3F", std::vector<std::uint8_t>{0x85, 0x01, 0x75, 0x08, 0x95,
                                                                     0x07, 0x91, 0x02},
         64},
        {"no descriptor", std::nullopt, 64},
        // Longer than the report: sent whole, never cut.
        {"4-byte report", quorvel_test::DataPipeDescriptor(3), 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake_hid::Device device;
        device.descriptor = c.descriptor;
        fake_hid::Reset(device);
        HidService hid(log_.logger());
        hid.SendMsg(kVid, kPid, frame);
        const auto& writes = fake_hid::Recorded().writes;
        // An assertion that ends the test, because writes[0] below needs an element to exist.
        ASSERT_EQ(writes.size(), 1u);
        std::vector<std::uint8_t> expected = Bytes(frame);
        // Takes the larger of the two lengths, so the expected bytes are padded but never
        // shortened: max(4, 7) is 7 in the last case.
        expected.resize(std::max(c.length, expected.size()), 0);
        EXPECT_EQ(writes[0], expected);
    }
}

// Open, GetReply and Close are used one by one here, without SendMsg, which closes the handle
// itself.
TEST_F(HidServiceTest, OpenHandleLeftOpenIsClosedBeforeTheLibraryShutsDown) {
    fake_hid::Device device;
    device.reply = Bytes("?\x04OK;");
    fake_hid::Reset(device);
    {
        HidService hid(log_.logger());
        ASSERT_TRUE(hid.Open(kVid, kPid));
        EXPECT_EQ(hid.GetReply(), "?\x04OK;");
        hid.Close();
        EXPECT_EQ(hid.GetReply(), "");  // no handle, no read
        // Left open on purpose: the second close counted below can only come from the destructor
        // at the end of this block.
        ASSERT_TRUE(hid.Open(kVid, kPid));
    }
    const auto& calls = fake_hid::Recorded();
    EXPECT_EQ(calls.open, 2);
    EXPECT_EQ(calls.close, 2);
    // GetReply was called twice, but the call after Close must return without reaching the
    // library, so one read is recorded.
    EXPECT_EQ(calls.read_timeouts_ms.size(), 1u);
    EXPECT_EQ(calls.exit, 1);
}

}  // namespace
