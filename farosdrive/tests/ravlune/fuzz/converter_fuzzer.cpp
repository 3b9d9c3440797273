// Feeds arbitrary bytes to the converter as an EDF file: it must refuse the
// recording with an exception or a false result, or convert it, and never
// crash, hang or write outside its data file.
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <string>
#include <unistd.h>

#include "FuzzInput.h"
#include "converters/ConverterEdfToSylvarBin.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kit_fuzz::RegisterQuietLogger();
    // The converter's one line of standard output is not wanted here.
    std::cout.setstate(std::ios::failbit);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const kit_fuzz::InputFile input(".edf");
    static const kit_fuzz::InputFile output(".bin");
    if (size < 1) {
        return 0;
    }
    // The first byte picks the records per turn, the rest is the file.
    const auto blocks = static_cast<std::uint16_t>(1 + data[0] % 8);
    const std::string& edf = input.Write(data + 1, size - 1);
    const std::string& bin = output.Write(nullptr, 0);
    try {
        ravlune::ConverterEdfToSylvarBin converter(edf, bin, {});
        converter.DataConvert(blocks);
    } catch (const std::exception&) {
        // Refusing the recording is a valid answer.
    }
    return 0;
}
