// Writes a small data file for the Python layout check:
//   datafile_writer OUTPUT
// One minute declared at 256 Hz, 58 s of the test signal in chunks of 10 s
// (the last one final), markers at source samples 0, 300 and 2600.
#include <cstdio>

#include "DataFileFixtures.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: datafile_writer OUTPUT\n");
        return 2;
    }
    TDataBinFile file;
    const TestData data = datafile_test::MakeTestData(1, 256, 3000);
    if (file.Create(argv[1], data, "SER=4321_FAROS 360") != 1) {
        std::fprintf(stderr, "%s\n", file.ErrorText().c_str());
        return 1;
    }
    const std::uint32_t total = 58 * 256;
    for (std::uint32_t first = 0; first < total; first += 2560) {
        const std::uint32_t count = std::min<std::uint32_t>(2560, total - first);
        std::vector<std::uint16_t> flags;
        std::vector<std::uint32_t> positions;
        if (first == 0) {
            flags = {11, 12, 13};
            positions = {0, 300, 2300};
        }
        const int r = file.addSamplesBuffer(
            datafile_test::MakeChunk(first, count, first + count == total, flags, positions));
        if (r != kBinFileOk) {
            std::fprintf(stderr, "chunk at %u: %d %s\n", first, r, file.ErrorText().c_str());
            return 1;
        }
    }
    if (file.Close() != 1) {
        std::fprintf(stderr, "%s\n", file.ErrorText().c_str());
        return 1;
    }
    std::printf("%.9g\n", static_cast<double>(file.GainCorrection()));
    return 0;
}
