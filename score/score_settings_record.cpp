#include "score/score_settings_record.h"

#include <cstring>
#include "score/pitch_spelling.h"
#include "score/score_least.h"
#include "score/score_window.h"
#include "song/files/record_converters.h"
#include "song/files/song_file.h"

namespace {
constexpr int32_t kGroupBytes = 24;

struct Group {
    uint32_t mark;
    int16_t barFlags;
    int16_t noteValue;
    int16_t quantize;
    int16_t tool;
    int32_t leftTop;
    int32_t widthHeight;
    uint16_t reserved;
    uint16_t flags;
};
static_assert(sizeof(Group) == kGroupBytes);
}  // namespace

void write_score_settings_record(uint8_t* stored)
{
    const RememberedScoreState& r = rememberedScoreState;
    const Group g{kScoreRecordMark, r.editorBar.flags, r.editorBar.lengthIndex, r.editorBar.snapIndex, r.tool,
                  r.leftTop, r.widthHeight, r.reservedWord, uint16_t(r.flags & kScoreRecordFlags)};
    uint8_t record[kScoreRecordBytes];
    std::memcpy(record, &g, kGroupBytes);
    std::memcpy(record + kGroupBytes, &g, kGroupBytes);
    encode_record(StoredRecord::ScoreLayout, record, stored, kScoreRecordBytes);
}

int16_t read_score_settings_record(const uint8_t* stored)
{
    uint8_t record[kScoreRecordBytes];
    std::memcpy(record, stored, kScoreRecordBytes);
    convert_record(StoredRecord::ScoreLayout, record, kScoreRecordBytes);
    Group g;
    std::memcpy(&g, record, kGroupBytes);
    int16_t taken = 0;
    if (g.mark == kScoreRecordMark || g.mark == kScoreRecordOldMark) {
        RememberedScoreState& r = rememberedScoreState;
        if (g.mark == kScoreRecordMark) {
            r.flags = uint16_t((r.flags & ~kScoreRecordFlags) | (g.flags & kScoreRecordFlags));
            r.reservedWord = g.reserved;
        }
        r.editorBar.flags = g.barFlags;
        r.editorBar.lengthIndex = g.noteValue;
        r.editorBar.snapIndex = g.quantize;
        r.tool = g.tool;
        r.leftTop = g.leftTop;
        r.widthHeight = g.widthHeight;
        taken = 1;
    }
    build_key_table();
    return taken;
}

void link_score_settings_record()
{
    song_file_link.read_score_record = [](const uint8_t* stored) { read_score_settings_record(stored); };
    song_file_link.write_score_record = [](uint8_t* stored) {
        write_score_settings_record(stored);
        return true;
    };
}

void unlink_score_settings_record()
{
    song_file_link.read_score_record = nullptr;
    song_file_link.write_score_record = nullptr;
}
