/*
 * Runs the driver's self test and shows the prompts that offer it. A test is prepared with
 * prepare, shown by run and ended by release, in that order. The dialog starts the streaming
 * itself once its progress bar is first drawn; from then on the driver's callbacks compare sample
 * positions with time stamps and count sync losses and lost buffers. These counts are atomics, and
 * the callbacks reach the dialog only through posted messages, so its items are changed in its own
 * window procedure. When the dialog closes, run turns the counts, lost devices and port errors
 * into one message and a result code. The functions at the end keep the engine's table of port
 * errors.
 */
#include "drivers/wave/configuration_test.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "drivers/common/driver_core.h"
#include "drivers/common/language_texts.h"
#include "drivers/common/port_settings.h"
#include "drivers/wave/dravmme_driver.h"
#include "platform/base/clock.h"
#include "platform/gfx/draw.h"
#include "platform/gfx/objects.h"
#include "platform/gfx/types.h"
#include "platform/win/codes.h"
#include "platform/win/controls/button.h"
#include "platform/win/dialogs/dialog.h"
#include "platform/win/input/input.h"
#include "platform/win/painting/paint.h"
#include "platform/win/windows/message.h"
#include "platform/win/windows/window.h"

namespace pw = plat::win;
namespace gfx = plat::gfx;

namespace {

constexpr int32_t kTestMsgBufferLost = DRAV_MSG_RESYNC;   // selector 5
// The direction argument of WE_query when it fetches the port error table.
constexpr int kTestDirInput = 1, kTestDirOutput = 2;

// Items of the test dialog.
constexpr int kTestItemInputPorts = 1150, kTestItemOutputPorts = 1151;
constexpr int kTestItemInputChannels = 1152, kTestItemOutputChannels = 1153;
constexpr int kTestItemDuplex = 1164, kTestItemDevice = 1050, kTestItemFrames = 1139, kTestItemBuffers = 1046;
constexpr int kTestItemRate = 1140, kTestItemReference = 1141, kTestItemSyncLost = 1142, kTestItemBuffersLost = 1143;
constexpr int kTestItemBar = 1145, kTestItemCancel = 1137;
// No control sends this; the dialog posts it to itself after the first drawing of the bar.
constexpr int kTestCommandStart = 1074;
// Items of the prompts.
constexpr int kTestItemCheck = 1135, kTestItemSkip = 1136, kTestItemShowAgain = 1061;
constexpr int kTestItemYes = 1, kTestItemNo = 2;
// Posted by the driver's threads: show the counts (the dialog's thread reads them).
constexpr uint32_t kTestMsgShowCounts = pw::Msg::User + 1;

// The driver's callbacks carry no instance argument, so they find the test through this pointer.
// While it is null they do nothing.
ConfigurationTest* g_configurationTest = nullptr;   // the one test whose callbacks the driver calls
std::function<void(pw::WinId, int)> g_configurationTestResponder;

}  // namespace

// Compares the time that the samples should have taken with the time that passed. 512 samples at
// 48000 Hz take 10.667 ms, which with the rounding share gives 11.167; a measured step of 11 ms is
// then 0.167 off and one of 10 ms is 1.167 off. The share makes up for time stamps cut to whole
// milliseconds.
bool stepInSync(uint32_t positionStep, int32_t msStep, double msPerSample) {
    const double expected = double(positionStep) * msPerSample + 0.499999;
    return double(msStep) - kSelfTestSyncToleranceMs <= expected && expected <= double(msStep) + kSelfTestSyncToleranceMs;
}

// With no timed callback supplied, bufferHalf has to ask the driver for the position and its time
// itself.
ConfigurationTest::ConfigurationTest() {
    callbacks_.bufferHalfReady = onBufferHalf;
    callbacks_.rateChanged = onRateChanged;
    callbacks_.driverMessage = onDriverMessage;
    callbacks_.bufferHalfReadyTimed = nullptr;
}

// The pointer is cleared only if it still names this test; one prepared later keeps its callbacks.
ConfigurationTest::~ConfigurationTest() {
    if (g_configurationTest == this) g_configurationTest = nullptr;
}

// Needs driver_, which prepare and prompt set.
LanguageTexts& ConfigurationTest::texts() const { return driver_->texts(); }

// ---- prepare, run, release

int32_t ConfigurationTest::prepare(DravDriver* driver, int32_t ms) {
    // The cast is unchecked, so the caller must pass a DravMmeDriver. A null pointer stays null
    // and is caught by the next line.
    driver_ = static_cast<DravMmeDriver*>(driver);
    if (!driver_) return -1000;
    // Set before the buffers are allocated, as the callbacks go through it. If a later step fails
    // it stays set until release or the destructor clears it.
    g_configurationTest = this;
    options_ = driver_->core().options.load();
    lengthMs_ = ms;
    lengthSeconds_ = ms / 1000;
    std::memset(channels_, 0, sizeof channels_);
    std::memset(buffers_, 0, sizeof buffers_);
    syncLost_ = buffersLost_ = 0;
    for (auto& f : lostInputs_) f = 0;
    for (auto& f : lostOutputs_) f = 0;
    prepared_ = false;
    started_ = false;

    if (driver->countChannels(&inputs_, &outputs_) != DRAV_OK) return -1;
    // Without full duplex just one direction is tested: the outputs if kOptOutputsFirst is set,
    // otherwise the inputs. A count of 0 keeps the other direction out of the tables below.
    if (!(options_ & kOptFullDuplex)) {
        if (options_ & kOptOutputsFirst)
            inputs_ = 0;
        else
            outputs_ = 0;
    }
    // The channel tables hold 64 a direction; channels beyond are not tested.
    if (inputs_ > kSelfTestMaxChannels) inputs_ = kSelfTestMaxChannels;
    if (outputs_ > kSelfTestMaxChannels) outputs_ = kSelfTestMaxChannels;
    if (driver->readSampleRate(&rate_) != DRAV_OK) return -4;
    msPerSample_ = rate_ != 0 ? 1000.0 / rate_ : 0;
    int n = 0;
    // Inputs come first and n runs on through both directions. With 2 inputs and 4 outputs,
    // entries 0 and 1 are inputs, 2 to 5 are outputs, and n ends as 6, the count given to
    // allocateBuffers.
    for (int dir = 1; dir >= 0; --dir) {
        for (int c = 0; c < (dir ? inputs_ : outputs_); ++c, ++n) {
            channels_[n].channel = c;
            channels_[n].isInput = dir;
            driver->describeChannel(&channels_[n]);
            buffers_[n].isInput = dir;
            buffers_[n].channel = c;
        }
    }
    if (driver->readBufferSizes(&minimum_, &maximum_, &preferred_, &granularity_) != DRAV_OK) return -5;
    if (driver->allocateBuffers(buffers_, n, preferred_, &callbacks_) != DRAV_OK) return -6;
    driver->signalOutputReady();
    // Set only once the buffers exist, since release relies on it to decide whether there is
    // anything to free.
    prepared_ = true;
    return 0;
}

int32_t ConfigurationTest::release(DravDriver* driver) {
    if (!driver) return -1;
    // Streaming must end before the buffers it uses are released.
    stop();
    if (prepared_) driver->releaseBuffers();
    prepared_ = false;
    if (g_configurationTest == this) g_configurationTest = nullptr;
    return 0;
}

// Counts ports, not errors: a port that failed in stages 2 and 4 adds 1, because the inner loop
// stops at its first code. Only stages 1 to 4 are looked at. Without an engine or its query
// function the answer is 0.
int ConfigurationTest::countPortErrors() const {
    const WaveEngine* engine = driver_->core().engine;
    if (!engine || !engine->WE_query) return 0;
    int count = 0;
    for (int dir : {kTestDirInput, kTestDirOutput}) {
        const auto* table = static_cast<const WavePortErrors*>(engine->WE_query(WE_ERROR_TABLE, 0, dir));
        if (!table) continue;
        for (int port = 0; port < 32; ++port)
            for (int stage = 1; stage <= 4; ++stage)
                if (table->stage[stage].errorCode[port] != 0) {
                    ++count;
                    break;
                }
    }
    return count;
}

void ConfigurationTest::showMessage(int textNumber) {
    ::showMessage(texts(), pw::WinId{}, textNumber == 66 ? kDialogNotAllStarted : kDialogSmallMessage, textNumber);
}

// Blocks until the dialog ends. Returns 0 for a test without losses, -1 for a failed one or a null
// driver, -2 if it was cancelled or this driver was not prepared, and -1000 if streaming did not
// start.
int32_t ConfigurationTest::run(uint32_t parent, DravDriver* driver, int32_t showFailure, int32_t stopAtFirstLoss) {
    if (!driver) return -1;
    if (!prepared_ || static_cast<DravMmeDriver*>(driver) != driver_) return -2;
    parent_ = parent;
    showFailure_ = showFailure != 0;
    stopAtFirstLoss_ = stopAtFirstLoss != 0;
    notAllStarted_ = false;
    startPosted_ = false;
    const intptr_t ended = texts().dialog({}, pw::WinId{parent}, kDialogSelfTest, dialogProc,
                                          reinterpret_cast<intptr_t>(this));
    // The dialog has normally stopped the test already; a second stop does no harm and covers a
    // dialog that ended in some other way.
    stop();
    // Has to be asked before `ended`: a failed start closes the dialog with Ok, so `ended` is 1 in
    // that case too.
    if (notAllStarted_) {
        showMessage(66);
        return -1000;
    }
    if (ended != 1) {
        showMessage(65);
        return -2;
    }
    if (countPortErrors() == 0) {
        bool lost = false;
        // Each word holds 16 ports, so two words cover the 32 ports of a direction.
        for (int i = 0; i < 2; ++i) lost = lost || lostInputs_[i] != 0 || lostOutputs_[i] != 0;
        if (lost) {
            showMessage(71);
            return -1;
        }
        if (syncLost_ == 0 && buffersLost_ == 0) {
            showMessage(63);
            return 0;
        }
    }
    // Reached with port errors, sync losses or lost buffers. Only this message depends on
    // showFailure; the others are shown regardless.
    if (showFailure_) showMessage(64);
    return -1;
}

// ---- streaming and the callbacks

int32_t ConfigurationTest::start() {
    if (!driver_) return -1;
    if (!prepared_) return -2;
    DriverCore& core = driver_->core();
    // The first buffer has no predecessor to measure a step from, so it only sets the starting
    // point.
    firstCallback_ = true;
    syncLost_ = buffersLost_ = 0;
    elapsed_ = 0;
    for (auto& f : lostInputs_) f = 0;
    for (auto& f : lostOutputs_) f = 0;
    core.selfTestEnd = plat::clock_ms() + uint32_t(lengthMs_);
    // Set before streaming starts, or endTest would drop an end reported while the driver is still
    // starting.
    running_ = true;
    core.setState(kStateSelfTest);
    if (driver_->startStreaming() == DRAV_OK) {
        // Until this is set bufferHalf ignores its calls, so buffers that arrive during
        // startStreaming are not measured.
        started_ = true;
        return 0;
    }
    // The buffers are freed here, and clearing prepared_ keeps release from freeing them again.
    // The result is still 0; run learns of the failure from this flag after the posted Ok has
    // closed the dialog.
    notAllStarted_ = true;
    driver_->releaseBuffers();
    core.clearState(kStateSelfTest);
    prepared_ = false;
    running_ = false;
    if (const uint32_t dlg = dialog_.load()) pw::post_message(pw::WinId{dlg}, pw::Msg::Command, pw::Id::Ok, 0);
    return 0;
}

void ConfigurationTest::stop() {
    if (!driver_) return;
    driver_->core().clearState(kStateSelfTest);
    // The exchange lets only the first caller stop the stream, although the dialog, run and
    // release all call stop.
    if (started_.exchange(false)) driver_->stopStreaming();
}

// Keeps the low 32 bits of the position, which is enough for the differences bufferHalf takes. The
// stamp is joined from two words and turned from nanoseconds into milliseconds: words 1 and 0 are
// 4294967296 ns, or 4294 ms. The casts to unsigned keep a low word with its top bit set from
// spilling into the high one.
void ConfigurationTest::readPosition(uint32_t* position, int32_t* ms) {
    int32_t pos[2] = {}, stamp[2] = {};
    driver_->readSamplePosition(pos, stamp);
    // Both come high word first.
    *position = uint32_t(pos[1]);
    const uint64_t ns = (uint64_t(uint32_t(stamp[0])) << 32) | uint32_t(stamp[1]);
    *ms = int32_t(ns / 1000000);
}

void ConfigurationTest::bufferHalf() {
    if (!started_ || !driver_->core().hasState(kStateStreaming)) return;
    uint32_t position = 0;
    int32_t ms = 0;
    readPosition(&position, &ms);
    if (firstCallback_) {
        firstCallback_ = false;
    } else {
        // Unsigned subtraction stays right when the position wraps: from 0xFFFFFF00 to 0x00000100
        // is a step of 512.
        const uint32_t dPos = position - lastPosition_;
        const int32_t dMs = ms - lastMs_;
        elapsed_.fetch_add(dMs);
        if (!stepInSync(dPos, dMs, msPerSample_)) {
            syncLost_.fetch_add(1);
            // Brings the end of the test forward to now; the dialog is not closed from here.
            if (stopAtFirstLoss_) driver_->core().selfTestEnd = plat::clock_ms();
        }
        if (const uint32_t dlg = dialog_.load()) pw::post_message(pw::WinId{dlg}, kTestMsgShowCounts, 0, 0);
    }
    // Also done for the first buffer, which gives the second one its reference.
    lastPosition_ = position;
    lastMs_ = ms;
}

// May be called more than once, for example for two lost devices; the exchange lets only the first
// post Ok. The streaming is stopped later, when the dialog handles that message, and not inside
// the driver's callback.
void ConfigurationTest::endTest() {
    if (!running_.exchange(false)) return;
    if (const uint32_t dlg = dialog_.load()) pw::post_message(pw::WinId{dlg}, pw::Msg::Command, pw::Id::Ok, 0);
}

void ConfigurationTest::onBufferHalf(int32_t, int32_t) {
    if (g_configurationTest) g_configurationTest->bufferHalf();
}

void ConfigurationTest::onRateChanged(double) {}

int32_t ConfigurationTest::onDriverMessage(int32_t selector, int32_t value, void*, double*) {
    ConfigurationTest* t = g_configurationTest;
    if (!t) return 0;
    if (selector == kTestMsgBufferLost) {
        t->buffersLost_.fetch_add(1);
        if (const uint32_t dlg = t->dialog_.load()) pw::post_message(pw::WinId{dlg}, kTestMsgShowCounts, 0, 0);
    } else if (selector == DRAV_MSG_DEVICE_LOST) {
        // The low 16 bits are the port, bit 16 marks an input and bit 17 an output. 0x20011 is
        // output port 17, kept as bit 1 of lostOutputs_[1]. A port above 31 has no bit, but the
        // test still ends.
        const int port = value & 0xFFFF;
        if (port < 32) {
            const uint16_t bit = uint16_t(1u << (port % 16));
            if (value & 0x10000) t->lostInputs_[port / 16].fetch_or(bit);
            if (value & 0x20000) t->lostOutputs_[port / 16].fetch_or(bit);
        }
        t->endTest();
    } else if (selector == DRAV_MSG_TEST_TIME_OVER) {
        t->endTest();
    }
    return 0;
}

// ---- the test dialog

namespace {

int test_activePorts(const PortList& list) {
    int n = 0;
    for (uint16_t i = 0; list.records && i < list.count; ++i)
        if (list.records[i].active) ++n;
    return n;
}

// Looks through the outputs (list 0) before the inputs and takes the first active port marked as
// reference. The result points into the driver's list, or is null if no port matches.
const WavePortSettings* test_syncReferencePort(const DravMmeDriver& driver) {
    for (int l : {0, 1}) {
        const PortList& list = driver.portList(l);
        for (uint16_t i = 0; list.records && i < list.count; ++i)
            if (list.records[i].active && list.records[i].syncReference) return &list.records[i];
    }
    return nullptr;
}

}  // namespace

void ConfigurationTest::fillDialog(pw::WinId dlg) {
    LanguageTexts& t = texts();
    pw::set_dlg_item_int(dlg, kTestItemInputPorts, test_activePorts(driver_->portList(1)), false);
    pw::set_dlg_item_int(dlg, kTestItemOutputPorts, test_activePorts(driver_->portList(0)), false);
    int32_t inputs = 0, outputs = 0;
    // Asked afresh, since inputs_ and outputs_ may have been zeroed or cut to the table size.
    driver_->countChannels(&inputs, &outputs);
    pw::set_dlg_item_int(dlg, kTestItemInputChannels, inputs, false);
    pw::set_dlg_item_int(dlg, kTestItemOutputChannels, outputs, false);
    const int duplex = (options_ & kOptFullDuplex) ? 69 : (options_ & kOptOutputsFirst) ? 68 : 67;
    pw::set_dlg_item_text(dlg, kTestItemDuplex, t.text(duplex));
    // Without a reference port the device items are left as they are.
    if (const WavePortSettings* ref = test_syncReferencePort(*driver_)) {
        // The name may fill its array without a closing zero, hence the bounded length.
        pw::set_dlg_item_text(dlg, kTestItemDevice, std::string(ref->aliasName, strnlen(ref->aliasName, sizeof ref->aliasName)));
        pw::set_dlg_item_int(dlg, kTestItemFrames, preferred_, true);
        pw::set_dlg_item_int(dlg, kTestItemBuffers, ref->bufferCount, false);
        pw::set_dlg_item_int(dlg, kTestItemRate, int64_t(rate_), true);
        pw::set_dlg_item_text(dlg, kTestItemReference, t.text((options_ & kOptDevicePositions) ? 2 : 3));
    }
    pw::set_dlg_item_text(dlg, kTestItemSyncLost, "0");
    pw::set_dlg_item_text(dlg, kTestItemBuffersLost, "0");
}

intptr_t ConfigurationTest::dialogProc(pw::WinId dlg, uint32_t msg, uintptr_t wp, intptr_t lp) {
    // Null until InitDialog has stored the pointer, so the messages that use it test it first.
    auto* self = reinterpret_cast<ConfigurationTest*>(pw::window_long_ptr(dlg, pw::Dwl::User));
    switch (msg) {
    case pw::Msg::InitDialog:
        self = reinterpret_cast<ConfigurationTest*>(lp);
        pw::set_window_long_ptr(dlg, pw::Dwl::User, lp);
        // Must be known before the test starts, because the callbacks post to this window.
        self->dialog_ = dlg.v;
        self->fillDialog(dlg);
        centreOnScreen(dlg);
        if (g_configurationTestResponder) g_configurationTestResponder(dlg, kDialogSelfTest);
        return 1;
    case pw::Msg::DrawItem: {
        const auto* d = reinterpret_cast<const pw::DrawItemStruct*>(lp);
        if (!self || !d || d->ctl_id != uint32_t(kTestItemBar)) return 0;
        // The progress: a red bar over the part of the test time that has passed.
        pw::Rect r = d->item_rect;
        gfx::draw_edge(d->dc, &r, gfx::bdr::Sunken, gfx::bf::Rect);
        // Two pixels on each side are left to the sunken edge drawn above.
        const pw::Rect in{d->item_rect.left + 2, d->item_rect.top + 2, d->item_rect.right - 2, d->item_rect.bottom - 2};
        gfx::fill_rect(d->dc, in, gfx::stock(gfx::Stock::WhiteBrush));
        const int inner = in.right - in.left;
        // An inner width of 200 pixels and a test of 10 s give 0.02 pixels per millisecond, so
        // after 5000 ms the bar is 100 pixels wide. The width is then held between 0 and the inner
        // width.
        const double perMs = self->lengthSeconds_ > 0 ? double(inner) / (self->lengthSeconds_ * 1000.0) : 0;
        int width = int(self->elapsed_.load() * perMs);
        width = width < 0 ? 0 : width > inner ? inner : width;
        if (width > 0) {
            const gfx::GdiId red = gfx::brush_solid(gfx::rgb(255, 0, 0));
            gfx::fill_rect(d->dc, {in.left, in.top, in.left + width, in.bottom}, red);
            gfx::object_delete(red);
        }
        // The first drawing starts the test, so the dialog is on screen before streaming begins.
        // Posting lets this drawing finish first, and the flag keeps later redraws from starting
        // it again.
        if (!self->startPosted_) {
            self->startPosted_ = true;
            pw::post_message(dlg, pw::Msg::Command, kTestCommandStart, 0);
        }
        return 1;
    }
    case kTestMsgShowCounts:
        if (!self) return 0;
        pw::set_dlg_item_int(dlg, kTestItemSyncLost, self->syncLost_.load(), true);
        pw::set_dlg_item_int(dlg, kTestItemBuffersLost, self->buffersLost_.load(), true);
        // Redraws the bar, which reads the elapsed time anew.
        pw::invalidate_rect(pw::dlg_item(dlg, kTestItemBar), nullptr, false);
        return 1;
    case pw::Msg::Help: return 1;   // no help file is delivered
    case pw::Msg::Command: {
        if (!self) return 0;
        switch (int(wp & 0xFFFF)) {
        case kTestCommandStart: self->start(); return 1;
        case pw::Id::Ok:
            self->stop();
            // Cleared before the dialog ends, so that callbacks which still arrive find no window
            // to post to.
            self->dialog_ = 0;
            pw::end_dialog(dlg, 1);
            return 1;
        case kTestItemCancel:
        case pw::Id::Cancel:
            self->stop();
            // Makes a late endTest do nothing. The 0 passed to end_dialog is what run takes as
            // cancelled.
            self->running_ = false;
            self->dialog_ = 0;
            pw::end_dialog(dlg, 0);
            return 1;
        default: return 0;
        }
    }
    default: return 0;
    }
}

// ---- the prompts

intptr_t ConfigurationTest::promptProc(pw::WinId dlg, uint32_t msg, uintptr_t wp, intptr_t lp) {
    auto* self = reinterpret_cast<ConfigurationTest*>(pw::window_long_ptr(dlg, pw::Dwl::User));
    switch (msg) {
    case pw::Msg::InitDialog:
        self = reinterpret_cast<ConfigurationTest*>(lp);
        pw::set_window_long_ptr(dlg, pw::Dwl::User, lp);
        // Matches the controls as they are first shown: the check button chosen, or the box
        // ticked.
        self->answer_ = 1;
        if (self->promptKind_ == kFirstStart) pw::check_radio_button(dlg, kTestItemCheck, kTestItemSkip, kTestItemCheck);
        if (self->promptKind_ == kChanged || self->promptKind_ == kUntested) pw::check_dlg_button(dlg, kTestItemShowAgain, 1);
        centreOnScreen(dlg);
        if (g_configurationTestResponder) g_configurationTestResponder(dlg, self->promptShown_);
        return 1;
    case pw::Msg::Help: return 1;   // no help file is delivered
    case pw::Msg::Command:
        if (!self) return 0;
        switch (int(wp & 0xFFFF)) {
        case kTestItemYes: pw::end_dialog(dlg, 1); return 1;
        case kTestItemNo: pw::end_dialog(dlg, 0); return 1;
        case kTestItemCheck: self->answer_ = 1; return 1;
        case kTestItemSkip: self->answer_ = 0; return 1;
        // The box starts ticked and each click flips it, so flipping answer_ keeps the two in
        // step.
        case kTestItemShowAgain: self->answer_ ^= 1; return 1;
        default: return 0;
        }
    default: return 0;
    }
}

// For kFirstStart the result is the chosen radio button, whichever of the two buttons closed the
// prompt; for the other kinds it is 1 for yes and 0 for no. `alert` must be valid for kChanged and
// kUntested.
int32_t ConfigurationTest::prompt(DravDriver* driver, int32_t kind, int32_t* alert) {
    driver_ = static_cast<DravMmeDriver*>(driver);
    if (!driver_) return 0;
    promptKind_ = kind;
    const int number = kind == kFirstStart ? kDialogFirstStartPrompt
                       : kind == kChanged   ? kDialogChangedPrompt
                       : kind == kUntested  ? kDialogUntestedPrompt
                                            : kDialogCardChangedPrompt;
    promptShown_ = number;
    const intptr_t r = texts().dialog({}, pw::WinId{}, number, promptProc, reinterpret_cast<intptr_t>(this));
    // If the prompt could not be shown the answer is 0 and the alert bits stay untouched.
    if (!dialogShown(r)) return 0;
    const int32_t result = int32_t(r) == 1 ? 1 : 0;
    switch (kind) {
    case kFirstStart: return answer_;
    case kChanged:
        // Unticking the box sets both bits, so 0 becomes 0xC. Leaving it ticked clears only 0x4,
        // so 0xC becomes 0x8; the other bit belongs to the untested prompt below.
        if (!answer_) *alert |= 0x4 | 0x8;
        else *alert &= ~0x4;
        return result;
    case kUntested:
        if (!answer_) *alert |= 0x8;
        else *alert &= ~0x8;
        return result;
    default: return result;
    }
}

// ---- the simulation and the port error table

int32_t runSimulation(DravMmeDriver& driver, uint32_t parent, const PortList& inputs, const PortList& outputs,
                      int32_t options, int32_t rate) {
    return driver.simulate(parent, inputs, outputs, options, rate);
}

void recordPortError(const WaveEngine* engine, int direction, int port, uint32_t code, uint32_t systemError,
                     int stage) {
    // Ports 0 to 31 fit the 32-bit mask; anything outside the table is dropped silently.
    if (!engine || !engine->WE_query || port < 0 || port >= 32 || stage < 0 || stage >= 8) return;
    auto* table = static_cast<WavePortErrors*>(engine->WE_query(WE_ERROR_TABLE, 0, (direction & 1) ? kTestDirInput : kTestDirOutput));
    if (!table) return;
    WaveStageErrors& s = table->stage[stage];
    // Port 5 sets 0x20. The bits of other ports stay, while a newer error of the same port and
    // stage replaces the older one.
    s.failedMask |= 1u << port;
    s.errorCode[port] = code;
    s.systemError[port] = systemError;
}

intptr_t reportPortError(DravMmeDriver& driver, int direction, int port, int stage) {
    const WaveEngine* engine = driver.core().engine;
    if (!engine || !engine->WE_query || port < 0 || port >= 32 || stage < 0 || stage >= 8) return 0;
    const bool input = (direction & 1) != 0;
    auto* table = static_cast<WavePortErrors*>(engine->WE_query(WE_ERROR_TABLE, 0, input ? kTestDirInput : kTestDirOutput));
    if (!table) return 0;
    WaveStageErrors& s = table->stage[stage];
    // Copied out before the entry is cleared, so an error is reported once and then no longer
    // counted by countPortErrors.
    const uint32_t code = s.errorCode[port], systemError = s.systemError[port];
    s.errorCode[port] = s.systemError[port] = 0;
    s.failedMask &= ~(1u << port);
    // Shown when no device of this direction has the port's index.
    std::string device = "?";
    for (auto& d : input ? driver.core().inputs : driver.core().outputs)
        if (d->portIndex == port)
            device.assign(d->settings.aliasName, strnlen(d->settings.aliasName, sizeof d->settings.aliasName));
    return ::showPortError(driver.texts(), driver.core(), pw::WinId{driver.window()}, device.c_str(), code, systemError);
}

// One responder serves the test dialog and the prompts, called at the end of their InitDialog; an
// empty function removes it.
void setConfigurationTestResponder(std::function<void(pw::WinId, int)> responder) {
    g_configurationTestResponder = std::move(responder);
}
