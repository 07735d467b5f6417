// The ALSA sequencer backend. Lumisel is one sequencer client, "Lumisel", with one port to
// send from and one to receive on. Every other client's writable ports are outputs and its
// readable ports inputs (hardware and software clients alike: a software synthesizer is an
// output, a virtual keyboard an input), in client:port order, named by port name. Messages
// go out directly, not through a sequencer queue, so the caller's clock governs timing;
// input is stamped with plat::clock_ms() when it is read.
//
// Each listing asks the sequencer again, so ports that appeared are listed and ports that
// went away are not; an open device keeps its client:port address, and once that port is
// gone its sends answer NotReady and its input falls silent.
//
// Without a sequencer (no /dev/snd/seq) the backend has zero devices; libasound's error
// printing is silenced before the first call.

#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <vector>
#include <atomic>
#include <cstdarg>
#include <mutex>

#include "platform/base/clock.h"
#include "platform/base/thread.h"
#include "platform/media/midi/alsa_input.h"
#include "platform/media/midi/backend.h"

namespace plat::midi::detail {

// Bridges MIDI devices to the ALSA sequencer through one client handle that the open outputs and
// inputs share. A listing fills two address tables, and a device number is an index into the
// latest one; opening copies the address out, so a later listing does not disturb open devices.
// Sending turns a message into a sequencer event and puts it out on the caller's thread. Receiving
// runs on one thread, started by the first input opened, which converts each event and hands it to
// the started inputs whose address matches its source. Separate locks cover listing and opening,
// the open-input table, and sending.
bool alsa_input_event(snd_midi_event_t* decoder, const snd_seq_event_t& ev, uint32_t time_ms, InEvent& event) {
    // The reset comes first, so a refused event leaves nothing of an earlier message behind and
    // the OR into short_msg below starts from zero.
    event = InEvent{time_ms, 0, {}};
    if (ev.type == SND_SEQ_EVENT_SYSEX) {
        // The sequencer's block as it came: empty or not, the length is the event's own.
        event.sysex = {static_cast<const uint8_t*>(ev.data.ext.ptr), ev.data.ext.len};
        // An empty block may have a null pointer and still counts as input. A null pointer with a
        // nonzero length is refused, because the span set above could not be read.
        return ev.data.ext.ptr != nullptr || ev.data.ext.len == 0;
    }
    uint8_t bytes[64];
    const long n = snd_midi_event_decode(decoder, bytes, sizeof bytes, &ev);
    // An event that decodes to more than 3 bytes is dropped whole, not cut, since short_msg has
    // room for a single message.
    if (n <= 0 || n > 3) return false;   // not a MIDI message (port events and the like)
    // The first byte lands lowest: 90 3C 64 becomes 0x00643C90, and the top byte stays zero.
    for (long i = 0; i < n; ++i) event.short_msg |= static_cast<uint32_t>(bytes[i]) << (8 * i);
    return true;
}

namespace {

void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}

// The client and port numbers address the endpoint; name and hardware only feed the caps. Each
// open device keeps its own copy, so it stays valid when list() clears the tables.
struct PortAddress {
    int client;
    int port;
    std::string name;
    bool hardware;
};

constexpr size_t kMaxOpenInputs = 256;

class AlsaBackend;

// Owns the encoder it is given, but only borrows the backend, which has to outlive it. The encoder
// carries parsing state that send_mutex_ does not cover, so short messages on one output must come
// one at a time.
class AlsaOut final : public Out {
public:
    AlsaOut(AlsaBackend& backend, snd_midi_event_t* encoder, PortAddress address)
        : backend_(backend), encoder_(encoder), address_(std::move(address)) {}
    ~AlsaOut() override { snd_midi_event_free(encoder_); }

    Error send_short(uint32_t packed) override;
    Error send_long(std::span<const uint8_t> bytes, LongDone done, void* context) override;

private:
    Error send_event(snd_seq_event_t& ev);

    AlsaBackend& backend_;
    snd_midi_event_t* encoder_;
    const PortAddress address_;
};

// The backend's table holds a raw pointer to this object from open_in until the destructor takes
// it out again.
class AlsaIn final : public In {
public:
    AlsaIn(AlsaBackend& backend, PortAddress address, InCallback callback, void* context)
        : backend_(backend), address_(std::move(address)), callback_(callback), context_(context) {}
    ~AlsaIn() override;
    void start() override;
    void stop() override;

    const PortAddress& address() const { return address_; }
    // Runs on the reading thread with inputs_mutex_ held. The callback must therefore not stop or
    // close an input, as both take that mutex, and it has to copy any sysex bytes it wants to
    // keep, as the span points into the sequencer's event.
    void arrive(const InEvent& event) {
        if (started_.load(std::memory_order_acquire)) callback_(context_, event);
    }

private:
    AlsaBackend& backend_;
    const PortAddress address_;
    const InCallback callback_;
    void* const context_;
    std::atomic<bool> started_{false};
};

class AlsaBackend final : public DeviceBackend {
public:
    ~AlsaBackend() override { shut(); }

    // Counting is what refreshes the numbering, and it rebuilds both tables: a count of outputs
    // can also change which port an input number means.
    uint32_t out_count() override {
        std::lock_guard lock(mutex_);
        list();
        return static_cast<uint32_t>(outs_.size());
    }
    // Reads the stored table without asking the sequencer, so until something has made a listing
    // it refuses any number.
    bool out_caps(uint32_t dev, OutCaps& caps) override {
        std::lock_guard lock(mutex_);
        if (dev >= outs_.size()) return false;
        caps = OutCaps{};
        caps.name = outs_[dev].name;
        caps.technology = outs_[dev].hardware ? kTechMidiPort : kTechSoftwareSynth;
        return true;
    }
    uint32_t in_count() override {
        std::lock_guard lock(mutex_);
        list();
        return static_cast<uint32_t>(ins_.size());
    }
    bool in_caps(uint32_t dev, InCaps& caps) override {
        std::lock_guard lock(mutex_);
        if (dev >= ins_.size()) return false;
        caps = InCaps{};
        caps.name = ins_[dev].name;
        return true;
    }

    Error open_out(uint32_t dev, std::unique_ptr<Out>& out) override {
        std::lock_guard lock(mutex_);
        if (!tried_) list();   // numbers refer to a listing: make the first one
        if (dev >= outs_.size() || !seq_) return Error::InvalidParameter;
        // The table can be older than the sequencer's ports. An index that is still in range may
        // name a port that has gone, which is NotReady and not a bad parameter.
        if (!port_exists(outs_[dev])) return Error::NotReady;
        snd_midi_event_t* encoder = nullptr;
        if (snd_midi_event_new(256, &encoder) < 0) return Error::NotEnoughMemory;
        out = std::make_unique<AlsaOut>(*this, encoder, outs_[dev]);
        return Error::Success;
    }

    Error open_in(uint32_t dev, InCallback callback, void* context,
                  std::unique_ptr<In>& in) override {
        std::lock_guard lock(mutex_);
        if (!tried_) list();
        if (dev >= ins_.size() || !seq_) return Error::InvalidParameter;
        const PortAddress& address = ins_[dev];
        // The thread comes before the subscription, so events have a reader from the moment they
        // can arrive. Those read before the input is in the table match no entry and are dropped.
        if (!start_input_thread()) return Error::NotEnoughMemory;
        // Subscribing doubles as the check that the port is still there, so no separate query is
        // made as in open_out.
        if (snd_seq_connect_from(seq_, in_port_, address.client, address.port) < 0)
            return Error::NotReady;
        auto opened = std::make_unique<AlsaIn>(*this, address, callback, context);
        {
            std::lock_guard inputs(inputs_mutex_);
            auto slot = std::find(open_ins_.begin(), open_ins_.end(), nullptr);
            if (slot == open_ins_.end()) {
                snd_seq_disconnect_from(seq_, in_port_, address.client, address.port);
                return Error::TooManyOpenFiles;
            }
            *slot = opened.get();
        }
        in = std::move(opened);
        return Error::Success;
    }

    // Called from the input's destructor. The slot is emptied under the lock the reading thread
    // holds during callbacks, so once the inner block ends that thread can no longer reach the
    // object. The subscription goes afterwards.
    void close_in(AlsaIn* in) {
        std::lock_guard lock(mutex_);
        {
            std::lock_guard inputs(inputs_mutex_);
            std::replace(open_ins_.begin(), open_ins_.end(), in, static_cast<AlsaIn*>(nullptr));
        }
        if (seq_) snd_seq_disconnect_from(seq_, in_port_, in->address().client, in->address().port);
    }

    // Returns once no callback of the reading thread is under way.
    void close_in_barrier() { std::lock_guard inputs(inputs_mutex_); }

    // Sends one event straight to `to`; never waits for room (the handle is non-blocking).
    Error output(snd_seq_event_t& ev, const PortAddress& to) {
        // The event names its destination port outright, so an output needs no subscription and
        // has nothing to undo in the sequencer when it closes.
        snd_seq_ev_set_source(&ev, out_port_);
        snd_seq_ev_set_dest(&ev, to.client, to.port);
        snd_seq_ev_set_direct(&ev);
        std::lock_guard lock(send_mutex_);   // the handle's output buffer is one per client
        return snd_seq_event_output_direct(seq_, &ev) < 0 ? Error::NotReady : Error::Success;
    }

private:
    // Makes one attempt only: tried_ is set before the open, so a failure is remembered and later
    // listings stay empty without trying again. Needs mutex_ held.
    bool ensure_open() {
        if (tried_) return seq_ != nullptr;
        tried_ = true;
        // The handler is process-wide, so it also silences libasound for other code in the
        // process.
        snd_lib_error_set_handler(quiet_alsa);
        if (snd_seq_open(&seq_, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0) {
            seq_ = nullptr;
            return false;
        }
        snd_seq_set_client_name(seq_, "Lumisel");
        own_client_ = snd_seq_client_id(seq_);
        // Capabilities are stated from the other clients' side: they read from the port this
        // client sends on, and write to the one it receives on.
        out_port_ = snd_seq_create_simple_port(seq_, "Lumisel out",
                                               SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                               SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        in_port_ = snd_seq_create_simple_port(seq_, "Lumisel in",
                                              SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                              SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        // One missing port gives up the whole handle, so the rest of the class has a single test
        // for a usable sequencer: seq_ is not null.
        if (out_port_ < 0 || in_port_ < 0) {
            snd_seq_close(seq_);
            seq_ = nullptr;
            return false;
        }
        return true;
    }

    void list() {
        outs_.clear();
        ins_.clear();
        if (!ensure_open()) return;
        snd_seq_client_info_t* client;
        snd_seq_port_info_t* port;
        snd_seq_client_info_alloca(&client);
        snd_seq_port_info_alloca(&port);
        // The query steps to the next client above the number in the record, so -1 starts before
        // the first. The port query below works the same way, which gives the client:port order.
        snd_seq_client_info_set_client(client, -1);
        while (snd_seq_query_next_client(seq_, client) >= 0) {
            const int id = snd_seq_client_info_get_client(client);
            if (id == SND_SEQ_CLIENT_SYSTEM || id == own_client_) continue;   // timer, announce
            snd_seq_port_info_set_client(port, id);
            snd_seq_port_info_set_port(port, -1);
            while (snd_seq_query_next_port(seq_, port) >= 0) {
                const unsigned caps = snd_seq_port_info_get_capability(port);
                if (caps & SND_SEQ_PORT_CAP_NO_EXPORT) continue;
                const unsigned type = snd_seq_port_info_get_type(port);
                std::string name = snd_seq_port_info_get_name(port);
                if (name.size() > kMaxNameBytes) name.resize(kMaxNameBytes);
                // Either type bit, HARDWARE or PORT, marks the port as hardware; out_caps reports
                // a port with neither as a software synthesizer.
                PortAddress address{id, snd_seq_port_info_get_port(port), name,
                                    (type & SND_SEQ_PORT_TYPE_HARDWARE) != 0 ||
                                        (type & SND_SEQ_PORT_TYPE_PORT) != 0};
                // Both the plain and the subscription right are needed in a direction. A port that
                // passes both tests goes into both tables, where its indexes can differ.
                if ((caps & SND_SEQ_PORT_CAP_WRITE) && (caps & SND_SEQ_PORT_CAP_SUBS_WRITE))
                    outs_.push_back(address);
                if ((caps & SND_SEQ_PORT_CAP_READ) && (caps & SND_SEQ_PORT_CAP_SUBS_READ))
                    ins_.push_back(address);
            }
        }
    }

    bool port_exists(const PortAddress& address) {
        snd_seq_port_info_t* port;
        snd_seq_port_info_alloca(&port);
        return snd_seq_get_any_port_info(seq_, address.client, address.port, port) >= 0;
    }

    bool start_input_thread() {
        if (thread_) return true;
        if (snd_midi_event_new(256, &decoder_) < 0) return false;
        // Without this the decoder may leave out a status byte that repeats the last one, and the
        // low byte of short_msg would then be data.
        snd_midi_event_no_status(decoder_, 1);
        // The reading thread polls with no timeout, so it needs a descriptor of its own that
        // shut() can make readable.
        stop_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (stop_fd_ < 0) return false;
        // The decoder and the descriptor must exist by now, since the loop uses both. The thread
        // then stays until shut(), even when the last input closes.
        thread_ = Thread::create("midi alsa in", [this] { return read_loop(); });
        if (!thread_) return false;
        thread_->set_priority(Priority::Highest);
        return true;
    }

    int read_loop() {
        const int count = snd_seq_poll_descriptors_count(seq_, POLLIN);
        // One slot more than the sequencer needs: stop_fd_ goes last, where fds.back() finds it.
        std::vector<pollfd> fds(static_cast<size_t>(count) + 1);
        snd_seq_poll_descriptors(seq_, fds.data(), static_cast<unsigned>(count), POLLIN);
        fds[static_cast<size_t>(count)] = {stop_fd_, POLLIN, 0};
        while (true) {
            if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) return 1;
            // The stop test precedes reading, so events still queued at shutdown are not
            // delivered.
            if (fds.back().revents & POLLIN) return 0;
            snd_seq_event_t* ev = nullptr;
            // The handle does not block, so an empty queue gives a negative result and leads back
            // to poll.
            while (snd_seq_event_input(seq_, &ev) >= 0 && ev) {
                InEvent event;
                if (!alsa_input_event(decoder_, *ev, clock_ms(), event)) continue;
                // Held through the callbacks of this event; stop() relies on that to wait for one
                // under way.
                std::lock_guard inputs(inputs_mutex_);
                for (AlsaIn* in : open_ins_)
                    if (in && in->address().client == ev->source.client &&
                        in->address().port == ev->source.port)
                        in->arrive(event);
            }
        }
    }

    void shut() {
        // The thread has to end before the descriptor, decoder and handle it uses are released. An
        // eventfd takes an 8-byte value, hence the uint64_t.
        if (thread_) {
            const uint64_t one = 1;
            [[maybe_unused]] ssize_t written = write(stop_fd_, &one, sizeof one);
            thread_->join();
            thread_.reset();
        }
        if (stop_fd_ >= 0) close(stop_fd_);
        if (decoder_) snd_midi_event_free(decoder_);
        if (seq_) snd_seq_close(seq_);
        seq_ = nullptr;
    }

    // Where this and inputs_mutex_ are both needed, this one is taken first.
    std::mutex mutex_;          // listing, open and close
    std::mutex inputs_mutex_;   // open_ins_ against the reading thread
    std::mutex send_mutex_;
    bool tried_ = false;
    snd_seq_t* seq_ = nullptr;
    int own_client_ = -1;
    int out_port_ = -1;
    int in_port_ = -1;
    std::vector<PortAddress> outs_;
    std::vector<PortAddress> ins_;
    std::array<AlsaIn*, kMaxOpenInputs> open_ins_{};
    snd_midi_event_t* decoder_ = nullptr;
    int stop_fd_ = -1;
    std::unique_ptr<Thread> thread_;
};

Error AlsaOut::send_event(snd_seq_event_t& ev) { return backend_.output(ev, address_); }

Error AlsaOut::send_short(uint32_t packed) {
    uint8_t bytes[3];
    const size_t n = unpack_short(packed, bytes);
    if (n == 0) return Error::InvalidParameter;
    snd_seq_event_t ev;
    snd_seq_ev_clear(&ev);
    // The encoder lives as long as the output, so the reset drops any half-parsed message and each
    // packed message is read on its own.
    snd_midi_event_reset_encode(encoder_);
    // The encoder answers how many bytes it consumed, which can be positive with no event
    // finished; the type is then still NONE, so both are tested.
    if (snd_midi_event_encode(encoder_, bytes, static_cast<long>(n), &ev) <= 0 ||
        ev.type == SND_SEQ_EVENT_NONE)
        return Error::InvalidParameter;
    return send_event(ev);
}

Error AlsaOut::send_long(std::span<const uint8_t> bytes, LongDone done, void* context) {
    if (bytes.empty()) return Error::InvalidParameter;
    snd_seq_event_t ev;
    snd_seq_ev_clear(&ev);
    // The event only points at the caller's bytes, which must stay in place until the output call
    // returns. The encoder is not involved.
    snd_seq_ev_set_sysex(&ev, static_cast<unsigned>(bytes.size()), const_cast<uint8_t*>(bytes.data()));
    const Error result = send_event(ev);
    // The callback runs on the caller's thread before this returns, and only on success; after a
    // failure the result is the sole answer.
    if (result == Error::Success && done) done(context, Error::Success);   // direct: sent on return
    return result;
}

AlsaIn::~AlsaIn() {
    stop();
    backend_.close_in(this);
}

void AlsaIn::start() { started_.store(true, std::memory_order_release); }

void AlsaIn::stop() {
    // The flag falls before the barrier. A reading thread that still saw it set holds
    // inputs_mutex_, so the barrier waits for it; one that takes the lock later sees it cleared.
    started_.store(false, std::memory_order_release);
    // A callback under way finishes before the reading thread lets go of the input list.
    backend_.close_in_barrier();
}

}  // namespace

DeviceBackend& alsa_backend() {
    // Lives until the process exits, when its destructor ends the reading thread. Open devices
    // hold a reference to it and must be gone by then.
    static AlsaBackend b;
    return b;
}

}  // namespace plat::midi::detail
