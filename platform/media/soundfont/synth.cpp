#include "platform/media/soundfont/synth.h"

#include <fluidsynth.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <semaphore>
#include <thread>

#include "platform/base/clock.h"
#include "platform/base/paths.h"
#include "platform/base/thread.h"
#include "platform/media/wave/wave.h"

namespace plat::sf {

namespace {

constexpr uint32_t kRingFrames = 65536;   // a power of two above the most the renderer keeps ahead
// The reader's buffers the ring is sized for: the largest a wave output is set to.
constexpr uint32_t kLargestRead = 16384;
static_assert(kRingDepth + 2 * kLargestRead + kBlockFrames <= kRingFrames && (kRingFrames & (kRingFrames - 1)) == 0);
constexpr uint32_t kQueueBytes = 1 << 16;
constexpr size_t kLongestMessage = 4096;
constexpr uint32_t kSoloFrames = 1024;
constexpr int kSoloBuffers = 3;
constexpr auto kIdleWake = std::chrono::milliseconds(20);
constexpr int kPercussionFileBank = 128;
constexpr int64_t kPaceWindowNs = 30'000'000;   // a read this near its pace keeps it
constexpr const char* kDefaultGm = "/usr/share/sounds/sf2/default-GM.sf2";

// Messages from any thread to the render thread: [due frame, 8 bytes; length low, length high;
// bytes...] in a byte ring, each of 1..kLongestMessage bytes. The due frame is the ring position
// where the message takes effect. Writers take a spin lock for the few bytes they copy; the
// render thread takes it to read them out.
class MessageQueue {
public:
    bool push(std::span<const uint8_t> bytes, uint64_t due)
    {
        const size_t need = bytes.size() + kHeadBytes;
        lock();
        const bool room = head_ - tail_ + need <= kQueueBytes;
        if (room) {
            for (int i = 0; i < 8; ++i)
                put(uint8_t(due >> (8 * i)));
            put(uint8_t(bytes.size()));
            put(uint8_t(bytes.size() >> 8));
            for (uint8_t b : bytes)
                put(b);
        }
        unlock();
        return room;
    }
    // Hands each message due before the frame `limit` to `take(due, bytes)`, in their order; stops
    // at the first one due later.
    template <class Take>
    void drain(uint64_t limit, Take take)
    {
        lock();
        while (tail_ != head_) {
            uint64_t due = 0;
            for (int i = 0; i < 8; ++i)
                due |= uint64_t(peek(i)) << (8 * i);
            if (due >= limit)
                break;
            tail_ += 8;
            const size_t length = size_t(get()) | size_t(get()) << 8;
            for (size_t i = 0; i < length; ++i)
                scratch_[i] = get();
            unlock();
            take(due, std::span<const uint8_t>(scratch_.data(), length));
            lock();
        }
        unlock();
    }
    void clear()
    {
        lock();
        tail_ = head_;
        unlock();
    }

private:
    void lock()
    {
        while (busy_.test_and_set(std::memory_order_acquire))
            std::this_thread::yield();
    }
    void unlock() { busy_.clear(std::memory_order_release); }
    void put(uint8_t b) { bytes_[head_++ % kQueueBytes] = b; }
    uint8_t get() { return bytes_[tail_++ % kQueueBytes]; }
    uint8_t peek(int at) const { return bytes_[(tail_ + uint64_t(at)) % kQueueBytes]; }

    static constexpr size_t kHeadBytes = 10;

    std::atomic_flag busy_ = ATOMIC_FLAG_INIT;
    std::array<uint8_t, kQueueBytes> bytes_{};
    std::array<uint8_t, kLongestMessage> scratch_{};   // the render thread's copy of one message
    uint64_t head_ = 0;
    uint64_t tail_ = 0;
};

struct Slot {
    int sfont = -1;              // libfluidsynth's id, -1 when empty
    std::string path;            // as the program gave it
    std::string name;
    std::bitset<128> cleared;
};

// Lives for the whole process: the wave threads may still look at it while it stops.
struct Synthesizer final : wave::MixSource {
    // Owned by the main threads, under `lock`.
    std::mutex lock;
    int starts = 0;
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    std::thread renderer;
    std::string gmPath;
    std::array<Slot, kBankSlots> slots;

    std::atomic<bool> active{false};
    std::atomic<bool> quit{false};
    std::atomic<bool> gmLoaded{true};
    MessageQueue messages;

    // The ring: the render thread writes, the output's thread reads.
    std::array<float, 2 * kRingFrames> ring{};
    std::atomic<uint64_t> written{0};
    std::atomic<uint64_t> consumed{0};
    std::counting_semaphore<(1 << 30)> wake{0};
    std::atomic<bool> rendererWaits{false};
    std::atomic<uint64_t> underruns{0};
    std::atomic<uint64_t> dropped{0};
    std::atomic<uint64_t> blocks{0};
    // The reader's pace: the ring position after its last read and the clock then (0: it has
    // not read since its output opened), and the largest buffer it reads at once.
    std::atomic<uint64_t> anchorFrame{0};
    std::atomic<uint64_t> anchorNs{0};
    std::atomic<uint32_t> readerFrames{0};

    // The output that reads the ring, and the one of our own when it plays alone.
    std::atomic<wave::Device*> reader{nullptr};
    std::mutex soloLock;
    std::atomic<int> midiOpens{0};
    std::unique_ptr<wave::Device> solo;
    std::atomic<bool> soloRuns{false};
    std::array<std::array<int16_t, 2 * kSoloFrames>, kSoloBuffers> soloData{};
    std::array<wave::Header, kSoloBuffers> soloHeaders{};
    std::atomic<wave::Device*> soloDevice{nullptr};   // set while ours is open
    std::atomic<bool> soloWanted{false};   // the render thread opens ours when it can

    void render();
    void renderBlock(uint64_t at, float* left, float* right);
    void apply(std::span<const uint8_t> message);
    uint32_t readRing(float* out, uint32_t frames);
    void noteRead(uint32_t frames, uint64_t atNs);
    uint64_t renderTarget() const;
    uint64_t dueFrame() const;
    void startSolo();
    void stopSolo();

    void output_opening(const wave::Format& format, bool own, uint32_t bufferFrames) override;
    void output_opened(wave::Device* device) override;
    void output_closed(wave::Device* device) override;
    void mix(wave::Device* device, void* data, uint32_t bytes) override;
};

Synthesizer& the()
{
    static Synthesizer* synthesizer = new Synthesizer;
    return *synthesizer;
}

// The synthesizer takes the first output that opens, running or not, so that it mixes into the
// program's output whenever it starts later.
[[maybe_unused]] const bool gMixSourceSet = (wave::set_mix_source(&the()), true);

// The formats the ring is mixed into: integer PCM of 16, 24 or 32 bits at the synthesizer's rate.
bool mixable(const wave::Format& format)
{
    return format.tag == wave::kFormatPcm && format.rate == kSampleRate && format.channels >= 1 &&
           (format.bits == 16 || format.bits == 24 || format.bits == 32);
}

void quietLog(int, const char*, void*) {}

int fileBankOf(uint16_t slot) { return slot == kPercussionBank || slot == kPercussionNumber ? kPercussionFileBank : 0; }
uint16_t slotOf(uint16_t slot) { return slot == kPercussionBank || slot == kPercussionNumber ? 0 : slot; }

fluid_preset_t* presetOf(Synthesizer& s, uint16_t slot, uint16_t program)
{
    if (s.synth == nullptr || program > 127 || (slotOf(slot) >= kBankSlots))
        return nullptr;
    const Slot& held = s.slots[slotOf(slot)];
    if (held.sfont < 0 || (fileBankOf(slot) == 0 && held.cleared[program]))
        return nullptr;
    fluid_sfont_t* font = fluid_synth_get_sfont_by_id(s.synth, held.sfont);
    return font != nullptr ? fluid_sfont_get_preset(font, fileBankOf(slot), program) : nullptr;
}

bool hasPercussion(Synthesizer& s)
{
    for (uint16_t p = 0; p < 128; ++p)
        if (presetOf(s, kPercussionBank, p) != nullptr)
            return true;
    return false;
}

std::string baseName(const std::string& path)
{
    const size_t cut = path.find_last_of("\\/");
    std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// A file larger than the machine's memory answers "no memory" without trying.
bool fitsInMemory(const std::string& hostPath)
{
    struct stat st{};
    if (::stat(hostPath.c_str(), &st) != 0)
        return true;
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    return pages <= 0 || pageSize <= 0 || uint64_t(st.st_size) < uint64_t(pages) * uint64_t(pageSize);
}

// Loads a file into a slot under the lock: the slot's old file is replaced.
int32_t loadLocked(Synthesizer& s, uint16_t slot, const std::string& hostPath, const std::string& shownPath)
{
    if (!fitsInMemory(hostPath))
        return kLoadNoMemory;
    const int id = fluid_synth_sfload(s.synth, hostPath.c_str(), 1);
    if (id == FLUID_FAILED)
        return kLoadFailed;
    Slot& held = s.slots[slot];
    if (held.sfont >= 0)
        fluid_synth_sfunload(s.synth, held.sfont, 1);
    fluid_synth_set_bank_offset(s.synth, id, slot);
    held = Slot{id, shownPath, baseName(shownPath), {}};
    return kLoadOk;
}

void Synthesizer::render()
{
    if (!gmPath.empty()) {
        std::string windows = fs::host_to_windows(gmPath).value_or(gmPath);
        std::lock_guard guard(lock);
        loadLocked(*this, 0, gmPath, windows);
    }
    gmLoaded.store(true);
    gmLoaded.notify_all();
    set_current_thread_priority(Priority::TimeCritical);   // after the long load

    std::array<float, kBlockFrames> left{};
    std::array<float, kBlockFrames> right{};
    while (!quit.load(std::memory_order_acquire)) {
        const uint64_t at = written.load(std::memory_order_relaxed);
        const uint64_t target = renderTarget();
        if (at + kBlockFrames > target) {
            // Ahead of the reader: wait until its pace has used up a block, or a read wakes us.
            const uint64_t ms = (at + kBlockFrames - target) * 1000 / kSampleRate + 1;
            const auto wait = std::min<std::chrono::milliseconds>(std::chrono::milliseconds(ms), kIdleWake);
            rendererWaits.store(true);
            if (renderTarget() < at + kBlockFrames && !quit.load() && !wake.try_acquire_for(wait) &&
                soloWanted.exchange(false))
                startSolo();
            rendererWaits.store(false);
            continue;
        }
        renderBlock(at, left.data(), right.data());
    }
}

// One block at ring position `at`: each message due in it takes effect at its frame.
void Synthesizer::renderBlock(uint64_t at, float* left, float* right)
{
    uint32_t done = 0;
    messages.drain(at + kBlockFrames, [&](uint64_t due, std::span<const uint8_t> message) {
        const uint32_t offset = due > at ? uint32_t(std::min<uint64_t>(due - at, kBlockFrames)) : 0;
        if (offset > done) {
            fluid_synth_write_float(synth, int(offset - done), left, int(done), 1, right, int(done), 1);
            done = offset;
        }
        apply(message);
    });
    if (done < kBlockFrames)
        fluid_synth_write_float(synth, int(kBlockFrames - done), left, int(done), 1, right, int(done), 1);
    const uint32_t base = uint32_t(at % kRingFrames);
    for (uint32_t i = 0; i < kBlockFrames; ++i) {
        const uint32_t to = (base + i) % kRingFrames;
        ring[2 * to] = left[i];
        ring[2 * to + 1] = right[i];
    }
    written.store(at + kBlockFrames, std::memory_order_release);
    blocks.fetch_add(1, std::memory_order_relaxed);
}

// Where the renderer stops: the reader's position as its pace moves it on from its last read,
// plus the depth. It is never more than the depth and two of the reader's buffers past what was
// read (an output queues two or more buffers when it starts, and a reader may stall).
uint64_t Synthesizer::renderTarget() const
{
    const uint64_t read = consumed.load();
    const uint64_t most = read + kRingDepth + 2 * uint64_t(readerFrames.load());
    const uint64_t since = anchorNs.load();
    if (since == 0)
        return most;
    const uint64_t now = clock_peek_ns();
    const uint64_t elapsed = std::min<uint64_t>(now > since ? now - since : 0, 10'000'000'000ull);
    const uint64_t paced = anchorFrame.load() + elapsed * kSampleRate / 1'000'000'000ull + kRingDepth;
    return std::min(std::max(paced, read + kRingDepth), most);
}

// The ring position where a message posted now takes effect: the depth past the reader's paced
// position, so that every message is as far from its sound as the next; 0 (the next block)
// while nothing reads.
uint64_t Synthesizer::dueFrame() const
{
    if (anchorNs.load() == 0)
        return 0;
    return renderTarget();
}

void Synthesizer::apply(std::span<const uint8_t> m)
{
    if (m.empty())
        return;
    const uint8_t status = m[0];
    if (status == 0xF0) {
        const size_t end = m.size() >= 2 && m.back() == 0xF7 ? m.size() - 1 : m.size();
        if (end > 1)
            fluid_synth_sysex(synth, reinterpret_cast<const char*>(m.data() + 1), int(end - 1), nullptr, nullptr, nullptr, 0);
        return;
    }
    const int channel = status & 0x0F;
    const int d1 = m.size() > 1 ? m[1] & 0x7F : 0;
    const int d2 = m.size() > 2 ? m[2] & 0x7F : 0;
    switch (status & 0xF0) {
    case 0x80: fluid_synth_noteoff(synth, channel, d1); break;
    case 0x90:
        if (d2 == 0)
            fluid_synth_noteoff(synth, channel, d1);
        else
            fluid_synth_noteon(synth, channel, d1, d2);
        break;
    case 0xA0: fluid_synth_key_pressure(synth, channel, d1, d2); break;
    case 0xB0: fluid_synth_cc(synth, channel, d1, d2); break;
    case 0xC0: fluid_synth_program_change(synth, channel, d1); break;
    case 0xD0: fluid_synth_channel_pressure(synth, channel, d1); break;
    case 0xE0: fluid_synth_pitch_bend(synth, channel, d1 | d2 << 7); break;
    default:
        if (status == 0xFF)
            fluid_synth_system_reset(synth);
        break;
    }
}

uint32_t Synthesizer::readRing(float* out, uint32_t frames)
{
    const uint64_t from = consumed.load(std::memory_order_relaxed);
    const uint64_t ready = written.load(std::memory_order_acquire) - from;
    const uint32_t n = uint32_t(std::min<uint64_t>(ready, frames));
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t at = uint32_t((from + i) % kRingFrames);
        out[2 * i] = ring[2 * at];
        out[2 * i + 1] = ring[2 * at + 1];
    }
    std::fill(out + 2 * n, out + 2 * frames, 0.0f);
    if (n < frames)
        underruns.fetch_add(1, std::memory_order_relaxed);
    consumed.store(from + n);
    return n;
}

// After a read of one buffer of `frames`, begun at `atNs`: the reader's pace moves on from here.
// A reader that keeps its pace reads each buffer one buffer's time after the one before; the
// thread that reads wakes a little early or late each time, and the place of every message
// follows the reader's time, so the read is taken where the pace puts it, moved an eighth of
// the way to when it came (which follows the device's clock). A read far from the pace (a
// start, the buffers queued at once, a stall) sets the pace anew.
void Synthesizer::noteRead(uint32_t frames, uint64_t atNs)
{
    if (frames > readerFrames.load())
        readerFrames.store(std::min(frames, kLargestRead));
    const uint64_t at = consumed.load();
    const uint64_t lastNs = anchorNs.load(), lastFrame = anchorFrame.load();
    uint64_t stamp = atNs;
    if (lastNs != 0 && at > lastFrame) {
        const int64_t paced = int64_t(lastNs + (at - lastFrame) * 1'000'000'000ull / kSampleRate);
        const int64_t off = int64_t(atNs) - paced;
        if (off > -kPaceWindowNs && off < kPaceWindowNs)
            stamp = uint64_t(paced + off / 8);
    }
    anchorFrame.store(at);
    anchorNs.store(std::max<uint64_t>(stamp, 1));
    if (rendererWaits.load())
        wake.release();
}

// Adds a sample to the one at `at` with saturation and moves `at` past it.
template <int Bytes>
struct PcmAdd {
    uint16_t skip;   // the bytes of the channels past the first two, per frame
    void operator()(uint8_t*& at, float value) const
    {
        constexpr double scale = double((int64_t(1) << (8 * Bytes - 1)) - 1);
        int64_t old = 0;
        std::memcpy(&old, at, Bytes);
        old = int64_t(uint64_t(old) << (64 - 8 * Bytes)) >> (64 - 8 * Bytes);
        const double sum = double(old) + double(value) * scale;
        const int64_t clipped = int64_t(std::clamp(sum, -scale - 1.0, scale));
        std::memcpy(at, &clipped, Bytes);
        at += Bytes;
    }
};

template <int Bytes>
void mixPcm(Synthesizer& s, uint8_t* data, uint32_t frames, uint16_t channels)
{
    std::array<float, 2 * kBlockFrames> stereo;
    const PcmAdd<Bytes> add{uint16_t(channels > 2 ? (channels - 2) * Bytes : 0)};
    const uint64_t began = clock_peek_ns();
    const uint32_t asked = frames;
    while (frames > 0) {
        const uint32_t n = std::min(frames, kBlockFrames);
        s.readRing(stereo.data(), n);
        for (uint32_t i = 0; i < n; ++i) {
            const float l = stereo[2 * i];
            const float r = stereo[2 * i + 1];
            if (channels == 1) {
                add(data, 0.5f * (l + r));
            } else {
                add(data, l);
                add(data, r);
                data += add.skip;
            }
        }
        frames -= n;
    }
    s.noteRead(asked, began);
}

void soloDone(wave::Device* device, wave::Msg msg, void* instance, wave::Header* header)
{
    auto& s = *static_cast<Synthesizer*>(instance);
    if (msg != wave::Msg::OutDone || header == nullptr || !s.soloRuns.load())
        return;
    std::memset(header->data, 0, header->length);
    device->submit(*header);
}

}  // namespace

void Synthesizer::startSolo()
{
    std::lock_guard guard(soloLock);
    if (solo || !active.load() || midiOpens.load() == 0 || reader.load() != nullptr || wave::count(wave::Dir::Out) == 0)
        return;
    std::unique_ptr<wave::Device> device;
    const wave::Mm opened = wave::open_for_mix_source(0, wave::pcm_format(2, kSampleRate, 16), &soloDone, this, device, {kSoloFrames});
    if (opened == wave::Mm::Allocated)
        soloWanted.store(true);
    if (opened != wave::Mm::Ok)
        return;
    if (reader.load() != device.get()) {
        device->close();
        return;
    }
    soloDevice.store(device.get());
    solo = std::move(device);
    soloRuns.store(true);
    for (int i = 0; i < kSoloBuffers; ++i) {
        soloData[i].fill(0);
        soloHeaders[i] = wave::Header{};
        soloHeaders[i].data = soloData[i].data();
        soloHeaders[i].length = uint32_t(sizeof(soloData[i]));
        solo->prepare(soloHeaders[i]);
        solo->submit(soloHeaders[i]);
    }
}

void Synthesizer::stopSolo()
{
    std::unique_ptr<wave::Device> device;
    {
        std::lock_guard guard(soloLock);
        soloRuns.store(false);
        device = std::move(solo);
    }
    if (device) {
        device->reset();
        for (wave::Header& h : soloHeaders)
            device->unprepare(h);
        device->close();
        soloDevice.store(nullptr);
    }
}

void Synthesizer::output_opening(const wave::Format& format, bool own, uint32_t bufferFrames)
{
    // A program output that can take the ring replaces the one of our own.
    if (!own && mixable(format))
        stopSolo();
    // The renderer gets ahead by the new reader's first buffers before it reads.
    if (mixable(format) && reader.load() == nullptr) {
        anchorNs.store(0);
        readerFrames.store(std::min(bufferFrames, kLargestRead));
        if (rendererWaits.load())
            wake.release();
    }
}

void Synthesizer::output_opened(wave::Device* device)
{
    if (device == nullptr || !mixable(device->format()))
        return;
    wave::Device* none = nullptr;
    reader.compare_exchange_strong(none, device);
}

void Synthesizer::output_closed(wave::Device* device)
{
    wave::Device* was = device;
    // The closed output lets its device go only after this: the render thread opens ours.
    if (reader.compare_exchange_strong(was, nullptr) && device != soloDevice.load())
        soloWanted.store(true);
}

void Synthesizer::mix(wave::Device* device, void* data, uint32_t bytes)
{
    if (device == reader.load(std::memory_order_acquire) && active.load(std::memory_order_acquire))
        mix_pcm(data, bytes, device->format());
}

void mix_pcm(void* data, uint32_t bytes, const wave::Format& format)
{
    const uint32_t frames = format.block_align > 0 ? bytes / format.block_align : 0;
    auto* at = static_cast<uint8_t*>(data);
    switch (format.bits) {
    case 16: mixPcm<2>(the(), at, frames, format.channels); break;
    case 24: mixPcm<3>(the(), at, frames, format.channels); break;
    case 32: mixPcm<4>(the(), at, frames, format.channels); break;
    default: break;
    }
}

std::string default_gm_soundfont()
{
    if (const char* chosen = std::getenv("LUMISEL_GM_SOUNDFONT"))
        return chosen;
    struct stat st{};
    return ::stat(kDefaultGm, &st) == 0 ? kDefaultGm : "";
}

bool start(const std::string& gm_host_path)
{
    Synthesizer& s = the();
    std::lock_guard guard(s.lock);
    if (s.starts++ > 0)
        return true;
    for (int level = FLUID_PANIC; level <= FLUID_DBG; ++level)
        fluid_set_log_function(level, &quietLog, nullptr);
    s.settings = new_fluid_settings();
    if (s.settings != nullptr) {
        fluid_settings_setnum(s.settings, "synth.sample-rate", kSampleRate);
        fluid_settings_setint(s.settings, "synth.polyphony", 256);
        fluid_settings_setint(s.settings, "synth.threadsafe-api", 1);
        fluid_settings_setint(s.settings, "synth.dynamic-sample-loading", 0);
        s.synth = new_fluid_synth(s.settings);
    }
    if (s.synth == nullptr) {
        if (s.settings != nullptr)
            delete_fluid_settings(s.settings);
        s.settings = nullptr;
        s.starts = 0;
        return false;
    }
    s.slots = {};
    s.messages.clear();
    s.written.store(0);
    s.consumed.store(0);
    s.underruns.store(0);
    s.dropped.store(0);
    s.blocks.store(0);
    s.anchorFrame.store(0);
    s.anchorNs.store(0);
    s.readerFrames.store(0);
    s.quit.store(false);
    s.gmPath = gm_host_path;
    s.gmLoaded.store(gm_host_path.empty());
    s.active.store(true);
    s.renderer = std::thread([&s] { s.render(); });
    return true;
}

void stop()
{
    Synthesizer& s = the();
    std::unique_lock guard(s.lock);
    if (s.starts == 0 || --s.starts > 0)
        return;
    guard.unlock();
    s.active.store(false);
    s.stopSolo();
    s.quit.store(true);
    s.wake.release();
    s.renderer.join();
    s.soloWanted.store(false);
    guard.lock();
    delete_fluid_synth(s.synth);
    delete_fluid_settings(s.settings);
    s.synth = nullptr;
    s.settings = nullptr;
    s.slots = {};
    s.gmLoaded.store(true);
}

bool running() { return the().active.load(); }

void wait_gm_loaded()
{
    Synthesizer& s = the();
    while (!s.gmLoaded.load())
        s.gmLoaded.wait(false);
}

int32_t load_bank(uint16_t slot, const std::string& windows_path)
{
    Synthesizer& s = the();
    wait_gm_loaded();
    const std::optional<std::string> host = fs::host_path(windows_path);
    std::lock_guard guard(s.lock);
    if (s.synth == nullptr || slot >= kBankSlots)
        return kLoadFailed;
    return host ? loadLocked(s, slot, *host, windows_path) : kLoadFailed;
}

bool clear_bank(uint16_t slot)
{
    Synthesizer& s = the();
    wait_gm_loaded();
    std::lock_guard guard(s.lock);
    if (s.synth == nullptr || slotOf(slot) >= kBankSlots || slotOf(slot) != slot)
        return false;
    Slot& held = s.slots[slot];
    if (held.sfont >= 0)
        fluid_synth_sfunload(s.synth, held.sfont, 1);
    held = Slot{};
    return true;
}

bool bank_in_use(uint16_t slot)
{
    Synthesizer& s = the();
    wait_gm_loaded();
    std::lock_guard guard(s.lock);
    if (fileBankOf(slot) != 0)
        return hasPercussion(s);
    return slot < kBankSlots && s.slots[slot].sfont >= 0;
}

std::string bank_name(uint16_t slot)
{
    Synthesizer& s = the();
    wait_gm_loaded();
    std::lock_guard guard(s.lock);
    if (fileBankOf(slot) != 0)
        return hasPercussion(s) ? s.slots[0].name + " Drums" : "";
    return slot < kBankSlots ? s.slots[slot].name : "";
}

std::string bank_path(uint16_t slot)
{
    Synthesizer& s = the();
    wait_gm_loaded();
    std::lock_guard guard(s.lock);
    return slot < kBankSlots ? s.slots[slot].path : "";
}

std::string preset_name(uint16_t slot, uint16_t program)
{
    Synthesizer& s = the();
    wait_gm_loaded();
    std::lock_guard guard(s.lock);
    fluid_preset_t* preset = presetOf(s, slot, program);
    const char* name = preset != nullptr ? fluid_preset_get_name(preset) : nullptr;
    return name != nullptr ? name : "";
}

bool clear_preset(uint16_t slot, uint16_t program)
{
    Synthesizer& s = the();
    wait_gm_loaded();
    std::lock_guard guard(s.lock);
    if (slot >= kBankSlots || program > 127 || s.slots[slot].sfont < 0)
        return false;
    s.slots[slot].cleared.set(program);
    return true;
}

bool post(std::span<const uint8_t> bytes)
{
    Synthesizer& s = the();
    if (!s.active.load(std::memory_order_acquire) || bytes.empty() || bytes.size() > kLongestMessage)
        return false;
    if (s.messages.push(bytes, s.dueFrame()))
        return true;
    s.dropped.fetch_add(1, std::memory_order_relaxed);
    return false;
}

uint32_t read(float* out, uint32_t frames)
{
    Synthesizer& s = the();
    const uint64_t began = clock_peek_ns();
    const uint32_t n = s.readRing(out, frames);
    s.noteRead(frames, began);
    return n;
}

uint32_t available()
{
    Synthesizer& s = the();
    return uint32_t(s.written.load(std::memory_order_acquire) - s.consumed.load());
}

bool wait_ahead(uint32_t timeout_ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    the().wake.release();
    Synthesizer& s = the();
    while (running() && s.written.load() + kBlockFrames <= s.renderTarget()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::yield();
    }
    return running();
}

Counters counters()
{
    Synthesizer& s = the();
    return {s.underruns.load(), s.dropped.load(), s.blocks.load()};
}

void midi_output_opened()
{
    Synthesizer& s = the();
    s.midiOpens.fetch_add(1);
    s.startSolo();
}

void midi_output_closed()
{
    Synthesizer& s = the();
    if (s.midiOpens.fetch_sub(1) == 1)
        s.stopSolo();
}

bool playing_alone()
{
    Synthesizer& s = the();
    std::lock_guard guard(s.soloLock);
    return s.solo != nullptr;
}

}  // namespace plat::sf
