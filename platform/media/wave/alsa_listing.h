#pragma once
// The ALSA backend's device listing, apart from ALSA itself: what the host reports (the PCMs
// its configuration names, its cards and their PCM devices, what a PCM takes when opened)
// comes through a PcmSource, so that the listing's rules hold for any report.
//
// Order: "default" first (ALSA's default device, a sound server's on a desktop), then the
// sound-server PCMs "pulse" and "pipewire" where ALSA's configuration names them, then every
// PCM device of every card ("plughw:C,D", named by card and device name), then the PCMs that
// tests add. A PCM is listed once, under its first place, and only when it opens; at most
// kMaxListed per direction. Names are cut to kMaxNameBytes and carry no control characters.
// When nothing opens, the listing's failure says which PCMs were tried and ALSA's words for
// why each refused ("ALSA: \"default\": No such file or directory; ..."), short enough to
// stand in a driver's error text.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/media/wave/wave.h"

namespace plat::wave::detail {

inline constexpr size_t kMaxListed = 64;

// What a PCM answered when opened for the direction.
struct PcmProbe {
    bool opened = false;
    int error = 0;                 // not opened: ALSA's (negative) error
    unsigned max_channels = 0;     // 0: not told
    bool server_plugin = false;    // an external plug-in (a sound server's): it mixes any count down
    uint32_t formats = 0;          // format_bit()s of the formats it takes
};

struct CardPcm {
    int device = 0;
    std::string name;
};
struct CardReport {
    int index = 0;
    std::string name;
    std::vector<CardPcm> pcms;     // of the direction asked for
};

class PcmSource {
public:
    virtual ~PcmSource() = default;
    // The PCM names ALSA's configuration offers for the direction.
    virtual std::vector<std::string> named_pcms(Dir dir) = 0;
    virtual std::vector<CardReport> cards(Dir dir) = 0;
    virtual PcmProbe probe(const std::string& pcm, Dir dir) = 0;
    // ALSA's text for an error.
    virtual std::string error_text(int error) = 0;
};

struct PcmEntry {
    std::string pcm;    // ALSA name
    Caps caps;
};

struct PcmListing {
    std::vector<PcmEntry> entries;
    std::string failure;   // set when no PCM opened
};

using ExtraPcms = std::vector<std::pair<std::string, std::string>>;   // ALSA name, shown name

PcmListing list_pcms(PcmSource& source, Dir dir, const ExtraPcms& extra);

// A shown name: control characters as spaces, cut to kMaxNameBytes (not inside a UTF-8
// sequence).
std::string shown_pcm_name(std::string name);

}  // namespace plat::wave::detail
