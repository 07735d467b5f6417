#pragma once
// The SoundFont synthesizer of the platform: one synthesizer over libfluidsynth with 128 bank
// slots and the percussion bank, rendered ahead on a thread of its own into a lock-free ring
// of stereo frames.
//
// Banks. Slot 0 holds the system's General MIDI SoundFont (loaded on the render thread when
// the synthesizer starts; empty without one); slots 1..127 hold the files loaded into them,
// each reached by bank select with its slot number; the percussion bank (kPercussionBank) is
// slot 0's drum bank. Paths are Windows paths, as the program gives them.
//
// Sound. MIDI messages are posted from any thread without waiting (a full queue drops them,
// counted). The render thread keeps pace with the reader: from each read it renders on as time
// passes, up to kRingDepth frames past the reader's position, and it is never more than that
// and two of the reader's buffers ahead (what an output queues when it starts), so that the
// reader finds every frame it asks for with buffers of up to 16384 frames. A message posted
// while the ring is read takes effect at the frame that lies kRingDepth past the reader's paced
// position then: each note sounds as long after it was posted as the next one. While nothing
// reads, messages wait and the render thread rests. The ring's one reader is
// the program's wave output: the platform mixes the ring into the first wave output opened at
// the synthesizer's rate (plat::wave::MixSource), and while the synthesizer's MIDI output is
// open and no wave output takes the ring the synthesizer plays alone on wave output 0. The
// reader never waits: frames not rendered yet are played as silence, and counted.

#include <atomic>
#include <cstdint>
#include <span>
#include <string>

namespace plat::wave {
struct Format;
}

namespace plat::sf {

// The synthesizer's name: its MIDI output's and the SoundFont manager's.
inline constexpr const char* kSynthName = "Lumisel SoundFont Synth";
inline constexpr uint32_t kSampleRate = 44100;
inline constexpr uint32_t kBlockFrames = 256;
// The frames the render thread keeps ahead of the reader's paced position.
inline constexpr uint32_t kRingDepth = 2048;
inline constexpr uint16_t kBankSlots = 128;
inline constexpr uint16_t kPercussionBank = 0x8000;
inline constexpr uint16_t kPercussionNumber = 128;   // the percussion bank by its number

// Load results, as the SoundFont manager answers them.
inline constexpr int32_t kLoadOk = 0;
inline constexpr int32_t kLoadFailed = 1;
inline constexpr int32_t kLoadNoMemory = 205;

// The system's default General MIDI SoundFont as a host path: LUMISEL_GM_SOUNDFONT when it is
// set (empty: none), else the distribution's default-GM.sf2 when there is one.
std::string default_gm_soundfont();

// Starts the synthesizer (again counted: each start wants a stop) with the GM SoundFont's host
// path for slot 0 ("": slot 0 stays empty). False when libfluidsynth refuses.
bool start(const std::string& gm_host_path);
void stop();
bool running();

// Waits until slot 0's load on the render thread is over.
void wait_gm_loaded();

// Bank slots (0..127, and kPercussionBank or kPercussionNumber for the drums).
int32_t load_bank(uint16_t slot, const std::string& windows_path);
bool clear_bank(uint16_t slot);
bool bank_in_use(uint16_t slot);
std::string bank_name(uint16_t slot);
std::string bank_path(uint16_t slot);
std::string preset_name(uint16_t slot, uint16_t program);
// The preset answers no name from then on (until its bank is loaded again).
bool clear_preset(uint16_t slot, uint16_t program);

// One short message (status first) or one system-exclusive message (F0 ... F7) of at most
// 4096 bytes. False when not running, for a longer message, or when the queue is full.
bool post(std::span<const uint8_t> bytes);

// The ring's reader: `frames` stereo frames (interleaved) into `out`; what is not rendered yet
// is silence. Answers the frames that came from the ring. Never waits, never allocates.
uint32_t read(float* out, uint32_t frames);
// What the platform does with the program's wave output: the ring's frames added, with
// saturation, into a buffer of integer PCM of 16, 24 or 32 bits (mono gets the two sides'
// mean; channels past the second are left alone). Never waits, never allocates.
void mix_pcm(void* data, uint32_t bytes, const wave::Format& format);
// Frames ready in the ring.
uint32_t available();
// Wakes the render thread and waits (up to `timeout_ms` of real time) until it is idle, as far
// ahead of the reader as it goes now: for tests and measurements that read in step with it.
bool wait_ahead(uint32_t timeout_ms);

// Since the synthesizer started.
struct Counters {
    uint64_t underruns = 0;      // reads that found fewer frames than asked
    uint64_t dropped = 0;        // messages the full queue refused
    uint64_t blocks = 0;         // blocks rendered
};
Counters counters();

// The synthesizer's MIDI output is open (the count of opens): while it is and no wave output
// takes the ring, the synthesizer plays alone.
void midi_output_opened();
void midi_output_closed();
// Whether it is playing alone now.
bool playing_alone();

}  // namespace plat::sf
