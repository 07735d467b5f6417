#include "sequencer/style/chord_names.h"

#include <bit>
#include <cstring>

#include "sequencer/audition.h"
#include "sequencer/engine_startup.h"
#include "sequencer/midi_input.h"
#include "sequencer/style/style_state.h"

namespace {

struct Template {
    int32_t mask;
    const char* name;
};

constexpr int32_t m(std::initializer_list<int> intervals)
{
    int32_t r = 0;
    for (int i : intervals) r |= 1 << i;
    return r;
}

const Template kExact[] = {
    {m({0, 4, 7}), " Major "},       {m({0, 3, 7}), "Minor"},         {m({0, 4, 6}), " -5  "},
    {m({0, 3, 6}), "dim "},          {m({0, 4, 8}), " +5 "},          {m({0, 5, 7}), " sus 4"},
    {m({0, 5, 7, 10}), " 7 sus4  "}, {m({0, 4, 7, 10}), " 7 "},       {m({0, 4, 7, 11}), " maj7 "},
    {m({0, 3, 7, 10}), " m 7"},      {m({0, 3, 6, 10}), " m 7/-5"},   {m({0, 2, 4, 7, 10}), " 7/9 "},
    {m({0, 1, 4, 7, 10}), " 7/-9 "}, {m({0, 3, 4, 7, 10}), " 7/+9 "}, {m({0, 3, 6, 9}), " 0 7"},
    {m({0, 4, 7, 9}), " 6 "},        {m({0, 3, 7, 9}), " m6 "},       {m({0, 2, 4, 7, 9}), " 6/9 "},
    {m({0, 5, 7, 11}), " maj7/4 "},  {m({0, 4, 6, 10}), " 7/+11 "},
};
const Template kBasic[] = {
    {m({0, 4, 7}), " "}, {m({0, 3, 7}), " m"}, {m({0, 4, 8}), " +5 "}, {m({0, 4, 6}), " -5 "}, {m({0, 3, 6}), " dim"},
};
constexpr int kBasicMinor = 1, kBasicDiminished = 4;
struct Extension {
    int interval;
    const char* name;
};
const Extension kExtensions[] = {{10, "7"}, {11, "maj7"}, {9, "6"},   {1, "-9"}, {2, "9"},
                                 {3, "+9"}, {5, "11"},    {6, "11+"}, {8, "-13"}};
const char* const kRootNames[12] = {"C ", "C#", "D ", "D#", "E ", "F ", "F#", "G ", "G#", "A ", "A#", "B "};

int32_t rotate_left(int32_t set, int r)
{
    r %= 12;
    return ((set << r) | (set >> (12 - r))) & 0xFFF;
}

// Appends to a text kept within 15 characters.
void append(char* text, const char* more)
{
    const size_t have = std::strlen(text);
    std::strncat(text, more, 15 - have);
}

void finish(char* text)
{
    append(text, "          ");
    text[15] = '\0';
}

char g_text[16];
int32_t g_cached_set = -1;
int16_t g_cached_bass = 0;

}  // namespace

bool name_chord(int32_t pitch_classes, int16_t bass, ChordName& out)
{
    const int32_t set = rotate_left(pitch_classes & 0xFFF, 12 - bass % 12);
    out.text[0] = '\0';
    for (int r = 0; r <= 12; ++r) {
        const int32_t rotated = rotate_left(set, r);
        for (const Template& t : kExact) {
            if (rotated != t.mask) continue;
            out.root = static_cast<int16_t>((bass + 12 - r) % 12);
            out.mask = t.mask;
            append(out.text, kRootNames[out.root]);
            append(out.text, t.name);
            finish(out.text);
            return true;
        }
    }
    int found = -1, rotation = 0;
    for (int i = 0; i < 4 && found < 0; ++i)
        if ((set & kBasic[i].mask) == kBasic[i].mask) found = i;
    for (int i = 0; i < 5 && found < 0; ++i)
        for (int r = 0; r < 12 && found < 0; ++r)
            if ((rotate_left(set, r) & kBasic[i].mask) == kBasic[i].mask) {
                found = i;
                rotation = r;
            }
    if (found < 0) return false;
    const int32_t rotated = rotate_left(set, rotation);
    const int32_t extensions = rotated & ~kBasic[found].mask;
    if (std::popcount(static_cast<uint32_t>(pitch_classes & 0xFFF)) < 5 &&
        (found == kBasicMinor || found == kBasicDiminished) && (extensions & 2) != 0)
        return false;
    out.root = static_cast<int16_t>((bass + 12 - rotation) % 12);
    out.mask = kBasic[found].mask | extensions;
    append(out.text, kRootNames[out.root]);
    append(out.text, kBasic[found].name);
    for (const Extension& e : kExtensions)
        if ((extensions & 1 << e.interval) != 0) {
            append(out.text, e.name);
            append(out.text, "/");
        }
    if (const size_t n = std::strlen(out.text); n > 0) out.text[n - 1] = ' ';
    finish(out.text);
    return true;
}

const char* recognize_chord()
{
    int32_t set = 0;
    int16_t bass = 0;
    if (is_running() != 0 && editor_recording()) {
        const int32_t held = held_note_classes();
        set = held & 0xFFFF;
        bass = static_cast<int16_t>(((held >> 16) & 0x7F) % 12);
    } else if (const uint8_t* keys = input_key_table; keys != nullptr) {
        for (int key = 127; key >= 0; --key) {
            if (keys[key] == 0 || style_zone_table[key] != 0) continue;
            set |= 1 << (key % 12);
            chord_state.lowestKey = static_cast<uint8_t>(key);
            bass = static_cast<int16_t>(key % 12);
        }
    }
    if (set == 0) {
        g_text[0] = '\0';
        return g_text;
    }
    if (std::popcount(static_cast<uint32_t>(set)) < 3 || set == g_cached_set) return nullptr;
    g_cached_set = set;
    g_cached_bass = bass;
    ChordName name{};
    if (!name_chord(set, bass, name)) {
        g_text[0] = '\0';
        return g_text;
    }
    chord_state.detectedRootPc = static_cast<int8_t>(name.root);
    chord_state.detectedMask = name.mask;
    std::memcpy(g_text, name.text, sizeof g_text);
    return g_text;
}

void forget_recognized_chord()
{
    g_cached_set = -1;
    g_cached_bass = 0;
}
