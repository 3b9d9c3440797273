/*
 * Checks the two steps that find out how long an output report must be: reading a hidraw node's
 * report descriptor from sysfs, and working out the length from its bytes. The parser is fed
 * hand-made descriptors, so malformed ones can be tried without a device. The reader gets a
 * temporary folder in place of the sysfs root, which lets the tests create or omit the files it
 * looks for.
 */
#include "ReportDescriptor.h"

#include "Descriptors.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace {

using hid_messages::OutputReportLength;
using hid_messages::ReadSysfsReportDescriptor;
using quorvel_test::DataPipeDescriptor;

// The length is one byte for the report number plus the report's bits rounded up to whole bytes.
// An empty optional means that no usable length could be found, whether the report is absent or
// the descriptor is broken.
TEST(ReportDescriptorTest, OutputReportLengthOfEachLayout) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> descriptor;
        std::uint8_t report_id;
        std::optional<std::size_t> length;
    };
    // Settings carry over between items: the second report of 32 bytes never states its field size
    // and inherits 8 bits from the first, giving 33. With two output items, 16 fields of 8 bits
    // and 4 of 1 bit make 132 bits, or 17 bytes, and the number makes 18. After the pop the field
    // size is 8 bits again, so 2 and 2 bytes give 5. The absurd size multiplies to almost 2 to the
    // power 64 bits and must be rejected, not wrapped into a small length.
    const Case cases[] = {
        {"data pipe, 63 bytes after the ID", DataPipeDescriptor(), 0x3F, 64},
        {"data pipe, 31 bytes after the ID", DataPipeDescriptor(31), 0x3F, 32},
        {"other report ID only", DataPipeDescriptor(), 0x01, std::nullopt},
        {"two output reports, the second asked for",
         {0x85, 0x01, 0x75, 0x08, 0x95, 0x08, 0x91, 0x02,  // report 1: 8 bytes
          0x85, 0x3F, 0x95, 0x20, 0x91, 0x02},             // report 0x3F: 32 bytes
         0x3F, 33},
        {"two output items in one report add up",
         {0x85, 0x3F, 0x75, 0x08, 0x95, 0x10, 0x91, 0x02, 0x75, 0x01, 0x95, 0x04, 0x91, 0x03},
         0x3F, 1 + 16 + 1},
        {"no numbered reports: the report number byte comes first",
         {0x75, 0x08, 0x95, 0x08, 0x91, 0x02}, 0x3F, 9},
        {"input only", {0x85, 0x3F, 0x75, 0x08, 0x95, 0x3F, 0x81, 0x02}, 0x3F, std::nullopt},
        {"push and pop restore the field size",
         {0x85, 0x3F, 0x75, 0x08, 0xA4, 0x75, 0x10, 0x95, 0x01, 0x91, 0x02, 0xB4, 0x95, 0x02,
          0x91, 0x02},
         0x3F, 1 + 2 + 2},
        {"four-byte item data",
         {0x87, 0x3F, 0x00, 0x00, 0x00, 0x77, 0x08, 0x00, 0x00, 0x00, 0x97, 0x0F, 0x00, 0x00,
          0x00, 0x91, 0x02},
         0x3F, 16},
        {"long item skipped", {0xFE, 0x02, 0x10, 0xAA, 0xBB, 0x85, 0x3F, 0x75, 0x08, 0x95, 0x07,
                               0x91, 0x02},
         0x3F, 8},
        {"item cut short", {0x85, 0x3F, 0x75, 0x08, 0x95}, 0x3F, std::nullopt},
        {"long item cut short", {0xFE, 0x09, 0x10, 0xAA}, 0x3F, std::nullopt},
        {"pop without push", {0xB4, 0x85, 0x3F, 0x75, 0x08, 0x95, 0x07, 0x91, 0x02}, 0x3F,
         std::nullopt},
        {"report ID 0 is invalid", {0x85, 0x00, 0x75, 0x08, 0x95, 0x07, 0x91, 0x02}, 0x3F,
         std::nullopt},
        {"absurd size", {0x85, 0x3F, 0x77, 0xFF, 0xFF, 0xFF, 0xFF, 0x97, 0xFF, 0xFF, 0xFF, 0xFF,
                         0x91, 0x02},
         0x3F, std::nullopt},
        {"empty", {}, 0x3F, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OutputReportLength(c.descriptor, c.report_id), c.length);
    }
}

TEST(ReportDescriptorTest, ReadsTheHidrawNodesDescriptorFromSysfs) {
    kit_test::TempDir sysfs;
    const std::string bytes = "\x06\x00\xFF\x09\x01";
    kit_test::WriteFile(sysfs / "class/hidraw/hidraw3/device/report_descriptor",
                        std::string(bytes.data(), 5));
    std::array<unsigned char, 16> buffer{};
    ASSERT_EQ(ReadSysfsReportDescriptor(sysfs.path(), "/dev/hidraw3", buffer.data(), buffer.size()),
              5);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 5), std::string(bytes.data(), 5));
    // A smaller buffer takes what fits.
    EXPECT_EQ(ReadSysfsReportDescriptor(sysfs.path(), "/dev/hidraw3", buffer.data(), 2), 2);

    // A node without a descriptor file and a path that is not a hidraw node both give -1, which
    // cannot be confused with a byte count.
    EXPECT_EQ(ReadSysfsReportDescriptor(sysfs.path(), "/dev/hidraw9", buffer.data(), 16), -1);
    EXPECT_EQ(ReadSysfsReportDescriptor(sysfs.path(), "/dev/ttyUSB0", buffer.data(), 16), -1);
    // A folder where the file should be.
    std::filesystem::create_directories(sysfs / "class/hidraw/hidraw4/device/report_descriptor");
    // On Linux a folder can be opened for reading and fails only when it is read, so this reaches
    // the read error and not the open error.
    EXPECT_EQ(ReadSysfsReportDescriptor(sysfs.path(), "/dev/hidraw4", buffer.data(), 16), -1);
}

}  // namespace
