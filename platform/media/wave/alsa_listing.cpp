/*
 * Gathers candidate PCMs as pairs of ALSA name and shown name, then probes them in that order and
 * keeps those that open. The order matters twice: the first of two equal ALSA names supplies the
 * shown name, and the size limit drops candidates from the end. Refusals are collected along the
 * way but reported only if the listing ends up empty.
 */
#include "platform/media/wave/alsa_listing.h"

#include <algorithm>

namespace plat::wave::detail {

namespace {

// The sound servers' PCMs, by ALSA name and shown name.
constexpr std::pair<const char*, const char*> kServerPcms[] = {
    {"pulse", "Sound server (pulse)"},
    {"pipewire", "Sound server (pipewire)"},
};

// A soft limit while refusals are gathered: the last one added may run past it, and the excess is
// cut at the end.
constexpr size_t kFailureBytes = 400;

uint32_t all_format_bits() {
    uint32_t all = 0;
    for (uint32_t rate : {11025u, 22050u, 44100u, 48000u, 96000u})
        for (uint16_t channels : {1, 2})
            for (uint16_t bits : {8, 16}) all |= format_bit(rate, channels, bits);
    return all;
}

}  // namespace

std::string shown_pcm_name(std::string name) {
    for (char& c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    // name[cut] is the first byte to be dropped. If a two-byte character starts at kMaxNameBytes -
    // 1, that byte is its second half, so cut steps back one and the whole character goes.
    if (name.size() > kMaxNameBytes) {
        size_t cut = kMaxNameBytes;
        // Not inside a UTF-8 sequence: back to the byte that starts it.
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name.resize(cut);
    }
    return name;
}

PcmListing list_pcms(PcmSource& source, Dir dir, const ExtraPcms& extra) {
    std::vector<std::pair<std::string, std::string>> wanted{{"default", "Default"}};
    const std::vector<std::string> named = source.named_pcms(dir);
    for (const auto& [pcm, shown] : kServerPcms)
        if (std::find(named.begin(), named.end(), pcm) != named.end()) wanted.emplace_back(pcm, shown);
    for (const CardReport& card : source.cards(dir)) {
        if (card.index < 0) continue;
        // With index 1 and no card name, device 0 becomes "plughw:1,0", shown as "hw:1" plus any
        // device name.
        const std::string card_name = card.name.empty() ? "hw:" + std::to_string(card.index) : card.name;
        for (const CardPcm& device : card.pcms) {
            if (device.device < 0) continue;
            wanted.emplace_back("plughw:" + std::to_string(card.index) + "," + std::to_string(device.device),
                                device.name.empty() ? card_name : card_name + " " + device.name);
        }
    }
    wanted.insert(wanted.end(), extra.begin(), extra.end());

    PcmListing listing;
    std::vector<std::string> tried;
    std::string refusals;
    const uint32_t known_formats = all_format_bits();
    for (const auto& [pcm, name] : wanted) {
        // Counts opened PCMs, so refused ones use up no place.
        if (listing.entries.size() >= kMaxListed) break;
        if (pcm.empty() || std::find(tried.begin(), tried.end(), pcm) != tried.end()) continue;
        // Recorded before the probe, so a refused PCM is not probed or reported again.
        tried.push_back(pcm);
        const PcmProbe probe = source.probe(pcm, dir);
        if (!probe.opened) {
            if (refusals.size() < kFailureBytes)
                refusals += (refusals.empty() ? "" : "; ") + ("\"" + shown_pcm_name(pcm) + "\": ") +
                            source.error_text(probe.error);
            continue;
        }
        PcmEntry entry;
        entry.pcm = pcm;
        entry.caps.name = shown_pcm_name(name);
        unsigned channels = probe.max_channels;
        // Must precede the range check below: a plug-in answering 10000 channels becomes 2 here,
        // not kChannelsUnknown.
        if (probe.server_plugin && channels > 2) channels = 2;
        entry.caps.channels = channels == 0 || channels > 64 ? kChannelsUnknown : static_cast<uint16_t>(channels);
        entry.caps.formats = probe.formats & known_formats;
        listing.entries.push_back(std::move(entry));
    }
    if (listing.entries.empty()) {
        if (refusals.size() > kFailureBytes) refusals = refusals.substr(0, kFailureBytes) + "...";
        listing.failure = "ALSA: " + (refusals.empty() ? std::string("no device") : refusals);
    }
    return listing;
}

}  // namespace plat::wave::detail
