// The ALSA sequencer backend: quiet with no sequencer, and against a real one when the host
// has /dev/snd/seq (a peer client made here plays a synthesizer and a keyboard).

#include <alsa/asoundlib.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include <gtest/gtest.h>

#include "platform/base/clock.h"
#include "platform/media/midi/midi.h"

namespace {

using namespace plat::midi;

// F_OK asks only whether the node exists. Both tests use this answer, in opposite senses, so on a
// given host one runs and the other is skipped.
bool have_sequencer() { return access("/dev/snd/seq", F_OK) == 0; }

// Runs the body with the ALSA backend chosen and puts the previous one back.
struct AlsaChosen {
    // Initialised before the constructor body runs, so it holds the backend in use before the
    // switch to ALSA.
    Backend before = current_backend();
    AlsaChosen() { use_backend(Backend::Alsa); }
    ~AlsaChosen() { use_backend(before); }
};

TEST(AlsaMidi, WithoutASequencerListsNoDevicesAndPrintsNothing) {
    if (have_sequencer()) GTEST_SKIP() << "this host has /dev/snd/seq; the quiet case needs none";
    AlsaChosen alsa;
    // alsa-lib's default error handler writes to stderr, so a failed open would show up here. The
    // capture spans the listing and the refused open.
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_EQ(out_count(), 0u);
    EXPECT_EQ(in_count(), 0u);
    OutCaps caps;
    EXPECT_FALSE(out_caps(0, caps));
    std::unique_ptr<Out> out;
    EXPECT_EQ(Out::open(0, out), plat::Error::InvalidParameter);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(AlsaMidi, TalksToOtherClientsOfARealSequencer) {
    if (!have_sequencer()) GTEST_SKIP() << "no /dev/snd/seq on this host: no ALSA sequencer to test against";
    AlsaChosen alsa;
    snd_seq_t* peer = nullptr;
    // Non-blocking, so that snd_seq_event_input returns an error when no event is waiting and the
    // loop below can give up after about 200 ms.
    ASSERT_GE(snd_seq_open(&peer, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK), 0);
    snd_seq_set_client_name(peer, "Peer");
    // Capabilities are seen from the other clients: a port they may write to is an output device
    // for the backend, and the readable one below is an input device.
    const int synth = snd_seq_create_simple_port(peer, "Peer Synth",
                                                 SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                                 SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_SYNTHESIZER);
    const int keys = snd_seq_create_simple_port(peer, "Peer Keys",
                                                SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                                SND_SEQ_PORT_TYPE_MIDI_GENERIC);
    ASSERT_GE(synth, 0);
    ASSERT_GE(keys, 0);

    // The new ports are there at the next listing, by their port names.
    auto find_out = [] {
        OutCaps caps;
        // Searched by name because the host may have other ports, so the device number is not
        // known beforehand.
        for (uint32_t d = 0, n = out_count(); d < n; ++d)
            if (out_caps(d, caps) && caps.name == "Peer Synth") return int(d);
        return -1;
    };
    auto find_in = [] {
        InCaps caps;
        for (uint32_t d = 0, n = in_count(); d < n; ++d)
            if (in_caps(d, caps) && caps.name == "Peer Keys") return int(d);
        return -1;
    };
    const int out_dev = find_out();
    const int in_dev = find_in();
    ASSERT_GE(out_dev, 0);
    ASSERT_GE(in_dev, 0);

    std::unique_ptr<Out> out;
    ASSERT_EQ(Out::open(uint32_t(out_dev), out), plat::Error::Success);
    // The status is in the low byte: 0x90 is note on for the first channel, 0x3C is note 60 and
    // 0x7F is velocity 127.
    ASSERT_EQ(out->send_short(0x7F3C90), plat::Error::Success);
    snd_seq_event_t* ev = nullptr;
    for (int i = 0; i < 200 && snd_seq_event_input(peer, &ev) < 0; ++i) usleep(1000);
    ASSERT_NE(ev, nullptr);
    EXPECT_EQ(ev->type, SND_SEQ_EVENT_NOTEON);
    EXPECT_EQ(ev->data.note.note, 0x3C);

    // Atomic because the callback runs while the test's thread only sleeps and polls.
    struct Got {
        std::atomic<uint32_t> message{0};
        std::atomic<uint32_t> time{0};
    } got;
    std::unique_ptr<In> in;
    ASSERT_EQ(In::open(uint32_t(in_dev), [](void* c, const InEvent& e) {
        // The time is stored before the message: the loop below waits for a nonzero message, and
        // by then the time is there too.
        static_cast<Got*>(c)->time = e.time_ms;
        static_cast<Got*>(c)->message = e.short_msg;
    }, &got, in), plat::Error::Success);
    in->start();
    const uint32_t before = plat::clock_ms();
    snd_seq_event_t note;
    snd_seq_ev_clear(&note);
    // Channel 1 counted from 0, controller 7, value 100 make the bytes B1 07 64, which packed
    // status lowest are 0x6407B1.
    snd_seq_ev_set_controller(&note, 1, 7, 100);
    snd_seq_ev_set_source(&note, keys);
    // Addressed to the port's subscribers, so it arrives only if the backend has subscribed to
    // "Peer Keys".
    snd_seq_ev_set_subs(&note);
    snd_seq_ev_set_direct(&note);
    // Goes past the client's output buffer, so no drain call is needed.
    ASSERT_GE(snd_seq_event_output_direct(peer, &note), 0);
    for (int i = 0; i < 200 && got.message == 0; ++i) usleep(1000);
    EXPECT_EQ(got.message.load(), 0x6407B1u);
    EXPECT_GE(got.time.load() - before, 0u);
    in.reset();
    out.reset();

    // A port that went away is gone at the next listing.
    snd_seq_close(peer);
    EXPECT_EQ(find_out(), -1);
}

}  // namespace
