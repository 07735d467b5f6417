// archive_bench: writing and reading back an archive of 100,000 small objects, and 64 MiB of
// mixed typed values through a memory stream, each against the limit of copying the same
// bytes out and back with memcpy, measured in the same run: the ratio to that peer says how
// far from a plain copy each is (1 would be as fast as a copy).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>
#include "framework/core/archive.h"
#include "framework/core/array.h"
#include "framework/core/class_registry.h"
#include "framework/core/memory_stream.h"
#include "ratios.h"

namespace {

constexpr int32_t kObjects = 100000;
constexpr int32_t kStreamBytes = 64 << 20;

// A small shared object: three numbers, 10 bytes of data.
class BenchItem : public FShared {
    CM_DECLARE_CLASS(BenchItem, FShared)
public:
    BenchItem() = default;
    explicit BenchItem(int32_t n) : a(n), b(int16_t(n & 0x7FFF)), c(n * 3) {}
    bool write(FArchive& archive) override
    {
        FStream& stream = *archive.stream();
        stream.writeLong(a).writeShort(b).writeLong(c);
        return !archive.hasError();
    }
    bool read(FArchive& archive) override
    {
        FStream& stream = *archive.stream();
        return stream.getLong(a) && stream.getShort(b) && stream.getLong(c);
    }
    int32_t a = 0;
    int16_t b = 0;
    int32_t c = 0;
};

}  // namespace

CM_DEFINE_CLASS(BenchItem, 0);

namespace {

// The limit: the bytes copied out to a second block and back.
struct CopyLimit {
    explicit CopyLimit(int64_t bytes) : from(std::size_t(bytes), 1), to(std::size_t(bytes)) {}
    void run()
    {
        std::memcpy(to.data(), from.data(), from.size());
        std::memcpy(from.data(), to.data(), from.size());
        benchmark::DoNotOptimize(from.data());
        benchmark::ClobberMemory();
    }
    std::vector<char> from;
    std::vector<char> to;
};

void runLimit(benchmark::State& state, int64_t bytes)
{
    CopyLimit limit(bytes);
    for (auto _ : state)
        limit.run();
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes * 2);
}

CmArray* makeItems()
{
    auto* items = new CmArray(kObjects, 1024);
    items->setOwnsObjects(true);
    for (int32_t i = 0; i < kObjects; ++i)
        items->add(new BenchItem(i));
    return items;
}

int64_t archiveBytes(CmArray& items)
{
    FMemoryStream stream;
    FArchive archive(stream, true);
    return archive.measureRoot(&items);
}

void report(benchmark::State& state, int64_t bytes)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes * 2);
    state.counters["bytes"] = double(bytes);
}

void ArchiveObjects_ours(benchmark::State& state)
{
    CmArray* items = makeItems();
    const int64_t bytes = archiveBytes(*items);
    for (auto _ : state) {
        FMemoryStream stream;
        {
            FArchive writer(stream, true);
            if (!writer.writeRoot(items))
                state.SkipWithError("write failed");
        }
        stream.rewind();
        FArchive reader(stream, false);
        CmObject* back = reader.readRoot();
        if (back == nullptr || static_cast<CmArray*>(back)->count() != kObjects)
            state.SkipWithError("read failed");
        if (back != nullptr)
            back->release();
    }
    report(state, bytes);
    items->release();
}

void ArchiveObjects_memcpy(benchmark::State& state)
{
    CmArray* items = makeItems();
    const int64_t bytes = archiveBytes(*items);
    items->release();
    runLimit(state, bytes);
}

// One group of mixed values: 28 bytes.
constexpr int32_t kGroupBytes = 2 + 4 + 8 + 4 + 2 + 8;

void StreamValues_ours(benchmark::State& state)
{
    std::vector<char> block(static_cast<std::size_t>(kStreamBytes));
    const int32_t groups = kStreamBytes / kGroupBytes;
    const int64_t bytes = int64_t(groups) * kGroupBytes;
    for (auto _ : state) {
        FMemoryStream stream(block.data(), kStreamBytes);
        for (int32_t i = 0; i < groups; ++i) {
            stream.writeShort(int16_t(i)).writeLong(i).writeDouble(i * 0.5).writeFloat(float(i));
            stream.writeBool((i & 1) != 0);
            stream.putInt64(int64_t(i) << 20);
        }
        stream.rewind();
        int64_t sum = 0;
        for (int32_t i = 0; i < groups; ++i) {
            int16_t s = 0;
            int32_t l = 0;
            double d = 0;
            float f = 0;
            bool b = false;
            int64_t w = 0;
            stream.readShort(s).readLong(l).readDouble(d).readFloat(f).readBool(b);
            stream.getInt64(w);
            sum += s + l + int64_t(d) + int64_t(f) + b + w;
        }
        benchmark::DoNotOptimize(sum);
    }
    report(state, bytes);
}

void StreamValues_memcpy(benchmark::State& state)
{
    runLimit(state, int64_t(kStreamBytes / kGroupBytes) * kGroupBytes);
}

}  // namespace

int main(int argc, char** argv)
{
    using benchmark::RegisterBenchmark;
    RegisterBenchmark("archive_objects/ours", ArchiveObjects_ours)->Unit(benchmark::kMillisecond);
    RegisterBenchmark("archive_objects/memcpy", ArchiveObjects_memcpy)->Unit(benchmark::kMillisecond);
    RegisterBenchmark("stream_values/ours", StreamValues_ours)->Unit(benchmark::kMillisecond);
    RegisterBenchmark("stream_values/memcpy", StreamValues_memcpy)->Unit(benchmark::kMillisecond);
    return lumisel::bench::runWithRatios(argc, argv);
}
