#include "devices/gm_values.h"

#include <iterator>
#include "framework/core/class_registry.h"
#include "framework/core/string.h"
#include "shell/devices/midi_ports.h"

CM_DEFINE_CLASS(GMMidiValue, 0);
CM_DEFINE_CLASS(UGroupedIntValue, 0);
CM_DEFINE_CLASS(GMProgramValue, 0);
CM_DEFINE_CLASS(GMReverbTypeValue, 0);
CM_DEFINE_CLASS(GMChorusTypeValue, 0);
CM_DEFINE_CLASS(GMModeValue, 0);
CM_DEFINE_CLASS(GMDeviceValue, 0);

namespace {

constexpr const char* kProgramNames[128] = {
    "Grand Piano", "Bright Piano", "E.Grand", "Honky-tonk", "E.Piano 1", "E.Piano 2", "Harpsichord", "Clavi.",
    "Celesta", "Glockenspiel", "MusicBox", "Vibraphone", "Marimba", "Xylophone", "Tubular Bells", "Dulcimer",
    "Drawbar Organ", "Perc.Organ", "Rock Organ", "Church Organ", "Reed Organ", "Accordion", "Harmonica",
    "TangoAccord.", "Nylonstr.Gtr", "Steelstr.Gtr", "Jazz Guitar", "Clean Guitar", "Muted Guitar",
    "Overdrive Gtr", "Distortion Gtr", "GtrHarmonics", "Acoustic Bass", "Fingered Bass", "Picked Bass",
    "Fretless Bass", "Slap Bass 1", "Slap Bass 2", "Synth Bass 1", "Synth Bass 2", "Violin", "Viola", "Cello",
    "Contrabass", "Tremolo Str.", "Pizzicto Str.", "Harp", "Timpani", "Strings 1", "Strings 2", "Syn.Strings 1",
    "Syn.Strings 2", "Choir Aahs", "Voice Oohs", "Synth Voice", "Orchestra Hit", "Trumpet", "Trombone", "Tuba",
    "Muted Trumpet", "French Horn", "Brass Section", "Synth Brass 1", "Synth Brass 2", "Soprano Sax", "Alto Sax",
    "Tenor Sax", "Baritone Sax", "Oboe", "English Horn", "Bassoon", "Clarinet", "Piccolo", "Flute", "Recorder",
    "Pan Flute", "Blown Bottle", "Shakuhachi", "Whistle", "Ocarina", "Square Lead", "Saw. Lead", "Calliope Lead",
    "Chiff Lead", "Charang Lead", "Voice Lead", "Fifth Lead", "Bass & Lead", "New Age Pad", "Warm Pad",
    "Polysynth Pad", "Choir Pad", "Bowed Pad", "Metallic Pad", "Halo Pad", "Sweep Pad", "Rain", "Soundtrack",
    "Crystal", "Atmosphere", "Brightness", "Goblins", "Echoes", "Sci-Fi", "Sitar", "Banjo", "Shamisen", "Koto",
    "Kalimba", "Bagpipe", "Fiddle", "Shanai", "Tinkle Bell", "Agogo", "Steel Drums", "Woodblock", "Taiko Drum",
    "Melodic Drum", "Synth Drum", "Rev.Cymbal", "GtrFretNoise", "Breath Noise", "Seashore", "Bird Tweet",
    "Telephone", "Helicopter", "Applause", "Gunshot"};

constexpr const char* kFamilyNames[16] = {"Piano",  "Chromatic Perc", "Organ",      "Guitar",
                                          "Bass",   "Strings/Orch",   "Ensemble",   "Brass",
                                          "Reed",   "Pipe",           "Synth Lead", "Synth Pad",
                                          "Synth FX", "Ethnic",       "Percussive", "Special FX"};

// The programs of the kits, by kit index; the last two exist in GS only.
constexpr int32_t kKitPrograms[10] = {0, 8, 16, 24, 25, 32, 40, 48, 56, 127};
constexpr int32_t kXGKits = 8;
constexpr const char* kGSKitNames[10] = {"Standard", "Room", "Power", "Electronic", "TR-808",
                                         "Jazz",     "Brush", "Orchestra", "SFX", "CM-64/32L"};
constexpr const char* kXGKitNames[8] = {"Standard", "Room", "Rock", "Electronic", "Analog", "Jazz", "Brush", "Classic"};

constexpr const char* kGSReverbs[8] = {"Room 1", "Room 2", "Room 3", "Hall 1", "Hall 2", "Plate", "Delay", "Panning Delay"};
constexpr const char* kXGReverbs[9] = {"No Effect", "Hall 1", "Hall 2", "Room 1", "Room 2", "Room 3", "Stage 1", "Stage 2", "Plate"};
constexpr const char* kGSChoruses[8] = {"Chorus 1", "Chorus 2", "Chorus 3", "Chorus 4", "Feedback Chorus", "Flanger", "Short Delay", "Short Delay (FB)"};
constexpr const char* kXGChoruses[9] = {"No Effect", "Chorus 1", "Chorus 2", "Chorus 3", "Celeste 1", "Celeste 2", "Celeste 3", "Flanger 1", "Flanger 2"};

constexpr const char* kModeNames[4] = {"OFF", "GM", "GS", "XG"};

template <size_t N>
const char* entry(const char* const (&table)[N], int32_t index)
{
    return index >= 0 && size_t(index) < N ? table[index] : nullptr;
}

void assignOrEmpty(CmString& out, const char* text)
{
    out.assign(text != nullptr ? text : "");
}

}  // namespace

namespace gm {

const char* programName(int32_t program) { return entry(kProgramNames, program); }

const char* familyName(int32_t family) { return entry(kFamilyNames, family); }

int32_t drumKitOf(int32_t program, int32_t mode)
{
    const int32_t kits = mode == kModeXG ? kXGKits : int32_t(std::size(kKitPrograms));
    for (int32_t kit = 0; kit < kits; ++kit)
        if (kKitPrograms[kit] == program)
            return kit;
    return kNoKit;
}

const char* drumKitName(int32_t kit, int32_t mode)
{
    return mode == kModeXG ? entry(kXGKitNames, kit) : entry(kGSKitNames, kit);
}

const char* reverbTypeName(int32_t type, int32_t mode)
{
    return mode == kModeGS ? entry(kGSReverbs, type) : entry(kXGReverbs, type);
}

const char* chorusTypeName(int32_t type, int32_t mode)
{
    return mode == kModeGS ? entry(kGSChoruses, type) : entry(kXGChoruses, type);
}

}  // namespace gm

GMMidiValue::GMMidiValue() : UIntValue(0, 127) {}

UGroupedIntValue::UGroupedIntValue(int32_t min, int32_t max) : UIntValue(min, max) {}

int32_t UGroupedIntValue::group() const { return -1; }

bool UGroupedIntValue::groupName(CmString&) const { return false; }

GMProgramValue::GMProgramValue(bool drum) : UGroupedIntValue(0, 127), drum_(drum) {}

void GMProgramValue::getText(CmString& out) const
{
    if (!drum_)
        assignOrEmpty(out, gm::programName(getValue()));
    else
        assignOrEmpty(out, gm::drumKitName(gm::drumKitOf(getValue(), mode_), mode_));
}

int32_t GMProgramValue::group() const { return drum_ ? -1 : getValue() / 8; }

bool GMProgramValue::groupName(CmString& name) const
{
    const char* family = gm::familyName(getValue() / 8);
    if (family == nullptr)
        return false;
    name.assign(family);
    return true;
}

void GMProgramValue::setMode(int32_t mode)
{
    mode_ = mode;
    changed(kChanged);
}

GMReverbTypeValue::GMReverbTypeValue() : UIntValue(0, 7) {}

void GMReverbTypeValue::getText(CmString& out) const { assignOrEmpty(out, gm::reverbTypeName(getValue(), mode_)); }

void GMReverbTypeValue::setMode(int32_t mode)
{
    mode_ = mode;
    setMax(mode == gm::kModeGS ? 7 : 8);
}

void GMChorusTypeValue::getText(CmString& out) const { assignOrEmpty(out, gm::chorusTypeName(getValue(), mode_)); }

GMModeValue::GMModeValue() : UIntValue(0, 3) {}

void GMModeValue::getText(CmString& out) const { assignOrEmpty(out, entry(kModeNames, getValue())); }

GMDeviceValue::GMDeviceValue() : UIntValue(0, 16) {}

void GMDeviceValue::getText(CmString& out) const
{
    char name[kPortNameLength] = "";
    output_port_name(int16_t(getValue()), name);
    out.assign(name);
}
