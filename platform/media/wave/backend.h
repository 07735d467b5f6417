#pragma once
// The two wave backends behind plat::wave: ALSA PCM and the in-process devices.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/media/wave/wave.h"

namespace plat::wave::detail {

class DeviceBackend {
public:
    virtual ~DeviceBackend() = default;
    virtual uint32_t count(Dir dir) = 0;
    virtual Mm caps(Dir dir, uint32_t dev, Caps& caps) = 0;
    virtual Mm query(Dir dir, uint32_t dev, const Format& format) = 0;
    virtual Mm open(Dir dir, uint32_t dev, const Format& format, Callback callback,
                    void* instance, std::unique_ptr<Device>& out, const Buffering& buffering) = 0;
    // Why the last listing of the direction found no device ("" when it found one).
    virtual std::string listing_failure(Dir) { return {}; }
};

// Keeps the text of a device's failure for device_error_text (any thread).
void set_device_error(Dir dir, uint32_t dev, std::string text);
void clear_device_errors();

DeviceBackend& alsa_backend();
DeviceBackend& inprocess_backend();

// One in-process output and one input, both "Capture", that play and record at the format's
// pace as a card does (LUMISEL_WAVE=capture: a machine without sound still opens the engine).
// The input records silence. Added to the in-process devices there are.
void add_capture_devices();

// Queue of headers linked through their `next` fields: the service threads queue without
// allocating.
struct HeaderQueue {
    Header* head = nullptr;
    Header* tail = nullptr;
    void push(Header* h) {
        h->next = nullptr;
        if (tail) tail->next = h; else head = h;
        tail = h;
    }
    Header* pop() {
        Header* h = head;
        if (h) {
            head = h->next;
            if (!head) tail = nullptr;
            h->next = nullptr;
        }
        return h;
    }
    bool empty() const { return head == nullptr; }
};

// Marks a header returned: kDone set, kInQueue cleared.
void mark_done(Header& h);

}  // namespace plat::wave::detail
