/*
 * Checks the tick and sample conversions against values worked out by hand, then against a second
 * converter that walks the map from its start each time. The tick functions share one converter,
 * so its rate and cached place carry over from call to call, and some checks rely on that. The
 * later tests step through the tempo map's records, format a length as time text and refresh the
 * offsets in the audio event list.
 */
#include "audio/tests/audio_fixture.h"

#include <string>

namespace {

using TickConversion = AudioTest;

TEST_F(TickConversion, ConvertsAtAConstant120BpmBothWays)
{
    struct Case {
        int32_t ticks_or_samples;
        bool to_samples;
        int32_t expected;
    };
    // At 120 bpm and 44100 Hz a sub-tick lasts about 1.4355 samples. One tick is (40 + 0.49999) x
    // 1.4355 = 58.1, so 58. Going back, 56 samples give 39.4 sub-ticks, still tick 0, and 57 give
    // 40.05, tick 1.
    const Case cases[] = {
        {384, true, 22050}, {1, true, 58},   {0, true, 0},     {-5, true, 0},
        {22050, false, 384}, {56, false, 0}, {57, false, 1},   {-10, false, 0},
    };
    for (const Case& c : cases) {
        const int32_t got = c.to_samples ? ticks_to_samples(c.ticks_or_samples, 44100)
                                         : samples_to_ticks(c.ticks_or_samples, 44100);
        EXPECT_EQ(got, c.expected) << c.ticks_or_samples << (c.to_samples ? " ticks" : " samples");
    }
    EXPECT_EQ(ticks_to_samples(384, 48000), 24000);
    // Depends on the line before, which left the shared converter at 48000 Hz.
    EXPECT_EQ(ticks_to_samples(384, 0), 24000) << "a rate of 0 keeps the last rate";
}

TEST_F(TickConversion, SpansMeasureFromTheirStartThroughTheTempoMap)
{
    use_tempo_map({{0, 120000}, {1536, 60000}});
    EXPECT_EQ(ticks_to_sample_count(-100, 484, 44100), 22050) << "a start before 0 measures from the song start";
    EXPECT_EQ(sample_length_in_ticks(0, 22050, 44100), 384);
    // 22050 samples are half a second, which at 60 bpm is half a quarter.
    EXPECT_EQ(sample_length_in_ticks(1536, 22050, 44100), 192) << "the same samples last fewer ticks at 60 bpm";
    // Each stretch adds its 0.49999 sub-tick: at the change the second one starts with 0 ticks.
    const int32_t at_change = ticks_to_samples(1536, 44100);
    EXPECT_EQ(at_change, 88202);
    EXPECT_EQ(ticks_to_samples(1536 + 384, 44100) - at_change, 44100);
    EXPECT_EQ(samples_to_ticks(at_change + 44100, 44100), 1536 + 384);
}

TEST_F(TickConversion, AscendingConversionsThroughTheCacheMatchFreshOnes)
{
    use_tempo_map({{0, 120000}, {100, 97000}, {777, 143500}, {2000, 60000}, {5000, 181234}});
    ATimeConverter fresh(44100);
    for (int32_t t = 0; t < 8000; t += 37) {
        const int32_t cached = ticks_to_samples(t, 44100);
        // Without its cache this converter walks from the map's start, while the shared one
        // resumes where it stopped; both must arrive at the same sample.
        fresh.dropCache();
        ASSERT_EQ(cached, fresh.positionToSamples(t * 40)) << t;
        const int32_t back = samples_to_ticks(cached, 44100);
        fresh.dropCache();
        ASSERT_EQ(back, fresh.samplesToPosition(cached) / 40) << t;
        ASSERT_LE(std::abs(back - t), 1) << t;
    }
}

TEST_F(TickConversion, TheNextTempoRecordFollowsBlockLinksAndStopsAtTheEnd)
{
    std::vector<std::pair<int32_t, int32_t>> tempos;
    for (int i = 0; i < 30; ++i) tempos.emplace_back(i * 100, 120000 + i);
    use_tempo_map(tempos);
    const TempoMapRecord* r = current_tempo_map();
    std::vector<int32_t> positions;
    while (r != nullptr && r->position != kMapEndPosition) {
        positions.push_back(r->position);
        r = next_tempo_record(r);
    }
    // The walk has to stop on the end record itself, not on a null pointer.
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(positions.size(), 30u);
    for (int i = 0; i < 30; ++i) EXPECT_EQ(positions[i], i * 100);
}

TEST_F(TickConversion, FormatsASampleCountAsSmpteTime)
{
    char text[32] = {};
    char full[32] = {};
    EXPECT_EQ(format_sample_length(44100, text, 44100), 24 * 80);
    song_time.time_text((24 * 80) | kRealTimeBit, full);
    EXPECT_EQ(std::string(text), std::string(full).substr(3)) << "the hours are dropped";
}

} // namespace

namespace {

using EventOffsets = AudioTest;

TEST_F(EventOffsets, ATempoChangeRefreshesTheOffsetsAndInvalidatesThePlayLists)
{
    AudioSegment* a = file_with_segment(44100);
    a->time_offset = 960;   // 0.5 s at 24 frames per second
    TrackRecord* t = audio_track();
    audio_part(t, 0, 1536, {{0, a->id}});
    AudioChannelRecord* c = add_audio_channel(kAudioDeviceKey, 0);
    c->checksum = 77;
    EXPECT_EQ(refresh_audio_event_offsets(), 0) << "the list is not built yet";
    EXPECT_EQ(c->checksum, 77);
    rebuild_audio_event_list(0);
    // One node is now counted, so the play lists are invalidated too; with no node the checksum
    // kept its 77.
    EXPECT_EQ(refresh_audio_event_offsets(), 1);
    EXPECT_EQ(first_audio_event()->work, 384) << "half a second at 120 bpm";
    EXPECT_EQ(c->checksum, -2);
}

} // namespace
