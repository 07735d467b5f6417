// The ALSA backend's listing over a fake report: the order a desktop sees, the PCMs that do
// not open, names ALSA gives that the driver cannot show, and ALSA's words when nothing opens.

#include "platform/media/wave/alsa_listing.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

namespace pw = plat::wave;
namespace pd = plat::wave::detail;

// Plays ALSA from tables a test fills in, so no sound hardware is needed. The probes are logged in
// order, which lets a test check what was tried as well as what was listed.
struct FakeAlsa final : pd::PcmSource {
    std::vector<std::string> named;
    std::vector<pd::CardReport> reported;
    std::map<std::string, pd::PcmProbe> answers;   // a PCM not here does not exist
    std::vector<std::string> probed;

    std::vector<std::string> named_pcms(pw::Dir) override { return named; }
    std::vector<pd::CardReport> cards(pw::Dir) override { return reported; }
    pd::PcmProbe probe(const std::string& pcm, pw::Dir) override {
        // Logged before the lookup, so a PCM that is refused still shows in the log.
        probed.push_back(pcm);
        const auto found = answers.find(pcm);
        if (found != answers.end()) return found->second;
        pd::PcmProbe refused;
        // ALSA reports failures as negative errno values; -2 is -ENOENT, which error_text below
        // puts into words.
        refused.error = -2;
        return refused;
    }
    // Only -2 has words of its own; every other code reads as busy, so a test of a third error
    // needs a new case here.
    std::string error_text(int error) override { return error == -2 ? "No such file or directory" : "Device or resource busy"; }
};

pd::PcmProbe opens(unsigned channels, bool plugin = false) {
    pd::PcmProbe p;
    p.opened = true;
    p.max_channels = channels;
    p.server_plugin = plugin;
    p.formats = pw::Fmt::k4S16 | pw::Fmt::k4M16;
    return p;
}

std::vector<std::string> pcms(const pd::PcmListing& listing) {
    std::vector<std::string> out;
    for (const pd::PcmEntry& e : listing.entries) out.push_back(e.pcm);
    return out;
}

TEST(AlsaListing, ADesktopWithoutACardOffersTheDefaultDeviceThenTheSoundServers) {
    FakeAlsa alsa;
    alsa.named = {"null", "pipewire", "pulse", "sysdefault"};
    // The expected order cannot come from the fake: both the named list and this sorted map put
    // "pipewire" before "pulse", yet the listing must give "pulse" first.
    alsa.answers = {{"default", opens(32, true)}, {"pulse", opens(32, true)}, {"pipewire", opens(64, true)}};
    const pd::PcmListing listing = pd::list_pcms(alsa, pw::Dir::Out, {});
    EXPECT_EQ(pcms(listing), (std::vector<std::string>{"default", "pulse", "pipewire"}));
    ASSERT_EQ(listing.entries.size(), 3u);
    EXPECT_EQ(listing.entries[0].caps.name, "Default");
    EXPECT_EQ(listing.entries[1].caps.name, "Sound server (pulse)");
    EXPECT_EQ(listing.entries[0].caps.channels, 2) << "a sound server is listed as what the desktop plays";
    EXPECT_EQ(listing.entries[0].caps.formats, pw::Fmt::k4S16 | pw::Fmt::k4M16);
    EXPECT_TRUE(listing.failure.empty());
}

TEST(AlsaListing, CardsFollowTheServersEachPcmOnceAndOnlyWhatOpens) {
    FakeAlsa alsa;
    alsa.named = {"pulse"};   // no "pipewire" in the configuration: not tried
    alsa.reported = {{0, "HDA Intel", {{0, "ALC892 Analog"}, {1, "ALC892 Digital"}}}, {1, "", {{3, ""}}}};
    // "plughw:0,1" has no answer and so is refused. The channel counts 0 and 200 are both expected
    // to come out as kChannelsUnknown.
    alsa.answers = {{"default", opens(2)}, {"plughw:0,0", opens(0)}, {"plughw:1,3", opens(200)}};
    // The extra "default" repeats a PCM already tried, so it must be neither probed again nor
    // renamed to "Again"; "null" is new, so it is probed last and refused.
    const pd::PcmListing listing = pd::list_pcms(alsa, pw::Dir::Out, {{"default", "Again"}, {"null", "Null"}});
    EXPECT_EQ(pcms(listing), (std::vector<std::string>{"default", "plughw:0,0", "plughw:1,3"}));
    EXPECT_EQ(alsa.probed, (std::vector<std::string>{"default", "pulse", "plughw:0,0", "plughw:0,1", "plughw:1,3", "null"}));
    ASSERT_EQ(listing.entries.size(), 3u);
    EXPECT_EQ(listing.entries[1].caps.name, "HDA Intel ALC892 Analog");
    EXPECT_EQ(listing.entries[1].caps.channels, pw::kChannelsUnknown);
    EXPECT_EQ(listing.entries[2].caps.name, "hw:1") << "a card without a name is named by its number";
    EXPECT_EQ(listing.entries[2].caps.channels, pw::kChannelsUnknown);
}

TEST(AlsaListing, NamesAreCutWithinTheBoundAndLoseTheirControlCharacters) {
    // In the third case the 30 letters leave no room for both bytes of the accented letter, so the
    // whole character goes rather than leaving a lone 0xC3. Its literal is split because "\xA9b"
    // would be read as one hex escape.
    const struct {
        std::string given, shown;
    } cases[] = {
        {"Line\tOut\n", "Line Out "},
        {std::string(40, 'x'), std::string(pw::kMaxNameBytes, 'x')},
        {std::string(30, 'a') + "\xC3\xA9" "b", std::string(30, 'a')},   // not inside the two bytes of an e acute
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(pd::shown_pcm_name(c.given), c.shown) << c.given;
}

TEST(AlsaListing, WhenNothingOpensTheFailureGivesALSAsWordsForEachPcmTried) {
    FakeAlsa alsa;
    alsa.named = {"pulse"};
    pd::PcmProbe busy;
    // -16 is -EBUSY. "default" gets no answer, so it fails with -2 and the two reasons differ.
    busy.error = -16;
    alsa.answers = {{"pulse", busy}};
    const pd::PcmListing listing = pd::list_pcms(alsa, pw::Dir::In, {});
    EXPECT_TRUE(listing.entries.empty());
    EXPECT_EQ(listing.failure, "ALSA: \"default\": No such file or directory; "
                               "\"pulse\": Device or resource busy");
}

}  // namespace
