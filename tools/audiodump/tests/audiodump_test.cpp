// audiodump against sox: files sox makes, files our writers make, and the sound files of
// Debian packages. Each read file's samples must equal sox's signed 32-bit output and its
// info line must match soxi.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/files/audio_files.h"

namespace fsys = std::filesystem;

namespace {

// Holds one finished shell command: the exit code and whatever it wrote to standard output.
struct Run {
    int status;
    std::string out;
};

// Runs a command through the shell and collects its output whole. Standard error is discarded, so
// chatter from sox cannot end up among compared bytes. A status of -1 means that the pipe could
// not be opened or that the command did not exit normally.
Run run(const std::string& command)
{
    Run r{-1, {}};
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) return r;
    char buffer[65536];
    // Output may be raw samples, so each chunk is appended by its byte count; zero bytes survive
    // that would end a C string.
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) r.out.append(buffer, n);
    int status = pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Single quotes keep blanks and other shell characters in a path literal. The path itself must
// hold no single quote.
std::string quoted(const fsys::path& p)
{
    return "'" + p.string() + "'";
}

std::string dump(const char* option, const fsys::path& file)
{
    return std::string(AUDIODUMP_PROGRAM) + " " + option + " " + quoted(file);
}

// Strips trailing newlines and blanks, so that a tool's one-line answer can be compared or joined.
std::string trimmed(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

// What soxi says, in audiodump's info order.
std::string soxi_line(const fsys::path& file, const char* container)
{
    // Fields are joined by tabs in the order rate, channels, bits, sample count. For 0.2 seconds
    // of 8-bit mono at 8000 Hz the line is WAV, 8000, 1, 8 and 1600.
    std::string line = container;
    for (const char* field : {"-r", "-c", "-b", "-s"}) line += "\t" + trimmed(run("soxi " + std::string(field) + " " + quoted(file)).out);
    return line;
}

// Checks one readable file against sox: samples byte for byte, info against soxi.
void expect_agrees_with_sox(const fsys::path& file, const char* container)
{
    SCOPED_TRACE(file.string());
    Run info = run(dump("--info", file));
    // A failed ASSERT leaves this function but not the caller's loop, so later files are still
    // checked.
    ASSERT_EQ(info.status, 0);
    EXPECT_EQ(trimmed(info.out), soxi_line(file, container));
    Run ours = run(dump("--samples", file));
    Run sox = run("sox " + quoted(file) + " -t s32 -");
    ASSERT_EQ(ours.status, 0);
    ASSERT_EQ(sox.status, 0);
    // Without this, two empty outputs would count as agreement.
    ASSERT_FALSE(sox.out.empty());
    EXPECT_EQ(ours.out.size(), sox.out.size());
    // Compared as a plain bool, so a mismatch does not print two large binary strings; the size
    // check above gives the first hint.
    EXPECT_TRUE(ours.out == sox.out);
}

// Gives every test a scratch folder that is removed afterwards, also when the test failed.
class AudiodumpTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        folder = fsys::temp_directory_path() / ("audiodump_test_" + std::to_string(getpid()));
        fsys::create_directories(folder);
    }
    void TearDown() override { fsys::remove_all(folder); }

    // A file sox makes: a short burst of noise and a sweep, so that every bit is exercised.
    fsys::path make(const std::string& name, const std::string& format)
    {
        fsys::path file = folder / name;
        // This has to be EXPECT: the ASSERT macros return without a value and cannot be used in a
        // function that returns a path. The -D option turns dither off.
        EXPECT_EQ(run("sox -D -n " + format + " " + quoted(file) + " synth 0.2 whitenoise synth 0.2 sine amod 300-3000").status, 0);
        return file;
    }

    fsys::path folder;
};

TEST_F(AudiodumpTest, ReadsWhatSoxWrites)
{
    struct Case {
        const char* name;
        const char* format;
        const char* container;
    };
    const Case cases[] = {
        {"u8_mono_8k.wav", "-r 8000 -c 1 -b 8", "WAV"},
        {"u8_stereo_11k.wav", "-r 11025 -c 2 -b 8", "WAV"},
        {"s16_mono_22k.wav", "-r 22050 -c 1 -b 16", "WAV"},
        {"s16_stereo_44k.wav", "-r 44100 -c 2 -b 16", "WAV"},
        {"s24_mono_32k.wav", "-r 32000 -c 1 -b 24", "WAV"},
        {"s24_stereo_48k.wav", "-r 48000 -c 2 -b 24", "WAV"},
        {"s8_mono.aif", "-r 22050 -c 1 -b 8", "AIFF"},
        {"s8_stereo.aif", "-r 44100 -c 2 -b 8", "AIFF"},
        {"s16_mono.aif", "-r 16000 -c 1 -b 16", "AIFF"},
        {"s16_stereo.aif", "-r 48000 -c 2 -b 16", "AIFF"},
        {"s16_stereo_c.aif", "-r 44100 -c 2 -b 16 -t aifc", "AIFF"},
    };
    for (const Case& c : cases) expect_agrees_with_sox(make(c.name, c.format), c.container);
}

TEST_F(AudiodumpTest, RefusesWhatTheProgramDoesNotRead)
{
    struct Case {
        const char* name;
        const char* format;
        const char* code;
    };
    // 24-bit samples are refused in AIFF although the WAV cases above read them, and -120 is the
    // answer for both sample widths refused here.
    const Case cases[] = {
        {"s32.wav", "-r 44100 -c 2 -b 32", "-120"},
        {"float.wav", "-r 44100 -c 2 -b 32 -e floating-point", "-123"},
        {"three.wav", "-r 44100 -c 3 -b 16", "-121"},
        {"s24.aif", "-r 44100 -c 2 -b 24", "-120"},
        {"little.aif", "-r 44100 -c 2 -b 16 -L", "-106"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fsys::path file = make(c.name, c.format);
        for (const char* option : {"--info", "--samples"}) {
            // The order of the redirections matters: standard error is first pointed at the pipe,
            // then standard output is thrown away. The other way round both would be lost. The
            // shared run helper drops standard error, hence the separate popen.
            std::string command = dump(option, file) + " 2>&1 >/dev/null";
            FILE* pipe = popen(command.c_str(), "r");
            ASSERT_NE(pipe, nullptr);
            char line[256] = {};
            std::fgets(line, sizeof line, pipe);
            int status = pclose(pipe);
            EXPECT_EQ(WEXITSTATUS(status), 1);
            // Searching backwards from position 0 tests for a prefix. The blank after the code
            // makes it match whole, so "-120" does not accept "-1201".
            EXPECT_EQ(std::string(line).rfind(std::string("audiodump: ") + c.code + " ", 0), 0u) << line;
        }
    }
}

// What our writers make reads back equal in our reader and in sox.
TEST_F(AudiodumpTest, OurWritersReadBackInSox)
{
    struct Case {
        const char* name;
        int channels;
        int bytes;
        const char* container;
    };
    const Case cases[] = {
        {"w8.wav", 1, 1, "WAV"},  {"w16.wav", 2, 2, "WAV"}, {"w24.wav", 2, 3, "WAV"},
        {"a8.aif", 2, 1, "AIFF"}, {"a16.aif", 1, 2, "AIFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fsys::path file = folder / c.name;
        // The library is given a drive-letter path with backslashes, "/tmp/x/w8.wav" becoming
        // "C:\tmp\x\w8.wav", while sox later opens the same file by its native path.
        std::string path = "C:" + file.string();
        for (char& ch : path) ch = ch == '/' ? '\\' : ch;
        // An odd frame count makes w8.wav hold 3001 data bytes, an odd-sized chunk, which WAV pads
        // to an even length. The other cases come out even, w24.wav for instance at 3001 * 2 * 3 =
        // 18006.
        const int frames = 3001;
        std::vector<uint8_t> samples(static_cast<size_t>(frames) * c.channels * c.bytes);
        // A fixed seed gives the same bytes on every run, so a failure can be repeated.
        uint32_t seed = 12345;
        for (uint8_t& b : samples) {
            seed = seed * 1103515245u + 12345u;
            b = static_cast<uint8_t>(seed >> 16);
        }
        int32_t number = create_new_audio_file(path.c_str(), 22050, c.channels, c.bytes);
        ASSERT_GE(number, 0);
        int32_t position = 0;
        std::vector<uint8_t> written = samples;
        ASSERT_EQ(write_audio_frames(number, &position, frames, written.data()), frames);
        EXPECT_EQ(written, samples);  // the caller's buffer is left as it was
        ASSERT_EQ(finish_audio_file(number), 0);

        number = open_audio_file(path.c_str(), 0);
        ASSERT_GE(number, 0);
        std::vector<uint8_t> back(samples.size());
        // Reading starts again at frame 0; the variable was last used by the write.
        position = 0;
        EXPECT_EQ(read_audio_frames(number, &position, frames, back.data()), frames);
        EXPECT_EQ(back, samples);
        finish_audio_file(number);
        expect_agrees_with_sox(file, c.container);
    }
}

// The sound files of Debian packages, at their Debian paths; "*.aiff" is read as a ".aif" copy.
TEST_F(AudiodumpTest, ReadsDebianSoundFiles)
{
    struct Package {
        const char* name;
        const char* folder;
    };
    const Package packages[] = {
        {"alsa-utils", "/usr/share/sounds/alsa"},
        {"sound-icons", "/usr/share/sounds/sound-icons"},
        {"hydrogen-data", "/usr/share/hydrogen/data/drumkits"},
        {"supercollider-common", "/usr/share/SuperCollider/sounds"},
    };
    // Missing packages are only noted here, so that the installed ones are still checked before
    // the test reports itself as skipped.
    std::string missing;
    int checked = 0;
    int refused = 0;
    for (const Package& package : packages) {
        if (!fsys::is_directory(package.folder)) {
            missing += std::string(" ") + package.name;
            continue;
        }
        for (const auto& entry : fsys::recursive_directory_iterator(package.folder)) {
            if (!entry.is_regular_file()) continue;
            std::string extension = entry.path().extension().string();
            for (char& ch : extension) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            fsys::path file = entry.path();
            const char* container = extension == ".wav" ? "WAV" : "AIFF";
            if (extension == ".aiff" || extension == ".aif") {
                // Equal stems can occur in different folders, and copy_file fails on an existing
                // target. The running count, raised for every file examined, keeps the copies
                // apart.
                file = folder / (entry.path().stem().string() + std::to_string(checked) + ".aif");
                fsys::copy_file(entry.path(), file);
            } else if (extension != ".wav") {
                continue;
            }
            // A format the program does not read (a float AIFF-C file, say) must be refused.
            std::string encoding = trimmed(run("soxi -e " + quoted(file)).out);
            int bits = std::stoi(run("soxi -b " + quoted(file)).out);
            int channels = std::stoi(run("soxi -c " + quoted(file)).out);
            // Mirrors the formats the other tests establish: integer samples, one or two channels,
            // 8 or 16 bits, and 24 bits in WAV alone.
            bool readable = encoding.find("Integer PCM") != std::string::npos && channels <= 2 &&
                            (bits == 8 || bits == 16 || (bits == 24 && container[0] == 'W'));
            if (readable) {
                expect_agrees_with_sox(file, container);
            } else {
                SCOPED_TRACE(file.string());
                EXPECT_EQ(run(dump("--info", file)).status, 1);
                ++refused;
            }
            ++checked;
        }
    }
    if (!missing.empty()) GTEST_SKIP() << "packages not installed (scripts/setup installs them):" << missing;
    // The bounds catch a walk that found few files and a reader that began to refuse files it
    // should read.
    EXPECT_GT(checked, 90);
    EXPECT_LT(refused, 3);
}

} // namespace
