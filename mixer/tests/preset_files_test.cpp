/*
 * Tests how the host writes and reads plug-in programs and banks, as bytes in a memory stream, as
 * a caller's block and as files on disk. The fixture installs three test plug-ins and loads one
 * into a send slot. Its helpers turn a preset into a byte vector and back, so a test can check
 * single big-endian fields or damage a copy before reading it. Where an image must be refused, the
 * plug-in's call log shows whether anything reached the plug-in first.
 */
#include <fstream>
#include <iterator>

#include "framework/core/file_type.h"
#include "framework/core/memory_stream.h"
#include "mixer/preset_files.h"
#include "mixer/tests/host_fixture.h"

namespace {

class PresetFilesTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        for (const char* name : {"Mono12", "Chunky", "NoChunk"}) install(name);
        start();
    }
    // Uses EXPECT because a gtest ASSERT needs a void function. After a failed load the test goes
    // on with whatever the slot holds.
    ANEffect* load(const char* library, int32_t index = 0)
    {
        EXPECT_EQ(host->loadSendEffect(index, key(library)), 1);
        return host->sendOrMasterEffect(index);
    }
    // Demands a positive write result, so it does not suit NoChunk, whose writeProgram returns 0.
    std::vector<uint8_t> image(ANEffect* e, bool bank)
    {
        FMemoryStream s;
        EXPECT_GT(bank ? host->writeBank(s, e) : host->writeProgram(s, e), 0);
        return std::vector<uint8_t>(s.data(), s.data() + s.size());
    }
    // The bytes come by value: the stream gets memory it may write to, and the caller's image
    // stays usable for the next damaged copy.
    int32_t read(ANEffect* e, std::vector<uint8_t> bytes, bool bank)
    {
        FMemoryStream s(bytes.data(), int32_t(bytes.size()));
        return bank ? host->readBank(s, e) : host->readProgram(s, e);
    }
    // A file that cannot be opened gives an empty vector, so a size check also catches a missing
    // file.
    static std::vector<uint8_t> file(const std::filesystem::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    // Most significant byte first: 0, 0, 0, 3 gives 3. The caller must make sure that at + 3 lies
    // inside the vector.
    static uint32_t be(const std::vector<uint8_t>& b, size_t at)
    {
        return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
    }
};

TEST_F(PresetFilesTest, AProgramOfValuesIsAHeaderANameAndTheValuesBigEndian)
{
    ANEffect* e = load("Mono12");
    const auto b = image(e, false);
    // Seven 4-byte fields (28), a 28-byte name and three 4-byte values make 68.
    ASSERT_EQ(b.size(), 68u);
    EXPECT_EQ(be(b, 0), uint32_t(kPresetMagic));
    EXPECT_EQ(be(b, 4), 0u);
    EXPECT_EQ(be(b, 8), uint32_t(kProgramValues));
    EXPECT_EQ(be(b, 12), 1u);
    EXPECT_EQ(be(b, 16), 0x48745073u);
    EXPECT_EQ(be(b, 20), 3u);
    EXPECT_EQ(be(b, 24), 3u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[28])), "ProgramA");
    // Values start at 28 + 28 = 56, so the second is at 60. Comparing bit patterns also checks the
    // byte order of the float.
    const float second = 0.01f;
    uint32_t bits;
    std::memcpy(&bits, &second, 4);
    EXPECT_EQ(be(b, 60), bits);
}

TEST_F(PresetFilesTest, ABankOfValuesHoldsEveryProgramAndKeepsTheCurrentOne)
{
    ANEffect* e = load("Mono12");
    // Program 1 is chosen so that the check further down can tell if writing both programs moved
    // the selection.
    host->setProgram(e, 1);
    const auto b = image(e, true);
    // A 156-byte bank header is followed by two complete program images, 156 + 136 = 292, so
    // offset 156 + 8 is the format field of the first one.
    EXPECT_EQ(b.size(), 156u + 2 * 68u);
    EXPECT_EQ(be(b, 8), uint32_t(kBankValues));
    EXPECT_EQ(be(b, 156 + 8), uint32_t(kProgramValues));
    EXPECT_EQ(host->currentProgram(e), 1);
    EXPECT_EQ(host->bankByteSize(e), 292);
}

TEST_F(PresetFilesTest, BanksAndProgramsRoundTripIntoAnotherInstance)
{
    for (const char* library : {"Mono12", "Chunky"}) {
        SCOPED_TRACE(library);
        ANEffect* a = load(library, 0);
        ANEffect* b = load(library, 1);
        // Each program gets its own mark, 0.875 in program 1 and 0.125 in program 0. A bank that
        // carried only the current program would fail one of the two checks.
        host->setProgram(a, 1);
        host->setParameter(a, 2, 0.875f);
        host->setProgram(a, 0);
        host->setParameter(a, 0, 0.125f);
        std::vector<uint8_t> block(size_t(host->bankByteSize(a)));
        ASSERT_EQ(host->writeBankToBlock(a, block.data(), int32_t(block.size())), 1);
        // A block one byte shorter than bankByteSize is refused.
        EXPECT_EQ(host->writeBankToBlock(a, block.data(), int32_t(block.size()) - 1), 0);
        // Moves the target away from 0.125, so finding that value afterwards shows that the bank
        // was read.
        host->setParameter(b, 0, 0.5f);
        ASSERT_EQ(host->readBankFromBlock(b, block.data(), int32_t(block.size())), 1);
        EXPECT_FALSE(b->changed);
        EXPECT_EQ(host->getParameter(b, 0), 0.125f);
        host->setProgram(b, 1);
        EXPECT_EQ(host->getParameter(b, 2), 0.875f);

        host->setProgram(a, 1);
        ASSERT_GT(read(b, image(a, false), false), 0);
        host->setProgram(b, 0);   // the chunk program went into the current program, 1
        host->setProgram(b, 1);
        EXPECT_EQ(host->getParameter(b, 2), 0.875f);
        // Empties both slots before the next plug-in is loaded into them.
        host->unloadAll(false);
    }
}

TEST_F(PresetFilesTest, ADamagedOrForeignImageChangesNothing)
{
    ANEffect* e = load("Mono12");
    const auto program = image(e, false);
    const auto bank = image(e, true);
    struct Case {
        const char* what;
        bool bank;
        size_t at;       // byte changed (or, with cut, where the image ends)
        uint8_t value;
        bool cut;
    };
    // Offsets 11, 19 and 27 are the low bytes of the fields at 8, 16 and 24; the count 3 becomes
    // 4, for example. The second program of a bank starts at 156 + 68, so + 16 hits its id and a
    // cut at + 60 leaves it one of three values.
    const Case cases[] = {
        {"magic", false, 0, 'X', false},          {"variant", false, 11, 'C', false},
        {"unique id", false, 19, 0, false},       {"parameter count", false, 27, 4, false},
        {"cut in the header", false, 20, 0, true}, {"cut in the values", false, 64, 0, true},
        {"bank version", true, 23, 4, false},     {"program count", true, 27, 3, false},
        {"bank's second program", true, 156 + 68 + 16, 0, false},
        {"cut in the second program", true, 156 + 68 + 60, 0, true},
        {"cut in the reserved bytes", true, 100, 0, true},
    };
    HostTestLog* log = logOf("Mono12");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto bytes = c.bank ? bank : program;
        if (c.cut)
            bytes.resize(c.at);
        else
            bytes[c.at] = c.value;
        // Counts taken before the read show any call made while refusing. With the damage in the
        // second program, the first must not have been applied either, so the whole image has to
        // be checked before anything is set.
        const int sets = log->setParameters, names = log->calls[plugOpSetProgramName],
                  programs = log->calls[plugOpSetProgram];
        EXPECT_EQ(read(e, bytes, c.bank), 0);
        EXPECT_EQ(log->setParameters, sets);
        EXPECT_EQ(log->calls[plugOpSetProgramName], names);
        EXPECT_EQ(log->calls[plugOpSetProgram], programs);
    }
    // Another plug-in version: a program still loads, a bank does not.
    auto other = program;
    // Byte 23 is the low byte of the version field at 20, which holds 3 in the written program.
    other[23] = 9;
    EXPECT_EQ(read(e, other, false), 1);
    other = bank;
    other[23] = 9;
    EXPECT_EQ(read(e, other, true), 0);
}

TEST_F(PresetFilesTest, AChunkPlugInWithoutAChunkStoresSizeZeroAndLoadsOnlyTheName)
{
    ANEffect* e = load("NoChunk");
    FMemoryStream s;
    EXPECT_EQ(host->writeProgram(s, e), 0);
    // Header 28, name 28 and a 4-byte chunk size of 0 make 60. The stream is filled although
    // writeProgram returns 0.
    ASSERT_EQ(s.size(), 60);
    std::vector<uint8_t> b(s.data(), s.data() + s.size());
    EXPECT_EQ(be(b, 56), 0u);
    std::memset(&b[28], 'n', kPresetNameBytes);   // 28 characters, no terminator
    HostTestLog* log = logOf("NoChunk");
    // With size 0 there is no chunk to hand over, so this count must stay the same while the name
    // is still set.
    const int chunks = log->calls[plugOpSetChunk];
    EXPECT_EQ(read(e, b, false), 1);
    EXPECT_EQ(log->calls[plugOpSetChunk], chunks);
    char name[64];
    host->dispatch(e, plugOpGetProgramName, 0, 0, name);
    EXPECT_EQ(std::string(name), std::string(28, 'n'));
}

TEST_F(PresetFilesTest, FilesAreWrittenWholeOrNotAtAll)
{
    ANEffect* e = load("Mono12");
    const auto path = folder / "a.fxb";
    // The save and load calls get no path as an argument; they work on the one held in
    // peers.chosen.
    peers.chosen = windows(path);
    EXPECT_EQ(host->saveBank(e), 1);
    EXPECT_EQ(file(path).size(), 292u);
    EXPECT_EQ(host->loadBank(e), 1);
    peers.chosen = windows(folder / "a.fxp");
    EXPECT_EQ(host->saveProgram(e), 1);
    EXPECT_EQ(host->loadProgram(e), 1);
    EXPECT_EQ(host->loadBank(e), 0);   // a program is no bank

    // A target that cannot take the file: 0, and nothing left beside it.
    std::filesystem::create_directories(folder / "taken.fxp");
    EXPECT_EQ(host->writePresetFile(windows(folder / "taken.fxp").c_str(), e, false), 0);
    EXPECT_FALSE(std::filesystem::exists(folder / "taken.fxp.partial"));
    // A missing parent folder is a failure as well; the writer must not create it.
    EXPECT_EQ(host->writePresetFile(windows(folder / "none" / "b.fxp").c_str(), e, false), 0);
    EXPECT_FALSE(std::filesystem::exists(folder / "none"));

    peers.chosen = windows(folder / "missing.fxp");
    // A chosen file that does not exist gives -1, while an empty choice gives 0, so a caller can
    // tell an error from no choice.
    EXPECT_EQ(host->loadProgram(e), -1);
    peers.chosen.clear();
    EXPECT_EQ(host->saveProgram(e), 0);
    EXPECT_EQ(host->loadProgram(e), 0);
    EXPECT_EQ(host->saveBank(nullptr), 0);
    EXPECT_STREQ(program_file_type().description().text(), "Effect Program");
    EXPECT_EQ(bank_file_type().typeCode(), FFileType::codeOf("AFxB"));
}

// Swayer, one input that takes mono and two outputs, is a send effect and no master.
TEST_F(PresetFilesTest, SwayerLoadsAsASendAndItsBankRoundTripsThroughAFile)
{
    installFile(SWAYER_MODULE, "Swayer");
    // Started again after the install, before the key is looked up.
    start();
    const int32_t swayer = key("Swayer");
    ASSERT_GE(swayer, 0);
    EXPECT_EQ(host->loadMasterEffect(0, swayer), -1);
    ASSERT_EQ(host->loadSendEffect(1, swayer), 1);
    ANEffect* e = host->sendOrMasterEffect(1);
    host->setEffectActive(e, true);
    host->setProgram(e, 3);
    host->setParameter(e, 0, 0.3f);
    std::vector<uint8_t> before(size_t(host->bankByteSize(e)));
    ASSERT_EQ(host->writeBankToBlock(e, before.data(), int32_t(before.size())), 1);
    const std::string path = windows(folder / "swayer.fxb");
    ASSERT_EQ(host->writePresetFile(path.c_str(), e, true), 1);
    // Disturbs programs 3 and 0 and ends on 3 again. The byte comparison of the whole bank then
    // proves that both came back from the file.
    host->setParameter(e, 0, 0.9f);
    host->setProgram(e, 0);
    host->setParameter(e, 1, 0.1f);
    host->setProgram(e, 3);
    ASSERT_EQ(host->readPresetFile(path.c_str(), e, true), 1);
    std::vector<uint8_t> after(before.size());
    ASSERT_EQ(host->writeBankToBlock(e, after.data(), int32_t(after.size())), 1);
    EXPECT_EQ(after, before);
    EXPECT_EQ(host->currentProgram(e), 3);
    EXPECT_FALSE(host->isEffectChanged(e));
}

}  // namespace
