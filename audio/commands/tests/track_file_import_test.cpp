// Loop-track files imported onto audio tracks: rendered into the song's audio folder, added
// to the pool and placed as a part with one audio event; the settings the panel turns into
// the renderer's arguments, and the failures with their texts.

#include "audio/tests/audio_fixture.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "audio/pool/audio_file_handlers.h"
#include "audio/pool/audio_file_messages.h"
#include "audio/tracks/audio_events.h"
#include "audio/pool/audio_pool.h"
#include "audio/audio_system_links.h"
#include "audio/tracks/channel_records.h"
#include "audio/system/file_handler.h"
#include "audio/files/loop_tracks.h"
#include "audio/recording/record_paths.h"
#include "audio/tests/loop_track_file.h"
#include "audio/commands/track_file_import.h"
#include "audio/commands/track_import.h"
#include "shell/commands/file_menu.h"
#include "song/model/arrangement_link.h"
#include "song/model/edit_slots.h"
#include "song/model/part_packing.h"

namespace {

namespace fs = std::filesystem;

// Renders small loop-track files to WAV, imports them and checks the files on disk, the pool and
// the parts placed on the track. Each fixture test works in its own temporary folder, with
// dialogs, warnings, song position and track selection replaced by hooks that TearDown puts back.
// The import command takes its file from the global audio_import_path, and the rendering lands in
// the folder of the first recording channel, so a test sets both before it runs the command.
// Further tests cover the import list for WAV files and the panel's settings, the latter without
// the fixture.
class TrackFileImportTest : public AudioTest {
protected:
    void SetUp() override
    {
        AudioTest::SetUp();
        // The process id and the test's name keep parallel runs and neighbouring tests out of each
        // other's files; the Audio folder must start empty for the file counts to hold.
        host = fs::temp_directory_path() / ("track_file_import_" + std::to_string(getpid()) + "_" +
                                            testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(host / "Audio");
        ASSERT_EQ(create_audio_data_stores(), 1);
        ASSERT_EQ(create_audio_file_stores(), 1);
        device->handler = [](DeviceMessage* m) -> int32_t {
            if (m->code == kMsgSongChanged) return 1;
            return AAudioFileHandler::handleMessage(m);
        };
        // use_audio_folder writes into the first of these channels, so they have to exist before a
        // test calls it.
        ASSERT_NE(create_device_channels(kAudioDeviceKey, 4, nullptr, nullptr), nullptr);
        audio_system_links.audio_text = numbered_audio_text;
        audio_system_links.show_warning = [](const char* text) { warnings.emplace_back(text); };
        // Kept so that TearDown can put the dialog back.
        saved_dialog = record_folder_dialog;
        // Behaves like a dialog that is cancelled: without an audio folder the rendering fails
        // with a warning instead of waiting for a user.
        record_folder_dialog = [](char*, const char*) { return false; };
        // The command places its part at the song position, so imported parts start at tick 1536,
        // the second bar.
        arrangement_link.song_position = [] { return int32_t{1536}; };
        warnings.clear();
        use_tempo_map({{0, 120000}});
        // Parts measure their audio events as the program's audio layer does.
        packing_link.audio_event_end = [](const PackedEvent* record, const TrackRecord* part) {
            // The link hands over the record first, audio_event_end wants the part first.
            return audio_event_end(part, record);
        };
        track = audio_track(0);
        reset_track_import_links();
        track_import_links.first_selected_track = [] { return selected; };
        selected = track;
    }
    void TearDown() override
    {
        // A refused import can leave its path behind, and the next test would then start with it.
        audio_import_path[0] = '\0';
        // The panel's record is shared between tests, so what a rendering left in it is released
        // here.
        free_loop_track(track_panel_record());
        record_folder_dialog = saved_dialog;
        reset_track_import_links();
        reset_audio_system_links();
        reset_packing_link();
        free_audio_channels();
        fs::remove_all(host);
        AudioTest::TearDown();
    }

    std::string windows(const fs::path& p) const
    {
        // The file handler takes drive paths: /tmp/a.wav becomes C:\tmp\a.wav.
        std::string s = "C:" + p.string();
        for (char& c : s) c = c == '/' ? '\\' : c;
        return s;
    }
    // The first channel records into the folder: the song's audio files folder.
    void use_audio_folder() const
    {
        // The folder part is what counts: renderings go to Audio under their own names, not under
        // the file name written here.
        std::snprintf(channel_in_slot(0)->folder->buffer, 261, "%s", windows(host / "Audio" / "Channel 1#.WAV").c_str());
    }
    // A loop of four beats at 120 bpm: a note on each beat playing a 0.1 s tone.
    std::string write_track(const std::string& name, uint8_t format = 8) const
    {
        LoopTrackFile f;
        for (uint32_t beat = 0; beat < 4; ++beat) {
            f.note(beat * 480, 0x90, 60);
            f.note(beat * 480 + 100, 0x80, 60, 0);
        }
        // The last note's own note-off is at 1540. This extra one at 4 × 480 = 1920 puts the last
        // event on the end of the fourth beat.
        f.note(1920, 0x80, 60, 0);
        // 4410 samples are 0.1 s at 44100 Hz.
        std::vector<int16_t> tone(4410);
        // A sawtooth that climbs from -5000 to 4900 every 100 samples, well inside the 16-bit
        // range.
        for (size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<int16_t>((i % 100) * 100 - 5000);
        f.samples.push_back({0, 127, 0, tone});
        std::vector<uint8_t> bytes = f.bytes();
        // The first byte tells the format: 8 is read as a track, and the failure tests write 7 to
        // get a file that is refused.
        bytes[0] = format;
        std::ofstream(host / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return windows(host / name);
    }
    static std::vector<TrackRecord*> parts_of(TrackRecord* t)
    {
        std::vector<TrackRecord*> out;
        for (TrackRecord* p = t->part_next; p != nullptr; p = p->part_next) out.push_back(p);
        return out;
    }
    static int pool_files()
    {
        int n = 0;
        for (AudioFileRecord* f = get_audio_file_list(); f != nullptr; f = f->next) ++n;
        return n;
    }

    TrackRecord* track = nullptr;
    fs::path host;
    bool (*saved_dialog)(char*, const char*) = nullptr;
    static inline TrackRecord* selected = nullptr;
    static inline std::vector<std::string> warnings;
};

TEST_F(TrackFileImportTest, ADroppedTrackIsRenderedPooledAndPlacedTwiceUnderTwoNames)
{
    use_audio_folder();
    const std::string trk = write_track("Groove Loop.trk");
    // The same track is imported twice. The first rendering takes the plain name; for the second
    // the name is left open, and the count of two WAV files below shows that it did not overwrite
    // the first.
    for (const char* wav : {static_cast<const char*>("Groove Loop.wav"), static_cast<const char*>(nullptr)}) {
        // Set anew in each round because a successful import empties the path.
        std::snprintf(audio_import_path, sizeof audio_import_path, "%s", trk.c_str());
        ASSERT_EQ(import_track_file_command(nullptr, 0), 1);
        ASSERT_TRUE(warnings.empty()) << warnings.front();
        if (wav != nullptr) EXPECT_TRUE(fs::exists(host / "Audio" / wav));
    }
    EXPECT_EQ(pool_files(), 2);
    int wavs = 0;
    for (const auto& entry : fs::directory_iterator(host / "Audio")) wavs += entry.path().extension() == ".wav" ? 1 : 0;
    EXPECT_EQ(wavs, 2);

    const std::vector<TrackRecord*> parts = parts_of(track);
    ASSERT_EQ(parts.size(), 2u);
    AudioFileRecord* file = get_audio_file_list();
    ASSERT_NE(file, nullptr);
    // Four beats at 44100 Hz and 120 bpm, the rendering's header says so too.
    EXPECT_EQ(file->length, 88200);
    // The length above comes from the pool's record, these values from the header of the file on
    // disk, so the two are checked independently.
    AudioFileInfo info;
    ASSERT_TRUE(AAudioFileHandler::readPathInfo(windows(host / "Audio" / "Groove Loop.wav").c_str(), &info));
    EXPECT_EQ(info.rate, 44100);
    EXPECT_EQ(info.channels, 1);
    for (TrackRecord* part : parts) {
        EXPECT_EQ(part->start, 1536);
        // Four beats of 384 ticks.
        EXPECT_EQ(part->length, 1536); // one bar
        EXPECT_NE(part->flags & kRecordSelected, 0);
        const auto events = part_events(part);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].first, 0);
    }
    // The part is named after the file without its extension, cut to ten characters or to the size
    // of the name field, whichever is shorter.
    EXPECT_EQ(std::string(parts[0]->name), std::string("Groove Loo").substr(0, sizeof parts[0]->name - 1));
    EXPECT_EQ(audio_import_path[0], '\0');
}

TEST_F(TrackFileImportTest, TheRenderedWaveHoldsTheLoopAtTheTargetTempo)
{
    use_audio_folder();
    LoopTrack& t = track_panel_record();
    // The record keeps its values between uses, so it is reset before the settings under test go
    // in.
    t = LoopTrack{};
    // Tempos are in thousandths of a beat per minute, so this is 240 bpm against the loop's 120.
    t.target_tempo = 240000; // twice as fast: half the frames, samples resampled to half
    // With switch A on, the pitch is not set separately and the transposition plays no part.
    t.switch_a = 1;
    t.stretch_factor = 1;
    char path[260];
    // The path is passed in and out: a successful rendering replaces the track's path with that of
    // the WAV, so it needs a writable buffer with room for the longer name.
    std::snprintf(path, sizeof path, "%s", write_track("Fast.trk").c_str());
    ASSERT_EQ(render_track_to_wav(path, nullptr, t), 0);
    EXPECT_EQ(std::string(path), windows(host / "Audio" / "Fast.wav"));
    std::ifstream in(host / "Audio" / "Fast.wav", std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    // A 44-byte header and 44100 mono frames of two bytes: half of the 88200 frames the loop has
    // at its own tempo.
    EXPECT_EQ(bytes.size(), 44u + 2 * 44100);
    EXPECT_EQ(t.output, nullptr); // freed after writing
}

// A missing audio folder returns 0, just as success does. What tells them apart is the warning and
// the path, which still names the track file instead of a WAV.
TEST_F(TrackFileImportTest, FailuresShowTheirTexts)
{
    struct Case {
        const char* what;
        bool folder;
        const char* file;
        uint8_t format;
        int16_t code;
        // Texts that come through the audio_text hook appear as their bare numbers, the others as
        // the message table has them.
        std::string warning;
    };
    const Case cases[] = {
        {"no track file", true, nullptr, 8, kLoopTrackCannotOpen, "20693"},
        {"not a track file", true, "Seven.trk", 7, kLoopTrackNotATrack, get_message_text(15579)},
        {"no audio folder", false, "Fine.trk", 8, 0, get_message_text(15578)},
    };
    for (const Case& c : cases) {
        warnings.clear();
        if (c.folder) use_audio_folder();
        char path[260];
        const std::string trk = c.file != nullptr ? write_track(c.file, c.format) : windows(host / "Missing.trk");
        std::snprintf(path, sizeof path, "%s", trk.c_str());
        LoopTrack t;
        EXPECT_EQ(render_track_to_wav(path, nullptr, t), c.code) << c.what;
        EXPECT_EQ(warnings, std::vector<std::string>{c.warning}) << c.what;
        // A failed rendering leaves the caller's path alone.
        EXPECT_EQ(std::string(path), trk) << c.what;
        free_loop_track(t);
        // New channels drop the folder set for this case; otherwise the case without an audio
        // folder would inherit it.
        free_audio_channels();
        ASSERT_NE(create_device_channels(kAudioDeviceKey, 4, nullptr, nullptr), nullptr);
    }
    // An unrendered path is no audio file: the import ends without a part.
    warnings.clear();
    std::snprintf(audio_import_path, sizeof audio_import_path, "%s", write_track("Bad.trk", 7).c_str());
    use_audio_folder();
    EXPECT_EQ(import_track_file_command(nullptr, 0), 0);
    // The one warning comes from the rendering; going on with the unrendered path adds no second
    // one.
    EXPECT_EQ(warnings, std::vector<std::string>{get_message_text(15579)});
    EXPECT_TRUE(parts_of(track).empty());
    EXPECT_EQ(get_audio_file_list(), nullptr);
}

// A WAV of `frames` frames of mono samples of `bytes` bytes each.
void write_wave(const fs::path& path, int32_t frames, uint16_t bytes)
{
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    // The data size in bytes. RIFF pads chunks of odd size and this writer adds no pad byte, so
    // callers should keep frames times bytes even, as 500 × 3 = 1500 is.
    const auto size = static_cast<uint32_t>(frames) * bytes;
    out.write("RIFF", 4);
    // The RIFF size leaves out its own 8-byte header: 4 bytes for WAVE, 24 for the format chunk
    // and 8 for the data chunk's header make 36.
    u32(36 + size);
    out.write("WAVEfmt ", 8);
    u32(16);
    // Format 1 is plain PCM; the next word is the channel count.
    u16(1);
    u16(1);
    u32(44100);
    u32(44100u * bytes);
    u16(bytes);
    u16(uint16_t(bytes * 8));
    out.write("data", 4);
    u32(size);
    for (uint32_t i = 0; i < size; ++i) out.put(char(i % 7));
}

TEST_F(TrackFileImportTest, AFileJoinsTheImportListWithItsWholeRegionUnlessThePoolHasIt)
{
    write_wave(host / "short.wav", 1000, 2);
    write_wave(host / "deep.wav", 500, 3);
    write_wave(host / "eight.wav", 1000, 1);
    write_wave(host / "empty.wav", 0, 2);
    write_wave(host / "pooled.wav", 300, 2);
    DevicePath* pooled_path = open_device_path(kAudioDeviceKey);
    ASSERT_NE(pooled_path, nullptr);
    std::snprintf(pooled_path->buffer, 261, "%s", windows(host / "pooled.wav").c_str());
    // Puts this file into the pool first, so that the list has a reason to refuse it later.
    ASSERT_NE(create_audio_file_with_segment(kAudioDeviceKey, 300, pooled_path, 1, 0), nullptr);
    close_device_path(pooled_path);

    struct Case {
        const char* name;
        bool taken;
        int32_t frames;
    };
    // 16-bit and 24-bit files are taken. An 8-bit file, one without frames, one already in the
    // pool and one that does not exist are refused.
    const Case cases[] = {{"short.wav", true, 1000}, {"deep.wav", true, 500}, {"eight.wav", false, 0},
                          {"empty.wav", false, 0},   {"pooled.wav", false, 0}, {"missing.wav", false, 0}};
    ImportListNode* list = new_import_list();
    ASSERT_NE(list, nullptr);
    int taken = 0;
    for (const Case& c : cases) {
        DevicePath* path = open_device_path(kAudioDeviceKey);
        ASSERT_NE(path, nullptr);
        std::snprintf(path->buffer, 261, "%s", windows(host / c.name).c_str());
        EXPECT_EQ(add_file_to_import_list(list, path), c.taken) << c.name;
        if (!c.taken)
            continue;
        ++taken;
        ImportListNode* last = list;
        while (last->next != nullptr) last = last->next;
        // The node holds the very path object that was passed in, not a copy, so the caller must
        // not close it while the list is in use.
        EXPECT_EQ(last->path, path) << c.name;
        EXPECT_EQ(last->format->length, c.frames) << c.name;
        EXPECT_EQ(last->format->region_start, 0) << c.name;
        EXPECT_EQ(last->format->region_length, c.frames) << "the whole file, " << c.name;
    }
    int n = 0;
    for (ImportListNode* node = list; node != nullptr; node = node->next) ++n;
    // The count includes the head node and still equals the files taken: a new list is one
    // unfilled node, and the first file fills it instead of adding another.
    EXPECT_EQ(n, taken);
    free_import_list(list);
}

TEST_F(TrackFileImportTest, TargetTracksThatTakeNoPart)
{
    use_audio_folder();
    TrackRecord* midi = add_track(0, 1, "Keys", 0);
    selected = midi;
    std::snprintf(audio_import_path, sizeof audio_import_path, "%s", write_track("Loop.trk").c_str());
    EXPECT_EQ(import_track_file_command(nullptr, 0), 0);
    EXPECT_EQ(warnings, std::vector<std::string>{"20897"});

    // The MIDI track is refused before anything reaches the pool.
    EXPECT_EQ(get_audio_file_list(), nullptr);

    // A channel of -1 makes no part, a stereo pair with its channel refuses.
    selected = track;
    track->channel = -1;
    warnings.clear();
    // The path was not set again: the refused import above left it in place, so the same track is
    // rendered now. The command reports success although no part is made.
    EXPECT_EQ(import_track_file_command(nullptr, 0), 1); // pooled
    EXPECT_TRUE(parts_of(track).empty());
    AudioFileRecord* file = get_audio_file_list();
    ASSERT_NE(file, nullptr);
    track->channel = 2;
    track->flags75 |= kRecordStereo;
    // Called directly with the pooled file, so the track's refusal is tested without another
    // rendering.
    EXPECT_EQ(place_track_part(file, 0, track), 0);
    EXPECT_EQ(warnings, std::vector<std::string>{"20896"});
    // No track given and a MIDI track selected: a new audio track named for the loops.
    selected = midi;
    warnings.clear();
    const int16_t tracks = count_tracks(0);
    EXPECT_EQ(place_track_part(file, 768, nullptr), 1);
    ASSERT_EQ(count_tracks(0), tracks + 1);
    TrackRecord* made = nullptr;
    // One more track exists now, so the bounds cover it whether indices start at 0 or at 1; a null
    // result is skipped.
    for (int16_t i = 0; i <= tracks + 1; ++i)
        if (TrackRecord* t = get_track(i, 0); t != nullptr && std::strcmp(t->name, "GROOVA") == 0) made = t;
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->name, "GROOVA");
    EXPECT_EQ(made->track_class, kTrackClassAudio);
    ASSERT_EQ(parts_of(made).size(), 1u);
    EXPECT_EQ(parts_of(made)[0]->start, 768);
}

TEST(TrackPanelSettings, RendererArgumentsAndSwitches)
{
    struct Case {
        float target, transposition, stretch;
        int16_t a, b;
        int32_t beats;
        LoopRenderArguments expected;
    };
    const Case cases[] = {
        {120000, 12, 1.5f, 1, 0, 4, {120, 1, 0, 0, 1.5f, 4}},        // switch A: no pitch
        {90000, 12, 1.5f, 0, 1, 16, {90, 0, 2.0f, 1, 1, 16}},        // switch B: stretch 1
        {0, 0, 0, 0, 0, 17, {0, 0, 1, 0, 1, 0}},                     // long pattern: automatic
        {100000, -12, 0.5f, 0, 0, 0, {100, 0, 0.5f, 0, 0.5f, 0}},
    };
    for (const Case& c : cases) {
        LoopTrack t;
        t.target_tempo = c.target;
        t.transposition = c.transposition;
        t.stretch_factor = c.stretch;
        t.switch_a = c.a;
        t.switch_b = c.b;
        t.beats = c.beats;
        const LoopRenderArguments a = loop_render_arguments(t);
        EXPECT_FLOAT_EQ(a.tempo, c.expected.tempo);
        EXPECT_EQ(a.switch_a, c.expected.switch_a);
        // The ratio is computed from a power, so a small tolerance is allowed.
        EXPECT_NEAR(a.pitch, c.expected.pitch, 1e-5);
        EXPECT_EQ(a.switch_b, c.expected.switch_b);
        EXPECT_FLOAT_EQ(a.stretch, c.expected.stretch);
        EXPECT_EQ(a.beat_count, c.expected.beat_count);
    }

    LoopTrack t;
    t.switch_a = 1;
    // Without a track the whole panel is off, whatever the switches say.
    const TrackPanelEnables none = track_panel_enables(false, t);
    EXPECT_FALSE(none.ok || none.previews || none.switches || none.tempo || none.transposition || none.stretch);
    TrackPanelEnables e = track_panel_enables(true, t);
    EXPECT_TRUE(e.ok && e.previews && e.switches && e.tempo && e.stretch);
    // Switch A leaves the pitch out, so the transposition has nothing to act on.
    EXPECT_FALSE(e.transposition);
    // The second argument picks the switch: true for A, false for B. Turning one on turns the
    // other off.
    toggle_track_switch(t, false); // B on: A goes off
    EXPECT_EQ(t.switch_a, 0);
    EXPECT_EQ(t.switch_b, 1);
    e = track_panel_enables(true, t);
    EXPECT_TRUE(e.transposition);
    // Switch B fixes the stretch at 1, so its control is off while the transposition comes back.
    EXPECT_FALSE(e.stretch);
    toggle_track_switch(t, false); // B off again
    // Turning B off does not bring A back; both may be off together.
    EXPECT_EQ(t.switch_a + t.switch_b, 0);
    toggle_track_switch(t, true);
    EXPECT_EQ(t.switch_a, 1);
}

} // namespace
