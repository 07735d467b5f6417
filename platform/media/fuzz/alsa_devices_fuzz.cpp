// Fuzz target of the ALSA backend's device listing: the PCM names ALSA's configuration offers,
// the cards with their PCM devices and names, and what each PCM answers when opened (refusals,
// channel counts, plug-in type, formats) all come from the input, through a fake device list.
// The listing must name each PCM once, "default" first when it opens, every name within its
// bounds and free of control characters, no more than the most it lists, known formats only,
// and a failure that names ALSA's words exactly when nothing opened; anything else aborts, as
// do crashes, leaks and sanitizer reports.

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "platform/media/wave/alsa_listing.h"

namespace {

namespace pw = plat::wave;
namespace pd = plat::wave::detail;

class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ >= size_; }
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint32_t word() { return uint32_t(byte()) | uint32_t(byte()) << 8 | uint32_t(byte()) << 16 | uint32_t(byte()) << 24; }
    std::string text() {
        const size_t length = byte() % 48;
        std::string t;
        for (size_t i = 0; i < length && !empty(); ++i) t += static_cast<char>(byte());
        return t;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

class FakeSource final : public pd::PcmSource {
public:
    explicit FakeSource(Bytes& in) : in_(in) {
        const uint8_t named = in_.byte();
        if (named & 1) names_.push_back("pulse");
        if (named & 2) names_.push_back("pipewire");
        if (named & 4) names_.push_back(in_.text());
        const int cards = in_.byte() % 5;
        for (int c = 0; c < cards; ++c) {
            pd::CardReport card;
            card.index = static_cast<int8_t>(in_.byte());
            card.name = in_.text();
            const int pcms = in_.byte() % 6;
            for (int p = 0; p < pcms; ++p) card.pcms.push_back({static_cast<int8_t>(in_.byte()), in_.text()});
            cards_.push_back(std::move(card));
        }
    }
    std::vector<std::string> named_pcms(pw::Dir) override { return names_; }
    std::vector<pd::CardReport> cards(pw::Dir) override { return cards_; }
    pd::PcmProbe probe(const std::string&, pw::Dir) override {
        pd::PcmProbe p;
        const uint8_t how = in_.byte();
        p.opened = (how & 1) != 0;
        p.server_plugin = (how & 2) != 0;
        p.error = -static_cast<int>(in_.byte());
        p.max_channels = in_.byte() | (how & 4 ? 0x100u : 0u);
        p.formats = in_.word();
        ++probes_;
        return p;
    }
    std::string error_text(int error) override { return "error " + std::to_string(error); }
    size_t probes() const { return probes_; }

private:
    Bytes& in_;
    std::vector<std::string> names_;
    std::vector<pd::CardReport> cards_;
    size_t probes_ = 0;
};

uint32_t known_formats() {
    uint32_t all = 0;
    for (uint32_t rate : {11025u, 22050u, 44100u, 48000u, 96000u})
        for (uint16_t channels : {1, 2})
            for (uint16_t bits : {8, 16}) all |= pw::format_bit(rate, channels, bits);
    return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bytes in(data, size);
    const pw::Dir dir = in.byte() & 1 ? pw::Dir::In : pw::Dir::Out;
    FakeSource source(in);
    pd::ExtraPcms extra;
    const int extras = in.byte() % 3;
    for (int i = 0; i < extras; ++i) extra.emplace_back(in.text(), in.text());
    const pd::PcmListing listing = pd::list_pcms(source, dir, extra);

    if (listing.entries.size() > pd::kMaxListed) std::abort();
    if (listing.entries.empty() != !listing.failure.empty()) std::abort();
    if (!listing.failure.empty() && listing.failure.find("ALSA: ") != 0) std::abort();
    if (source.probes() < listing.entries.size()) std::abort();
    std::set<std::string> seen;
    for (size_t i = 0; i < listing.entries.size(); ++i) {
        const pd::PcmEntry& e = listing.entries[i];
        if (e.pcm.empty() || !seen.insert(e.pcm).second) std::abort();
        if (e.pcm == "default" && i != 0) std::abort();
        if (e.caps.name.size() > pw::kMaxNameBytes) std::abort();
        for (char c : e.caps.name)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) std::abort();
        if (e.caps.channels != pw::kChannelsUnknown && (e.caps.channels == 0 || e.caps.channels > 64)) std::abort();
        if (e.caps.formats & ~known_formats()) std::abort();
    }
    if (pd::shown_pcm_name(std::string(reinterpret_cast<const char*>(data), size)).size() > pw::kMaxNameBytes)
        std::abort();
    return 0;
}
