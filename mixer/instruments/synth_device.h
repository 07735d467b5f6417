#pragma once
// The plug-in instruments as MIDI output ports: OrbMidiDevice offers up to 16 loaded
// instruments as the output ports of the driver "Synths". What any sender writes to port n is
// played on the instrument in slot n: each message gets a time in samples, waits in the slot's
// time-ordered queue and is handed to the plug-in in the event list of the audio block it falls
// in, at its offset in that block. The delivery runs in the engine's pre-channels hook, once
// per block; the instrument queue of the sequencer (sequencer/instrument_queue.h) is read there
// too. The same device answers the plug-ins' questions about the transport, takes the MIDI they
// send back and turns their parameter changes into system exclusive that recording keeps.
//
// Threads: drainOutputPort runs on the senders' threads (timer thread while playing, main
// thread for direct sends); processBlock and the deliveries on the engine's thread. The slot
// queues' busy counts are the only guard between them; the senders convert times with a
// converter of their own under a short guard, so the engine thread's converter (timeInfo) is
// never shared. Assigning and removing instruments runs on the main thread; a removal waits for
// the block being delivered to end, so that no plug-in is called once it was taken away.
// Nothing allocates after a slot is built.

#include <atomic>
#include <cstdint>

#include "audio/system/time_converter.h"
#include "audio/system/timed_midi_queue.h"
#include "engine/api/orbdll.h"
#include "mixer/loaded_plugin.h"
#include "plugins/kit/orb_protocol.h"
#include "sequencer/port_driver.h"

struct TmTimeRecord;

// What the device reads of the audio engine and the transport. The default reads the engine
// (SM_* calls) and the audio system; tests give a clock of their own.
class SynthEngine {
public:
    virtual ~SynthEngine() = default;
    virtual int32_t position();                      // SM_getPosition
    virtual int32_t outputLatency();
    virtual int32_t blockSize();
    virtual bool sampleRate(double* rate);           // false: the engine gives none
    virtual double nanoSeconds();
    virtual double samplePosAtNanoSeconds(double nanoseconds);
    virtual bool playing();                          // the audio system plays
    virtual void setPreChannelsProc(SmHostProcedure procedure);
    // The transport's time record (running, signature, locators, frame type, SMPTE offset).
    virtual const TmTimeRecord& timeRecord();
    // The audio mixer's automation switches.
    virtual bool automationWrites();
    virtual bool automationReads();
    // Sets a parameter of an instrument through the plug-in host; false when there is no host.
    virtual bool setParameter(ANEffect* effect, int32_t index, float value);
};

// The plug-in host's setParameter, installed by the host while it exists.
extern int32_t (*synth_host_set_parameter)(ANEffect* effect, int32_t index, float value);
extern bool (*synth_host_automation_switch)(bool writes);
// The host's dispatcher call, which keeps the host's floating-point state across the plug-in;
// while null the record's dispatcher is called directly.
extern intptr_t (*synth_host_dispatch)(OrbPluginRecord* record, int32_t opcode, int32_t index, int32_t value, void* ptr,
                                       float opt) noexcept;

class SynthSlot : public ATimedMidiQueue {
public:
    static constexpr int32_t kEvents = 1024;

    SynthSlot();
    ~SynthSlot() override;
    SynthSlot(const SynthSlot&) = delete;
    SynthSlot& operator=(const SynthSlot&) = delete;

    float lastParameterValue = -1000.0f;
    ANEffect* plugin = nullptr;
    OrbEventList* eventLists[2] = {};
    OrbMidiEvent eventsA[kEvents];
    OrbMidiEvent eventsB[kEvents];
    OrbEventList singleList{};
    OrbMidiEvent singleEvent{};
    uint8_t parameterSysex[16] = {};
    char displayName[64] = {};
    int32_t lastSysexPosition = -2;
    uint8_t assigned = 0;
    uint8_t listToggle = 0;
    uint8_t acceptsMidi = 0;
    uint8_t spare = 0;
};

class OrbMidiDevice : public KeldMidiDevice {
    CM_DECLARE_CLASS(OrbMidiDevice, KeldMidiDevice)
public:
    static constexpr int32_t kSlots = 16;

    // The registry's empty device and the one the program makes (engine not owned; null: the
    // engine itself).
    OrbMidiDevice();
    explicit OrbMidiDevice(SynthEngine* engine);
    // An independent device: its own slots, pools and lists, no instruments.
    OrbMidiDevice(const OrbMidiDevice& other);
    OrbMidiDevice& operator=(const OrbMidiDevice&) = delete;
    ~OrbMidiDevice() override;

    void open() override;
    void close() override;
    void drainOutputPort(IomPort* port) override;

    // The plug-in host: an instrument asks for MIDI (assign, then enable), or goes.
    bool assignSynth(ANEffect* p);
    void enableSynth(ANEffect* p);
    void removeSynth(ANEffect* p);

    // Once per audio block on the engine's thread.
    void processBlock();
    // A transport notification of the real-time extension.
    void transportNotify(int32_t code);

    // Host services asked by the plug-ins.
    OrbTimeInfo* timeInfo(int32_t mask);
    double tempoAt(double samplePos);
    int32_t receiveEvents(ANEffect* p, OrbEventList* list);
    void sendParameterChange(ANEffect* p, int32_t index, float value);

    SynthSlot* findSlot(ANEffect* p, int32_t* index);
    bool anySynth() const;
    // False for the registry's empty device, which has neither slots nor converter.
    bool hasSlots() const;
    SynthSlot& slot(int32_t i) { return *slots_[i]; }
    // The ports' high nibble: the driver's slot in the extension.
    uint8_t portHighNibble() const { return static_cast<uint8_t>((driverRecord()->slot << 4) & 0xF0); }
    bool playable(int32_t i) const;
    ATimeConverter& converter() { return *synthConverter_; }

    double sampleRate = 44100.0;
    int32_t lastTimeFlags = 0;
    std::atomic<uint8_t> transportChanged{0};
    std::atomic<uint8_t> running{0};
    std::atomic<uint8_t> locatorsChanged{0};
    std::atomic<uint8_t> timeInfoFresh{0};

private:
    void resetSlot(SynthSlot& s);
    void deliverSlot(SynthSlot& s, int32_t start, int32_t count);
    void namePort(int32_t index);
    void renamePortsOf(const char* name);
    void setPortCountToHighest();
    SynthEngine& engine() { return *engine_; }

    int32_t senderSamples(int32_t subticks);
    void waitForBlockEnd();

    SynthSlot* slots_[kSlots] = {};
    SynthEngine* engine_;
    ATimeConverter* synthConverter_ = nullptr;    // the engine thread's
    ATimeConverter* senderConverter_ = nullptr;   // the senders', under senderGuard_
    std::atomic_flag senderGuard_ = ATOMIC_FLAG_INIT;
    // Odd while a block is delivered; each block adds 2.
    std::atomic<uint32_t> blockState_{0};
};

// The parameter message F0 3E 11 00 00, index and value in five 7-bit groups each, F7.
void encode_parameter_sysex(int32_t index, float value, uint8_t out[16]);
// Decodes one; false when the bytes are not a parameter message.
bool decode_parameter_sysex(const uint8_t* bytes, int32_t count, int32_t* index, float* value);

// The one device; null before create_synth_device and after destroy_synth_device.
extern OrbMidiDevice* synthDevice;
void synthBlockHook();
void synthConverterCallback(int32_t code, int32_t a, int32_t b);
// Makes the device (and gives the sequencer's instrument queue its conversions).
void create_synth_device(SynthEngine* engine = nullptr);
void destroy_synth_device();
// The host's record that timeInfo fills.
extern OrbTimeInfo synth_time_info;
static_assert(sizeof(OrbTimeInfo) == 88);
