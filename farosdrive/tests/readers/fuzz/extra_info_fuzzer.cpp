// Feeds arbitrary bytes to the extra-info reader as a file: it must always
// answer with a record, never an exception or a crash.
#include <cstddef>
#include <cstdint>

#include "FuzzInput.h"
#include "Readers/ExtraInfoJsonFile.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kit_fuzz::RegisterQuietLogger();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const kit_fuzz::InputFile input(".json");
    // No try: the reader promises never to throw.
    const auto info = ravlune::readers::ExtraInfoJsonFile().GetExtraInfo(input.Write(data, size));
    (void)info;
    return 0;
}
