/*
 * Checks how the audio options travel into a song's chunk and back, the small utilities next to
 * them, and which bitmap an audio control draws. The options live in globals, so the fixture puts
 * them in a known state before a test and clears up afterwards. The chunk tests compare option
 * values with bytes in both directions; one goes through the registered handler and the song's
 * chunk section, with the file stream diverted to memory.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "audio/audio_data_layer.h"
#include "audio/audio_links.h"
#include "audio/tracks/audio_options.h"
#include "audio/tracks/play_lists.h"
#include "shell/devices/device_registry.h"
#include "song/model/classic_geometry.h"
#include <string>
#include "song/files/file_stream.h"
#include "song/files/song_chunks.h"

namespace {

class AudioOptionsTest : public ::testing::Test {
protected:
    int16_t overviews_before_ = 1;

    // The old overviews setting has to be read before set_overviews_enabled(0) overwrites it;
    // TearDown hands it back.
    void SetUp() override
    {
        overviews_before_ = overviews_enabled();   // an option of the song; it goes back as it was
        reset_audio_links();
        audio_options = AudioOptions{};
        set_overviews_enabled(0);
        set_audio_option_8001(0);
        reset_free_numbers();   // recordings of other tests take numbers too
    }
    void TearDown() override
    {
        // One test registers the handler, but the undo sits here because a failed ASSERT leaves
        // the test body early.
        unregister_audio_options_chunk();
        reset_audio_links();
        audio_options = AudioOptions{};
        reset_free_numbers();
        loop_record_mask = 0;
        loop_record_start = loop_record_end = 0;
        free_devices();
        set_overviews_enabled(overviews_before_);
    }
    // Builds chunk bytes without the writer under test: six bytes per item, a 16-bit id and a
    // 32-bit value, high byte first. {4, 70000} becomes 00 04 00 01 11 70.
    static std::vector<uint8_t> items(const std::vector<std::pair<int16_t, int32_t>>& list)
    {
        std::vector<uint8_t> b;
        for (auto [id, v] : list)
            for (uint8_t byte : {uint8_t(id >> 8), uint8_t(id), uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)})
                b.push_back(byte);
        return b;
    }
};

TEST_F(AudioOptionsTest, TheOptionsGoIntoTheSongAndComeBack)
{
    set_audio_option_8001(5);
    set_overviews_enabled(0);
    audio_options = AudioOptions{-2, 3, 70000};
    uint8_t record[kAudioOptionsChunkBytes];
    write_audio_options_chunk(0, record, sizeof record);
    // Option 8001 was set to 5 yet is stored as 1, so only on or off survives. Ids 5 to 7 are
    // written with value 0, which gives 8 items of 6 bytes, the 48 compared here.
    EXPECT_EQ(std::vector<uint8_t>(record, record + 48),
              items({{0, 1}, {1, 0}, {2, -2}, {3, 3}, {4, 70000}, {5, 0}, {6, 0}, {7, 0}}));
    uint8_t other[kAudioOptionsChunkBytes];
    // The 0xAA fill proves that the zeros come from the writer and were not there already.
    std::memset(other, 0xAA, sizeof other);
    write_audio_options_chunk(1, other, sizeof other);
    EXPECT_EQ(std::vector<uint8_t>(other, other + 48), std::vector<uint8_t>(48, 0)) << "another record: zeros";

    // Through the song's chunk section: written by the registered handler, read back.
    register_audio_options_chunk();
    std::vector<uint8_t> song;
    divert_file_stream_writes(&song);
    write_song_chunks(kChunkFileSettings);
    divert_file_stream_writes(nullptr);
    // The options get values other than the stored ones, or a read that did nothing would pass.
    set_audio_option_8001(0);
    set_overviews_enabled(1);
    audio_options = AudioOptions{};
    static int changed = 0;
    changed = 0;
    audio_links.audio_setup_changed = [] { ++changed; };
    ASSERT_EQ(open_file_stream_on_bytes(song.data(), int32_t(song.size())), 1);
    EXPECT_EQ(read_song_chunks(), 1);
    close_file_stream();
    EXPECT_EQ(audio_option_8001(), 1);
    EXPECT_EQ(overviews_enabled(), 0);
    EXPECT_EQ(audio_options.option2, -2);
    EXPECT_EQ(audio_options.preview_mode, 3);
    EXPECT_EQ(audio_options.custom_preview, 70000);
    EXPECT_EQ(changed, 1);
}

TEST_F(AudioOptionsTest, ReadingTakesWholeItemsByIdOnly)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int16_t flag, flag2;
        AudioOptions expect;
        int16_t overviews;
    };
    std::vector<uint8_t> thirty = items({{4, 1}, {3, 2}, {2, 3}, {1, 1}, {9, 5}});
    std::vector<uint8_t> cut = items({{3, 4}, {4, 9}});
    // Twelve bytes cut to 10 hold one whole item and 4 bytes over: 10 / 6 = 1, so preview_mode
    // becomes 4 and the 9 never arrives.
    cut.resize(10);
    const Case cases[] = {
        {"30 bytes are 5 items, an unknown id is skipped", thirty, 0, 0, AudioOptions{3, 2, 1}, 1},
        {"a part item is not read", cut, 0, 0, AudioOptions{0, 4, 0}, 0},
        {"a second record is ignored", thirty, 0, 1, AudioOptions{}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        audio_options = AudioOptions{};
        set_overviews_enabled(0);
        std::vector<uint8_t> b = c.bytes;
        EXPECT_EQ(read_audio_options_chunk(c.flag, c.flag2, b.data(), int32_t(b.size())), 0);
        EXPECT_EQ(audio_options.option2, c.expect.option2);
        EXPECT_EQ(audio_options.preview_mode, c.expect.preview_mode);
        EXPECT_EQ(audio_options.custom_preview, c.expect.custom_preview);
        EXPECT_EQ(overviews_enabled(), c.overviews);
    }
}

TEST_F(AudioOptionsTest, UtilitiesScaleNumberAndRange)
{
    // First times second over third: 44100 * 1536 / 384 = 176400.
    EXPECT_DOUBLE_EQ(scaled_product(44100, 1536, 384), 176400.0);
    EXPECT_DOUBLE_EQ(scaled_product(48000, 768, 384), 96000.0);
    EXPECT_DOUBLE_EQ(scaled_product(10, 1, 4), 2.5) << "a new divisor is used";

    EXPECT_EQ(take_free_number(), 1);
    EXPECT_EQ(take_free_number(), 2);
    // Numbers run from 1 to 2048, which leaves 0 free to mean that none is left.
    for (int i = 3; i <= 2048; ++i) ASSERT_EQ(take_free_number(), i);
    EXPECT_EQ(take_free_number(), 0) << "all taken";

    DeviceRecord t{};
    t.key = 6;
    t.sampleRate = 44100;
    create_device(t);
    loop_record_start = 384;
    loop_record_end = 1536;
    update_play_range();
    loop_record_mask = 1u << 6;
    // Mask bit 6 stands for the device with key 6. The loop goes from 384 to 1536, so its 1152
    // ticks are three times the 384 before it, and the range keeps that ratio.
    const AudioPlayRange* r = get_play_range(6);
    ASSERT_NE(r, nullptr);
    EXPECT_GT(r->start, 0);
    EXPECT_EQ(r->length, 3 * r->start) << "a quarter, then three more at one tempo";
    EXPECT_EQ(get_play_range(5), nullptr) << "no bit, no cycle";
}

TEST_F(AudioOptionsTest, AudioControlsDrawTheirBitmapsThroughTheEditorsButton)
{
    static std::vector<std::string> drawn;
    drawn.clear();
    audio_links.audio_control_bitmap = [](int16_t n) { return plat::gfx::GdiId{uint32_t(n)}; };
    audio_links.draw_editor_bitmap_button = [](plat::gfx::GdiId b, const ClassicRect&, bool pressed) {
        drawn.push_back(std::to_string(b.v) + (pressed ? " pressed" : ""));
    };
    struct Case {
        int16_t id;
        bool pressed;
        std::vector<std::string> drawn;
    };
    // Control 12600 shows its pressed state by a different bitmap, 28 for 27, and the button is
    // then drawn without the pressed flag; 16012 passes the flag on. 12003 draws nothing.
    for (const Case& c : {Case{12002, false, {"62"}}, Case{16012, true, {"31 pressed"}},
                          Case{12600, false, {"27"}}, Case{12600, true, {"28"}}, Case{12003, true, {}}}) {
        SCOPED_TRACE(c.id);
        drawn.clear();
        draw_audio_control(ClassicRect{0, 0, 20, 20}, c.id, c.pressed);
        EXPECT_EQ(drawn, c.drawn);
    }
}

}  // namespace
