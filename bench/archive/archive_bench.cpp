// archive_bench: writing and reading back an archive of 100,000 small objects, and 64 MiB of
// mixed typed values through a memory stream, each against peers that do the same work in the
// same run (their results are compared with ours first):
// - archive_objects/boost_serialization: the same object graph through Boost.Serialization's
//   binary archives, the objects written through base-class pointers with object tracking on
//   (an identity table and a class table, as ours keeps) and read back into new objects;
// - stream_values/inline_cursor: the same values in the same encoding through a cursor whose
//   bounds-checked puts and gets are inline; stream_values/virtual_cursor: the same with one
//   virtual call per value, as a stream with virtual byte operations makes.

#include <benchmark/benchmark.h>
#include <boost/archive/binary_iarchive.hpp>
#include <boost/archive/binary_oarchive.hpp>
#include <boost/serialization/base_object.hpp>
#include <boost/serialization/export.hpp>
#include <boost/serialization/vector.hpp>

#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>
#include <vector>
#include "framework/core/archive.h"
#include "framework/core/array.h"
#include "framework/core/class_registry.h"
#include "framework/core/memory_stream.h"
#include "ratios.h"

namespace {

// Large enough that BenchItem's b wraps: item 40,000 keeps 40,000 & 0x7FFF = 7,232. The largest c
// is 99,999 * 3 = 299,997, well inside 32 bits. The read-back checks below repeat these formulas,
// so a change to a constructor has to be made there too.
constexpr int32_t kObjects = 100000;
constexpr int32_t kStreamBytes = 64 << 20;

// A small shared object: three numbers, 10 bytes of data.
class BenchItem : public FShared {
    CM_DECLARE_CLASS(BenchItem, FShared)
public:
    BenchItem() = default;
    explicit BenchItem(int32_t n) : a(n), b(int16_t(n & 0x7FFF)), c(n * 3) {}
    // Writes the fields with no tags or lengths, so read() must take them in the same order and
    // widths: 4, 2 and 4 bytes. The chained writes give no result of their own here; the archive's
    // error state is asked once at the end.
    bool write(FArchive& archive) override
    {
        FStream& stream = *archive.stream();
        stream.writeLong(a).writeShort(b).writeLong(c);
        return !archive.hasError();
    }
    bool read(FArchive& archive) override
    {
        FStream& stream = *archive.stream();
        // Stops at the first get that fails; the fields after it keep the values they had.
        return stream.getLong(a) && stream.getShort(b) && stream.getLong(c);
    }
    int32_t a = 0;
    int16_t b = 0;
    int32_t c = 0;
};

// Boost.Serialization's form of the same object: written through a pointer to its base.
struct BoostBase {
    // Makes the hierarchy polymorphic, which Boost needs to find the real class behind a BoostBase
    // pointer. The dynamic_cast in the check and the deletes through the base depend on it too.
    virtual ~BoostBase() = default;
    template <class Archive>
    void serialize(Archive&, unsigned)
    {
    }
};

struct BoostItem : BoostBase {
    BoostItem() = default;
    explicit BoostItem(int32_t n) : a(n), b(int16_t(n & 0x7FFF)), c(n * 3) {}
    template <class Archive>
    void serialize(Archive& archive, unsigned)
    {
        // The base writes no data, but base_object also registers the relation between BoostItem
        // and BoostBase, which Boost needs to save and load the item through a base pointer.
        archive& boost::serialization::base_object<BoostBase>(*this);
        archive& a& b& c;
    }
    int32_t a = 0;
    int16_t b = 0;
    int32_t c = 0;
};

}  // namespace

// Registers BoostItem under its name, so that an archive that meets it only through a BoostBase
// pointer can write it and create it again. Without it the save throws an unregistered class
// exception.
BOOST_CLASS_EXPORT(BoostItem)

CM_DEFINE_CLASS(BenchItem, 0);

namespace {

// A cursor over a block, bounds-checked, in the stream's encoding (least significant byte
// first, a boolean as 16 bits).
class InlineCursor {
public:
    InlineCursor(char* block, std::size_t size) : at_(block), end_(block + size) {}
    template <class T>
    void put(T value)
    {
        // Compares the room left with the value's size before anything moves, so a value is
        // written whole or not at all. A refusal does not stop later puts: with 4 bytes left a
        // double is refused, but an int32_t after it still goes in.
        if (std::size_t(end_ - at_) < sizeof value) {
            ok_ = false;
            return;
        }
        std::memcpy(at_, &value, sizeof value);
        at_ += sizeof value;
    }
    template <class T>
    void get(T& value)
    {
        if (std::size_t(end_ - at_) < sizeof value) {
            ok_ = false;
            return;
        }
        // memcpy because the values are packed without padding, so most addresses are not aligned
        // for their type. When the check above fails, value keeps what the caller set, hence the
        // zeros the callers start with.
        std::memcpy(&value, at_, sizeof value);
        at_ += sizeof value;
    }
    void putBool(bool value) { put(int16_t(value ? 1 : 0)); }
    void getBool(bool& value)
    {
        // Starts at 0 so that a failed read gives false; any value other than 0 reads as true.
        int16_t v = 0;
        get(v);
        value = v != 0;
    }
    bool ok() const { return ok_; }

private:
    char* at_;
    char* end_;
    bool ok_ = true;
};

// The same with each value through a virtual byte transfer.
class ByteCursor {
public:
    virtual ~ByteCursor() = default;
    virtual void putBytes(const void* bytes, std::size_t count) = 0;
    virtual void getBytes(void* bytes, std::size_t count) = 0;
};

class VirtualCursor : public ByteCursor {
public:
    VirtualCursor(char* block, std::size_t size) : at_(block), end_(block + size) {}
    // Out of line: the call stays a call even where the compiler guesses the class.
    [[gnu::noinline]] void putBytes(const void* bytes, std::size_t count) override
    {
        if (std::size_t(end_ - at_) < count) {
            ok_ = false;
            return;
        }
        std::memcpy(at_, bytes, count);
        at_ += count;
    }
    [[gnu::noinline]] void getBytes(void* bytes, std::size_t count) override
    {
        if (std::size_t(end_ - at_) < count) {
            ok_ = false;
            return;
        }
        std::memcpy(bytes, at_, count);
        at_ += count;
    }
    bool ok() const { return ok_; }

private:
    char* at_;
    char* end_;
    bool ok_ = true;
};

// The type of the argument alone decides how many bytes go out, so callers cast to the exact
// width. A boolean has to be passed as int16_t to fill the 16 bits of the encoding.
template <class T>
void put(ByteCursor& cursor, T value)
{
    cursor.putBytes(&value, sizeof value);
}
template <class T>
void get(ByteCursor& cursor, T& value)
{
    cursor.getBytes(&value, sizeof value);
}

CmArray* makeItems()
{
    auto* items = new CmArray(kObjects, 1024);
    // Hands the items over to the array: callers release only the array, and nothing else here
    // frees a BenchItem.
    items->setOwnsObjects(true);
    for (int32_t i = 0; i < kObjects; ++i)
        items->add(new BenchItem(i));
    return items;
}

// Takes the size from a measuring pass over the same root, so ArchiveObjects_ours can report its
// bytes without reading them from a timed stream.
int64_t archiveBytes(CmArray& items)
{
    FMemoryStream stream;
    FArchive archive(stream, true);
    return archive.measureRoot(&items);
}

void report(benchmark::State& state, int64_t bytes)
{
    // Each iteration writes the bytes once and reads them once, hence the factor 2; the "bytes"
    // counter is the size in one direction.
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes * 2);
    state.counters["bytes"] = double(bytes);
}

void ArchiveObjects_ours(benchmark::State& state)
{
    CmArray* items = makeItems();
    const int64_t bytes = archiveBytes(*items);
    bool checked = false;
    for (auto _ : state) {
        FMemoryStream stream;
        {
            // The inner block ends the writer's life before the stream is rewound and a reader is
            // opened on it.
            FArchive writer(stream, true);
            if (!writer.writeRoot(items))
                state.SkipWithError("write failed");
        }
        stream.rewind();
        FArchive reader(stream, false);
        CmObject* back = reader.readRoot();
        if (back == nullptr || static_cast<CmArray*>(back)->count() != kObjects)
            state.SkipWithError("read failed");
        else if (!checked) {
            // The same objects as the peer reads back.
            checked = true;
            // Compares every object, but only after the first good read of a call; later
            // iterations check just the count.
            for (int32_t i = 0; i < kObjects; ++i) {
                const auto* item = static_cast<const BenchItem*>(static_cast<CmArray*>(back)->at(i));
                if (item->a != i || item->b != int16_t(i & 0x7FFF) || item->c != i * 3) {
                    state.SkipWithError("read back other objects");
                    break;
                }
            }
        }
        if (back != nullptr)
            back->release();
    }
    report(state, bytes);
    items->release();
}

void ArchiveObjects_boostSerialization(benchmark::State& state)
{
    std::vector<BoostBase*> items;
    for (int32_t i = 0; i < kObjects; ++i)
        items.push_back(new BoostItem(i));
    std::vector<BoostBase*> back;
    int64_t bytes = 0;
    auto freeAll = [](std::vector<BoostBase*>& v) {
        for (BoostBase* p : v)
            delete p;
        v.clear();
    };
    for (auto _ : state) {
        std::stringstream stream(std::ios::in | std::ios::out | std::ios::binary);
        {
            // The archive must be destroyed before the stream is measured and read, since it may
            // complete its output only then.
            boost::archive::binary_oarchive out(stream);
            out << items;
        }
        // The write position is the archive's size, as the stream is new in each iteration. A
        // stringstream keeps a separate read position, still at the start, so no rewind is needed.
        bytes = int64_t(stream.tellp());
        // Frees the previous iteration's objects before the load replaces the pointers to them.
        // The last set survives the loop for the comparison below.
        freeAll(back);
        boost::archive::binary_iarchive in(stream);
        in >> back;
        benchmark::DoNotOptimize(back.data());
    }
    bool same = back.size() == items.size();
    for (int32_t i = 0; same && i < kObjects; ++i) {
        const auto* item = dynamic_cast<const BoostItem*>(back[std::size_t(i)]);
        same = item != nullptr && item->a == i && item->b == int16_t(i & 0x7FFF) && item->c == i * 3;
    }
    if (!same)
        state.SkipWithError("the peer read back other objects");
    report(state, bytes);
    freeAll(back);
    freeAll(items);
}

// One group of mixed values: 28 bytes.
constexpr int32_t kGroupBytes = 2 + 4 + 8 + 4 + 2 + 8;

// Rounds down to whole groups: 67,108,864 / 28 gives 2,396,745 groups, or 67,108,860 bytes, so the
// last 4 bytes of a block stay unused and no put runs out of room.
constexpr int32_t kGroups = kStreamBytes / kGroupBytes;

// Writes all groups before reading the first. The casts fix the encoding, and i * 0.5 is a double
// without one. The writes here, in writeAndReadVirtual and in writeAndReadOurs must keep the same
// order and widths, or sameAsOurs rejects the peer.
template <class Cursor>
int64_t writeAndReadInline(Cursor& out, Cursor& in)
{
    for (int32_t i = 0; i < kGroups; ++i) {
        out.put(int16_t(i));
        out.put(int32_t(i));
        out.put(i * 0.5);
        out.put(float(i));
        out.putBool((i & 1) != 0);
        out.put(int64_t(i) << 20);
    }
    int64_t sum = 0;
    for (int32_t i = 0; i < kGroups; ++i) {
        int16_t s = 0;
        int32_t l = 0;
        double d = 0;
        float f = 0;
        bool b = false;
        int64_t w = 0;
        in.get(s);
        in.get(l);
        in.get(d);
        in.get(f);
        in.getBool(b);
        in.get(w);
        // Uses every value read, so none of the reads can be dropped and a wrong one shows in the
        // sum. Group 3 adds 3 + 3 + 1 (from 1.5) + 3 + 1 + 3,145,728 = 3,145,739. The whole sum,
        // about 3 * 10^18, still fits 64 bits.
        sum += s + l + int64_t(d) + int64_t(f) + b + w;
    }
    return sum;
}

int64_t writeAndReadVirtual(ByteCursor& out, ByteCursor& in)
{
    for (int32_t i = 0; i < kGroups; ++i) {
        put(out, int16_t(i));
        put(out, int32_t(i));
        put(out, i * 0.5);
        put(out, float(i));
        put(out, int16_t((i & 1) != 0));
        put(out, int64_t(i) << 20);
    }
    int64_t sum = 0;
    for (int32_t i = 0; i < kGroups; ++i) {
        int16_t s = 0;
        int32_t l = 0;
        double d = 0;
        float f = 0;
        int16_t b = 0;
        int64_t w = 0;
        get(in, s);
        get(in, l);
        get(in, d);
        get(in, f);
        get(in, b);
        get(in, w);
        // b is the raw 16-bit value here, so it is turned into 0 or 1 to add what the bool adds in
        // the other two versions.
        sum += s + l + int64_t(d) + int64_t(f) + (b != 0) + w;
    }
    return sum;
}

int64_t writeAndReadOurs(std::vector<char>& block)
{
    FMemoryStream stream(block.data(), kStreamBytes);
    for (int32_t i = 0; i < kGroups; ++i) {
        stream.writeShort(int16_t(i)).writeLong(i).writeDouble(i * 0.5).writeFloat(float(i));
        stream.writeBool((i & 1) != 0);
        stream.putInt64(int64_t(i) << 20);
    }
    // One stream does both the writing and the reading, so it goes back to the start; the peers
    // use a second cursor instead.
    stream.rewind();
    int64_t sum = 0;
    for (int32_t i = 0; i < kGroups; ++i) {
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
    return sum;
}

// Each peer's bytes and sum are ours.
bool sameAsOurs(benchmark::State& state, const std::vector<char>& block, int64_t sum)
{
    // Made on the first call, after that peer's timed loop, and kept for the second peer, so the
    // reference run happens once and is in no measurement.
    static const auto ours = [] {
        std::vector<char> b(static_cast<std::size_t>(kStreamBytes));
        const int64_t s = writeAndReadOurs(b);
        return std::make_pair(std::move(b), s);
    }();
    // The bytes prove that the encoding is the same, the sum that the values were read back. The
    // comparison ends with the last whole group, since nothing writes the 4 bytes after it.
    if (sum == ours.second && std::memcmp(block.data(), ours.first.data(), std::size_t(kGroups) * kGroupBytes) == 0)
        return true;
    state.SkipWithError("the peer's bytes or values differ from ours");
    return false;
}

void StreamValues_ours(benchmark::State& state)
{
    // Allocated and zero-filled before the loop, so the timing covers neither.
    std::vector<char> block(static_cast<std::size_t>(kStreamBytes));
    for (auto _ : state)
        benchmark::DoNotOptimize(writeAndReadOurs(block));
    report(state, int64_t(kGroups) * kGroupBytes);
}

void StreamValues_inlineCursor(benchmark::State& state)
{
    std::vector<char> block(static_cast<std::size_t>(kStreamBytes));
    int64_t sum = 0;
    for (auto _ : state) {
        // Both cursors start at the front of the same block: out fills it, then in reads it. They
        // are made anew in each iteration because a cursor cannot go back.
        InlineCursor out(block.data(), block.size()), in(block.data(), block.size());
        sum = writeAndReadInline(out, in);
        benchmark::DoNotOptimize(sum);
    }
    if (sameAsOurs(state, block, sum))
        report(state, int64_t(kGroups) * kGroupBytes);
}

void StreamValues_virtualCursor(benchmark::State& state)
{
    std::vector<char> block(static_cast<std::size_t>(kStreamBytes));
    int64_t sum = 0;
    for (auto _ : state) {
        VirtualCursor out(block.data(), block.size()), in(block.data(), block.size());
        // Through pointers the compiler cannot see behind, so every value is a virtual call.
        ByteCursor* outCursor = &out;
        ByteCursor* inCursor = &in;
        benchmark::DoNotOptimize(outCursor);
        benchmark::DoNotOptimize(inCursor);
        sum = writeAndReadVirtual(*outCursor, *inCursor);
        benchmark::DoNotOptimize(sum);
    }
    if (sameAsOurs(state, block, sum))
        report(state, int64_t(kGroups) * kGroupBytes);
}

}  // namespace

int main(int argc, char** argv)
{
    using benchmark::RegisterBenchmark;
    // Registration has to come before the run below, which can only run benchmarks already
    // registered.
    RegisterBenchmark("archive_objects/ours", ArchiveObjects_ours)->Unit(benchmark::kMillisecond);
    RegisterBenchmark("archive_objects/boost_serialization", ArchiveObjects_boostSerialization)->Unit(benchmark::kMillisecond);
    RegisterBenchmark("stream_values/ours", StreamValues_ours)->Unit(benchmark::kMillisecond);
    RegisterBenchmark("stream_values/inline_cursor", StreamValues_inlineCursor)->Unit(benchmark::kMillisecond);
    RegisterBenchmark("stream_values/virtual_cursor", StreamValues_virtualCursor)->Unit(benchmark::kMillisecond);
    return lumisel::bench::runWithRatios(argc, argv);
}
