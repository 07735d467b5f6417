// plugdump: loads a plug-in library through the program's plug-in host and prints its record,
// its program names and each parameter's name, value text and unit label, as the host's
// generic parameter view shows them; or renders a sine or an impulse through it as a channel
// insert; or plays a Standard MIDI File through an instrument. --host lists the host's scan
// of the plug-in folders (keys, kinds, input classes, cache state), loads Swayer into a send
// slot and saves and reloads its program and bank files in FOLDER.
//
//   plugdump FILE
//   plugdump --render RATE (--sine HZ | --impulse) [--seconds S] FILE OUT.f32
//   plugdump --midi SONG.mid [--render RATE] [--seconds TAIL] FILE OUT.f32
//   plugdump --host FOLDER
//
// FILE is found as the host finds plug-ins: its folder is scanned as the shared folder, after
// the program's own plug-in folder.
//
// --impulse is one frame at full scale (1.0) on both channels, then silence; a rendering
// ends with the frames written and each channel's peak.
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
#include <filesystem>
#include <string>
#include <vector>

#include "mixer/effect_host.h"
#include "platform/base/files.h"
#include "platform/base/paths.h"
#include "platform/base/system.h"
#include "tools/plugdump/midi_file.h"
#include "plugins/kit/tests/host/test_host.h"

namespace {

constexpr int32_t kBlock = 256;        // frames per processing call
constexpr float kSineLevel = 0.5f;     // the test tone's amplitude
constexpr size_t kNameBuffer = 28;     // the host's program-name buffer
constexpr size_t kTextBuffer = 64;     // ample for any parameter text

// The host's peers: the engine is not open, the file's folder is the shared folder, and
// there is no load log: several plugdumps may run at once over one registry, and one's load
// under way is no crash of the others'.
class DumpPeers : public EffectHostPeers {
public:
    int32_t engineBlockSize() override { return kBlock; }
    int32_t engineSampleRate() override { return rate; }
    std::string sharedFolder() override { return shared; }
    void loadLog(const char*, bool) override {}
    bool loadLogLoading(char*, uint32_t) override { return false; }
    void checkLoadLog() override {}
    int32_t rate = 44100;
    std::string shared;
};

// A plug-in the host loaded, as the dump and the renderings talk to it.
class HostedPlugin {
public:
    HostedPlugin(ANEffectHost& host, ANEffect* effect) : host_(host), effect_(effect) {}
    OrbPluginRecord* record() const { return effect_->record; }
    intptr_t dispatch(int32_t opcode, int32_t index = 0, int32_t value = 0, void* ptr = nullptr, float opt = 0.0f)
    {
        return host_.dispatch(effect_, opcode, index, value, ptr, opt);
    }

private:
    ANEffectHost& host_;
    ANEffect* effect_;
};

int usage() {
    std::fprintf(stderr, "usage: plugdump FILE\n"
                         "       plugdump --render RATE (--sine HZ | --impulse) [--seconds S] FILE OUT.f32\n"
                         "       plugdump --midi SONG.mid [--render RATE] [--seconds TAIL] FILE OUT.f32\n"
                         "       plugdump --host FOLDER\n");
    return 2;
}

std::string findLibrary(const std::string& file) {
    if (plat::fs::exists(file)) return file;
    const bool relative = !file.empty() && file[0] != '/' && file[0] != '\\' && file.find(':') == std::string::npos;
    if (relative) {
        const std::string beside = plat::sys::program_folder() + file;
        if (plat::fs::exists(beside)) return beside;
    }
    return file;
}

std::string fourCharacters(int32_t code) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char((uint32_t(code) >> shift) & 0xFF);
        s += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return s;
}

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

std::string text(HostedPlugin& plugin, int32_t opcode, int32_t index, size_t size) {
    std::vector<char> buffer(size, 0);
    plugin_text(plugin.record(), opcode, index, buffer.data(), uint32_t(size));
    return buffer.data();
}

void dump(HostedPlugin& plugin, const std::string& file) {
    const OrbPluginRecord& r = *plugin.record();
    std::printf("%s\n", file.c_str());
    std::printf("  unique id       '%s' (0x%08X)\n", fourCharacters(r.uniqueId).c_str(), uint32_t(r.uniqueId));
    std::printf("  version         %d\n", r.version);
    const intptr_t interface = plugin.dispatch(plugOpGetInterfaceVersion);
    std::printf("  interface       %d\n", interface >= 2 ? int(interface) : 1);
    std::printf("  programs        %d\n", r.programCount);
    std::printf("  parameters      %d\n", r.parameterCount);
    std::printf("  inputs          %d\n", r.inputCount);
    std::printf("  outputs         %d\n", r.outputCount);
    std::printf("  flags           0x%08X %s\n", uint32_t(r.flags), flagNames(r.flags).c_str());
    std::printf("  initial delay   %d frames\n", r.initialDelay);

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
        std::printf("  %3d  %-8s  %-8s  %-8s  %.6f\n", i, text(plugin, plugOpGetParamName, i, kTextBuffer).c_str(),
                    text(plugin, plugOpGetParamDisplay, i, kTextBuffer).c_str(),
                    text(plugin, plugOpGetParamLabel, i, kTextBuffer).c_str(),
                    double(record->getParameter(record, i)));
    }
}

// Renders a sine of `hz`, or an impulse when hz is 0.
int render(HostedPlugin& plugin, float rate, double hz, double seconds, const std::string& out) {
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
    const int64_t total = int64_t(seconds * double(rate));
    std::vector<float> left(kBlock), right(kBlock), interleaved(2 * kBlock);
    float peaks[2] = {0.0f, 0.0f};
    bool written = true;
    for (int64_t done = 0; done < total && written; done += kBlock) {
        const int32_t n = int32_t(std::min<int64_t>(kBlock, total - done));
        for (int32_t i = 0; i < n; ++i) {
            const double t = double(done + i) / double(rate);
            const float impulse = done + i == 0 ? 1.0f : 0.0f;
            left[size_t(i)] = right[size_t(i)] = hz > 0 ? kSineLevel * float(std::sin(2.0 * M_PI * hz * t)) : impulse;
        }
        chain.process(left.data(), right.data(), n);
        for (int32_t i = 0; i < n; ++i) {
            interleaved[2 * size_t(i)] = left[size_t(i)];
            interleaved[2 * size_t(i) + 1] = right[size_t(i)];
            peaks[0] = std::max(peaks[0], std::fabs(left[size_t(i)]));
            peaks[1] = std::max(peaks[1], std::fabs(right[size_t(i)]));
        }
        written = std::fwrite(interleaved.data(), sizeof(float), 2 * size_t(n), f) == 2 * size_t(n);
    }
    written = std::fclose(f) == 0 && written;
    plugin.dispatch(plugOpSetActive, 0, 0);
    if (!written) {
        std::fprintf(stderr, "plugdump: writing %s failed\n", out.c_str());
        return 1;
    }
    std::printf("plugdump: %lld frames at %g Hz into %s, peaks %.6f %.6f\n", (long long)total, double(rate),
                out.c_str(), double(peaks[0]), double(peaks[1]));
    return 0;
}

// Plays the events through the instrument block by block and writes its two outputs.
int renderMidi(HostedPlugin& plugin, float rate, const std::vector<TimedMidi>& midi, double tail,
               const std::string& out) {
    OrbPluginRecord* r = plugin.record();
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
    const double lastEvent = midi.empty() ? 0.0 : midi.back().seconds;
    const int64_t total = int64_t((lastEvent + tail) * double(rate));
    std::vector<std::vector<float>> outputs(size_t(r->outputCount), std::vector<float>(kBlock));
    std::vector<float*> outputPointers;
    for (auto& o : outputs) outputPointers.push_back(o.data());
    std::vector<OrbMidiEvent> events(midi.size());
    std::vector<char> listBytes(sizeof(OrbEventList) + midi.size() * sizeof(OrbMidiEvent*));
    auto* list = reinterpret_cast<OrbEventList*>(listBytes.data());
    std::vector<float> interleaved(2 * kBlock);
    size_t next = 0;
    bool written = true;
    for (int64_t done = 0; done < total && written; done += kBlock) {
        const int32_t n = int32_t(std::min<int64_t>(kBlock, total - done));
        list->count = 0;
        for (; next < midi.size(); ++next) {
            const int64_t at = std::max<int64_t>(int64_t(midi[next].seconds * double(rate)), done);
            if (at >= done + n) break;
            OrbMidiEvent& e = events[next];
            e = OrbMidiEvent{1, 24, int32_t(at - done), {}, {midi[next].bytes[0], midi[next].bytes[1], midi[next].bytes[2], 0}, 0};
            list->events[list->count++] = &e;
        }
        if (list->count) plugin.dispatch(plugOpProcessEvents, 0, 0, list);
        if (r->flags & canReplace) {
            r->processReplace(r, nullptr, outputPointers.data(), n);
        } else {
            for (auto& o : outputs) std::fill(o.begin(), o.end(), 0.0f);
            r->processAdd(r, nullptr, outputPointers.data(), n);
        }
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

bool readFile(const std::string& path, std::vector<uint8_t>* bytes) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    uint8_t chunk[65536];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) bytes->insert(bytes->end(), chunk, chunk + n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

bool number(const char* s, double* out) {
    char* end = nullptr;
    *out = std::strtod(s, &end);
    return end != s && *end == 0 && std::isfinite(*out) && *out > 0;
}

const char* cache_state(PluginCacheState state)
{
    switch (state) {
    case PluginCacheState::Current: return "current";
    case PluginCacheState::Probed: return "probed";
    case PluginCacheState::ProbeFailed: return "probe failed";
    case PluginCacheState::Refused: return "refused";
    default: return "-";
    }
}

// The scan, then Swayer in send slot 0 with its program and bank saved and read back.
int host_check(const std::string& folder)
{
    DumpPeers peers;
    peers.shared = plugin_shared_folder();
    ANEffectHost host(&peers);
    std::printf("plug-in host: %d scanned, %d probed\n", host.scannedPluginCount(), host.probedCount());
    std::printf("  %3s  %-20s  %-9s  %-12s  %s\n", "key", "name", "kind", "inputs", "cache");
    for (const PluginListEntry* e = host.pluginList(); e != nullptr; e = e->next) {
        if (!e->scanned) continue;
        const int32_t info = host.pluginInfo(e->key, nullptr);
        std::printf("  %3d  %-20s  0x%07X  %-12s  %s\n", e->key, e->name, uint32_t(e->kind),
                    info == 2 ? "single input" : info == 3 ? "stereo only" : "any", cache_state(e->cache));
    }
    const int32_t loaded = host.loadIntoSlot(kSendSlot, 0, 0, host.findScannedPlugin("Swayer"));
    ANEffect* swayer = host.sendOrMasterEffect(0);
    std::printf("Swayer into send slot 0: %d\n", loaded);
    if (loaded != 1 || swayer == nullptr) return 1;
    host.setEffectActive(swayer, true);
    const std::string base = plat::fs::host_to_windows(folder).value_or(folder) + "\\Swayer";
    host.setProgram(swayer, 1);
    host.setParameter(swayer, 0, 0.25f);
    const int32_t bankSize = host.bankByteSize(swayer);
    std::vector<uint8_t> before(size_t(std::max(bankSize, 0))), after(before.size());
    host.writeBankToBlock(swayer, before.data(), bankSize);
    const int32_t savedProgram = host.writePresetFile((base + ".fxp").c_str(), swayer, false);
    const int32_t savedBank = host.writePresetFile((base + ".fxb").c_str(), swayer, true);
    host.setParameter(swayer, 0, 0.75f);
    const int32_t readProgram = host.readPresetFile((base + ".fxp").c_str(), swayer, false);
    const int32_t readBank = host.readPresetFile((base + ".fxb").c_str(), swayer, true);
    host.writeBankToBlock(swayer, after.data(), bankSize);
    const bool same = bankSize > 0 && before == after;
    std::printf("program file: saved %d, read %d; bank file (%d bytes): saved %d, read %d, %s\n", savedProgram,
                readProgram, bankSize, savedBank, readBank, same ? "the same bank" : "a different bank");
    host.unloadAll(true);
    return savedProgram == 1 && savedBank == 1 && readProgram == 1 && readBank == 1 && same ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "--host") return args.size() == 2 ? host_check(args[1]) : usage();
    double rate = 0, hz = 0, seconds = 2;
    bool rendering = false, impulse = false;
    std::string song;
    size_t i = 0;
    while (i < args.size() && args[i].rfind("--", 0) == 0) {
        if (args[i] == "--impulse") {
            impulse = true;
            ++i;
            continue;
        }
        if (i + 1 >= args.size()) return usage();
        if (args[i] == "--midi") {
            song = args[i + 1];
            i += 2;
            continue;
        }
        double* target = args[i] == "--render" ? &rate : args[i] == "--sine" ? &hz : args[i] == "--seconds" ? &seconds
                                                                                                         : nullptr;
        if (!target || !number(args[i + 1].c_str(), target)) return usage();
        rendering = rendering || args[i] == "--render";
        i += 2;
    }
    const size_t rest = args.size() - i;
    std::vector<TimedMidi> midi;
    if (!song.empty()) {
        if (rest != 2 || hz > 0 || impulse) return usage();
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
    } else if (rendering ? (rest != 2 || (hz > 0) == impulse) : (rest != 1 || hz > 0 || impulse)) {
        return usage();
    }
    const std::string file = args[i];

    DumpPeers peers;
    peers.rate = rendering || !song.empty() ? int32_t(rate) : 44100;
    const std::string path = findLibrary(file);
    const size_t slash = path.find_last_of("/\\");
    const bool windowsPath = path.size() > 1 && path[1] == ':';
    peers.shared = windowsPath ? path.substr(0, slash)
                               : plat::fs::host_to_windows(std::filesystem::absolute(path).parent_path().string())
                                     .value_or(std::string());
    ANEffectHost host(&peers);
    std::string stem = path.substr(slash == std::string::npos ? 0 : slash + 1);
    stem = stem.substr(0, stem.rfind('.'));
    const int32_t loaded = host.loadPlugin(host.findScannedPlugin(stem.c_str()));
    ANEffect* effect = host.loadedEffect(loaded);
    if (loaded < 0 || effect == nullptr) {
        const char* reason = host.lastRefusal() ? host.lastRefusal() : "the library cannot be loaded or has no entry";
        std::fprintf(stderr, "plugdump: %s: %s\n", file.c_str(), reason);
        return 1;
    }
    HostedPlugin plugin(host, effect);
    if (!song.empty()) return renderMidi(plugin, float(rate), midi, seconds, args[i + 1]);
    if (rendering) return render(plugin, float(rate), hz, seconds, args[i + 1]);
    dump(plugin, file);
    return 0;
}
