// Old pool data of a song chunk, damaged: the first two bytes give the chunk's body size, the
// rest is the stream. Passing over the old data never reads past the body: the bytes behind
// it are all still there to read.

#include <cstdlib>
#include <vector>

#include "audio/pool/old_pool_chunks.h"
#include "song/files/file_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 0x100000) return 0;
    const std::vector<uint8_t> stream(data + 2, data + size);
    const auto limit = static_cast<int32_t>((data[0] | data[1] << 8) % (stream.size() + 1));
    if (open_file_stream_on_bytes(stream.data(), static_cast<int32_t>(stream.size())) != 1) return 0;
    const int32_t used = skip_old_pool_chunk(limit);
    if (used < 0 || used > limit) std::abort();
    std::vector<uint8_t> rest(stream.size() + 1);
    const int32_t left = read_file_stream(rest.data(), static_cast<int32_t>(rest.size()));
    if (left != static_cast<int32_t>(stream.size()) - used) std::abort();
    close_file_stream();
    return 0;
}
