// Feeds arbitrary bytes to the EDF reader as a file: the header parser must
// answer with a value or an exception, never a crash, and an accepted header
// must let every record be read and split per signal.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzInput.h"
#include "Readers/EdfFile.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kit_fuzz::RegisterQuietLogger();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const kit_fuzz::InputFile input(".edf");
    const std::string& path = input.Write(data, size);
    try {
        ravlune::readers::EdfFile edf(path);
        const auto edf_data = edf.GetEdfData();
        const auto records = static_cast<std::uint64_t>(edf_data.header_record.number_of_data_records);
        ravlune::readers::EdfRecordChunk chunk;
        std::vector<std::int16_t> samples;
        for (std::uint64_t first = 0; first < records; first += 3) {
            const auto count = static_cast<std::uint32_t>(std::min<std::uint64_t>(3, records - first));
            edf.ReadRecords(first, count, &chunk);
            for (std::size_t k = 0; k < edf_data.signal_records.size(); ++k) {
                samples.resize(chunk.GetSignalSampleCount(k));
                chunk.CopySignalSamples(k, samples);
            }
        }
        std::vector<char> raw(64);
        edf.GetData(raw.data(), edf.GetHeaderSize(), static_cast<std::uint32_t>(raw.size()));
    } catch (const std::exception&) {
        // Refusing the file is a valid answer.
    }
    return 0;
}
