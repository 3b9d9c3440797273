// Any byte stream, cut into any pieces, through the frame parser of either
// generation: no fault, three equal channels, a tail no longer than the
// resynchronisation window and a new step's confirmation allow, and the
// very same samples, loss, status word and tail as the stream taken in one
// piece.
#include "link/Unit_Tramas.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

namespace {

struct Outcome {
    TArrayOfTArrayOfSmallint samples{3};
    TArrayOfByte tail;
    TEstadoTramas reading;
    bool loss = false;
    std::uint16_t word = 0;
};

void Feed(const TFormatoTramas& formato, Outcome& out, const std::uint8_t* data, std::size_t size) {
    out.tail.insert(out.tail.end(), data, data + size);
    if (out.tail.size() < 2 * formato.largo) return;
    TArrayOfTArrayOfSmallint block;
    ParsearTramas(formato, out.tail, out.reading, block, out.loss, &out.word);
    // Out of step, bytes wait for the next good frame within the window.
    if (out.tail.size() >= 2 * formato.largo && out.tail.size() > formato.PendientesMaximos()) {
        std::abort();
    }
    if (!block.empty()) {
        if (block.size() != 3 || block[0].size() != block[1].size() || block[1].size() != block[2].size()) std::abort();
        for (std::size_t c = 0; c < 3; ++c) out.samples[c].insert(out.samples[c].end(), block[c].begin(), block[c].end());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const TFormatoTramas& formato = (data[0] & 1) != 0 ? kFormatoG2 : kFormatoG1;
    const std::size_t piece = 1 + data[1] % 40;
    // Half the runs know a first generation's parameter byte.
    const std::optional<std::uint8_t> parameter =
        (data[0] & 2) != 0 ? std::optional<std::uint8_t>(data[2]) : std::nullopt;
    data += 3;
    size -= 3;

    Outcome whole;
    whole.reading.parametro = parameter;
    Feed(formato, whole, data, size);
    Outcome chunked;
    chunked.reading.parametro = parameter;
    for (std::size_t at = 0; at < size; at += piece) {
        Feed(formato, chunked, data + at, size - at < piece ? size - at : piece);
    }
    if (chunked.tail != whole.tail || chunked.loss != whole.loss || chunked.word != whole.word ||
        chunked.samples != whole.samples || chunked.reading.tramo != whole.reading.tramo) {
        std::abort();
    }
    return 0;
}
