/*
 * Pins down the behaviour of the base class OrbPlugin: the record it fills, the answers of its
 * dispatcher, its ownership of the editor, its calls to the host and its eight-character value
 * texts. Most tests build a BasePlugin, drive it through its record or its methods and read the
 * outcome from the plug-in, the record or TestHost's log. The editor tests share one global count
 * of living editors, which has to be back at zero when a test ends.
 */
#include "plugins/kit/orb_plugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "plugins/kit/tests/host/test_host.h"
#include "plugins/kit/tests/send_opcode.h"

namespace {

int g_editorsAlive = 0;

// Raises the global count when built and lowers it when destroyed, so a test can tell whether the
// plug-in deleted its editor. Its open answers 7, which cannot be confused with the 0 a plug-in
// without an editor gives.
class CountedEditor : public PlugEditor {
public:
    explicit CountedEditor(OrbPlugin* effect) : PlugEditor(effect) { ++g_editorsAlive; }
    ~CountedEditor() override { --g_editorsAlive; }
    int32_t open(void*) override { return 7; }
};

// A plug-in on the base alone, with three programs and a level it can be given.
class BasePlugin : public OrbPlugin {
public:
    explicit BasePlugin(OrbHostCallback host) : OrbPlugin(host, 3, 2) {}
    void processAdd(float**, float**, int32_t) noexcept override {}
    // Stores index 0 and ignores the rest. getParameter is not overridden, so reading the
    // parameter through the record still gives the base's 0.
    void setParameter(int32_t index, float value) override {
        if (index == 0) parameter = value;
    }
    float getVu() override { return level; }
    float parameter = 0.0f;
    float level = 0.0f;
};

TEST(OrbPluginRecord, ConstructorFillsTheRecordWithItsDefaults) {
    BasePlugin plugin(nullptr);
    const OrbPluginRecord& r = *plugin.getRecord();
    EXPECT_EQ(r.magic, 0x4F726250);
    EXPECT_EQ(r.programCount, 3);
    EXPECT_EQ(r.parameterCount, 2);
    EXPECT_EQ(r.inputCount, 1);
    EXPECT_EQ(r.outputCount, 2);
    EXPECT_EQ(r.flags, 0);
    EXPECT_EQ(r.initialDelay, 0);
    EXPECT_EQ(r.ratio, 1.0f);
    // The record's functions are handed the record rather than the plug-in, so this pointer is the
    // way back to the object.
    EXPECT_EQ(r.object, &plugin);
    EXPECT_EQ(r.hostData, nullptr);
    EXPECT_EQ(r.uniqueId, 0x4E6F4566);  // 'NoEf'
    EXPECT_EQ(r.version, 1);
    EXPECT_NE(r.dispatch, nullptr);
    // The function is set although the flags are 0: a filled pointer does not mean that the
    // plug-in announces canReplace.
    EXPECT_NE(r.processReplace, nullptr);
    for (char c : r.reserved) EXPECT_EQ(c, 0);
    EXPECT_EQ(plugin.getSampleRate(), 44100.0f);
    EXPECT_EQ(plugin.getBlockSize(), 1024);
}

// The five setters together give 0x3E, bits 1 to 5. Clearing two of them takes away 0x0A and
// leaves 0x34, so the other three bits have to survive.
TEST(OrbPluginRecord, FlagSettersChangeOnlyTheirBit) {
    BasePlugin plugin(nullptr);
    plugin.setCanReplace(true);
    plugin.setMonoFeed(true);
    plugin.setChunks(true);
    plugin.setSpareFlag1(true);
    plugin.setSpareFlag2(true);
    EXPECT_EQ(plugin.getRecord()->flags, 0x3E);
    plugin.setMonoFeed(false);
    plugin.setSpareFlag1(false);
    EXPECT_EQ(plugin.getRecord()->flags, 0x34);
}

struct DispatchCase {
    int32_t opcode;
    int32_t value;
    intptr_t answer;
};

// An ignored program change and an accepted one both answer 0, so the answer alone proves little.
// The check that the program is still 0 shows that 3 and -1, just outside the range 0 to 2, were
// refused.
TEST(OrbPluginDispatch, AnswersTheBaseOpcodesAsTabled) {
    const DispatchCase cases[] = {
        {plugOpSetProgram, 3, 0},  // == programCount: ignored
        {plugOpSetProgram, -1, 0},
        {plugOpGetProgram, 0, 0},
        {16, 0, 0}, {17, 0, 0}, {18, 0, 0}, {20, 0, 0}, {21, 0, 0},
        {plugOpIdentify, 0, 0x4E764566},
        {25, 0, 0}, {31, 0, 0}, {32, 0, 0}, {35, 0, 0}, {43, 0, 0}, {57, 0, 0}, {58, 0, 0}, {59, 0, 0},
        {1000, 0, 0}, {-1, 0, 0}, {std::numeric_limits<int32_t>::min(), 0, 0},
        // editor opcodes without an editor
        {plugOpEditorGetRect, 0, 0}, {plugOpEditorOpen, 0, 0}, {plugOpEditorClose, 0, 0},
    };
    for (const DispatchCase& c : cases) {
        BasePlugin plugin(nullptr);
        EXPECT_EQ(send(plugin.getRecord(), c.opcode, 0, c.value), c.answer) << "opcode " << c.opcode;
        EXPECT_EQ(plugin.getProgram(), 0) << "opcode " << c.opcode;
    }
}

TEST(OrbPluginDispatch, SetsPrograms_RatesAndActivityThroughOpcodes) {
    BasePlugin plugin(nullptr);
    OrbPluginRecord* r = plugin.getRecord();
    // The answer is 0 although the change is taken; the next line shows it.
    EXPECT_EQ(send(r, plugOpSetProgram, 0, 2), 0);
    EXPECT_EQ(send(r, plugOpGetProgram), 2);
    send(r, plugOpSetSampleRate, 0, 0, nullptr, 48000.0f);
    send(r, plugOpSetBlockSize, 0, 256);
    EXPECT_EQ(plugin.getSampleRate(), 48000.0f);
    EXPECT_EQ(plugin.getBlockSize(), 256);
    // Filled beforehand so that the empty string expected below has to be written by the call and
    // cannot be left over.
    char text[kOrbParamTextSize] = "xxxxxxxx";
    send(r, plugOpGetParamName, 0, 0, text);
    EXPECT_STREQ(text, "");
    std::strcpy(text, "name");
    send(r, plugOpSetProgramName, 0, 0, text);
    EXPECT_STREQ(text, "");  // the base empties the text it is handed
    r->setParameter(r, 0, 0.25f);
    EXPECT_EQ(plugin.parameter, 0.25f);
    EXPECT_EQ(r->getParameter(r, 0), 0.0f);
}

// The level is scaled by 32767 and cut: 0.5 gives 16383.5 and so 16383, and -0.5 gives -16383
// where rounding down would give -16384. 0.00003 comes to about 0.98 and so to 0. NaN and 1e30
// have no int32_t value, and 0 is the answer fixed for them.
TEST(OrbPluginDispatch, LevelAnswerIsTruncatedTowardZero) {
    const struct {
        float level;
        intptr_t answer;
    } cases[] = {{0.5f, 16383}, {1.0f, 32767}, {-0.5f, -16383}, {0.00003f, 0}, {-0.00003f, 0},
                 {std::numeric_limits<float>::quiet_NaN(), 0}, {1e30f, 0}};
    for (const auto& c : cases) {
        BasePlugin plugin(nullptr);
        plugin.level = c.level;
        EXPECT_EQ(send(plugin.getRecord(), plugOpGetVu), c.answer) << c.level;
    }
}

// The plug-in has to come from new because plugOpClose deletes it, and the editor goes with it.
// After the close both the plug-in and its record are gone, so only the global count may still be
// read.
TEST(OrbPluginDispatch, CloseDestroysTheObjectAndItsEditor) {
    auto* plugin = new BasePlugin(nullptr);
    plugin->setEditor(new CountedEditor(plugin));
    OrbPluginRecord* r = plugin->getRecord();
    EXPECT_EQ(r->flags & hasEditor, hasEditor);
    EXPECT_EQ(send(r, plugOpEditorOpen), 7);
    EXPECT_EQ(g_editorsAlive, 1);
    EXPECT_EQ(send(r, plugOpClose), 1);
    EXPECT_EQ(g_editorsAlive, 0);
}

TEST(OrbPluginDispatch, SetEditorNullClearsTheFlagAndDeletesTheEditor) {
    BasePlugin plugin(nullptr);
    plugin.setEditor(new CountedEditor(&plugin));
    // The count is checked while the plug-in is still alive, so it is this call that deletes the
    // editor and not the plug-in's destructor.
    plugin.setEditor(nullptr);
    EXPECT_EQ(g_editorsAlive, 0);
    EXPECT_EQ(plugin.getRecord()->flags & hasEditor, 0);
}

// Without a host, pins count as connected whatever their number, and an automated parameter change
// still reaches the plug-in's own setParameter.
TEST(OrbPluginHost, WrappersWithoutCallbackAnswerTheirDefaults) {
    BasePlugin plugin(nullptr);
    EXPECT_EQ(plugin.hostVersion(), 1);
    EXPECT_EQ(plugin.hostCurrentId(), 0);
    EXPECT_EQ(plugin.hostIdle(), 0);
    EXPECT_TRUE(plugin.isInputConnected(0));
    EXPECT_TRUE(plugin.isOutputConnected(5));
    plugin.setParameterAutomated(0, 0.75f);
    EXPECT_EQ(plugin.parameter, 0.75f);
}

TEST(OrbPluginHost, WrappersPassTheOwnRecordAndTheirArguments) {
    TestHost host;
    host.pendingId = 0x41424344;
    BasePlugin plugin(&TestHost::callback);
    OrbPluginRecord* r = plugin.getRecord();
    EXPECT_EQ(plugin.hostVersion(), 7);
    EXPECT_EQ(plugin.hostCurrentId(), 0x41424344);
    EXPECT_EQ(plugin.hostCurrentId(), 0);  // the host clears it
    EXPECT_TRUE(plugin.isInputConnected(1));
    EXPECT_FALSE(plugin.isOutputConnected(2));
    plugin.setParameterAutomated(0, 0.5f);
    EXPECT_EQ(plugin.parameter, 0.5f);
    // A reference into the log: another host call could make the vector move its elements, so none
    // may happen while it is in use.
    const HostCall& automate = host.calls.back();
    EXPECT_EQ(automate.record, r);
    EXPECT_EQ(automate.opcode, hostOpAutomate);
    EXPECT_EQ(automate.index, 0);
    EXPECT_EQ(automate.value, 0);
    EXPECT_EQ(automate.opt, 0.5f);
    // The last entry is the automation, so the one before it is the question about output 2. The
    // index carries the pin, and the value 1 stands for an output.
    const HostCall& pin = host.calls[host.calls.size() - 2];
    EXPECT_EQ(pin.opcode, hostOpPinConnected);
    EXPECT_EQ(pin.index, 2);
    EXPECT_EQ(pin.value, 1);
    for (const HostCall& call : host.calls) EXPECT_EQ(call.record, r);
}

TEST(OrbPluginHost, VersionFallsBackToOneWhenTheHostAnswersZero) {
    TestHost host;
    // Answers 0 to every question, like a host that knows none of them. The version then becomes
    // 1, and a 0 for a pin means connected.
    host.answer = [](const HostCall&) { return std::optional<intptr_t>(0); };
    BasePlugin plugin(&TestHost::callback);
    EXPECT_EQ(plugin.hostVersion(), 1);
    EXPECT_TRUE(plugin.isInputConnected(0));
}

std::string floatText(float v) {
    char text[kOrbParamTextSize];
    OrbPlugin::floatToText(v, text);
    return text;
}

// The hz and ms texts need an object because they depend on its sample rate, 44100 here: a period
// of 100 frames gives 441 Hz, and 44100 frames give 1000 ms. A period of 0 gives zero instead of a
// division.
TEST(OrbPluginText, ValueTextsAsTheExamplesGive) {
    BasePlugin plugin(nullptr);
    const auto hz = [&](float f) {
        char text[kOrbParamTextSize];
        plugin.hzToText(f, text);
        return std::string(text);
    };
    const auto ms = [&](float f) {
        char text[kOrbParamTextSize];
        plugin.msToText(f, text);
        return std::string(text);
    };
    const auto integer = [](int32_t v) {
        char text[kOrbParamTextSize];
        OrbPlugin::intToText(v, text);
        return std::string(text);
    };
    const auto db = [](float v) {
        char text[kOrbParamTextSize];
        OrbPlugin::dbToText(v, text);
        return std::string(text);
    };
    // Numbers fill at most eight characters, sign and point included. 1234567 still has room for
    // its point, 12345678 does not, and -10000000 would need nine characters and becomes the Huge
    // text. Integers are padded on the left to seven characters. The smallest int32_t is listed
    // because it has no positive counterpart. Levels of zero or below have no logarithm and share
    // one text.
    const struct {
        std::string got;
        const char* expected;
    } cases[] = {
        {floatText(0.5f), "0.500000"},
        {floatText(12.0f), "12.00000"},
        {floatText(-3.5f), "-3.50000"},
        {floatText(0.0f), "0.000000"},
        {floatText(0.7f), "0.699999"},  // cut, never rounded
        {floatText(1.0f), "1.000000"},
        {floatText(1234567.0f), "1234567."},
        {floatText(99999999.5f), " Huge!  "},  // the float is 100000000.0
        {floatText(-10000000.0f), " Huge!  "},
        {floatText(std::numeric_limits<float>::infinity()), " Huge!  "},
        {floatText(-std::numeric_limits<float>::infinity()), " Huge!  "},
        {floatText(12345678.0f), "12345678"},  // no room for the point
        {floatText(-1234567.0f), "-1234567"},
        {floatText(std::numeric_limits<float>::quiet_NaN()), "  NaN   "},
        {integer(100000000), " Huge!  "},
        {integer(5), "      5"},
        {integer(-1234567), "-1234567"},
        {integer(-12345678), " Huge!  "},
        {integer(std::numeric_limits<int32_t>::min()), " Huge!  "},
        {db(1.0f), "0.000000"},
        {db(0.0f), "  -oo   "},
        {db(-1.0f), "  -oo   "},
        {db(0.1f), "-20.0000"},
        {hz(0.0f), "0.000000"},
        {hz(100.0f), "441.0000"},
        {ms(44100.0f), "1000.000"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
}

// The values lie where the length is tightest: many digits, a minus sign, or amounts too small for
// the digits shown. The buffer is eight bytes longer than allowed and filled with x, so a write
// just past the permitted size shows up as a changed character.
TEST(OrbPluginText, EveryFloatFitsEightCharacters) {
    const float values[] = {9999999.0f, 99999999.0f, -9999999.0f, -999999.9f, 1e-30f, -1e-30f,
                            std::numeric_limits<float>::denorm_min(), 123.456f, -0.0f};
    for (float v : values) {
        char text[kOrbParamTextSize + 8];
        std::memset(text, 'x', sizeof text);
        OrbPlugin::floatToText(v, text);
        EXPECT_LE(std::strlen(text), 8u) << v;
        EXPECT_EQ(text[kOrbParamTextSize], 'x') << v;
    }
}

}  // namespace
