/*
 * Exercises a loaded plug-in through ANEffectHost: parameters, programs, the remote control,
 * automation playback and the archive record. Most tests load a real library into send 0 and
 * compare what the host reports with what the library logged and what the recorder received. The
 * knob's effect depends on the mode: 0 sets the program, 1 chooses a parameter and 2 sets the
 * chosen one, and the step calls switch the mode as well. The last test calls plugin_text directly
 * on a bare record.
 */
#include <cstring>

#include "framework/core/archive.h"
#include "framework/core/memory_stream.h"
#include "mixer/tests/host_fixture.h"

namespace {

class LoadedPluginTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        for (const char* name : {"Mono12", "Programs16", "Eight", "FpChanger", "Stereo22"}) install(name);
        start();
    }
    // Switched on by default, because the remote control does nothing to an effect that is off.
    ANEffect* send(const char* library, bool on = true)
    {
        EXPECT_EQ(host->loadSendEffect(0, key(library)), 1);
        ANEffect* e = host->sendOrMasterEffect(0);
        host->setEffectActive(e, on);
        return e;
    }
};

TEST_F(LoadedPluginTest, AcceptedPlugInsTakeSerialsAndTheirListMarks)
{
    ANEffect* e = send("Mono12");
    EXPECT_GT(e->serial, 0);
    EXPECT_STREQ(e->name, "Mono12");
    EXPECT_EQ(host->editorKind(e), 1);
    EXPECT_NE(e->valueContainer, nullptr);
    EXPECT_EQ(host->effectSerial(e), e->serial);
    EXPECT_EQ(host->dispatchBySerial(e->serial, plugOpGetPlugKind), 1);
    EXPECT_EQ(host->dispatchBySerial(999, plugOpGetPlugKind), -1);
    EXPECT_EQ(logOf("Mono12")->hostVersion, 7);   // the callback answers during `main`
    char name[64];
    EXPECT_TRUE(host->effectName(e, name));
    EXPECT_STREQ(name, "Mono12");
    // The buffer still holds "Mono12" from the call before, so a failed call must empty it as well
    // as answer false.
    EXPECT_FALSE(host->effectName(nullptr, name));
    EXPECT_STREQ(name, "");
}

TEST_F(LoadedPluginTest, ParametersAndProgramsAreCheckedAgainstTheCounts)
{
    ANEffect* e = send("Mono12");
    HostTestLog* log = logOf("Mono12");
    // The library has parameters 0 to 2, so 3 is refused and must not mark the effect as changed.
    EXPECT_EQ(host->setParameter(e, 3, 0.5f), -1);
    EXPECT_FALSE(e->changed);
    EXPECT_EQ(host->setParameter(e, 2, 0.25f), 1);
    EXPECT_TRUE(host->isEffectChanged(e));
    EXPECT_EQ(host->getParameter(e, 2), 0.25f);
    // Parameter values lie in 0..1, so -1 cannot be mistaken for one.
    EXPECT_EQ(host->getParameter(nullptr, 2), -1.0f);
    // Compared as a difference, so program calls made during loading do not matter. A refused
    // number must not reach the library at all.
    const int sets = log->calls[plugOpSetProgram];
    EXPECT_FALSE(host->setProgram(e, 2));   // the program count itself
    EXPECT_FALSE(host->setProgram(e, -1));
    EXPECT_EQ(log->calls[plugOpSetProgram], sets);
    EXPECT_TRUE(host->setProgram(e, 1));
    EXPECT_EQ(host->currentProgram(e), 1);
    // Choosing a parameter clamps where setting one refuses: 9 becomes the last, 2, and -4 becomes
    // 0.
    EXPECT_EQ(host->selectParameter(e, 9), 2);
    EXPECT_EQ(host->selectParameter(e, -4), 0);
    EXPECT_EQ(host->parameterCount(e), 3);
}

TEST_F(LoadedPluginTest, RemoteControlInProgramModeRecordsTheProgram)
{
    ANEffect* e = send("Programs16");
    host->setKnobValue(e, 32767);
    EXPECT_EQ(host->currentProgram(e), 15);
    // The recorder gets the program number, 15, and not the knob position. Code 19 is a send's
    // program, while 18 is used for its parameters.
    EXPECT_EQ(recorder.calls, (std::vector<Recorder::Call>{{19, 15, 0, 0}}));
    EXPECT_EQ(host->knobValue(e), 32767);
    host->setKnobValue(e, 0);
    EXPECT_EQ(host->knobValue(e), 0);
}

TEST_F(LoadedPluginTest, RemoteControlChoosesAndSetsParameters)
{
    ANEffect* e = send("Programs16");
    host->setEffectMode(e, 1);
    // In this mode full travel chooses the last parameter, 9, and leaves the values alone.
    host->setKnobValue(e, 32767);
    EXPECT_EQ(host->selectedParameter(e), 9);
    host->selectParameter(e, 7);
    EXPECT_EQ(host->knobValue(e), 6 * 32767 / 9);   // 21844
    host->setEffectMode(e, 2);
    host->setKnobValue(e, 16384);
    // 16384 / 32767 is slightly more than one half, so the expected value is computed with the
    // same division and compared with a tolerance.
    EXPECT_NEAR(host->getParameter(e, 7), 16384.0f / 32767.0f, 1e-6);
    EXPECT_TRUE(e->changed);
    EXPECT_EQ(recorder.calls.back(), (Recorder::Call{18, 16384, 0, 7}));
    EXPECT_EQ(host->knobValue(e), 16384);
    host->touchParameter(e, true);
    EXPECT_EQ(recorder.touches.back(), (Recorder::Call{1, 18, 0, 7}));

    // Off: the control changes nothing and shows 0.
    host->setEffectActive(e, false);
    recorder.calls.clear();
    host->setKnobValue(e, 0);
    EXPECT_NEAR(host->getParameter(e, 7), 16384.0f / 32767.0f, 1e-6);
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_EQ(host->knobValue(e), 0);
}

TEST_F(LoadedPluginTest, AnInsertRecordsItsParametersOneUpAndItsProgramAsParameterZero)
{
    ASSERT_EQ(host->loadInsert(12, 0, key("Programs16")), 1);
    ANEffect* e = host->insertEffect(12, 0);
    host->setEffectActive(e, true);
    host->stepProgram(e, true);
    // An insert uses code 22 for programs and parameters alike. Number 0 means the program, here
    // with value 1, so the plug-in's parameter 4 has to be recorded as 5 further down.
    EXPECT_EQ(recorder.calls.back(), (Recorder::Call{22, 1, 12, 0}));
    host->setEffectMode(e, 2);
    host->selectParameter(e, 4);
    host->setKnobValue(e, 100);
    EXPECT_EQ(recorder.calls.back(), (Recorder::Call{22, 100, 12, 5}));
}

TEST_F(LoadedPluginTest, SteppingPagesAndParametersStaysInRange)
{
    ANEffect* e = send("Eight");
    host->selectParameter(e, 4);
    host->stepPage(e, false);
    EXPECT_EQ(host->selectedParameter(e), 0);
    EXPECT_EQ(host->effectMode(e), 1);
    host->selectParameter(e, 7);
    // Stepping on from the last parameter, 7, must not run past the end; it lands on 6.
    host->stepPage(e, true);
    EXPECT_EQ(host->selectedParameter(e), 6);
    host->selectParameter(e, 7);
    host->stepParameter(e, true);
    EXPECT_EQ(host->selectedParameter(e), 7);
    host->stepParameter(e, false);
    EXPECT_EQ(host->selectedParameter(e), 6);
    EXPECT_EQ(host->effectMode(e), 2);
    host->stepProgram(e, false);   // below program 0: nothing set, mode 0
    EXPECT_EQ(host->currentProgram(e), 0);
    EXPECT_EQ(host->effectMode(e), 0);
    // Moving the selection is not automation, and the refused program step set nothing, so the
    // recorder stays empty.
    EXPECT_TRUE(recorder.calls.empty());
}

TEST_F(LoadedPluginTest, AutomationPlaybackSetsParametersAndProgramsInRange)
{
    ASSERT_EQ(host->loadMasterEffect(1, key("Stereo22")), 1);
    ANEffect* master = host->masterEffect(1);
    // Playback numbers sends and masters in one row: index 3 reaches master 1. The value 32767 is
    // scaled back to 1.0.
    host->automateEffectParameter(32767, 3, 1);
    EXPECT_EQ(host->getParameter(master, 1), 1.0f);
    EXPECT_TRUE(master->changed);
    host->automateEffectParameter(32767, 3, 3);   // no parameter 3
    host->automateEffectParameter(32767, 6, 0);   // no effect index 6
    host->automateEffectProgram(1, 3);
    EXPECT_EQ(host->currentProgram(master), 1);
    host->automateEffectProgram(2, 3);
    EXPECT_EQ(host->currentProgram(master), 1);
    ASSERT_EQ(host->loadInsert(200, 0, key("Mono12")), 1);
    host->automateInsertParameter(0, 0, 200, 0);
    EXPECT_EQ(host->getParameter(host->insertEffect(200, 0), 0), 0.0f);
    host->automateInsertProgram(1, 1, 200);   // slot 1: nothing
    EXPECT_EQ(host->currentProgram(host->insertEffect(200, 0)), 0);
    // The arguments are slot, program and channel, so this differs from the ignored call above in
    // the slot alone.
    host->automateInsertProgram(0, 1, 200);
    EXPECT_EQ(host->currentProgram(host->insertEffect(200, 0)), 1);
}

TEST_F(LoadedPluginTest, APlugInThatChangesTheFloatingPointStateLeavesTheHostsAlone)
{
    // Taken before the library is loaded. The calls that follow enter the plug-in by different
    // ways, from loading, parameters, the knob and playback to saving and unloading, and any of
    // them that failed to restore the state would show in the comparison at the end.
    const FpControlState before = fp_control_state();
    ANEffect* e = send("FpChanger");   // its entry changes the state too
    host->setParameter(e, 0, 0.5f);
    host->getParameter(e, 0);
    host->setKnobValue(e, 1000);
    host->dispatch(e, plugOpGetProgram);
    host->automateEffectParameter(2000, 0, 1);
    FMemoryStream s;
    EXPECT_EQ(host->writeBank(s, e), 1);
    host->loadSendEffect(0, -1);
    const FpControlState after = fp_control_state();
    EXPECT_EQ(after.x87, before.x87);
    EXPECT_EQ(after.mxcsr, before.mxcsr);
}

TEST_F(LoadedPluginTest, TheArchiveRecordCarriesTheSlotAndTheBank)
{
    ANEffect* e = send("Mono12");
    // Program 1 and parameter 2 are set first so that the fields read back differ from their
    // starting value of 0.
    host->setProgram(e, 1);
    host->selectParameter(e, 2);
    FMemoryStream s;
    FArchive archive(s, true);
    ASSERT_TRUE(e->write(archive));
    s.rewind();
    int32_t v = 0;
    // The stream carries no field names, so the reads must follow the order and widths of the
    // writing: ints first, then the name, three ints and three shorts.
    s.getInt(v);
    EXPECT_EQ(v, kEffectArchiveCode);
    s.getInt(v);
    EXPECT_EQ(v, 1);
    s.getInt(v);
    EXPECT_EQ(v, e->serial);
    char* name = s.getString();
    EXPECT_STREQ(name, "Mono12");
    // getString hands over an array that the caller has to free.
    delete[] name;
    // The starting values differ from the expected ones, such as channel 0 against -1 and slot -1
    // against 0, so a read that stored nothing would be noticed.
    int32_t kind = -1, channel = 0, slot = -1;
    int16_t program = 0, selected = 0, on = 0;
    s.getInt(kind);
    s.getInt(channel);
    s.getInt(slot);
    s.getShort(program);
    s.getShort(selected);
    s.getShort(on);
    EXPECT_EQ(kind, kSendSlot);
    EXPECT_EQ(channel, -1);
    EXPECT_EQ(slot, 0);
    EXPECT_EQ(program, 1);
    EXPECT_EQ(selected, 2);
    EXPECT_EQ(on, 1);
    int32_t size = 0;
    s.getInt(size);
    // Two programs with three 4-byte parameters: 156 + 2 * (56 + 12) = 292 bytes.
    EXPECT_EQ(size, 156 + 2 * (56 + 4 * 3));
    // The bank comes last, so the bytes left in the stream must be exactly its size.
    EXPECT_EQ(s.size() - s.tell(), size);
}

TEST(PluginText, AnAnswerLongerThanTheRoomIsCutAndEnded)
{
    OrbPluginRecord r{};
    r.dispatch = [](OrbPluginRecord*, int32_t, int32_t, int32_t, void* ptr, float) -> intptr_t {
        // Writing this into out directly would overrun it, so plugin_text has to give the plug-in
        // larger room and copy from there.
        std::memset(ptr, 'x', 100);   // no terminator, far past the promised room
        return 0;
    };
    char out[kOrbParamTextSize];
    // Filled with a visible character so that a terminator found later must have been written by
    // plugin_text.
    std::memset(out, '?', sizeof out);
    plugin_text(&r, plugOpGetParamName, 0, out, sizeof out);
    EXPECT_EQ(std::string(out), std::string(kOrbParamTextSize - 1, 'x'));
}

}  // namespace
