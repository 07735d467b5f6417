// The audio file messages sent through the wrappers to an audio device whose handler is the
// program's own, on real files in a temporary folder.

#include <cstring>

#include "audio/pool/audio_file_handlers.h"
#include "audio/pool/audio_file_messages.h"
#include "audio/audio_links.h"
#include "audio/pool/audio_pool.h"
#include "audio/files/sample_conversion.h"
#include "audio/tests/audio_file_fixture.h"
#include "shell/devices/device_registry.h"

namespace {

using AudioFileMessages = AudioDeviceFileTest;

// Covers the path handles: each one lends a buffer that the test writes into directly, and each is
// closed or released at the end.
TEST_F(AudioFileMessages, PathsAreLentAndReturned)
{
    EXPECT_EQ(open_device_path(9), nullptr) << "no device 9";
    DevicePath* a = device_path("take.wav");
    DevicePath* b = device_path("TAKE.WAV");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Two handles held at once must not share a buffer, or writing the second path would change
    // the first.
    EXPECT_NE(a->buffer, b->buffer);
    // The result is 0 for equal paths, and take.wav equals TAKE.WAV because case is ignored.
    EXPECT_EQ(paths_differ(a, b), 0);
    std::snprintf(b->buffer, 260, "D:\\take.wav");
    EXPECT_EQ(paths_differ(a, b), 1);
    EXPECT_EQ(paths_on_other_root(a, b), 1);
    // Only the root counts here: c: and C: are the same root although folder and file name differ.
    std::snprintf(b->buffer, 260, "c:\\other\\x.wav");
    EXPECT_EQ(paths_on_other_root(a, b), 0);

    TName* name = new_tname();
    EXPECT_EQ(path_name_to_tname(a, name), 1);
    EXPECT_STREQ(tname_get_text(name), "take.wav");
    // Setting a name replaces just the last part of the path; the folder that was in the buffer
    // stays.
    tname_set_text(name, "mix.wav");
    EXPECT_EQ(tname_to_path_name(name, a), 1);
    EXPECT_EQ(std::string(a->buffer), path("mix.wav"));
    EXPECT_EQ(tname_to_path_name(nullptr, a), 0);
    name->release();

    DevicePath* folder = open_device_folder_path(kAudioDeviceKey);
    ASSERT_NE(folder, nullptr);
    std::snprintf(folder->buffer, 260, "C:\\songs\\");
    // The folder comes first and the path second, and it is the second that changes: it keeps
    // mix.wav and takes the new folder.
    EXPECT_EQ(move_path_into_folder(folder, a), 1);
    EXPECT_STREQ(a->buffer, "C:\\songs\\mix.wav");
    EXPECT_EQ(close_device_folder_path(folder), 1);

    EXPECT_EQ(delete_audio_file_at_path(nullptr), 0);
    EXPECT_EQ(close_device_path(a), 1);
    EXPECT_EQ(close_device_path(b), 1);
}

TEST_F(AudioFileMessages, FilesOnDisk)
{
    DevicePath* p = device_path("new.wav");
    EXPECT_EQ(create_empty_audio_file(p), 1);
    // A WAV file without sound is its 44-byte header alone, which agrees with the length of 0 and
    // the data offset of 44 checked below.
    EXPECT_EQ(bytes("new.wav").size(), 44u);
    EXPECT_EQ(get_audio_file_length_at_path(p), 0);
    EXPECT_GT(get_file_date_at_path(p), 0);
    EXPECT_EQ(set_file_date_from(p, 5), 0);

    AudioFileFormat* format = new_audio_file_format();
    ASSERT_NE(format, nullptr);
    // Both region fields get odd values beforehand to show which of them the read touches: the
    // start is reset to 0, the length is left as the caller set it.
    format->region_start = 9;
    format->region_length = 77;
    EXPECT_EQ(read_audio_file_format(p, format), 1);
    EXPECT_EQ(format->kind, 1);
    EXPECT_EQ(format->channels, 1);
    EXPECT_EQ(format->rate, 44100);
    EXPECT_EQ(format->data_offset, 44);
    EXPECT_EQ(format->region_start, 0);
    EXPECT_EQ(format->region_length, 77) << "the caller's";
    // The header is rewritten for 8-bit stereo and read back. The test never sets kind itself, so
    // its change from 1 to 3 shows that it is derived from the sample size.
    format->rate = 22050;
    format->channels = 2;
    format->bytes_per_sample = 1;
    EXPECT_EQ(write_audio_file_format(p, format), 1);
    EXPECT_EQ(read_audio_file_format(p, format), 1);
    EXPECT_EQ(format->kind, 3) << "8-bit";
    EXPECT_EQ(format->rate, 22050);

    // The overview beside it goes with it.
    put("new.ovw", {1, 2, 3});
    EXPECT_EQ(delete_audio_file_at_path(p), 1);
    EXPECT_FALSE(std::filesystem::exists(host / "new.wav"));
    EXPECT_FALSE(std::filesystem::exists(host / "new.ovw"));
    EXPECT_EQ(read_audio_file_format(p, format), 0) << "missing file";
    EXPECT_EQ(delete_audio_file_at_path(p), 0);

    // take.wav has to exist first, because a number is put before the extension only when the name
    // is taken.
    put("take.wav", {});
    std::snprintf(p->buffer, 260, "%s", path("take.wav").c_str());
    EXPECT_EQ(make_path_unique(p), 1);
    EXPECT_EQ(std::string(p->buffer), path("take1.wav"));
    // make_folder works on the folder part and disregards the file name at the end. It creates one
    // level at most, so sub\deeper fails while sub is missing, and sub alone succeeds.
    std::snprintf(p->buffer, 260, "%s", path("sub\\deeper\\x.wav").c_str());
    EXPECT_EQ(make_folder(p), 0) << "the folder above is missing";
    std::snprintf(p->buffer, 260, "%s", path("sub\\x.wav").c_str());
    EXPECT_EQ(make_folder(p), 1);
    EXPECT_TRUE(std::filesystem::is_directory(host / "sub"));
    std::snprintf(p->buffer, 260, "%s", path("take.wav\\x.wav").c_str());
    EXPECT_EQ(make_folder(p), 0) << "the folder is a file";
    // A bare root needs nothing created and counts as success.
    std::snprintf(p->buffer, 260, "C:\\");
    EXPECT_EQ(make_folder(p), 1);

    free_audio_file_format(format);
    close_device_path(p);
}

TEST_F(AudioFileMessages, DiskSpaceLeavesHalfTheFreeBytesAsFrames)
{
    DevicePath* p = device_path("x.wav");
    int32_t frames = check_disk_space(p, 1000);
    EXPECT_GT(frames, 0);
    // For this to give 0, half the reported free space must be below 2147483647, which means less
    // than about 4 GiB free.
    EXPECT_EQ(check_disk_space(p, 0x7FFFFFFF), 0) << "more frames than half the free bytes";
    close_device_path(p);
}

TEST_F(AudioFileMessages, StreamsConvertBetweenKinds)
{
    DevicePath* p = device_path("s.wav");
    // The file is stereo with 3 bytes per sample, so one frame takes 6 bytes and the 2000 samples
    // below make 1000 frames.
    int32_t file = create_new_audio_file(p->buffer, 44100, 2, 3);
    finish_audio_file(file);
    AudioStreamHandle* out = open_audio_stream(p, 1);
    ASSERT_NE(out, nullptr);
    std::vector<int16_t> samples(2000);
    // The values run from -31000 to 1999 * 31 - 31000 = 30969, so they fit 16 bits and cover both
    // signs.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i * 31 - 31000);
    EXPECT_EQ(write_audio_stream(out, samples.data(), 1000, kSample16), 1000);
    // A position equal to the length is allowed, as that is where appending would start; one frame
    // further is refused.
    EXPECT_EQ(seek_audio_stream(out, 1000), 1) << "the length itself";
    EXPECT_EQ(seek_audio_stream(out, 1001), 0);
    EXPECT_EQ(query_audio_stream(out), 0);
    EXPECT_EQ(close_audio_stream(out), 1);

    AudioStreamHandle* in = open_audio_stream(p, 0);
    ASSERT_NE(in, nullptr);
    std::vector<int32_t> wide(2000);
    EXPECT_EQ(read_audio_stream(in, wide.data(), 1000, kSample24In32), 1000);
    // Going from 16 to 24 bits shifts a sample up by 8 bits, so -31000 comes back as -7936000.
    for (size_t i = 0; i < samples.size(); ++i) ASSERT_EQ(wide[i], samples[i] * 256);
    EXPECT_EQ(read_audio_stream(in, wide.data(), 10, kSample24In32), 0) << "at the end";
    // Back at the start, the next read cannot return 0 merely for being at the end. The scratch
    // buffer holds kAudioScratchBytes / 6 stereo 24-bit frames, and one more is asked for.
    EXPECT_EQ(seek_audio_stream(in, 0), 1);
    EXPECT_EQ(read_audio_stream(in, wide.data(), kAudioScratchBytes / 6 + 1, kSample24In32), 0)
        << "more than the scratch buffer holds";
    EXPECT_EQ(truncate_audio_stream(in, 500), 0) << "opened for reading";
    EXPECT_EQ(close_audio_stream(in), 1);
    // Mode 1 opens for writing and mode 0 for reading, and truncating needs the former. It returns
    // the new length, which is then checked on disk after closing.
    out = open_audio_stream(p, 1);
    EXPECT_EQ(truncate_audio_stream(out, 500), 500);
    EXPECT_EQ(close_audio_stream(out), 1);
    EXPECT_EQ(get_audio_file_length_at_path(p), 500);

    std::snprintf(p->buffer, 260, "%s", path("missing.wav").c_str());
    EXPECT_EQ(open_audio_stream(p, 0), nullptr);
    close_device_path(p);
}

TEST_F(AudioFileMessages, ImportListsFillTheirFirstNodeThenAppend)
{
    ImportListNode* list = new_import_list();
    ASSERT_NE(list, nullptr);
    // A new list already has one node with no path in it, so the first entry fills that node and
    // the count stays at 1; only the second entry adds a node.
    EXPECT_EQ(count_list_nodes(list), 1);
    EXPECT_EQ(add_import_list_entry(list, device_path("a.wav"), new_audio_file_format()), 1);
    EXPECT_EQ(count_list_nodes(list), 1);
    EXPECT_NE(list->path, nullptr);
    EXPECT_EQ(add_import_list_entry(list, device_path("b.wav"), new_audio_file_format()), 1);
    EXPECT_EQ(count_list_nodes(list), 2);
    EXPECT_EQ(std::string(list->next->path->buffer), path("b.wav"));
    // The test keeps no pointer to the paths and formats it added and frees only the list.
    free_import_list(list);
}

TEST_F(AudioFileMessages, FileRecordsRenameAndReopen)
{
    DevicePath* p = device_path("take.wav");
    int32_t made = create_new_audio_file(p->buffer, 44100, 1, 2);
    int32_t position = 0;
    // 300 mono frames of 16 bits give the length that the record must report, both now and after
    // reopening.
    std::vector<int16_t> samples(300, 9);
    write_audio_frames(made, &position, 300, samples.data());
    finish_audio_file(made);
    put("take.ovw", {7});
    AudioSegment* segment = create_audio_file_with_segment(kAudioDeviceKey, 300, p, 1, 0);
    ASSERT_NE(segment, nullptr);
    AudioFileRecord* file = segment->file;
    EXPECT_EQ(std::string(file->name), "take.wav");
    EXPECT_NE(file->flags & kFileOpen, 0);
    EXPECT_EQ(find_audio_file_by_path(kAudioDeviceKey, p), file);
    EXPECT_EQ(refresh_audio_file_length(file), 1);
    EXPECT_EQ(file->length, 300);

    // The array is larger than the text because the message writes the name actually used back
    // into it.
    char name[260] = "mix.aif";
    EXPECT_EQ(send_audio_file_message(file, kMsgRenameOnDisk, name), 1);
    EXPECT_STREQ(name, "mix.wav") << "the old extension is kept";
    EXPECT_TRUE(std::filesystem::exists(host / "mix.wav"));
    // The overview file is renamed together with its sound file, so the two keep matching names.
    EXPECT_TRUE(std::filesystem::exists(host / "mix.ovw"));
    char full[260];
    get_audio_file_path(file, full);
    EXPECT_EQ(std::string(full), path("mix.wav"));
    // p still holds the old path, since the rename went through the record and not through this
    // handle.
    EXPECT_EQ(find_audio_file_by_path(kAudioDeviceKey, p), nullptr) << "take.wav is gone";

    char root[24] = {};
    EXPECT_EQ(send_audio_file_message(file, kMsgFileRoot, root), 1);
    EXPECT_STREQ(root, "C:");
    EXPECT_EQ(get_file_type_at_path(full), 1);

    // The open flag is cleared and the length falsified so that reopening has to restore both from
    // the file on disk.
    file->flags = static_cast<uint8_t>(file->flags & ~kFileOpen);
    file->length = 1;
    EXPECT_EQ(reopen_audio_file(file), 1);
    EXPECT_EQ(file->length, 300);
    EXPECT_NE(file->flags & kFileOpen, 0);
    EXPECT_EQ(send_audio_file_message(file, kMsgDeleteFile), 1);
    EXPECT_FALSE(std::filesystem::exists(host / "mix.wav"));
    EXPECT_EQ(send_audio_file_message(file, kMsgDeleteFile), 0) << "only while open";
    close_device_path(p);
}

} // namespace
