// The ALSA PCM backend. Devices, per direction, in the listing's order (alsa_listing.h):
// "default", the sound servers' "pulse" and "pipewire" where ALSA's configuration names them,
// then every PCM device of every card through the plug layer ("plughw:C,D"). Capabilities are
// probed at listing (rates, mono and stereo, 8 and 16 bits); a device that does not open then
// is not listed, and when none opens the listing keeps ALSA's words for why.
//
// The device buffering follows the caller's buffer size (its latency setting), or what ALSA
// grants nearest: an output asks for a device buffer of one caller buffer in two periods (so a
// sound server behind ALSA adds no more latency than the caller's own queue has), an input for
// periods of one caller buffer, two of them. The granted sizes are read back and kept. A
// refusal fails the open with ALSA's message in device_error_text.
//
// Each open device has one service thread. It takes the queued buffers in order and writes
// (or reads) each one whole, waiting on the device as it goes. A recorded buffer comes back at
// once; a written one waits (its end frame in the header's reserved word) until the device's
// position has passed it, so that it comes back when it was played, not when it went into the
// device's buffer. The thread reads the platform clock right before it calls back, holding no
// lock. The PCM handle is non-blocking: the thread waits with snd_pcm_wait in steps of a
// period (10 ms at most), so pause, reset and close from the owner's thread never wait behind
// a write. An underrun (the device ran dry) is counted and
// recovered with snd_pcm_prepare and writing goes on; it is the caller who sees a queue that
// ran empty, as a buffer that came back with none behind it.
//
// An output whose position runs ahead of the clock by more than its buffer and half a second
// does not keep time (ALSA's "null" takes every write at once): that is reported once, in
// the health and in device_error_text, and from then on the service thread keeps time itself,
// so that the caller's buffers come back one buffer duration apart as from a real device.
//
// Without a card (no /dev/snd) "default" and the sound servers' PCMs still reach a sound server
// where one runs; libasound's error printing is silenced before the first call. Tests may add
// PCMs of their own to the listing (ALSA's "null" PCM runs this code on a host without sound).

#include <alsa/asoundlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/sync.h"
#include "platform/base/thread.h"
#include "platform/media/wave/alsa_listing.h"
#include "platform/media/wave/backend.h"

namespace plat::wave::detail {

namespace {

void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}

snd_pcm_stream_t stream_of(Dir dir) {
    return dir == Dir::In ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK;
}

snd_pcm_format_t sample_format(uint16_t bits) {
    switch (bits) {
    case 8: return SND_PCM_FORMAT_U8;
    case 16: return SND_PCM_FORMAT_S16_LE;
    case 24: return SND_PCM_FORMAT_S24_3LE;
    case 32: return SND_PCM_FORMAT_S32_LE;
    default: return SND_PCM_FORMAT_UNKNOWN;
    }
}

// Whether the opened PCM takes the format; `params` is filled with the restricted space.
bool restrict_to(snd_pcm_t* pcm, snd_pcm_hw_params_t* params, const Format& f) {
    return snd_pcm_hw_params_any(pcm, params) >= 0 &&
           snd_pcm_hw_params_set_access(pcm, params, SND_PCM_ACCESS_RW_INTERLEAVED) >= 0 &&
           snd_pcm_hw_params_set_format(pcm, params, sample_format(f.bits)) >= 0 &&
           snd_pcm_hw_params_set_channels(pcm, params, f.channels) >= 0 &&
           snd_pcm_hw_params_set_rate(pcm, params, f.rate, 0) >= 0;
}

std::string refusal(const std::string& what, const std::string& pcm, int error) {
    return "ALSA refused " + what + " on \"" + pcm + "\": " + snd_strerror(error);
}

// The device buffering that ALSA granted, frames.
struct Grant {
    snd_pcm_uframes_t period = 0;
    snd_pcm_uframes_t buffer = 0;
};

// Sizes the device buffering from the caller's buffers and installs the settings; empty on
// success, else what ALSA refused with its message.
std::string negotiate(snd_pcm_t* pcm, snd_pcm_hw_params_t* params, Dir dir, const Buffering& buffering,
                      const std::string& name, Grant& grant) {
    int e = 0;
    std::string what;
    if (buffering.buffer_frames > 0) {
        // An output's device buffer is one caller buffer in two periods: the caller's own
        // queue is its latency, and a sound server asked for more would add its buffer to it.
        // An input keeps two buffers' room, so that a late read does not lose what came in.
        const snd_pcm_uframes_t frames = buffering.buffer_frames;
        snd_pcm_uframes_t period = dir == Dir::Out ? std::max<snd_pcm_uframes_t>(frames / 2, 1) : frames;
        what = "a period of " + std::to_string(period) + " frames";
        e = snd_pcm_hw_params_set_period_size_near(pcm, params, &period, nullptr);
        if (e >= 0) {
            unsigned periods = 2;
            what = "two periods of " + std::to_string(period) + " frames";
            e = snd_pcm_hw_params_set_periods_min(pcm, params, &periods, nullptr);
        }
        if (e >= 0) {
            snd_pcm_uframes_t buffer = 2 * period;
            what = "a buffer of " + std::to_string(buffer) + " frames";
            e = snd_pcm_hw_params_set_buffer_size_near(pcm, params, &buffer);
        }
    } else {
        // No size given: short device buffering, the caller queues buffers of its own.
        unsigned period_us = 10000, buffer_us = 40000;
        what = "periods of 10 ms";
        e = snd_pcm_hw_params_set_period_time_near(pcm, params, &period_us, nullptr);
        if (e >= 0) {
            what = "a buffer of 40 ms";
            e = snd_pcm_hw_params_set_buffer_time_near(pcm, params, &buffer_us, nullptr);
        }
    }
    if (e >= 0) {
        what = "the settings";
        e = snd_pcm_hw_params(pcm, params);
    }
    if (e >= 0) {
        what = "to prepare the stream";
        e = snd_pcm_prepare(pcm);
    }
    if (e < 0) return refusal(what, name, e);
    snd_pcm_hw_params_get_period_size(params, &grant.period, nullptr);
    snd_pcm_hw_params_get_buffer_size(params, &grant.buffer);
    return {};
}

// What the host's ALSA reports, for the listing.
class AlsaSource final : public PcmSource {
public:
    std::vector<std::string> named_pcms(Dir dir) override {
        std::vector<std::string> names;
        void** hints = nullptr;
        if (snd_device_name_hint(-1, "pcm", &hints) < 0 || !hints) return names;
        const char* unwanted = dir == Dir::In ? "Output" : "Input";
        for (void** hint = hints; *hint; ++hint) {
            char* name = snd_device_name_get_hint(*hint, "NAME");
            char* io = snd_device_name_get_hint(*hint, "IOID");
            if (name && (!io || std::string(io) != unwanted)) names.emplace_back(name);
            std::free(name);
            std::free(io);
        }
        snd_device_name_free_hint(hints);
        return names;
    }

    std::vector<CardReport> cards(Dir dir) override {
        std::vector<CardReport> found;
        int card = -1;
        snd_pcm_info_t* info;
        snd_pcm_info_alloca(&info);
        snd_ctl_card_info_t* card_info;
        snd_ctl_card_info_alloca(&card_info);
        while (snd_card_next(&card) >= 0 && card >= 0) {
            snd_ctl_t* ctl = nullptr;
            const std::string hw = "hw:" + std::to_string(card);
            if (snd_ctl_open(&ctl, hw.c_str(), 0) < 0) continue;
            CardReport report;
            report.index = card;
            if (snd_ctl_card_info(ctl, card_info) >= 0) report.name = snd_ctl_card_info_get_name(card_info);
            int device = -1;
            while (snd_ctl_pcm_next_device(ctl, &device) >= 0 && device >= 0) {
                snd_pcm_info_set_device(info, static_cast<unsigned>(device));
                snd_pcm_info_set_subdevice(info, 0);
                snd_pcm_info_set_stream(info, stream_of(dir));
                if (snd_ctl_pcm_info(ctl, info) < 0) continue;
                report.pcms.push_back({device, snd_pcm_info_get_name(info)});
            }
            snd_ctl_close(ctl);
            found.push_back(std::move(report));
        }
        return found;
    }

    PcmProbe probe(const std::string& pcm_name, Dir dir) override {
        PcmProbe probe;
        snd_pcm_t* pcm = nullptr;
        if (const int e = snd_pcm_open(&pcm, pcm_name.c_str(), stream_of(dir), SND_PCM_NONBLOCK); e < 0) {
            probe.error = e;
            return probe;
        }
        probe.opened = true;
        snd_pcm_hw_params_t* params;
        snd_pcm_hw_params_alloca(&params);
        if (snd_pcm_hw_params_any(pcm, params) >= 0) snd_pcm_hw_params_get_channels_max(params, &probe.max_channels);
        const snd_pcm_type_t type = snd_pcm_type(pcm);
        probe.server_plugin = type == SND_PCM_TYPE_IOPLUG || type == SND_PCM_TYPE_EXTPLUG;
        for (uint32_t rate : {11025u, 22050u, 44100u, 48000u, 96000u})
            for (uint16_t channels : {1, 2})
                for (uint16_t bits : {8, 16})
                    if (restrict_to(pcm, params, pcm_format(channels, rate, bits)))
                        probe.formats |= format_bit(rate, channels, bits);
        snd_pcm_close(pcm);
        return probe;
    }

    std::string error_text(int error) override { return snd_strerror(error); }
};

class AlsaDevice final : public Device {
public:
    AlsaDevice(Dir dir, uint32_t dev, const Format& f, Callback callback, void* instance, snd_pcm_t* pcm,
               bool can_pause, std::string name, Grant grant)
        : Device(dir, f, callback, instance), pcm_(pcm), can_pause_(can_pause), dev_(dev),
          name_(std::move(name)), grant_(grant), wait_ms_(wait_step(grant.period, f.rate)),
          wake_(false, false, "alsa wave"), idle_(true, true, "alsa wave idle") {}

    ~AlsaDevice() override { close_at_destruction(); }

    bool start_thread() {
        thread_ = Thread::create("alsa wave", [this] { return run(); });
        if (!thread_) return false;
        thread_->set_priority(Priority::TimeCritical);
        return true;
    }

    Health health() const override {
        Health h;
        h.underruns = underruns_.load();
        h.recoveries = recoveries_.load();
        h.unpaced = unpaced_.load();
        h.period_frames = static_cast<uint32_t>(grant_.period);
        h.buffer_frames = static_cast<uint32_t>(grant_.buffer);
        h.delay_frames = delay_.load();
        return h;
    }

    Mm submit(Header& h) override {
        std::lock_guard lock(m_);
        const Mm checked = accept(h);
        if (checked != Mm::Ok) return checked;
        queue_.push(&h);
        ++queued_;
        wake_.set();
        return Mm::Ok;
    }

    Mm pause() override {
        if (closed()) return Mm::InvalidHandle;
        if (dir() == Dir::In) return Mm::NotSupported;
        std::lock_guard lock(m_);
        if (paused_) return Mm::Ok;
        paused_ = true;
        pace_restart_.store(true);
        std::lock_guard pcm(pcm_mutex_);
        if (snd_pcm_state(pcm_) == SND_PCM_STATE_RUNNING) {
            if (!can_pause_ || snd_pcm_pause(pcm_, 1) < 0) {
                snd_pcm_drop(pcm_);
                snd_pcm_prepare(pcm_);
            }
        }
        return Mm::Ok;
    }

    Mm restart() override {
        if (closed()) return Mm::InvalidHandle;
        if (dir() == Dir::In) return Mm::NotSupported;
        std::lock_guard lock(m_);
        if (!paused_) return Mm::Ok;
        paused_ = false;
        {
            std::lock_guard pcm(pcm_mutex_);
            if (snd_pcm_state(pcm_) == SND_PCM_STATE_PAUSED) snd_pcm_pause(pcm_, 0);
        }
        wake_.set();
        return Mm::Ok;
    }

    Mm start() override {
        if (closed()) return Mm::InvalidHandle;
        if (dir() == Dir::Out) return Mm::NotSupported;
        std::lock_guard lock(m_);
        if (started_) return Mm::Ok;
        started_ = true;
        {
            std::lock_guard pcm(pcm_mutex_);
            if (snd_pcm_state(pcm_) != SND_PCM_STATE_PREPARED) snd_pcm_prepare(pcm_);
            if (snd_pcm_start(pcm_) < 0) {
                started_ = false;
                return Mm::Error;
            }
        }
        wake_.set();
        return Mm::Ok;
    }

    Mm stop() override {
        if (closed()) return Mm::InvalidHandle;
        if (dir() == Dir::Out) return Mm::NotSupported;
        Header* partial = nullptr;
        {
            std::lock_guard lock(m_);
            started_ = false;
            {
                std::lock_guard pcm(pcm_mutex_);
                snd_pcm_drop(pcm_);
                snd_pcm_prepare(pcm_);
            }
            if (queue_.head && head_offset_ > 0) {
                partial = queue_.pop();
                --queued_;
                partial->recorded = head_offset_;
                head_offset_ = 0;
            }
        }
        if (partial) {
            mark_done(*partial);
            notify(Msg::InData, partial);
        }
        return Mm::Ok;
    }

    Mm reset() override {
        if (closed()) return Mm::InvalidHandle;
        Header* returned = nullptr;
        {
            std::lock_guard lock(m_);
            if (dir() == Dir::In) started_ = false;
            returned = queue_.head;
            if (returned && dir() == Dir::In) returned->recorded = head_offset_;
            if (!unplayed_.empty()) {   // the written ones first, in their order
                unplayed_.tail->next = queue_.head;
                returned = unplayed_.head;
            }
            unplayed_ = HeaderQueue{};
            queue_ = HeaderQueue{};
            queued_ = 0;
            head_offset_ = 0;
            ++generation_;
            pace_restart_.store(true);
            std::lock_guard pcm(pcm_mutex_);
            snd_pcm_drop(pcm_);
            snd_pcm_prepare(pcm_);
            frames_done_ = 0;
        }
        if (Thread::current_id() != service_id_.load()) idle_.wait(kInfinite);
        for (Header* h = returned; h;) {
            Header* next = h->next;
            h->next = nullptr;
            if (h != returned || dir() == Dir::Out) h->recorded = 0;
            mark_done(*h);
            notify(dir() == Dir::Out ? Msg::OutDone : Msg::InData, h);
            h = next;
        }
        return Mm::Ok;
    }

    Mm position(Time& time) override {
        if (closed()) return Mm::InvalidHandle;
        uint64_t frames;
        {
            std::lock_guard pcm(pcm_mutex_);
            frames = frames_done_;
            snd_pcm_sframes_t delay = 0;
            if (dir() == Dir::Out && snd_pcm_delay(pcm_, &delay) >= 0 && delay > 0)
                frames -= std::min<uint64_t>(frames, static_cast<uint64_t>(delay));
        }
        if (time.type == TimeType::Samples) {
            time.value = static_cast<uint32_t>(frames);
        } else {
            time.type = TimeType::Bytes;
            time.value = static_cast<uint32_t>(frames * format().block_align);
        }
        return Mm::Ok;
    }

protected:
    void shut() override {
        quit_.store(true);
        wake_.set();
        if (thread_) thread_->join();
        thread_.reset();
        std::lock_guard pcm(pcm_mutex_);
        snd_pcm_close(pcm_);
        pcm_ = nullptr;
    }

    bool has_queued() override {
        std::lock_guard lock(m_);
        return queued_ > 0;
    }

private:
    bool ready_to_move() const {
        return queue_.head && (dir() == Dir::Out ? !paused_ : started_);
    }

    int run() {
        minimise_current_timer_slack();   // its timed waits pace the device: wake on time
        service_id_.store(Thread::current_id());
        const uint32_t block = format().block_align;
        while (!quit_.load()) {
            if (dir() == Dir::Out && deliver_played()) continue;
            Header* h;
            uint32_t offset;
            uint64_t generation;
            bool unplayed;
            {
                std::lock_guard lock(m_);
                unplayed = !unplayed_.empty();
                if (!ready_to_move()) h = nullptr;
                else {
                    h = queue_.head;
                    offset = head_offset_;
                    generation = generation_;
                }
            }
            if (!h) {
                wake_.wait(unplayed ? static_cast<uint32_t>(wait_ms_) : kInfinite);
                continue;
            }
            auto* data = static_cast<uint8_t*>(h->data) + offset;
            const snd_pcm_uframes_t left = (h->length - offset) / block;
            snd_pcm_sframes_t n = 0;
            if (left > 0) {
                std::lock_guard pcm(pcm_mutex_);
                n = dir() == Dir::Out ? snd_pcm_writei(pcm_, data, left)
                                      : snd_pcm_readi(pcm_, data, left);
                if (n == -EPIPE || n == -ESTRPIPE) {
                    // Ran dry (or overran): counted, and the stream goes on from here.
                    underruns_.fetch_add(1);
                    bool recovered = snd_pcm_prepare(pcm_) >= 0;
                    if (recovered && dir() == Dir::In) recovered = snd_pcm_start(pcm_) >= 0;
                    if (recovered) recoveries_.fetch_add(1);
                    pace_restart_.store(true);
                    continue;
                }
            }
            if (n < 0) {
                if (n != -EAGAIN) {
                    std::lock_guard pcm(pcm_mutex_);
                    if (snd_pcm_recover(pcm_, static_cast<int>(n), 1) >= 0) recoveries_.fetch_add(1);
                }
                if (dir() == Dir::Out) deliver_played();
                snd_pcm_wait(pcm_, wait_ms_);
                continue;
            }
            if (dir() == Dir::Out && n > 0) keep_time(static_cast<uint64_t>(n));
            Header* done = nullptr;
            {
                std::lock_guard lock(m_);
                if (generation != generation_ || queue_.head != h) continue;   // reset meanwhile
                head_offset_ += static_cast<uint32_t>(n) * block;
                {
                    std::lock_guard pcm(pcm_mutex_);
                    frames_done_ += static_cast<uint64_t>(n);
                }
                if (left == 0 || head_offset_ + block > h->length) {
                    Header* finished = queue_.pop();
                    const uint32_t filled = head_offset_;
                    head_offset_ = 0;
                    if (dir() == Dir::Out) {
                        finished->reserved = static_cast<uintptr_t>(frames_done_);
                        unplayed_.push(finished);
                    } else {
                        --queued_;
                        finished->recorded = filled;
                        done = finished;
                        busy_ = true;
                        idle_.reset();
                    }
                }
            }
            if (done) deliver(done);
        }
        return 0;
    }

    // Returns the oldest written buffer once the device has played it; true when one came back.
    bool deliver_played() {
        Header* done = nullptr;
        {
            std::lock_guard lock(m_);
            if (unplayed_.empty()) return false;
            uint64_t played;
            {
                std::lock_guard pcm(pcm_mutex_);
                const snd_pcm_state_t state = snd_pcm_state(pcm_);
                snd_pcm_sframes_t delay = 0;
                // A stream that stopped (ran dry, dropped) has played all it was given.
                const bool moving = state == SND_PCM_STATE_RUNNING || state == SND_PCM_STATE_PAUSED ||
                                    state == SND_PCM_STATE_DRAINING;
                if (!moving || snd_pcm_delay(pcm_, &delay) < 0 || delay < 0) delay = 0;
                played = frames_done_ - std::min<uint64_t>(frames_done_, static_cast<uint64_t>(delay));
            }
            if (static_cast<uint64_t>(unplayed_.head->reserved) > played) return false;
            done = unplayed_.pop();
            --queued_;
            busy_ = true;
            idle_.reset();
        }
        deliver(done);
        return true;
    }

    void deliver(Header* done) {
        mark_done(*done);
        notify(dir() == Dir::Out ? Msg::OutDone : Msg::InData, done);
        std::lock_guard lock(m_);
        busy_ = false;
        idle_.set();
    }

    // At most 10 ms, so that the loop sees a quit or a reset soon.
    static int wait_step(snd_pcm_uframes_t period, uint32_t rate) {
        const uint64_t ms = rate > 0 ? static_cast<uint64_t>(period) * 1000 / rate : 10;
        return static_cast<int>(std::clamp<uint64_t>(ms, 1, 10));
    }

    // After a write of `frames`: whether the device's position runs ahead of the clock (then
    // reported once), and for a device that does not keep time, the wait until the frames
    // written are no more than one device buffer ahead of the clock.
    void keep_time(uint64_t frames) {
        const uint32_t now = clock_ms();
        if (pace_restart_.exchange(false)) {
            pace_start_ms_ = now;
            pace_frames_ = 0;
        }
        pace_frames_ += frames;
        snd_pcm_sframes_t delay = 0;
        {
            std::lock_guard pcm(pcm_mutex_);
            if (snd_pcm_delay(pcm_, &delay) < 0 || delay < 0) delay = 0;
        }
        delay_.store(static_cast<uint32_t>(delay));
        const uint32_t rate = format().rate;
        const uint64_t buffer_ms = static_cast<uint64_t>(grant_.buffer) * 1000 / rate;
        const uint64_t elapsed = now - pace_start_ms_;
        const uint64_t played = pace_frames_ > static_cast<uint64_t>(delay) ? pace_frames_ - delay : 0;
        if (!unpaced_.load() && played * 1000 / rate > elapsed + buffer_ms + kPaceSlackMs) {
            set_device_error(dir(), dev_,
                             "ALSA device \"" + name_ + "\" does not keep time: it played " +
                                 std::to_string(played * 1000 / rate) + " ms of sound in " +
                                 std::to_string(elapsed) + " ms");
            unpaced_.store(true);
        }
        if (!unpaced_.load()) return;
        const uint64_t written_ms = pace_frames_ * 1000 / rate;
        if (written_ms > elapsed + buffer_ms)
            wake_.wait(static_cast<uint32_t>(written_ms - elapsed - buffer_ms));   // a reset or quit ends it early
    }

    static constexpr uint64_t kPaceSlackMs = 500;

    snd_pcm_t* pcm_;
    const bool can_pause_;
    const uint32_t dev_;
    const std::string name_;     // the ALSA name, for the texts
    const Grant grant_;
    const int wait_ms_;          // the step of snd_pcm_wait
    std::atomic<uint32_t> underruns_{0};
    std::atomic<uint32_t> recoveries_{0};
    std::atomic<bool> unpaced_{false};
    std::atomic<uint32_t> delay_{0};
    std::atomic<bool> pace_restart_{true};   // the next write starts the count against the clock
    uint32_t pace_start_ms_ = 0;             // service thread: clock at the count's start
    uint64_t pace_frames_ = 0;               // service thread: frames written since
    std::mutex m_;           // queue and flags; never held while calling back
    std::mutex pcm_mutex_;   // the handle and frames_done_; taken inside m_, never around it
    HeaderQueue queue_;
    HeaderQueue unplayed_;       // written outputs the device has not played yet
    uint32_t queued_ = 0;        // both queues
    uint32_t head_offset_ = 0;   // bytes of the head buffer written or read
    uint64_t generation_ = 0;    // counts resets, so a write under way is not counted after one
    uint64_t frames_done_ = 0;   // written or read since open or reset
    bool paused_ = false;
    bool started_ = false;
    bool busy_ = false;
    std::atomic<bool> quit_{false};
    std::atomic<uint64_t> service_id_{0};
    Event wake_;
    Event idle_;
    std::unique_ptr<Thread> thread_;
};

class AlsaBackend final : public DeviceBackend {
public:
    uint32_t count(Dir dir) override {
        std::lock_guard lock(mutex_);
        list(dir);
        return static_cast<uint32_t>(entries(dir).size());
    }

    Mm caps(Dir dir, uint32_t dev, Caps& out) override {
        std::lock_guard lock(mutex_);
        if (!listed(dir)) list(dir);
        if (dev >= entries(dir).size()) return Mm::BadDeviceId;
        out = entries(dir)[dev].caps;
        return Mm::Ok;
    }

    Mm query(Dir dir, uint32_t dev, const Format& f) override {
        std::string name;
        {
            std::lock_guard lock(mutex_);
            if (!listed(dir)) list(dir);
            if (dev >= entries(dir).size()) return Mm::BadDeviceId;
            name = entries(dir)[dev].pcm;
        }
        snd_pcm_t* pcm = nullptr;
        if (snd_pcm_open(&pcm, name.c_str(), stream_of(dir), SND_PCM_NONBLOCK) < 0) return Mm::Allocated;
        snd_pcm_hw_params_t* params;
        snd_pcm_hw_params_alloca(&params);
        const bool ok = restrict_to(pcm, params, f);
        snd_pcm_close(pcm);
        return ok ? Mm::Ok : Mm::BadFormat;
    }

    Mm open(Dir dir, uint32_t dev, const Format& f, Callback callback, void* instance,
            std::unique_ptr<Device>& out, const Buffering& buffering) override {
        std::string name;
        {
            std::lock_guard lock(mutex_);
            if (!listed(dir)) list(dir);
            if (dev >= entries(dir).size()) return Mm::BadDeviceId;
            name = entries(dir)[dev].pcm;
        }
        snd_pcm_t* pcm = nullptr;
        if (const int e = snd_pcm_open(&pcm, name.c_str(), stream_of(dir), SND_PCM_NONBLOCK); e < 0) {
            set_device_error(dir, dev, refusal("to open", name, e));
            return Mm::Allocated;
        }
        snd_pcm_hw_params_t* params;
        snd_pcm_hw_params_alloca(&params);
        if (!restrict_to(pcm, params, f)) {
            snd_pcm_close(pcm);
            set_device_error(dir, dev, "ALSA refused the format on \"" + name + "\"");
            return Mm::BadFormat;
        }
        Grant grant;
        if (std::string refused = negotiate(pcm, params, dir, buffering, name, grant); !refused.empty()) {
            snd_pcm_close(pcm);
            set_device_error(dir, dev, std::move(refused));
            return Mm::Error;
        }
        const bool can_pause = snd_pcm_hw_params_can_pause(params) != 0;
        auto device = std::make_unique<AlsaDevice>(dir, dev, f, callback, instance, pcm, can_pause, name, grant);
        if (!device->start_thread()) return Mm::NoMem;
        out = std::move(device);
        return Mm::Ok;
    }

private:
    std::vector<PcmEntry>& entries(Dir dir) { return dir == Dir::In ? ins_ : outs_; }
    bool listed(Dir dir) const { return dir == Dir::In ? listed_in_ : listed_out_; }

    void list(Dir dir) {
        if (!quiet_) {
            snd_lib_error_set_handler(quiet_alsa);
            quiet_ = true;
        }
        (dir == Dir::In ? listed_in_ : listed_out_) = true;
        AlsaSource source;
        PcmListing listing = list_pcms(source, dir, extra(dir));
        entries(dir) = std::move(listing.entries);
        (dir == Dir::In ? failure_in_ : failure_out_) = std::move(listing.failure);
    }

public:
    std::string listing_failure(Dir dir) override {
        std::lock_guard lock(mutex_);
        return dir == Dir::In ? failure_in_ : failure_out_;
    }

    void add_extra(Dir dir, std::string pcm, std::string name) {
        std::lock_guard lock(mutex_);
        extra(dir).emplace_back(std::move(pcm), std::move(name));
        (dir == Dir::In ? listed_in_ : listed_out_) = false;
    }
    void clear_extra() {
        std::lock_guard lock(mutex_);
        extra_in_.clear();
        extra_out_.clear();
        listed_in_ = listed_out_ = false;
    }

private:
    std::vector<std::pair<std::string, std::string>>& extra(Dir dir) {
        return dir == Dir::In ? extra_in_ : extra_out_;
    }

    std::mutex mutex_;
    std::string failure_in_;
    std::string failure_out_;
    std::vector<std::pair<std::string, std::string>> extra_in_;
    std::vector<std::pair<std::string, std::string>> extra_out_;
    bool quiet_ = false;
    bool listed_in_ = false;
    bool listed_out_ = false;
    std::vector<PcmEntry> ins_;
    std::vector<PcmEntry> outs_;
};

AlsaBackend& the_alsa_backend() {
    static AlsaBackend b;
    return b;
}

}  // namespace

DeviceBackend& alsa_backend() { return the_alsa_backend(); }

}  // namespace plat::wave::detail

namespace plat::wave::test {

void add_alsa_pcm(Dir dir, std::string pcm, std::string name) {
    detail::the_alsa_backend().add_extra(dir, std::move(pcm), std::move(name));
}

void clear_alsa_pcms() { detail::the_alsa_backend().clear_extra(); }

}  // namespace plat::wave::test
