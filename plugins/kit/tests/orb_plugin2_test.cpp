/*
 * Exercises OrbPlugin2 in both directions: opcodes sent into a plug-in's record have to reach its
 * virtual operations and bring their answers back, and the wrappers a plug-in calls have to turn
 * into host calls. Small plug-ins defined here store what arrives or give telling answers, while
 * TestHost logs the calls going out and can be told what to reply. The tests with a host create it
 * before the plug-in that receives its callback.
 */
#include "plugins/kit/orb_plugin2.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "plugins/kit/tests/host/test_host.h"
#include "plugins/kit/tests/send_opcode.h"

namespace {

// Keeps the arguments of the operations it overrides so that a test can read them back after
// sending an opcode. It has 4 programs and 1 parameter.
class Instrument : public OrbPlugin2 {
public:
    explicit Instrument(OrbHostCallback host) : OrbPlugin2(host, 4, 1) {}
    void processAdd(float**, float**, int32_t) noexcept override {}
    // The length tells which chunk was asked for: 4 for a program, 8 otherwise. The pointer handed
    // out is the member array itself, so it is valid as long as the plug-in lives.
    int32_t getChunk(void** data, bool isProgram) override {
        *data = chunk;
        return isProgram ? 4 : 8;
    }
    int32_t setChunk(void*, int32_t size, bool isProgram) override {
        chunkSet = size;
        chunkIsProgram = isProgram;
        return 1;
    }
    void inputConnected(int32_t input, bool connected) override {
        lastInput = input;
        lastConnected = connected;
    }
    // Answers the count found in the list, which shows that the pointer itself came through; -1
    // would mean a null list.
    int32_t processEvents(OrbEventList* events) override { return events ? events->count : -1; }
    char chunk[8] = {};
    int32_t chunkSet = 0;
    bool chunkIsProgram = false;
    // Starts at -1, an index no test sends, so a lost call cannot pass for a real one.
    int32_t lastInput = -1;
    bool lastConnected = false;
};

// The opcodes go out without further arguments, so the answers are those for zero values and a
// null pointer. The kind opcode appears twice because its answer depends on setInstrument: 0
// without it, 2 with it. The last three rows are numbers without an operation and answer 0.
TEST(OrbPlugin2Dispatch, AnswersTheVersionTwoOpcodesAsTabled) {
    const struct {
        int32_t opcode;
        bool isInstrument;
        intptr_t answer;
    } cases[] = {
        {plugOpCanBeAutomated, false, 1}, {plugOpParamFromText, false, 0}, {plugOpGetCategoryCount, false, 1},
        {plugOpGetProgramNameAt, false, 0}, {plugOpCopyProgram, false, 0}, {plugOpConnectInput, false, 1},
        {plugOpConnectOutput, false, 1}, {plugOpGetInputInfo, false, 0}, {plugOpGetOutputInfo, false, 0},
        {plugOpGetPlugKind, false, 0}, {plugOpGetPlugKind, true, 2}, {plugOpSetBlockAndRate, false, 1},
        {plugOpSetBypass, false, 0}, {plugOpGetEffectName, false, 0}, {plugOpGetVendorVersion, false, 0},
        {plugOpCanDo, false, 0}, {plugOpGetTailSize, false, 0}, {plugOpIdle, false, 0},
        {plugOpKeysRequired, false, 1}, {plugOpGetInterfaceVersion, false, 2},
        {plugOpIdentify, false, 0x4E764566},  // below 25: the base's dispatcher
        {59, false, 0}, {-1, false, 0}, {std::numeric_limits<int32_t>::max(), false, 0},
    };
    // A new plug-in for each row keeps what one opcode changes, such as block size and rate, out
    // of the next row.
    for (const auto& c : cases) {
        Instrument plugin(nullptr);
        plugin.setInstrument(c.isInstrument);
        EXPECT_EQ(send(plugin.getRecord(), c.opcode), c.answer) << "opcode " << c.opcode;
    }
}

TEST(OrbPlugin2Dispatch, PassesArgumentsThroughToItsOperations) {
    Instrument plugin(nullptr);
    OrbPluginRecord* r = plugin.getRecord();
    // The block size travels in the value and the rate in the float argument of the same call.
    EXPECT_EQ(send(r, plugOpSetBlockAndRate, 0, 512, nullptr, 96000.0f), 1);
    EXPECT_EQ(plugin.getBlockSize(), 512);
    EXPECT_EQ(plugin.getSampleRate(), 96000.0f);
    // The index names the input and the value is a truth value: 5 counts as connected, 0 below as
    // disconnected.
    EXPECT_EQ(send(r, plugOpConnectInput, 3, 5), 1);
    EXPECT_EQ(plugin.lastInput, 3);
    EXPECT_TRUE(plugin.lastConnected);
    send(r, plugOpConnectInput, 1, 0);
    EXPECT_FALSE(plugin.lastConnected);
    // Opcodes 23 and 24 still reach the base's dispatcher.
    void* data = nullptr;
    // Index 1 asks for the program's chunk, hence 4 bytes. Setting with index 0 below means the
    // other kind, with the size 8 in the value.
    EXPECT_EQ(send(r, plugOpGetChunk, 1, 0, &data), 4);
    EXPECT_EQ(data, plugin.chunk);
    EXPECT_EQ(send(r, plugOpSetChunk, 0, 8, plugin.chunk), 1);
    EXPECT_EQ(plugin.chunkSet, 8);
    EXPECT_FALSE(plugin.chunkIsProgram);
    // Raw bytes with room for one more event pointer than the struct declares; alignas is needed
    // because a char array has no alignment of its own. The pointers stay null although count says
    // 2, which works because processEvents here reads just the count.
    alignas(OrbEventList) unsigned char storage[sizeof(OrbEventList) + sizeof(OrbMidiEvent*)] = {};
    auto* events = reinterpret_cast<OrbEventList*>(storage);
    events->count = 2;
    EXPECT_EQ(send(r, plugOpProcessEvents, 0, 0, events), 2);
}

// A plug-in that fills every text and pin it is handed.
class Talker : public OrbPlugin2 {
public:
    Talker() : OrbPlugin2(nullptr, 1, 1) {}
    void processAdd(float**, float**, int32_t) noexcept override {}
    bool paramFromText(int32_t, char* text) override { return text[0] != 0; }
    bool getProgramNameAt(int32_t, int32_t, char* text) override { return fill(text); }
    bool getInputInfo(int32_t, OrbPinInfo* pin) override { return fill(pin->label); }
    bool getOutputInfo(int32_t, OrbPinInfo* pin) override { return fill(pin->label); }
    bool getEffectName(char* text) override { return fill(text); }
    bool getErrorText(char* text) override { return fill(text); }
    bool getVendorText(char* text) override { return fill(text); }
    bool getProductText(char* text) override { return fill(text); }
    // Answers 1 or -1 but not 0, so a 0 in the test below can come only from the dispatcher
    // stopping a null pointer before this method reads it.
    int32_t canDo(char* text) override { return text[0] ? 1 : -1; }
    static bool fill(char* text) {
        std::strcpy(text, "Talker");
        return true;
    }
};

TEST(OrbPlugin2Dispatch, TextAndPinOpcodesAnswerZeroForANullPointer) {
    Talker plugin;
    for (int32_t opcode : {plugOpParamFromText, plugOpGetProgramNameAt, plugOpGetInputInfo, plugOpGetOutputInfo,
                           plugOpGetEffectName, plugOpGetErrorText, plugOpGetVendorText, plugOpGetProductText,
                           plugOpCanDo}) {
        EXPECT_EQ(send(plugin.getRecord(), opcode), 0) << "opcode " << opcode;
        // One pin serves as text buffer and as pin, which relies on the label lying at the start
        // of OrbPinInfo. The "x" makes the text non-empty, as paramFromText and canDo need it to
        // answer 1.
        OrbPinInfo pin{};
        std::strcpy(pin.label, "x");
        EXPECT_EQ(send(plugin.getRecord(), opcode, 0, 0, &pin), 1) << "opcode " << opcode;
    }
}

TEST(OrbPlugin2Host, WrappersWithoutCallbackAnswerZero) {
    Instrument plugin(nullptr);
    // Holds a known text so that the last check can show that the wrappers leave the caller's
    // buffer alone when no host answers.
    char text[64] = "kept";
    OrbEventList events{};
    EXPECT_EQ(plugin.wantMidi(1), 0);
    EXPECT_EQ(plugin.getTime(0xFF), 0);
    EXPECT_EQ(plugin.getNextPlug(), nullptr);
    EXPECT_FALSE(plugin.needIdle());
    EXPECT_FALSE(plugin.hostCanDo(text));
    EXPECT_FALSE(plugin.getHostVendorText(text));
    EXPECT_FALSE(plugin.sendEvents(&events));
    EXPECT_EQ(plugin.updateSampleRate(), 44100.0f);
    EXPECT_EQ(plugin.updateBlockSize(), 1024);
    EXPECT_STREQ(text, "kept");
}

TEST(OrbPlugin2Host, WrappersSendTheirOpcodesAndArguments) {
    TestHost host;
    Instrument plugin(&TestHost::callback);
    OrbPluginRecord* r = plugin.getRecord();
    int offline = 0;
    // The lambdas capture nothing and so convert to plain function pointers; their results are
    // dropped, since the logged call is what counts. Some wrappers reorder their arguments:
    // offlineStart(x, 3, 2) sends 3 as the value and 2 as the index, and offlineRead sends its
    // flag as index 1.
    const struct {
        bool (*call)(Instrument&, void*);
        int32_t opcode, index, value;
        bool withPtr;
    } cases[] = {
        {[](Instrument& p, void*) { return p.wantMidi(9) != 0; }, hostOpWantMidi, 0, 9, false},
        {[](Instrument& p, void*) { return p.getTime(0x20) != 0; }, hostOpGetTime, 0, 0x20, false},
        {[](Instrument& p, void*) { return p.tempoAt(4410) != 0; }, hostOpTempoAt, 0, 4410, false},
        {[](Instrument& p, void*) { return p.sizeWindow(300, 200); }, hostOpSizeWindow, 300, 200, false},
        {[](Instrument& p, void* x) { return p.offlineRead(x, 6, true); }, hostOpOfflineRead, 1, 6, true},
        {[](Instrument& p, void* x) { return p.offlineWrite(x, 4); }, hostOpOfflineWrite, 0, 4, true},
        {[](Instrument& p, void* x) { return p.offlineStart(x, 3, 2); }, hostOpOfflineStart, 2, 3, true},
        {[](Instrument& p, void* x) { return p.getSpeakers(5, x); }, hostOpGetSpeakers, 0, 5, true},
        {[](Instrument& p, void* x) { return p.hostVendorSpecific(7, 8, x, 0.0f) != 0; }, hostOpVendorSpecific, 7, 8,
         true},
        {[](Instrument& p, void*) { return p.updateDisplay(); }, hostOpUpdateDisplay, 0, 0, false},
        {[](Instrument& p, void*) { return p.getHostLanguage() != 0; }, hostOpGetLanguage, 0, 0, false},
    };
    for (const auto& c : cases) {
        host.calls.clear();
        c.call(plugin, &offline);
        // The log was cleared just before, so a size of one also rules out an extra call. ASSERT
        // stops here because calls[0] is read next.
        ASSERT_EQ(host.calls.size(), 1u) << "opcode " << c.opcode;
        const HostCall& call = host.calls[0];
        EXPECT_EQ(call.record, r);
        EXPECT_EQ(call.opcode, c.opcode);
        EXPECT_EQ(call.index, c.index) << "opcode " << c.opcode;
        EXPECT_EQ(call.value, c.value) << "opcode " << c.opcode;
        EXPECT_EQ(call.ptr, c.withPtr ? static_cast<void*>(&offline) : nullptr) << "opcode " << c.opcode;
    }
    host.calls.clear();
    plugin.setOutputSampleRate(22050.0f);
    EXPECT_EQ(host.calls.at(0).opt, 22050.0f);
}

TEST(OrbPlugin2Host, SendEventsIsTrueOnlyForAnAnswerOfOne) {
    TestHost host;
    Instrument plugin(&TestHost::callback);
    OrbEventList events{};
    // 2 and -1 are there because a plain test for non-zero would take them as success.
    for (intptr_t answer : {intptr_t(2), intptr_t(0), intptr_t(-1), intptr_t(1)}) {
        host.answer = [answer](const HostCall& c) {
            return c.opcode == hostOpSendEvents ? std::optional<intptr_t>(answer) : std::nullopt;
        };
        EXPECT_EQ(plugin.sendEvents(&events), answer == 1) << answer;
        EXPECT_EQ(host.calls.back().ptr, &events);
    }
}

// On a 64-bit platform a record's address may not fit in 32 bits, so an answer passed through
// int32_t would come back as another pointer.
TEST(OrbPlugin2Host, PointerAnswersKeepTheirFullWidth) {
    TestHost host;
    Instrument other(nullptr);
    host.answer = [&](const HostCall& c) {
        return c.opcode == hostOpGetNextPlug ? std::optional<intptr_t>(reinterpret_cast<intptr_t>(other.getRecord()))
                                             : std::nullopt;
    };
    Instrument plugin(&TestHost::callback);
    EXPECT_EQ(plugin.getNextPlug(), other.getRecord());
}

}  // namespace
