// What the instruments' device answers the plug-ins through the host's callback: the time
// record, the tempo at a sample position, the MIDI they send back and their parameter changes.

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "realtime/keld32/time_record.h"
#include "mixer/instruments/synth_device.h"
#include "sequencer/port_services.h"

// One record serves every caller: timeInfo hands out its address, so what a plug-in reads through
// that pointer changes at the next refill.
OrbTimeInfo synth_time_info{};

namespace {

// A quarter is 384 ticks of 40 subticks, hence 15360, and a MIDI clock is 15360 / 24 = 640
// subticks.
constexpr double kSubticksPerQuarter = 15360.0;
constexpr double kTicksPerQuarter = 384.0;
constexpr int32_t kSubticksPerClock = 640;   // 1/24 quarter

constexpr int32_t kChanged = 0x1;
constexpr int32_t kPlaying = 0x2;
constexpr int32_t kCycle = 0x4;
constexpr int32_t kAutomationWrites = 0x40;
constexpr int32_t kAutomationReads = 0x80;
constexpr int32_t kBarValid = 0x800;
constexpr int32_t kAlwaysValid = 0x4600;   // quarterPos, tempo, SMPTE
constexpr int32_t kBarAsked = 0x2800;
constexpr int32_t kClockAsked = 0x8000;

}  // namespace

// Packs index and value as five 7-bit groups each, high group first, since data bytes inside a
// system exclusive must stay below 0x80. The value becomes a 31-bit fraction: 0.5 gives 0x40000000
// and the bytes 04 00 00 00 00, while index 300 gives 00 00 00 02 2C.
void encode_parameter_sysex(int32_t index, float value, uint8_t out[16])
{
    const double clamped = std::isnan(value) ? 0.0 : std::min(1.0, std::max(0.0, double(value)));
    const double scaled = clamped * 2147483648.0;
    // 1.0 scales to 2147483648, one more than 31 bits hold, so the top end saturates.
    const uint32_t v = scaled >= 2147483647.0 ? 0x7FFFFFFFu : static_cast<uint32_t>(scaled);
    const uint32_t i = static_cast<uint32_t>(index);
    out[0] = 0xF0;
    out[1] = 0x3E;
    out[2] = 0x11;
    out[3] = 0x00;
    out[4] = 0x00;
    for (int k = 0; k < 5; ++k) {
        const int shift = 28 - 7 * k;
        out[5 + k] = static_cast<uint8_t>((i >> shift) & 0x7F);
        out[10 + k] = static_cast<uint8_t>((v >> shift) & 0x7F);
    }
    out[15] = 0xF7;
}

// Reverses encode_parameter_sysex; on false neither output is written. Fifteen bytes suffice, as
// the closing F7 is not looked at. The index can come back as any 32-bit pattern, negative ones
// included, so the receiver must check its range.
bool decode_parameter_sysex(const uint8_t* b, int32_t count, int32_t* index, float* value)
{
    if (b == nullptr || count < 15 || b[0] != 0xF0 || b[1] != 0x3E || b[2] != 0x11) return false;
    for (int k = 3; k < 15; ++k)
        if (b[k] >= 0x80) return false;
    // Five groups make 35 bits: the index lets the top ones fall off, while the value is gathered
    // in 64 bits so that the limit below still sees them.
    uint32_t i = 0;
    uint64_t v = 0;
    for (int k = 0; k < 5; ++k) {
        i = (i << 7) | (b[5 + k] & 0x7Fu);
        v = (v << 7) | (b[10 + k] & 0x7Fu);
    }
    // A damaged message may carry more than 31 bits: the value stays at most 1.0.
    v = std::min<uint64_t>(v, 0x7FFFFFFF);
    *index = static_cast<int32_t>(i);
    *value = static_cast<float>(double(v) * (1.0 / 2147483648.0));
    return true;
}

// While the device is open, the first call after processBlock has cleared timeInfoFresh refills
// the record and later calls return it as it stands. A closed device refills it on each call; one
// without slots returns it untouched.
OrbTimeInfo* OrbMidiDevice::timeInfo(int32_t mask)
{
    OrbTimeInfo& t = synth_time_info;
    if (!hasSlots() || (timeInfoFresh.load() != 0 && isOpen())) return &t;
    if (isOpen()) timeInfoFresh = 1;
    const int32_t latency = engine().outputLatency();
    double rate = 44100.0;
    engine().sampleRate(&rate);
    const TmTimeRecord& r = engine().timeRecord();
    const bool playing = r.running != 0;
    int32_t flags = playing ? kPlaying : 0;
    if (r.cycleOn != 0) flags |= kCycle;
    t.samplePos = playing ? double(engine().position() + latency) : double(engine().position());
    t.sampleRate = rate;
    t.nanoSeconds = engine().nanoSeconds();
    // One conversion yields the subtick position, the corrected sample position and the tempo in
    // thousandths, so 120000 becomes 120.0.
    int32_t corrected = 0, tempo = 0;
    const int32_t s = synthConverter_->samplesToPosition(static_cast<int32_t>(t.samplePos), &corrected, &tempo);
    t.samplePos = corrected;
    t.quarterPos = s / kSubticksPerQuarter;
    t.tempo = tempo * 0.001;
    t.cycleStartQuarterPos = r.leftLocator / kTicksPerQuarter;
    t.cycleEndQuarterPos = r.rightLocator / kTicksPerQuarter;
    t.timeSigNumerator = r.numerator;
    t.timeSigDenominator = r.denominator;
    t.smpteOffset = r.timecodeOffset;
    t.smpteFrameRate = r.frameType;
    // Either of the two bits in the mask gets both answers, and the signature found at the bar
    // replaces the one from the time record.
    if ((mask & kBarAsked) != 0) {
        int32_t numerator = 4, denominator = 4, offset = 0;
        synthConverter_->positionToBar(s, &numerator, &denominator, &offset);
        t.barQuarterPos = (s - offset) / kSubticksPerQuarter;
        t.timeSigNumerator = numerator;
        t.timeSigDenominator = denominator;
        flags |= kBarAsked;
    }
    // Rounds up to a multiple of 640: position 1000 gives 1280, and 1280 stays 1280, zero frames
    // away.
    if ((mask & kClockAsked) != 0) {
        // The next MIDI clock (a 24th of a quarter) at or after the position.
        const int32_t k = (s + kSubticksPerClock - 1) / kSubticksPerClock * kSubticksPerClock;
        t.framesToNextClock = static_cast<int32_t>(synthConverter_->positionToSamples(k) - t.samplePos);
        flags |= kClockAsked;
    }
    flags |= kAlwaysValid;
    // Compared before the automation bits go in, so switching automation alone does not report a
    // change. transportNotify zeroes lastTimeFlags, which forces kChanged on the next refill.
    if (flags != lastTimeFlags) flags |= kChanged;
    lastTimeFlags = flags & ~kChanged;
    if (engine().automationWrites()) flags |= kAutomationWrites;
    if (engine().automationReads()) flags |= kAutomationReads;
    t.flags = flags;
    return &t;
}

double OrbMidiDevice::tempoAt(double samplePos)
{
    if (!hasSlots()) return 120.0;
    int32_t tempo = 0;
    synthConverter_->samplesToPosition(static_cast<int32_t>(samplePos), nullptr, &tempo);
    return tempo * 0.001;
}

// Passes a plug-in's MIDI to the input under the port of its slot; an unknown plug-in counts as
// slot 0. With position 1000, latency 64 and block size 256, an event at delta 10 gets time 1074
// when stopped; when playing with the clock at sample 900 it gets 910.
int32_t OrbMidiDevice::receiveEvents(ANEffect* p, OrbEventList* list)
{
    int32_t index = 0;
    if (findSlot(p, &index) == nullptr) index = 0;
    const uint8_t port = static_cast<uint8_t>(portHighNibble() | (index & 0x0F));
    const int32_t base = engine().position() + engine().outputLatency();
    const int32_t n = engine().blockSize();
    const bool playing = engine().playing();
    const double now = playing ? engine().samplePosAtNanoSeconds(engine().nanoSeconds()) : 0.0;
    if (list == nullptr) return 1;
    for (int32_t k = 0; k < list->count; ++k) {
        const OrbMidiEvent* e = list->events[k];
        if (e == nullptr || e->type != 1) continue;
        const int32_t d = e->deltaFrames;
        // A plug-in's frame offset may be anything: the time is kept inside 0..INT32_MAX.
        const int64_t at = playing && d >= 0 && d < n ? static_cast<int64_t>(now) + d : int64_t{base} + d;
        const int32_t t = static_cast<int32_t>(std::clamp<int64_t>(at, 0, INT32_MAX));
        const uint32_t m = e->midiData[0] | (uint32_t{e->midiData[1]} << 8) | (uint32_t{e->midiData[2]} << 16);
        feed_midi_input(port, m, t);
    }
    return 1;
}

// Sends a parameter change into the sequencer's input as a system exclusive, only while the
// transport runs. A change at the slot's last sent position, or with its last sent value, is
// dropped, which thins out fast knob movements.
void OrbMidiDevice::sendParameterChange(ANEffect* p, int32_t index, float value)
{
    int32_t i = 0;
    SynthSlot* s = findSlot(p, &i);
    if (s == nullptr || running.load() == 0) return;
    const uint8_t port = static_cast<uint8_t>(portHighNibble() | (i & 0x0F));
    const int32_t pos = engine().position();
    if (pos == s->lastSysexPosition || value == s->lastParameterValue) return;
    s->lastSysexPosition = pos;
    s->lastParameterValue = value;
    encode_parameter_sysex(index, value, s->parameterSysex);
    uint8_t chunk[8];
    // The message travels in 8-byte chunks, the port first: bytes 1 to 7, then 8 to 14, then a
    // chunk with the closing F7. The leading F0 is not sent.
    for (int part = 0; part < 2; ++part) {
        chunk[0] = port;
        std::memcpy(chunk + 1, s->parameterSysex + 1 + 7 * part, 7);
        feed_sysex_input(port, chunk, pos);
    }
    std::memset(chunk, 0, sizeof chunk);
    chunk[0] = port;
    chunk[1] = 0xF7;
    feed_sysex_input(port, chunk, pos);
}
