// A slice table, damaged, inside a well-formed loop-slice file: the input is what follows the
// slice word of the file's 'APPL' block, so that the table itself is what varies. The file's
// block is read as the import reads it, and must come back whole; its entries are read as
// the import reads them: none past the block (the address sanitizer sees a read outside it),
// a count that runs past the block cut to the entries that fit. The play-list reader of the
// same file takes it only when its count is whole.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/fuzz/host_memory_figures.h"
#include "audio/files/aiff_files.h"
#include "audio/commands/audio_import.h"
#include "audio/fuzz/fuzz_file.h"
#include "audio/commands/slice_import.h"
#include "services/memory.h"

namespace {

void put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}
void put_tag(std::vector<uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

// A mono 16-bit file of two frames at 44100 with the slice block after its sound data.
std::vector<uint8_t> slice_file(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> out;
    put_tag(out, "FORM");
    put32(out, 0);
    put_tag(out, "AIFF");
    put_tag(out, "COMM");
    put32(out, 18);
    const uint8_t comm[18] = {0, 1, 0, 0, 0, 2, 0, 16, 0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
    out.insert(out.end(), comm, comm + sizeof comm);
    put_tag(out, "SSND");
    put32(out, 12);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    put_tag(out, "APPL");
    put32(out, static_cast<uint32_t>(8 + size));
    put_tag(out, "SLX ");
    put32(out, 0xD1D1D1DAu);
    out.insert(out.end(), data, data + size);
    if (size % 2 != 0) out.push_back(0);
    const auto form = static_cast<uint32_t>(out.size() - 8);
    for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<uint8_t>(form >> (24 - 8 * i));
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 0x100000) return 0;
    const std::vector<uint8_t> bytes = slice_file(data, size);
    const std::string path = fuzz_file(bytes.data(), bytes.size(), ".slx");
    if (path.empty()) return 0;

    // The block: the slice word, then the input.
    int32_t position = -1;
    int32_t block_size = 0;
    uint8_t* block = read_loop_slice_block(path.c_str(), &position, &block_size);
    if (block == nullptr || position < 0 || static_cast<size_t>(block_size) != size + 4 ||
        get_be32(block) != 0xD1D1D1DAu || (size > 0 && std::memcmp(block + 4, data, size) != 0))
        std::abort();

    const std::vector<SliceEntry> entries = read_slice_entries(block, block_size);
    const auto total = static_cast<size_t>(block_size);
    const size_t room = total >= kSliceTableFirst ? (total - kSliceTableFirst) / kSliceTableEntry : 0;
    const size_t stated = total >= kSliceTableCount + 2 ? (size_t{block[kSliceTableCount]} << 8 | block[kSliceTableCount + 1]) : 0;
    if (entries.size() != (stated < room ? stated : room)) std::abort();
    for (size_t i = 0; i < entries.size(); ++i) {
        const uint8_t* at = data + (kSliceTableFirst - 4) + i * kSliceTableEntry;
        const auto word = [at](int w) {
            return static_cast<int32_t>(uint32_t{at[4 * w]} << 24 | uint32_t{at[4 * w + 1]} << 16 | uint32_t{at[4 * w + 2]} << 8 | at[4 * w + 3]);
        };
        if (entries[i].first != word(0) || entries[i].length != word(1) || entries[i].position != word(2)) std::abort();
    }
    Mfree(block);

    int32_t count = 0;
    uint8_t* slices = readLoopSlices(path.c_str(), &count);
    const bool whole = stated > 0 && stated <= room;
    if ((slices != nullptr) != whole || (slices != nullptr && static_cast<size_t>(count) != stated)) std::abort();
    if (slices != nullptr) Mfree(slices);
    return 0;
}
