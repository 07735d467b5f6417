// plugdump: loads a plug-in library through the test host and prints its record, its program
// names and each parameter's name, value text and unit label, as the host's generic
// parameter view shows them; or renders a sine through it as a channel insert; or plays a
// Standard MIDI File through an instrument.
//
//   plugdump FILE
//   plugdump --render RATE --sine HZ [--seconds S] FILE OUT.f32
//   plugdump --midi SONG.mid [--render RATE] [--seconds TAIL] FILE OUT.f32
//
// With --midi the file's events reach the plug-in at their sample offsets in 256-frame
// blocks (rate 44100 unless --render gives one), and rendering goes on TAIL seconds (2)
// after the last event.
//
// The rendering is interleaved stereo raw float32 (sox -t f32 -c 2 -r RATE OUT.f32 ...). A
// relative FILE that does not exist is looked up in the program's folder too. A library the
// host refuses gives the reason on standard error and exit code 1; wrong arguments exit 2.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/base/files.h"
#include "platform/base/system.h"
#include "plugins/kit/plugdump/midi_file.h"
#include "plugins/kit/tests/host/test_host.h"

namespace {

constexpr int32_t kBlock = 256;        // frames per processing call
constexpr float kSineLevel = 0.5f;     // the test tone's amplitude
constexpr size_t kNameBuffer = 28;     // the host's program-name buffer
constexpr size_t kTextBuffer = 64;     // ample for any parameter text

// Returns the exit code for wrong arguments, so main can print the help and leave in one
// statement.
int usage() {
    std::fprintf(stderr, "usage: plugdump FILE\n"
                         "       plugdump --render RATE --sine HZ [--seconds S] FILE OUT.f32\n"
                         "       plugdump --midi SONG.mid [--render RATE] [--seconds TAIL] FILE OUT.f32\n");
    return 2;
}

// A name counts as relative when it is not empty, does not start with a slash or backslash and
// holds no colon, so "C:x.dll" is never looked for beside the program. When neither place has the
// file, the name comes back unchanged and load_plugin reports the reason.
std::string findLibrary(const std::string& file) {
    if (plat::fs::exists(file)) return file;
    const bool relative = !file.empty() && file[0] != '/' && file[0] != '\\' && file.find(':') == std::string::npos;
    if (relative) {
        const std::string beside = plat::sys::program_folder() + file;
        if (plat::fs::exists(beside)) return beside;
    }
    return file;
}

// Takes the highest byte first, so 0x41424344 gives "ABCD". Bytes outside printable ASCII become
// '?', which keeps control characters out of the listing.
std::string fourCharacters(int32_t code) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char((uint32_t(code) >> shift) & 0xFF);
        s += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return s;
}

// Joins the names of the set bits in table order. A set bit that the table lacks adds nothing, so
// "none" can stand beside a hexadecimal word that is not zero.
std::string flagNames(int32_t flags) {
    static const struct {
        int32_t bit;
        const char* name;
    } names[] = {{hasEditor, "hasEditor"}, {spareFlag1, "spareFlag1"}, {spareFlag2, "spareFlag2"},
                 {monoFeed, "monoFeed"},   {canReplace, "canReplace"}, {chunks, "chunks"},
                 {instrument, "instrument"}, {spareFlag3, "spareFlag3"}, {spareFlag4, "spareFlag4"},
                 {spareFlag5, "spareFlag5"}};
    std::string s;
    for (const auto& n : names)
        if (flags & n.bit) s += std::string(s.empty() ? "" : " ") + n.name;
    return s.empty() ? "none" : s;
}

// Asks the plug-in for one text. The buffer starts zeroed, so an opcode that writes nothing reads
// as an empty text, and the last byte is zeroed again afterwards so that the conversion to a
// string ends inside the buffer. The size must be at least 1.
std::string text(LoadedPlugin& plugin, int32_t opcode, int32_t index, size_t size) {
    std::vector<char> buffer(size, 0);
    plugin.dispatch(opcode, index, 0, buffer.data());
    buffer.back() = 0;
    return buffer.data();
}

void dump(LoadedPlugin& plugin, const std::string& file) {
    const OrbPluginRecord& r = *plugin.record();
    std::printf("%s\n", file.c_str());
    std::printf("  unique id       '%s' (0x%08X)\n", fourCharacters(r.uniqueId).c_str(), uint32_t(r.uniqueId));
    std::printf("  version         %d\n", r.version);
    const intptr_t interface = plugin.dispatch(plugOpGetInterfaceVersion);
    // An answer below 2, such as the 0 of a plug-in that does not know the opcode, is printed as
    // 1.
    std::printf("  interface       %d\n", interface >= 2 ? int(interface) : 1);
    std::printf("  programs        %d\n", r.programCount);
    std::printf("  parameters      %d\n", r.parameterCount);
    std::printf("  inputs          %d\n", r.inputCount);
    std::printf("  outputs         %d\n", r.outputCount);
    std::printf("  flags           0x%08X %s\n", uint32_t(r.flags), flagNames(r.flags).c_str());
    std::printf("  initial delay   %d frames\n", r.initialDelay);

    // Listing the names selects every program in turn, so the current one is remembered here and
    // selected again before any parameter is read. Otherwise the values below would belong to the
    // last program.
    const int32_t current = int32_t(plugin.dispatch(plugOpGetProgram));
    std::printf("programs\n");
    for (int32_t p = 0; p < r.programCount; ++p) {
        plugin.dispatch(plugOpSetProgram, 0, p);
        std::printf("  %3d  %s\n", p, text(plugin, plugOpGetProgramName, 0, kNameBuffer).c_str());
    }
    plugin.dispatch(plugOpSetProgram, 0, current);

    std::printf("parameters of program %d\n", current);
    std::printf("  %3s  %-8s  %-8s  %-8s  %s\n", "", "name", "display", "label", "value");
    OrbPluginRecord* record = plugin.record();
    for (int32_t i = 0; i < r.parameterCount; ++i) {
        // The temporary strings live until the whole printf call ends, so their c_str() pointers
        // stay valid while it prints.
        std::printf("  %3d  %-8s  %-8s  %-8s  %.6f\n", i, text(plugin, plugOpGetParamName, i, kTextBuffer).c_str(),
                    text(plugin, plugOpGetParamDisplay, i, kTextBuffer).c_str(),
                    text(plugin, plugOpGetParamLabel, i, kTextBuffer).c_str(),
                    double(record->getParameter(record, i)));
    }
}

// Sets the plug-in up in the order open, rate, block size, active, and only then hands its record
// to the chain. Returns the program's exit code.
int render(LoadedPlugin& plugin, float rate, double hz, double seconds, const std::string& out) {
    plugin.dispatch(plugOpOpen);
    plugin.dispatch(plugOpSetSampleRate, 0, 0, nullptr, rate);
    plugin.dispatch(plugOpSetBlockSize, 0, kBlock);
    plugin.dispatch(plugOpSetActive, 0, 1);
    InsertChain chain(kBlock);
    if (!chain.setInsert(0, plugin.record())) {
        std::fprintf(stderr, "plugdump: the engine would refuse this record as an insert\n");
        return 1;
    }
    std::FILE* f = std::fopen(out.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "plugdump: cannot write %s\n", out.c_str());
        return 1;
    }
    // The frame count is truncated and the last block may be short: 2 seconds at 44100 make 88200
    // frames, which is 344 blocks of 256 and one of 136.
    const int64_t total = int64_t(seconds * double(rate));
    std::vector<float> left(kBlock), right(kBlock), interleaved(2 * kBlock);
    bool written = true;
    for (int64_t done = 0; done < total && written; done += kBlock) {
        const int32_t n = int32_t(std::min<int64_t>(kBlock, total - done));
        for (int32_t i = 0; i < n; ++i) {
            // The time comes from the absolute frame number, so the sine runs on without a jump
            // from block to block and no rounding error builds up.
            const double t = double(done + i) / double(rate);
            left[size_t(i)] = right[size_t(i)] = kSineLevel * float(std::sin(2.0 * M_PI * hz * t));
        }
        // Works in place: the two buffers hold the sine before the call and the plug-in's output
        // after it.
        chain.process(left.data(), right.data(), n);
        for (int32_t i = 0; i < n; ++i) {
            interleaved[2 * size_t(i)] = left[size_t(i)];
            interleaved[2 * size_t(i) + 1] = right[size_t(i)];
        }
        written = std::fwrite(interleaved.data(), sizeof(float), 2 * size_t(n), f) == 2 * size_t(n);
    }
    // fclose stands first so that the file is closed even after a failed write. Its result counts
    // too, because buffered data may fail to reach the disk only here.
    written = std::fclose(f) == 0 && written;
    plugin.dispatch(plugOpSetActive, 0, 0);
    if (!written) {
        std::fprintf(stderr, "plugdump: writing %s failed\n", out.c_str());
        return 1;
    }
    return 0;
}

// Plays the events through the instrument block by block and writes its two outputs.
int renderMidi(LoadedPlugin& plugin, float rate, const std::vector<TimedMidi>& midi, double tail,
               const std::string& out) {
    OrbPluginRecord* r = plugin.record();
    // Checked before the plug-in is opened; the code below reads outputs[0] without asking, so
    // there must be at least one output.
    if (r->outputCount < 1 || r->outputCount > 7) {
        std::fprintf(stderr, "plugdump: the record's output count is outside 1 to 7\n");
        return 1;
    }
    plugin.dispatch(plugOpOpen);
    plugin.dispatch(plugOpSetSampleRate, 0, 0, nullptr, rate);
    plugin.dispatch(plugOpSetBlockSize, 0, kBlock);
    plugin.dispatch(plugOpSetActive, 0, 1);
    std::FILE* f = std::fopen(out.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "plugdump: cannot write %s\n", out.c_str());
        return 1;
    }
    // Takes the last entry as the latest event, so the list must be in time order. The event loop
    // below relies on the same order when it stops at the first event past the block.
    const double lastEvent = midi.empty() ? 0.0 : midi.back().seconds;
    const int64_t total = int64_t((lastEvent + tail) * double(rate));
    std::vector<std::vector<float>> outputs(size_t(r->outputCount), std::vector<float>(kBlock));
    // These pointers stay valid through the whole rendering because the output buffers are never
    // resized after this.
    std::vector<float*> outputPointers;
    for (auto& o : outputs) outputPointers.push_back(o.data());
    // Full size from the start: the list hands out addresses of these elements, and a growing
    // vector would move them.
    std::vector<OrbMidiEvent> events(midi.size());
    // Room for the list's header and a pointer to every event of the song, so even a song whose
    // events all fall into one block fits.
    std::vector<char> listBytes(sizeof(OrbEventList) + midi.size() * sizeof(OrbMidiEvent*));
    auto* list = reinterpret_cast<OrbEventList*>(listBytes.data());
    std::vector<float> interleaved(2 * kBlock);
    size_t next = 0;
    bool written = true;
    for (int64_t done = 0; done < total && written; done += kBlock) {
        const int32_t n = int32_t(std::min<int64_t>(kBlock, total - done));
        list->count = 0;
        for (; next < midi.size(); ++next) {
            // Turns the event's time into a frame and never lets it fall before the block, so the
            // offset below is not negative. At 44100 an event at 0.5 s is frame 22050; it falls
            // into the block starting at 22016 and gets offset 34. An event exactly at the block's
            // end waits for the next block.
            const int64_t at = std::max<int64_t>(int64_t(midi[next].seconds * double(rate)), done);
            if (at >= done + n) break;
            OrbMidiEvent& e = events[next];
            e = OrbMidiEvent{1, 24, int32_t(at - done), {}, {midi[next].bytes[0], midi[next].bytes[1], midi[next].bytes[2], 0}, 0};
            list->events[list->count++] = &e;
        }
        // The block's events go in before its audio is asked for, since their offsets count from
        // the start of that block. A block without events makes no call.
        if (list->count) plugin.dispatch(plugOpProcessEvents, 0, 0, list);
        if (r->flags & canReplace) {
            r->processReplace(r, nullptr, outputPointers.data(), n);
        } else {
            // The same buffers serve every block, so without this the previous block's samples
            // would still be in them when processAdd runs.
            for (auto& o : outputs) std::fill(o.begin(), o.end(), 0.0f);
            r->processAdd(r, nullptr, outputPointers.data(), n);
        }
        // A single output is written to both channels. Outputs past the second are rendered but do
        // not reach the file.
        const float* right = outputs.size() > 1 ? outputs[1].data() : outputs[0].data();
        for (int32_t i = 0; i < n; ++i) {
            interleaved[2 * size_t(i)] = outputs[0][size_t(i)];
            interleaved[2 * size_t(i) + 1] = right[i];
        }
        written = std::fwrite(interleaved.data(), sizeof(float), 2 * size_t(n), f) == 2 * size_t(n);
    }
    written = std::fclose(f) == 0 && written;
    plugin.dispatch(plugOpSetActive, 0, 0);
    if (!written) {
        std::fprintf(stderr, "plugdump: writing %s failed\n", out.c_str());
        return 1;
    }
    std::printf("plugdump: %zu events, %lld frames at %g Hz into %s\n", midi.size(), (long long)total, double(rate),
                out.c_str());
    return 0;
}

// Appends to the vector and does not clear it first. fread returns 0 both at the end and on an
// error, so ferror tells them apart; an empty file is a success that adds nothing.
bool readFile(const std::string& path, std::vector<uint8_t>* bytes) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    uint8_t chunk[65536];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) bytes->insert(bytes->end(), chunk, chunk + n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// Accepts a text only if all of it is a finite number above zero: "44100" passes, while "",
// "44100x", "0", "-1" and "inf" fail. The target is written even when the answer is false.
bool number(const char* s, double* out) {
    char* end = nullptr;
    *out = std::strtod(s, &end);
    return end != s && *end == 0 && std::isfinite(*out) && *out > 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // The default of 2 seconds serves both as the length of the sine and as the tail after a song.
    double rate = 0, hz = 0, seconds = 2;
    bool rendering = false;
    std::string song;
    size_t i = 0;
    // Options come in pairs of name and value and must stand before the file names. The first
    // argument without "--" ends them, and an option left without a value is a usage error.
    while (i < args.size() && args[i].rfind("--", 0) == 0) {
        if (i + 1 >= args.size()) return usage();
        if (args[i] == "--midi") {
            song = args[i + 1];
            i += 2;
            continue;
        }
        double* target = args[i] == "--render" ? &rate : args[i] == "--sine" ? &hz : args[i] == "--seconds" ? &seconds
                                                                                                         : nullptr;
        if (!target || !number(args[i + 1].c_str(), target)) return usage();
        // Remembers that a rate was given, which decides between rendering and dumping and keeps
        // the song's default rate from replacing it.
        rendering = rendering || args[i] == "--render";
        i += 2;
    }
    const size_t rest = args.size() - i;
    std::vector<TimedMidi> midi;
    if (!song.empty()) {
        // A song needs both the library and the output file, and cannot be combined with a sine.
        if (rest != 2 || hz > 0) return usage();
        std::vector<uint8_t> bytes;
        std::string reason;
        if (!readFile(song, &bytes)) {
            std::fprintf(stderr, "plugdump: cannot read %s\n", song.c_str());
            return 1;
        }
        if (!read_midi_file(bytes, &midi, &reason)) {
            std::fprintf(stderr, "plugdump: %s: %s\n", song.c_str(), reason.c_str());
            return 1;
        }
        if (!rendering) rate = 44100;
    } else if (rendering ? (rest != 2 || hz <= 0) : (rest != 1 || hz > 0)) {
        return usage();
    }
    // The checks above leave at least one argument here, and two for either kind of rendering, so
    // args[i + 1] exists where it is used below.
    const std::string file = args[i];

    // Declared before the plug-in, so it is destroyed after it, and given its rate and block size
    // before the library is loaded.
    TestHost host;
    host.sampleRate = rendering || !song.empty() ? float(rate) : 44100.0f;
    host.blockSize = kBlock;
    std::string reason;
    LoadedPlugin plugin = load_plugin(findLibrary(file), &reason);
    if (!plugin) {
        std::fprintf(stderr, "plugdump: %s: %s\n", file.c_str(), reason.c_str());
        return 1;
    }
    if (!song.empty()) return renderMidi(plugin, float(rate), midi, seconds, args[i + 1]);
    if (rendering) return render(plugin, float(rate), hz, seconds, args[i + 1]);
    dump(plugin, file);
    return 0;
}
