/*
 * Delivers drags to windows: it keeps one drop target per window, runs the modal loop of a drag
 * begun in the program, and passes drops from the host to the same targets. do_drag_drop drives a
 * DragLoop, which asks the source whether to go on and tells the target under the pointer of each
 * change. Host drops are queued under a mutex and announced by a posted message, and delivery_proc
 * then hands them over. Both paths look up their target with drop_window_at, so a window must be
 * registered first. Host files and text reach the target as memory blocks wrapped in BlockData.
 */
#include "platform/win/dnd/drag_drop.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/base/paths.h"
#include "platform/win/codes.h"
#include "platform/win/input/dropfiles.h"
#include "platform/win/input/input.h"
#include "platform/win/windows/default_proc.h"
#include "platform/win/windows/message.h"
#include "platform/win/windows/window.h"
#include "platform/win/windows/window_class.h"

namespace plat::dnd {

namespace {

using win::Message;
namespace Msg = win::Msg;

// ---- drop targets by window

std::mutex& targets_mutex() {
    // Allocated once and not deleted, so the mutex can still be locked by code that runs while
    // statics are destroyed at exit.
    static std::mutex* const m = new std::mutex();
    return *m;
}

// Keyed by window number and used under targets_mutex. An entry owns one reference, taken in
// register_drag_drop and given back on revoking or when the window is found gone.
std::map<uint32_t, IDropTarget*>& targets() {
    static auto* const t = new std::map<uint32_t, IDropTarget*>();
    return *t;
}

// ---- blocks

constexpr uint32_t kDropHeader = 20;  // offset word, point, non-client flag, wide flag

// The start of a drop-files block, copied in and out with memcpy. Its five 4-byte fields must stay
// exactly 20 bytes long, because the names written by make_drop_block begin right behind it.
struct DropHeader {
    // The byte offset of the first name from the start of the block, not a number of files.
    uint32_t files = 0;
    int32_t x = 0, y = 0;
    int32_t non_client = 0;
    // When this is not zero walk_drop reports the point but no names, since it reads only
    // single-byte names.
    int32_t wide = 0;
};
static_assert(sizeof(DropHeader) == kDropHeader);

// Calls each(name, length) for the names of a drop-files block in order, until it answers
// false; none when the block is not one. A name depends only on the bytes before its end,
// so a walk that stops early sees the same names as a whole one.
template <class Each>
void walk_drop(mem::MemRef drop, Point* point, Each each) {
    // Cleared before the checks, so a block that is too small or cannot be locked answers the zero
    // point.
    if (point) *point = {};
    const std::size_t size = mem::size(drop);
    if (size < kDropHeader) return;
    const auto* base = static_cast<const char*>(mem::lock(drop));
    if (!base) return;
    DropHeader h;
    std::memcpy(&h, base, sizeof h);
    if (point) *point = Point{h.x, h.y};
    // The names must begin behind the header and inside the block; an offset of 19, or one equal
    // to the size, gives no names. The point has been answered by then either way.
    if (h.files >= kDropHeader && h.files < size && h.wide == 0) {
        std::size_t at = h.files;
        for (std::size_t count = 0; at < size && count < kMaxDroppedFiles; ++count) {
            // The search is bounded by the bytes left, so it does not run past the block even when
            // the last name has no ending zero.
            const void* end = std::memchr(base + at, 0, size - at);
            if (!end) break;  // a name without its end is no name
            const std::size_t n = static_cast<std::size_t>(static_cast<const char*>(end) - (base + at));
            // An empty name ends the list. With "a" and "bc" behind the header, at goes from 20 to
            // 22 to 25, where the length is 0 and the walk stops. Leaving by break, not return,
            // lets the unlock below run.
            if (n == 0 || !each(base + at, n)) break;
            at += n + 1;
        }
    }
    mem::unlock(drop);
}

// The names of a drop-files block, or none when the block is not one.
std::vector<std::string> parse_drop(mem::MemRef drop, Point* point) {
    std::vector<std::string> names;
    walk_drop(drop, point, [&](const char* name, std::size_t n) {
        names.emplace_back(name, n);
        return true;
    });
    return names;
}

// The copy belongs to the caller, who frees it. The answer is empty when the source cannot be
// locked or no memory is left.
mem::MemRef copy_block(mem::MemRef block) {
    const std::size_t size = mem::size(block);
    const void* from = mem::lock(block);
    if (!from) return {};
    const mem::MemRef copy = mem::alloc(mem::Movable, size);
    if (void* to = copy ? mem::lock(copy) : nullptr) {
        std::memcpy(to, from, size);
        mem::unlock(copy);
    }
    mem::unlock(block);
    return copy;
}

// ---- data objects of the layer

class OneFormatEnum final : public IEnumFormatEtc {
public:
    // The position is 0 before the single format and 1 after it; Clone passes its own position on,
    // so the copy continues from the same place.
    OneFormatEnum(uint16_t format, uint32_t position) : format_(format), position_(position) {}

    HResult QueryInterface(const Guid& iid, void** out) override {
        if (!out) return com::kPointer;
        *out = nullptr;
        if (iid != com::kIidUnknown && iid != kIidEnumFormatEtc) return com::kNoInterface;
        *out = static_cast<IEnumFormatEtc*>(this);
        AddRef();
        return com::kOk;
    }
    uint32_t AddRef() override { return ++count_; }
    uint32_t Release() override {
        const uint32_t left = --count_;
        // The count starts at 1 for the creator, and the private destructor leaves this as the
        // only way the object goes.
        if (left == 0) delete this;
        return left;
    }
    HResult Next(uint32_t count, FormatEtc* out, uint32_t* fetched) override {
        uint32_t given = 0;
        // Asking for 3 formats at the start gives 1 with kFalse, and asking again gives 0 with
        // kFalse. A null out also gives none.
        while (given < count && position_ < 1 && out) {
            out[given++] = format_of(format_);
            ++position_;
        }
        if (fetched) *fetched = given;
        return given == count ? com::kOk : com::kFalse;
    }
    HResult Skip(uint32_t count) override {
        // What remains is 1 or 0, and the position moves no further than that: Skip(2) at the
        // start ends at position 1 and answers kFalse.
        const uint32_t left = 1 - std::min<uint32_t>(position_, 1);
        position_ += std::min(count, left);
        return count <= left ? com::kOk : com::kFalse;
    }
    HResult Reset() override {
        position_ = 0;
        return com::kOk;
    }
    HResult Clone(IEnumFormatEtc** out) override {
        if (!out) return com::kPointer;
        *out = new OneFormatEnum(format_, position_);
        return com::kOk;
    }

private:
    ~OneFormatEnum() = default;
    const uint16_t format_;
    uint32_t position_;
    std::atomic<uint32_t> count_{1};
};

// Serves one block in one format; every GetData hands out a copy.
class BlockData final : public IDataObject {
public:
    // Takes the block over: the destructor frees it, so the caller must not free it or hand it to
    // a second object.
    BlockData(uint16_t format, mem::MemRef block) : format_(format), block_(block) {}

    HResult QueryInterface(const Guid& iid, void** out) override {
        if (!out) return com::kPointer;
        *out = nullptr;
        if (iid != com::kIidUnknown && iid != kIidDataObject) return com::kNoInterface;
        *out = static_cast<IDataObject*>(this);
        AddRef();
        return com::kOk;
    }
    uint32_t AddRef() override { return ++count_; }
    uint32_t Release() override {
        const uint32_t left = --count_;
        if (left == 0) delete this;
        return left;
    }
    // Checks the request with QueryGetData first, so a refusal leaves the medium untouched. The
    // medium gets a copy and no release object, which means the receiver frees the block itself,
    // as release_medium does.
    HResult GetData(const FormatEtc& format, StgMedium* medium) override {
        if (!medium) return com::kPointer;
        const HResult ok = QueryGetData(format);
        if (ok != com::kOk) return ok;
        const mem::MemRef copy = copy_block(block_);
        if (!copy) return com::kOutOfMemory;
        *medium = StgMedium{kTymedHGlobal, copy, nullptr};
        return com::kOk;
    }
    HResult GetDataHere(const FormatEtc&, StgMedium*) override { return com::kNotImpl; }
    HResult QueryGetData(const FormatEtc& format) override {
        if (format.format != format_ || format.aspect != kAspectContent) return kDvEFormatEtc;
        // tymed is a set of bits, so a request that names several media passes as long as global
        // memory is among them.
        if (!(format.tymed & kTymedHGlobal)) return kDvETymed;
        return com::kOk;
    }
    HResult GetCanonicalFormatEtc(const FormatEtc&, FormatEtc* out) override {
        if (out) out->device = nullptr;
        return com::kNotImpl;
    }
    HResult SetData(const FormatEtc&, StgMedium*, int) override { return com::kNotImpl; }
    HResult EnumFormatEtc(uint32_t direction, IEnumFormatEtc** out) override {
        if (!out) return com::kPointer;
        *out = nullptr;
        if (direction != 1) return com::kNotImpl;
        *out = new OneFormatEnum(format_, 0);
        return com::kOk;
    }
    HResult DAdvise(const FormatEtc&, uint32_t, com::IUnknown*, uint32_t*) override { return com::kNotImpl; }
    HResult DUnadvise(uint32_t) override { return com::kNotImpl; }
    HResult EnumDAdvise(com::IUnknown**) override { return com::kNotImpl; }

private:
    ~BlockData() { mem::free(block_); }
    const uint16_t format_;
    const mem::MemRef block_;
    std::atomic<uint32_t> count_{1};
};

// ---- the drag loop

std::atomic<bool> g_dragging{false};

// Builds the key state from the keys held at this moment rather than from messages, as the drag
// loop does not dispatch mouse and key messages. The high bit of the async state marks a key that
// is down.
uint32_t keys_now() {
    const auto held = [](uint16_t vk) { return (win::async_key_state(vk) & 0x8000) != 0; };
    uint32_t keys = 0;
    if (held(win::Vk::LButton)) keys |= kMkLButton;
    if (held(win::Vk::RButton)) keys |= kMkRButton;
    if (held(win::Vk::MButton)) keys |= kMkMButton;
    if (held(win::Vk::Shift)) keys |= kMkShift;
    if (held(win::Vk::Control)) keys |= kMkControl;
    if (held(win::Vk::Menu)) keys |= kMkAlt;
    return keys;
}

bool is_mouse_message(uint32_t id) { return id >= Msg::MouseMove && id <= Msg::MButtonDblClk; }
bool is_key_message(uint32_t id) { return id >= Msg::KeyFirst && id <= Msg::KeyFirst + 9; }

// One drag from start to end. It holds the data and the source as plain pointers, so do_drag_drop
// keeps references to both until this object is destroyed. The target under the pointer has its
// own reference here.
class DragLoop {
public:
    DragLoop(IDataObject* data, IDropSource* source, uint32_t allowed)
        : data_(data), source_(source), allowed_(allowed), saved_cursor_(win::current_cursor()) {}

    // Covers every way out of run: a target still entered hears DragLeave, and the cursor from
    // before the drag comes back. After a drop or a cancel leave finds no target and does nothing.
    ~DragLoop() {
        leave();
        win::set_cursor(saved_cursor_);
    }

    // Each turn asks the source first, then takes one message, then compares the pointer and keys
    // with what the target last heard. The result is kDropSDrop once the source says to drop on a
    // willing target, otherwise kDropSCancel with no effect.
    HResult run(uint32_t* effect) {
        point_ = win::cursor_pos();
        keys_ = keys_now();
        // Enters the target already under the pointer before the source is first asked, so that an
        // immediate drop has a target and an answer to work with.
        follow(true);
        bool escape = false;
        for (;;) {
            keys_ = keys_now();
            const HResult q = source_->QueryContinueDrag(escape ? 1 : 0, keys_);
            // One press of Escape is reported to the source once; a source that chooses to go on
            // is not told of it again.
            escape = false;
            if (q == kDropSDrop) return drop(effect);
            if (q != com::kOk) break;  // cancelled (or a failure, which cancels too)
            Message m;
            const int got = win::get_message(m);
            if (got == 0) {
                // The quit message has been taken from the queue here, so it is posted again with
                // its exit code; otherwise the outer message loops would not end.
                win::post_quit_message(static_cast<int>(m.wp));  // for the loops around
                break;
            }
            if (got < 0) break;
            // Key and mouse messages are kept from the windows during the drag, while the others
            // are dispatched so that the windows go on working. A swallowed message still leads to
            // the comparison below.
            if (is_key_message(m.id)) {
                if ((m.id == Msg::KeyDown || m.id == Msg::SysKeyDown) && m.wp == win::Vk::Escape) escape = true;
            } else if (!is_mouse_message(m.id)) {
                win::translate_message(m);
                win::dispatch_message(m);
            }
            const Point now = win::cursor_pos();
            const uint32_t keys = keys_now();
            // A dispatched message may have destroyed the target's window. Then the target is
            // replaced even though neither the pointer nor the keys changed.
            const bool target_gone = target_ && !win::is_window(target_win_);
            if (now != point_ || keys != keys_ || target_gone) {
                point_ = now;
                keys_ = keys;
                follow(target_gone);
            }
        }
        leave();
        *effect = kEffectNone;
        return kDropSCancel;
    }

private:
    // The target under the pointer hears of it: Enter when it is new (after Leave to the old
    // one), else Over; then the source gives its feedback.
    void follow(bool fresh) {
        const WinId w = drop_window_at(point_);
        IDropTarget* t = w ? drop_target_of(w) : nullptr;
        // The window is compared too: one target object registered for two windows hears Leave and
        // Enter when the pointer crosses from one to the other.
        if (fresh || t != target_ || w != target_win_) {
            leave();
            if (t) {
                t->AddRef();
                target_ = t;
                target_win_ = w;
                uint32_t e = allowed_;
                // A failed call counts as no effect, and effects the source did not allow are
                // masked out: with copy and move allowed, an answer of link becomes kEffectNone.
                last_ = com::succeeded(t->DragEnter(data_, keys_, point_, &e)) ? e & allowed_ : kEffectNone;
            }
        } else if (target_) {
            uint32_t e = allowed_;
            last_ = com::succeeded(target_->DragOver(keys_, point_, &e)) ? e & allowed_ : kEffectNone;
        }
        // The source is asked for feedback even with no target, when last_ is kEffectNone and the
        // default cursor is the "No" one.
        if (source_->GiveFeedback(last_) == kDropSUseDefaultCursors) {
            const gfx::IconId c = win::system_cursor(last_ == kEffectNone ? win::Idc::No : win::Idc::Arrow);
            if (c) win::set_cursor(c);
        }
    }

    void leave() {
        if (!target_) return;
        // The members are cleared before the target is called, so a nested leave during DragLeave
        // finds nothing and the reference is released once.
        IDropTarget* t = target_;
        target_ = nullptr;
        target_win_ = {};
        last_ = kEffectNone;
        t->DragLeave();
        t->Release();
    }

    HResult drop(uint32_t* effect) {
        // The source wants to drop, but there is no target or it refused its last Enter or Over,
        // so the drag ends as a cancel.
        if (!target_ || last_ == kEffectNone) {
            leave();
            *effect = kEffectNone;
            return kDropSCancel;
        }
        IDropTarget* t = target_;
        // The reference moves to t, so the destructor's leave sends no DragLeave: for the target,
        // Drop ends the visit. A failing Drop still answers kDropSDrop, with no effect.
        target_ = nullptr;
        target_win_ = {};
        uint32_t e = last_;
        *effect = com::succeeded(t->Drop(data_, keys_, point_, &e)) ? e : kEffectNone;
        t->Release();
        return kDropSDrop;
    }

    IDataObject* const data_;
    IDropSource* const source_;
    const uint32_t allowed_;
    const gfx::IconId saved_cursor_;
    IDropTarget* target_ = nullptr;  // one reference while the pointer is over it
    // The registered window found by drop_window_at, which may be a parent of the one directly
    // under the pointer.
    WinId target_win_;
    uint32_t last_ = kEffectNone;    // the target's last answer
    // The position the target last heard of; Drop is given this one and not a fresh reading.
    Point point_;
    uint32_t keys_ = 0;
};

// ---- drops from the host

struct HostDrop {
    Point screen;
    bool is_text = false;
    std::vector<std::string> host_paths;
    std::string text;  // CP1252
};

constexpr uint32_t kDeliverMessage = 0x0400;
constexpr const char* kDeliveryClass = "HostDropDelivery";

std::mutex& host_mutex() {
    static std::mutex* const m = new std::mutex();
    return *m;
}

// Drops waiting for delivery_proc, touched only under host_mutex.
std::vector<HostDrop>& host_queue() {
    static auto* const q = new std::vector<HostDrop>();
    return *q;
}

// Plays a whole drag in one go: Enter, then Drop or Leave. Without a registered target, files go
// to win::drop_host_files and text is let go.
void deliver(HostDrop& d) {
    const WinId w = drop_window_at(d.screen);
    IDropTarget* t = w ? drop_target_of(w) : nullptr;
    if (!t) {
        if (!d.is_text) win::drop_host_files(d.screen, d.host_paths);
        return;
    }
    IDataObject* data = nullptr;
    if (d.is_text) {
        data = make_text_data(d.text);
    } else {
        std::vector<std::string> files;
        for (const std::string& host : d.host_paths)
            if (std::optional<std::string> path = fs::host_to_windows(host)) files.push_back(std::move(*path));
        // Paths without a Windows name were left out above, and if none remains nothing is
        // delivered. The block holds the point in client coordinates of the window, while the
        // target's calls get the screen point.
        if (!files.empty()) data = make_file_list_data(files, win::screen_to_client(w, d.screen));
    }
    if (!data) return;
    // Keeps the target alive through the calls, even if it revokes itself from inside DragEnter.
    t->AddRef();
    constexpr uint32_t kAll = kEffectCopy | kEffectMove | kEffectLink;
    uint32_t e = kAll;
    // Enter is told that the left button is held and Drop that no key is, as if the button had
    // just been released. If Enter fails or accepts none of the three effects, DragLeave closes
    // the visit.
    if (com::succeeded(t->DragEnter(data, kMkLButton, d.screen, &e)) && (e & kAll) != kEffectNone) {
        e &= kAll;
        t->Drop(data, 0, d.screen, &e);
    } else {
        t->DragLeave();
    }
    t->Release();
    data->Release();
}

intptr_t delivery_proc(WinId win, uint32_t msg, uintptr_t wp, intptr_t lp) {
    if (msg != kDeliverMessage) return win::default_window_proc(win, msg, wp, lp);
    std::vector<HostDrop> due;
    {
        std::lock_guard<std::mutex> lock(host_mutex());
        // The whole queue is taken under the lock and delivered without it, so a target may cause
        // new drops to be queued. When two drops wait, the first message delivers both and the
        // second finds the queue empty.
        due.swap(host_queue());
    }
    for (HostDrop& d : due) deliver(d);
    return 0;
}

// The hidden window through whose queue host drops reach the thread; made on first use (and
// again after a desktop reset took it).
WinId delivery_window() {
    static WinId window;
    static bool registered = false;
    if (!registered) {
        win::ClassInfo c;
        c.name = kDeliveryClass;
        c.proc = &delivery_proc;
        win::register_system_class(c);
        registered = true;
    }
    // Posted messages go to the thread that made the window, so a window of another thread is
    // replaced by one made here.
    if (!win::is_window(window) || win::window_thread(window) != win::current_thread_id()) {
        win::CreateInfo info;
        info.class_name = kDeliveryClass;
        info.style = win::Style::Popup;
        info.x = info.y = 0;
        info.width = info.height = 0;
        window = win::create_window(info);
    }
    return window;
}

bool queue_host_drop(HostDrop drop) {
    const WinId w = delivery_window();
    if (!w) return false;
    {
        std::lock_guard<std::mutex> lock(host_mutex());
        // Queued before the message is posted, so that the handler finds the drop. True means that
        // the message was posted, not that a target accepted anything.
        host_queue().push_back(std::move(drop));
    }
    return win::post_message(w, kDeliverMessage, 0, 0);
}

}  // namespace

void release_medium(StgMedium& medium) {
    // A release object, when set, is responsible for the memory, so the block is freed here only
    // without one. Emptying the medium afterwards keeps it from naming a freed block.
    if (medium.release) medium.release->Release();
    else if (medium.tymed == kTymedHGlobal && medium.hglobal) mem::free(medium.hglobal);
    medium = StgMedium{};
}

HResult register_drag_drop(WinId win, IDropTarget* target) {
    if (!win::is_window(win)) return kDropEInvalidHwnd;
    if (!target) return com::kInvalidArg;
    std::lock_guard<std::mutex> lock(targets_mutex());
    auto& t = targets();
    // Targets of windows that went without revoking them are let go here.
    for (auto it = t.begin(); it != t.end();) {
        if (!win::is_window(WinId{it->first})) {
            it->second->Release();
            it = t.erase(it);
        } else {
            ++it;
        }
    }
    // A second target for the same window is refused and gets no reference; the first must be
    // revoked before another can take its place.
    if (t.count(win.v)) return kDropEAlreadyRegistered;
    target->AddRef();
    t[win.v] = target;
    return com::kOk;
}

HResult revoke_drag_drop(WinId win) {
    IDropTarget* target = nullptr;
    {
        std::lock_guard<std::mutex> lock(targets_mutex());
        const auto it = targets().find(win.v);
        if (it == targets().end()) return kDropENotRegistered;
        target = it->second;
        targets().erase(it);
    }
    // Released after the lock is gone: this may destroy the target, whose code could come back
    // into the registry, and the mutex is not recursive.
    target->Release();
    return com::kOk;
}

// Adds no reference to the pointer it answers; follow and deliver take their own before they call
// the target.
IDropTarget* drop_target_of(WinId win) {
    std::lock_guard<std::mutex> lock(targets_mutex());
    const auto it = targets().find(win.v);
    return it != targets().end() ? it->second : nullptr;
}

// Climbs from the window at the point through its parents, so a child control without a target is
// served by its nearest registered ancestor. The desktop window itself is not considered.
WinId drop_window_at(Point screen) {
    for (WinId w = win::window_from_point(screen); w && w != win::desktop_window(); w = win::ancestor(w, win::Ga::Parent))
        if (drop_target_of(w)) return w;
    return {};
}

HResult do_drag_drop(IDataObject* data, IDropSource* source, uint32_t allowed, uint32_t* effect) {
    if (!data || !source || !effect) return com::kInvalidArg;
    // One drag at a time for the whole process: a call made during a drag, for instance from a
    // target, fails and leaves the effect as it was.
    if (g_dragging.exchange(true)) return com::kUnexpected;
    data->AddRef();
    source->AddRef();
    HResult r;
    {
        // The inner scope destroys the loop, with its last DragLeave and the cursor change, before
        // the source and the data are released and a new drag may start.
        DragLoop loop(data, source, allowed);
        r = loop.run(effect);
    }
    source->Release();
    data->Release();
    g_dragging = false;
    return r;
}

bool drag_running() { return g_dragging; }

mem::MemRef make_drop_block(const std::vector<std::string>& files, Point point) {
    // The extra byte is the empty name that ends the list. For "a" and "bc" this gives 21 + 2 + 3
    // = 26 bytes: names at 20 and 22 and the final zero at 25.
    std::size_t bytes = kDropHeader + 1;
    for (const std::string& f : files) bytes += f.size() + 1;
    const mem::MemRef block = mem::alloc(mem::Movable | mem::ZeroInit, bytes);
    auto* base = block ? static_cast<char*>(mem::lock(block)) : nullptr;
    if (!base) {
        if (block) mem::free(block);
        return {};
    }
    DropHeader h;
    h.files = kDropHeader;
    h.x = point.x;
    h.y = point.y;
    std::memcpy(base, &h, sizeof h);
    std::size_t at = kDropHeader;
    for (const std::string& f : files) {
        // A zero inside a name would end it early: the name is cut there.
        const std::size_t n = std::min(f.size(), f.find('\0'));
        std::memcpy(base + at, f.data(), n);
        // Steps over a byte that the zeroed allocation already holds as the end of the name;
        // without ZeroInit the names would run together.
        at += n + 1;
    }
    mem::unlock(block);
    return block;
}

std::vector<std::string> dropped_files(mem::MemRef drop) { return parse_drop(drop, nullptr); }

uint32_t dropped_count(mem::MemRef drop) {
    uint32_t count = 0;
    walk_drop(drop, nullptr, [&](const char*, std::size_t) { return ++count, true; });
    return count;
}

// A host asks for every name by its index: the walk stops at the name asked, and makes no
// text of the names before it.
std::string dropped_file(mem::MemRef drop, uint32_t index) {
    std::string name;
    uint32_t at = 0;
    // With index 1 the first name only moves at from 0 to 1, and the second is taken. An index
    // past the last name leaves the answer empty.
    walk_drop(drop, nullptr, [&](const char* text, std::size_t n) {
        if (at++ < index) return true;
        name.assign(text, n);
        return false;
    });
    return name;
}

Point dropped_point(mem::MemRef drop) {
    Point p;
    // Stops at the first name, as the point is set before the names are walked.
    walk_drop(drop, &p, [](const char*, std::size_t) { return false; });
    return p;
}

// Reads up to the first zero, the block's end or max_bytes, whichever comes first: "hello" with a
// limit of 3 gives "hel". With out null it only tells whether the block can be locked.
bool read_text_block(mem::MemRef block, std::string* out, std::size_t max_bytes) {
    if (out) out->clear();
    const std::size_t size = mem::size(block);
    const auto* base = static_cast<const char*>(mem::lock(block));
    if (!base) return false;
    const std::size_t limit = std::min(size, max_bytes);
    const void* end = std::memchr(base, 0, limit);
    const std::size_t n = end ? static_cast<std::size_t>(static_cast<const char*>(end) - base) : limit;
    if (out) out->assign(base, n);
    mem::unlock(block);
    return true;
}

mem::MemRef make_text_block(std::string_view text) {
    // Text is cut at its first zero, and the one byte more, zeroed by the allocation, ends it.
    const std::size_t n = std::min(text.size(), text.find('\0'));
    const mem::MemRef block = mem::alloc(mem::Movable | mem::ZeroInit, n + 1);
    auto* base = block ? static_cast<char*>(mem::lock(block)) : nullptr;
    if (!base) {
        if (block) mem::free(block);
        return {};
    }
    std::memcpy(base, text.data(), n);
    mem::unlock(block);
    return block;
}

IDataObject* make_file_list_data(const std::vector<std::string>& files, Point point) {
    const mem::MemRef block = make_drop_block(files, point);
    // The new object owns the block and comes with one reference, which the caller releases. Null
    // means that the block could not be made.
    return block ? new BlockData(kCfHDrop, block) : nullptr;
}

IDataObject* make_text_data(std::string_view text) {
    const mem::MemRef block = make_text_block(text.substr(0, std::min(text.size(), kMaxTextBytes)));
    return block ? new BlockData(kCfText, block) : nullptr;
}

bool host_drop_files(Point screen, const std::vector<std::string>& host_paths) {
    if (host_paths.empty()) return false;
    HostDrop d;
    d.screen = screen;
    // Paths beyond kMaxDroppedFiles are left off before copying, the same limit that walk_drop
    // applies when reading.
    d.host_paths.assign(host_paths.begin(), host_paths.begin() + std::ptrdiff_t(std::min(host_paths.size(), kMaxDroppedFiles)));
    return queue_host_drop(std::move(d));
}

bool host_drop_text(Point screen, std::string_view utf8) {
    HostDrop d;
    d.screen = screen;
    d.is_text = true;
    // The limit counts UTF-8 bytes, before the conversion. Text that is empty after it is refused
    // and nothing is queued.
    d.text = fs::utf8_to_ansi(utf8.substr(0, std::min(utf8.size(), kMaxTextBytes)));
    if (d.text.empty()) return false;
    return queue_host_drop(std::move(d));
}

}  // namespace plat::dnd
