/*
 * Drives the plug-in host only through the function table the audio system calls, once before a
 * host exists and then with an insert and a master effect loaded. Events, suspending, rate changes
 * and dropped channels are each sent through a link, and the result is read from the host.
 */
#include "mixer/effect_host_links.h"
#include "mixer/tests/host_fixture.h"

namespace {

class EffectHostLinksTest : public HostTest {};

TEST_F(EffectHostLinksTest, TheAudioSystemReachesTheHostThroughItsLinks)
{
    install_effect_host_links();
    AudioSystemLinks& l = audio_system_links;
    l.plugins_suspend();   // no host: nothing
    l.apply_timed_plugin_event(0, 0, 0, 1, 100);
    install("Stereo22");
    start();
    ASSERT_EQ(host->loadInsert(4, 0, key("Stereo22")), 1);
    ASSERT_EQ(host->loadSendEffect(3, key("Stereo22")), 1);   // master slot 1
    ANEffect* insert = host->insertEffect(4, 0);
    ANEffect* master = host->masterEffect(1);
    host->setEffectActive(insert, true);

    // The two kinds of event number parameters differently. For a send or master effect, 2 is
    // parameter 2 and -1 selects a program; for an insert, parameters count from 1 and 0 selects
    // the program. The value 32767 is full scale, 1.0.
    l.apply_timed_plugin_event(1, 0, 3, 2, 32767);
    EXPECT_EQ(host->getParameter(master, 2), 1.0f);
    l.apply_timed_plugin_event(1, 0, 3, -1, 1);
    EXPECT_EQ(host->currentProgram(master), 1);
    l.apply_timed_plugin_event(2, 4, 0, 3, 0);   // parameter 3 of the insert is its 2
    EXPECT_EQ(host->getParameter(insert, 2), 0.0f);
    l.apply_timed_plugin_event(2, 4, 0, 0, 1);
    EXPECT_EQ(host->currentProgram(insert), 1);

    l.plugins_suspend();
    EXPECT_FALSE(insert->on);
    l.plugins_resume();
    EXPECT_TRUE(insert->on);
    peers.rate = 22050;
    l.plugins_rate_changed(22050.0);
    EXPECT_EQ(logOf("Stereo22")->lastRate, 22050.0f);
    l.plugins_stereo_changed(4);
    EXPECT_TRUE(insert->on);
    l.plugins_periodic();
    // Channel 4 lies beyond the 2 that remain, so its insert is unloaded; a master effect belongs
    // to no channel and stays.
    l.plugins_drop_channels(2);
    EXPECT_EQ(host->insertEffect(4, 0), nullptr);
    EXPECT_NE(host->masterEffect(1), nullptr);
}

}  // namespace
