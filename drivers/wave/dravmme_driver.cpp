/*
 * Implements the driver object that a host talks to: it loads the stored setup, opens the wave
 * ports through the shared core and gives the host its channel buffers. Control moves through
 * states kept in core_: settings available, open, buffers allocated, streaming. Most host calls
 * check the state they need first, and close() unwinds from whichever state was reached. The port
 * lists, option word and rate_ stay in memory across a close, so the self test, the retries after
 * a failed first test and the setup panel can change them and call reopen(). Storage, dialogs,
 * texts and the engine come from the services object given at construction.
 */
#include "drivers/wave/dravmme_driver.h"

#include <algorithm>
#include <atomic>
#include <array>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "drivers/wave/port_configuration.h"
#include "drivers/wave/wave_devices.h"
#include "platform/base/clock.h"
#include "platform/media/wave/wave.h"
#include "platform/win/codes.h"
#include "platform/win/windows/default_proc.h"
#include "platform/win/windows/message.h"
#include "platform/win/windows/window.h"
#include "platform/win/windows/window_class.h"

namespace {

constexpr const char* kMessageCaption = "DRAV Multimedia Driver";
constexpr int32_t kGranularity = 512;
// The order is the preference: openPortsAtRate() takes the first rate that the ports accept, so
// the lowest suitable one wins. Ports that accept only 44100 and 48000 end up at 44100.
constexpr int32_t kFallbackRates[] = {11025, 22050, 32000, 44100, 48000, 64000, 88200, 96000};
constexpr int32_t kSelfTestMs = 30000;
// These two bits of the alert word are set when a prompt is not to appear again. firstStart() and
// openSetupPanel() test them before asking and store the word when a prompt has set them.
constexpr int32_t kAlertNoChangedPrompt = 0x4;
constexpr int32_t kAlertNoUntestedPrompt = 0x8;
constexpr int32_t kDialogSimulationPassed = 0x8000;

// The driver's own texts in English, for a driver without its text table: the engine that
// does not match, an untested setup, no setup that passed.
const char* englishText(int number) {
    // Covers the numbers this file passes to driverText() and showText(). A new number needs a
    // case here too, or it shows as an empty message when the text table is not loaded.
    switch (number) {
    case 60: return "The 'dravmm16.dll' is incompatible to the 'dravmm32.dll'. Please re-install this DRAV driver.";
    case 62:
        return "Warning: \n\nThe current configuration has not been tested.\nThere is a possibility the MIDI to "
               "audio sync could be unstable.";
    case 70:
        return "After performing the complete range of tests, no settings produced a stable set-up.\nThe settings "
               "will be changed to the defaults.";
    default: return "";
    }
}

// Copies what fits and terminates the result, so a 32-byte field receives at most 31 characters.
// The size must be at least 1, because bytes - 1 is unsigned and would wrap at 0.
void copyCut(char* to, size_t bytes, const std::string& from) {
    const size_t n = std::min(from.size(), bytes - 1);
    std::memcpy(to, from.data(), n);
    to[n] = '\0';
}

// Failures of the running ports reach the thread that opened the driver through a hidden
// window of its own: the message thread only posts, so it never waits on a dialog and can
// always be asked to end.
constexpr const char* kNoticeClass = "DravMmeNotices";
constexpr uint32_t kMsgPortFailure = plat::win::Msg::User + 0x113;  // wp: direction << 16 | port; lp: code
// Counts the notice windows of all driver objects, since they share one window class. The object
// that closes the last window unregisters the class.
std::atomic<int> g_noticeWindows{0};

}  // namespace

// Runs on the thread that created the window, when that thread dispatches its messages. The driver
// pointer is stored only after the window exists, so messages sent during creation must cope
// without one.
intptr_t DravMmeDriver::noticeProc(uint32_t win, uint32_t msg, uintptr_t wp, intptr_t lp) {
    const plat::win::WinId w{win};
    if (msg == kMsgPortFailure) {
        // Undoes the packing of showPortError(): the upper half of wp is the direction, the lower
        // 16 bits the port. The message has no room for the system error, so 0 takes its place.
        if (auto* d = reinterpret_cast<DravMmeDriver*>(plat::win::window_long_ptr(w, plat::win::Gwl::UserData)))
            d->showPortErrorNow(int(wp >> 16), int(wp & 0xFFFF), uint32_t(lp), 0);
        return 0;
    }
    return plat::win::default_window_proc(w, msg, wp, lp);
}

void DravMmeDriver::openNoticeWindow() {
    plat::win::ClassInfo known;
    // A second driver object finds the class already registered and only creates its window.
    if (!plat::win::class_info(kNoticeClass, 0, &known)) {
        plat::win::ClassInfo c;
        c.name = kNoticeClass;
        c.proc = [](plat::win::WinId w, uint32_t msg, uintptr_t wp, intptr_t lp) { return noticeProc(w.v, msg, wp, lp); };
        plat::win::register_class(c);
    }
    plat::win::CreateInfo info;
    info.class_name = kNoticeClass;
    const plat::win::WinId w = plat::win::create_window(info);
    if (!w) return;  // no desktop: the message thread shows the failures itself
    plat::win::set_window_long_ptr(w, plat::win::Gwl::UserData, reinterpret_cast<intptr_t>(this));
    noticeWindow_ = w.v;
    // Counted only after the window was created, so that each decrement in closeNoticeWindow() has
    // its matching increment.
    g_noticeWindows.fetch_add(1);
}

void DravMmeDriver::closeNoticeWindow() {
    // close() also runs on drivers that were never fully opened, where there is no window and
    // nothing to count down.
    if (!noticeWindow_) return;
    // Destroying the window drops the failures still waiting for it.
    plat::win::destroy_window(plat::win::WinId{noticeWindow_});
    noticeWindow_ = 0;
    // fetch_sub returns the count before the decrement, so 1 means that this was the last window
    // using the class.
    if (g_noticeWindows.fetch_sub(1) == 1) plat::win::unregister_class(kNoticeClass);
}

// ---- life ----

DravMmeDriver::DravMmeDriver(com::IUnknown* outer, DravMmeServices& services)
    : inner_(this, kClsidDravMme, outer, &DravMmeDriver::destroy), services_(services) {
    core_.engine = services_.engine();
    // Makes the core report port errors and warnings to this object, which shows them with the
    // functions at the end of this file.
    core_.notices = this;
    const uint32_t e = services_.openDriverKey();
    // Without the settings key the object still exists, but kStateSettings stays unset and open()
    // refuses with 0. The error is kept in the core, where readErrorText() finds it.
    if (e != 0) {
        core_.setError(e);
    } else {
        settingsOpen_ = true;
        core_.setState(kStateSettings);
    }
}

DravMmeDriver::~DravMmeDriver() {
    // The core holds pointers into lists_ (outputList and inputList), so the ports and descriptors
    // go before the lists are freed.
    close();
    services_.freePortLists(lists_);
}

// Passed to inner_ in the constructor as its way to delete the object. The cast back to the full
// type makes the delete run this class's destructor.
void DravMmeDriver::destroy(DravDriver* driver) { delete static_cast<DravMmeDriver*>(driver); }

// Hands out the inner unknown, not the delegating one, as COM aggregation requires: an outer
// object needs a reference that controls this object's own lifetime. When memory runs out, *inner
// is left untouched.
com::HResult DravMmeDriver::create(com::IUnknown* outer, com::IUnknown** inner, DravMmeServices& services) {
    auto* d = new (std::nothrow) DravMmeDriver(outer, services);
    if (!d) return com::kOutOfMemory;
    *inner = d->innerUnknown();
    return com::kOk;
}

// This and the two calls below go to the controlling unknown. Under aggregation the host must see
// one identity and one reference count, those of the outer object.
com::HResult DravMmeDriver::QueryInterface(const com::Guid& iid, void** out) {
    return inner_.controlling()->QueryInterface(iid, out);
}
uint32_t DravMmeDriver::AddRef() { return inner_.controlling()->AddRef(); }
uint32_t DravMmeDriver::Release() { return inner_.controlling()->Release(); }

// ---- open and close ----

uint32_t DravMmeDriver::openPortsAtRate() {
    // Opens at rate_ first and only then asks whether the rate suits the ports; rateAccepted()
    // answers 0 for yes. With rate_ at 96000 and ports that take up to 48000, the loop passes over
    // the refused rates and settles on the lowest accepted one.
    if (const uint32_t e = core_.openPorts(rate_); e != 0) return e;
    if (core_.rateAccepted(rate_) == 0) return 0;
    for (int32_t r : kFallbackRates) {
        if (core_.rateAccepted(r) != 0) continue;
        // The descriptors were made for the old rate, so the ports are closed and the descriptors
        // created again before the second open. The new rate_ is not stored here; a later
        // writeOptions() does that.
        core_.closePorts();
        rate_ = r;
        core_.createDescriptors(nullptr, rate_);
        return core_.openPorts(rate_);
    }
    return 0;  // no rate suits every port: the ports stay at the current one
}

// Returns 1 when the driver is open and 0 on failure, unlike the host calls that return a
// DravResult. A second call on an open driver succeeds at once and leaves the window and the setup
// as they are.
int32_t DravMmeDriver::open(uint32_t window) {
    if (!core_.hasState(kStateSettings)) return 0;
    if (isOpen()) return 1;
    window_ = window;
    if (!texts_.ready()) texts_.create(services_.textModule(), nullptr, true);
    textsLoaded_ = true;
    uint32_t e = 0;
    // Checked before a thread is started or a port opened, so an engine of another version
    // receives no command but the version query. A missing engine is treated the same way.
    if (!core_.engine || core_.engine->WE_command(WE_VERSION, 0, nullptr) != kWaveEngineVersion) {
        core_.setError(kErrEngineVersion);
        services_.messageBox(window_, driverText(60), kMessageCaption);
        close();
        return 0;
    }
    if ((e = core_.startMessageThread()) == 0) {
        // The window is created on the calling thread, which therefore receives the running
        // failures. It must exist before the ports open, because a failure can be posted as soon
        // as they run.
        openNoticeWindow();
        services_.moduleVersion(&version_, &versionLow_, versionText_);
        // The lists of an earlier open survive close() for the sake of reopen(). A full open frees
        // them and resets config_ before loading both afresh.
        services_.freePortLists(lists_);
        config_ = DravMmeConfiguration{};
        e = services_.loadConfiguration(config_, lists_);
    }
    if (e == 0) {
        core_.options.store(config_.options);
        rate_ = config_.rate;
        core_.captureWindow = config_.captureWindow;
        // Milliseconds, limited to 0 to 50: a stored 75 becomes 50 and a stored -3 becomes 0.
        // readLatencies() converts the value to frames.
        core_.startDelay = std::clamp(config_.startDelay, 0, 50);
        core_.setupStatus = config_.setupStatus;
        // List 0 holds the outputs and list 1 the inputs, an order that simulate() and
        // retryFailedFirstTest() rely on. The core keeps pointers into lists_, not copies.
        core_.outputList = &lists_[0];
        core_.inputList = &lists_[1];
        // createDescriptors() gets a local copy of the alert word and may change it. The result is
        // kept and stored even when the descriptors failed, so an answer the person has given is
        // not lost.
        int32_t alert = config_.alert;
        e = core_.createDescriptors(&alert, rate_);
        services_.writeAlert(config_.alert = alert);
    }
    if (e == 0) e = openPortsAtRate();
    if (e != 0) {
        core_.setError(e);
        close();
        return 0;
    }
    // The first half of the table is for inputs, the second for outputs. Clearing it first leaves
    // 0 for channels the core does not fill, and the readers below treat 0 as 16 bit.
    std::fill(std::begin(sampleSizes_), std::end(sampleSizes_), int16_t(0));
    core_.sampleSizes(true, sampleSizes_, kChannelsPerDirection);
    core_.sampleSizes(false, sampleSizes_ + kChannelsPerDirection, kChannelsPerDirection);
    core_.setState(kStateOpen);
    return 1;
}

// Opens from what is in memory (lists_, the core's options and rate_) without loading the stored
// configuration. That is how testSetup() and simulate() try values that differ from the stored
// ones.
int32_t DravMmeDriver::reopen() {
    if (isOpen()) return 1;
    uint32_t e = core_.startMessageThread();
    if (e == 0) openNoticeWindow();
    if (e == 0) e = core_.createDescriptors(nullptr, rate_);
    if (e == 0) e = openPortsAtRate();
    if (e != 0) {
        core_.setError(e);
        close();
        return 0;
    }
    core_.setState(kStateOpen);
    return 1;
}

// Undoes the steps of opening in reverse and tests the states first, so a failed open() or
// reopen() can end here too. The message thread stops before the notice window goes, so it cannot
// post to a destroyed window. Texts, lists, options and rate stay for reopen().
void DravMmeDriver::close() {
    if (core_.hasState(kStateStreaming)) stopStreaming();
    if (core_.hasState(kStateBuffers)) releaseBuffers();
    core_.closePorts();
    core_.deleteDescriptors();
    core_.stopMessageThread();
    closeNoticeWindow();
    core_.clearState(kStateOpen);
}

// ---- operations ----

int32_t DravMmeDriver::initialise(uint32_t window) {
    if (!open(window)) return 0;
    // A setup marked new, changed or untested may be tested here, so the host can wait for the
    // prompts and a test of 30 seconds before this call returns.
    return firstStart();
}

const char* DravMmeDriver::driverText(int number) {
    return texts_.ready() ? texts_.text(number) : englishText(number);
}

void DravMmeDriver::showText(int number) { services_.messageBox(window_, driverText(number), "DRAV Multimedia"); }

// Returns 1 when the host may go on and 0 only when the driver could not be opened again. A
// declined or failed test does not keep the host out.
int32_t DravMmeDriver::firstStart() {
    SelfTest& test = services_.selfTest();
    const int32_t status = core_.setupStatus;
    enum { kModeNew, kModeChanged, kModeUntested } mode;
    // New takes precedence over changed, and changed over untested: a status with both the new and
    // the untested bit set gets the first-start prompt.
    if (status & kSetupNew) {
        int32_t alert = config_.alert;
        if (test.prompt(this, SelfTest::kFirstStart, &alert) != 1) return showText(62), 1;
        mode = kModeNew;
    } else if (status & kSetupChanged) {
        int32_t alert = config_.alert;
        if (test.prompt(this, SelfTest::kCardChanged, &alert) != 1) {
            showText(62);
            // Assigning, not adding, the bit drops the changed mark. The next start then asks the
            // untested question instead of the card question again.
            core_.setupStatus = kSetupUntested;
            services_.writeSyncTest(core_.setupStatus, false);
            return 1;
        }
        mode = kModeChanged;
    } else if ((status & kSetupUntested) && !(config_.alert & kAlertNoUntestedPrompt)) {
        int32_t alert = config_.alert;
        const int32_t answer = test.prompt(this, SelfTest::kUntested, &alert);
        // Only this prompt's change to the alert word is kept; the two prompts above work on a
        // copy that is dropped. It is written out only when the person asked not to be asked
        // again.
        if (alert != config_.alert) {
            config_.alert = alert;
            if (alert & kAlertNoUntestedPrompt) services_.writeAlert(alert);
        }
        if (answer != 1) return showText(62), 1;
        mode = kModeUntested;
    } else {
        return 1;
    }
    bool opened = false;
    // A new setup is tested without showing a failure and stops at the first loss, because
    // retryFailedFirstTest() goes on to try other settings. Changed and untested setups run the
    // full length and show what failed.
    const int32_t verdict = testSetup(mode == kModeNew ? 0 : 1, mode == kModeNew ? 1 : 0, &opened);
    if (!opened) return 0;
    // Only the verdict -1 starts the retries. Any other failure leaves the setup marked untested,
    // and the host continues with it.
    if (mode == kModeNew && verdict == -1) return retryFailedFirstTest();
    return 1;
}

int32_t DravMmeDriver::testSetup(int32_t showFailure, int32_t stopAtFirstLoss, bool* opened, int32_t storedRate) {
    // The ports have to be closed and opened again, since changed sizes, options or rates reach
    // them only through new descriptors. A failed reopen also returns -1, so callers must look at
    // *opened to tell it from a failed test.
    if (isOpen()) close();
    *opened = reopen() != 0;
    if (!*opened) return -1;
    SelfTest& test = services_.selfTest();
    int32_t verdict = test.prepare(this, kSelfTestMs);
    if (verdict == 0) verdict = test.run(window_, this, showFailure, stopAtFirstLoss);
    // A verdict from prepare() counts like one from run(). Passing clears the untested mark so the
    // next start asks nothing; failing sets it so the next start asks.
    if (verdict == 0)
        core_.setupStatus &= ~kSetupUntested;
    else
        core_.setupStatus |= kSetupUntested;
    services_.writeSyncTest(core_.setupStatus, false);
    // storedRate 0 means that rate_ is stored. The setup panel passes its own rate: with the ports
    // at 44100 and 48000 chosen, the test runs at 44100 while 48000 is what gets stored.
    services_.writeOptions(core_.options.load(), storedRate ? storedRate : rate_);
    test.release(this);
    return verdict;
}

// Fills the record's table of sizes for all rate entries from a single size and stores the list at
// once. The running ports keep their size until the next reopen().
void DravMmeDriver::writePortSize(int list, int record, int32_t frames44100) {
    scaleBufferSizes(lists_[list].records[record].bufferFrames, kRateEntries, frames44100);
    services_.savePortList(lists_[list], true);
}

int32_t DravMmeDriver::retryFailedFirstTest() {
    // Clears an earlier pass, because the attempts below change the very settings it was given
    // for.
    core_.dialogWord &= ~kDialogSimulationPassed;
    services_.markPresetCustom();
    // The sync reference port: the first marked record of the inputs, else of the outputs.
    int list = -1, record = -1;
    // List 1 is searched first because it holds the inputs. The outer loop stops at the first
    // marked record, so the outputs are looked at only when no input is marked.
    for (int l : {1, 0}) {
        for (uint16_t i = 0; list < 0 && lists_[l].records && i < lists_[l].count; ++i)
            if (lists_[l].records[i].syncReference) list = l, record = i;
        if (list >= 0) break;
    }
    // Without a marked port there is no buffer size to vary. The setup stays as it is, marked
    // untested, and the host may continue.
    if (list < 0) return 1;
    const uint16_t slot = rateIndex(uint32_t(rate_));
    // The starting size and options are kept for two uses: the second round below begins from this
    // size again, and both are put back when every attempt fails.
    const int32_t firstSize = lists_[list].records[record].bufferFrames[slot];
    const int32_t optionsBefore = core_.options.load();
    bool opened = true;
    auto trySize = [&](int32_t frames) {
        writePortSize(list, record, frames);
        return testSetup(0, 1, &opened);
    };
    // A size found by the detection, 0 when it found none.
    int32_t detected = 0;
    auto tryDetected = [&]() -> int32_t {
        if (detected == 0) return -1;
        return trySize(detected);
    };

    // Picks a size other than the one that just failed: 2048 leads to 4096, but a port already at
    // 4096 gets 5512.
    int32_t verdict = trySize(firstSize == 4096 ? 5512 : 4096);
    if (!opened) return 0;
    if (verdict == -1) {
        // An answer of 0 means the detection succeeded, and it leaves the size it found in the
        // record itself. Any other answer keeps detected at 0, which makes tryDetected() fail
        // without running a test.
        if (services_.runDetectionDialog(*this, window_, lists_[list].records[record], rate_) == 0)
            detected = lists_[list].records[record].bufferFrames[slot];
        verdict = tryDetected();
        if (!opened) return 0;
    }
    // Second round: the first size again, now with the device-position option flipped. If that
    // fails too, the detected size is tried with the flipped option.
    if (verdict == -1) {
        writePortSize(list, record, firstSize);
        core_.options.fetch_xor(kOptDevicePositions);
        services_.writeOptions(core_.options.load(), rate_);
        verdict = testSetup(0, 1, &opened);
        if (!opened) return 0;
    }
    if (verdict == -1) {
        verdict = tryDetected();
        if (!opened) return 0;
    }
    // Whatever was tried last stays in force and is already stored. Only when all attempts ended
    // in -1 do the lines below put back the first size and options and open the driver with them.
    if (verdict != -1) return 1;
    writePortSize(list, record, firstSize);
    core_.options.store(optionsBefore);
    services_.writeOptions(optionsBefore, rate_);
    showText(70);
    close();
    return reopen();
}

void DravMmeDriver::readDriverName(char* name) {
    if (name) copyCut(name, kDravNameBytes, kDravMmeDriverName);
}

int32_t DravMmeDriver::driverVersion() { return static_cast<int32_t>(version_); }

// Builds the text from a title, the description of the last error, its code and, when no output
// device exists, the system's own explanation. Without the text table the description comes from
// the built-in fallback.
void DravMmeDriver::readErrorText(char* text) {
    const uint32_t code = core_.error.load();
    std::string work = "DRAV MME Driver";
    work += ":\n";
    char description[256];
    if (texts_.ready())
        errorText(texts_, core_, code, 0, description, sizeof description);
    else
        fallbackErrorText(code, description, sizeof description);
    work += description;
    // Keeps 25 bytes free: 12 for the line break and label, 13 for the code and the terminator.
    // When they are not available the code is left out, so that it does not appear half cut.
    if (work.size() + 25 <= size_t(kDravErrorTextBytes)) {
        work += "\nErrorcode: ";
        work += shownErrorCode(code, 0);
    }
    // Without a device the system's own words say why none opened, as far as they fit.
    if (code == kErrNoOutputDevice)
        if (const std::string why = plat::wave::listing_error_text(plat::wave::Dir::Out); !why.empty())
            work += "\n" + why;
    // Cleared only after the description is built, because errorText() is given the core to work
    // from.
    core_.errorText[0] = '\0';
    if (text) copyCut(text, kDravErrorTextBytes, work);
}

// Needs buffers and a stopped stream. Whatever reason the core has for not starting, the host sees
// DRAV_NOT_OPEN.
DravResult DravMmeDriver::startStreaming() {
    if (core_.hasState(kStateStreaming) || !core_.hasState(kStateBuffers)) return DRAV_NOT_POSSIBLE;
    return core_.start(true) == 0 ? DRAV_OK : DRAV_NOT_OPEN;
}

DravResult DravMmeDriver::stopStreaming() {
    if (!core_.hasState(kStateStreaming)) return DRAV_NOT_POSSIBLE;
    core_.stop(true);
    return DRAV_OK;
}

DravResult DravMmeDriver::countChannels(int32_t* inputs, int32_t* outputs) {
    if (!isOpen()) return DRAV_NOT_OPEN;
    // A direction without channels is reported as stereo. The calls below keep this up:
    // describeChannel() gives such channels a generic name and allocateBuffers() gives them memory
    // that no port uses.
    if (inputs) *inputs = core_.inputChannels ? core_.inputChannels : 2;
    if (outputs) *outputs = core_.outputChannels ? core_.outputChannels : 2;
    return DRAV_OK;
}

DravResult DravMmeDriver::readLatencies(int32_t* input, int32_t* output) {
    if (!isOpen()) return DRAV_NOT_OPEN;
    int32_t in = core_.referenceLatency(true);
    int32_t out = core_.referenceLatency(false);
    // The start delay shifts one direction against the other, so it is added to the latency of the
    // direction that is not the reference.
    if (core_.startDelay != 0) {
        int32_t opts = core_.options.load();
        const bool inputTakesPart =
            std::any_of(core_.inputs.begin(), core_.inputs.end(),
                        [](auto& d) { return (d->flags.load() & kPortTakesPart) != 0; });
        // Changes only the local copy of the options: with no input taking part and this option
        // set, no delay is added to the result, while the core's options stay as they are.
        if (!inputTakesPart && (opts & kOptStartDelayOff)) opts &= ~kOptFullDuplex;
        if (opts & kOptFullDuplex) {
            // Milliseconds to frames: 10 ms at 32000 Hz is 10 / 0.03125 = 320 frames. With the
            // inputs as reference the output latency grows by 320, or shrinks by 320 when the
            // outputs start first.
            const int32_t delay = static_cast<int32_t>(core_.startDelay / (1000.0 / rate_));
            int32_t& changed = (opts & kOptInputsReference) ? out : in;
            changed += (opts & kOptOutputsFirst) ? -delay : delay;
        }
    }
    if (input) *input = in;
    if (output) *output = out;
    return DRAV_OK;
}

// Minimum, maximum and preferred size are the same value, so the host has no choice; the size
// comes from the port setup. The call also sets the core's timing for this size and rate, so it is
// more than a query.
DravResult DravMmeDriver::readBufferSizes(int32_t* minimum, int32_t* maximum, int32_t* preferred,
                                          int32_t* granularity) {
    if (!isOpen()) return DRAV_NOT_OPEN;
    const int32_t frames = core_.bufferGeometry();
    core_.setTiming(frames, rate_);
    if (minimum) *minimum = frames;
    if (maximum) *maximum = frames;
    if (preferred) *preferred = frames;
    if (granularity) *granularity = kGranularity;
    return DRAV_OK;
}

DravResult DravMmeDriver::supportsSampleRate(double rate) {
    if (!isOpen()) return DRAV_NOT_OPEN;
    // The fraction is dropped before the check, so 44100.5 is judged as 44100. The core answers 0
    // for an accepted rate.
    return core_.rateAccepted(static_cast<int32_t>(rate)) == 0 ? DRAV_OK : DRAV_RATE_REFUSED;
}

DravResult DravMmeDriver::readSampleRate(double* rate) {
    if (!isOpen()) return DRAV_NOT_OPEN;
    if (rate) *rate = rate_;
    return DRAV_OK;
}

// Does not touch the ports: the rate is kept in rate_ and stored, and a host that holds buffers is
// asked to reset. A rate equal to the current one returns early, so it causes no reset request.
DravResult DravMmeDriver::changeSampleRate(double rate) {
    if (!isOpen()) return DRAV_NOT_OPEN;
    const int32_t r = static_cast<int32_t>(rate);
    if (r == rate_) return DRAV_OK;
    if (supportsSampleRate(rate) != DRAV_OK) return DRAV_RATE_REFUSED;
    rate_ = r;
    services_.writeOptions(core_.options.load(), rate_);
    services_.writeSyncTest(core_.setupStatus, true);
    if (core_.hasState(kStateBuffers))
        if (DravCallbacks* cb = core_.callbacks.load(); cb && cb->driverMessage)
            cb->driverMessage(DRAV_MSG_RESET_REQUEST, 0, nullptr, nullptr);
    return DRAV_OK;
}

// Writes exactly one entry and does not read the capacity in *count, so a list that is passed must
// have room for one. Index 0 is therefore the only value selectClockSource() accepts.
DravResult DravMmeDriver::listClockSources(DravClockSource* list, int32_t* count) {
    if (list) {
        std::memset(list, 0, sizeof *list);
        list->index = 0;
        list->isCurrent = 1;
        copyCut(list->name, sizeof list->name, "Internal");
    }
    if (count) *count = 1;
    return DRAV_OK;
}

DravResult DravMmeDriver::selectClockSource(int32_t index) { return index == 0 ? DRAV_OK : DRAV_INVALID_PARAMETER; }

DravResult DravMmeDriver::readSamplePosition(int32_t position[2], int32_t timeStamp[2]) {
    if (!isOpen()) return DRAV_NOT_OPEN;
    int32_t frames = 0;
    uint32_t ms = 0;
    const bool running = core_.hasState(kStateStreaming);
    if (running && core_.position(&frames, &ms) != 0) return -1;
    // The filter runs while stopped as well, on zeros; its output is then dropped, so a stopped
    // driver reports position and time 0.
    core_.filter(&frames, &ms);
    if (!running) frames = 0, ms = 0;
    // The multiplication must be done in 64 bits, as 32 bits overflow after about 4.29 seconds.
    // For 5000 ms the result 5000000000 is split into a high word of 1 and a low word of
    // 705032704.
    const uint64_t ns = uint64_t(ms) * 1000000u;
    // Both pairs carry the high word first. The core's position has only 32 bits, so its high word
    // is 0.
    if (position) position[0] = 0, position[1] = frames;
    if (timeStamp) timeStamp[0] = static_cast<int32_t>(ns >> 32), timeStamp[1] = static_cast<int32_t>(ns & 0xFFFFFFFFu);
    return DRAV_OK;
}

// The channel number is shown from 1, so index 2 of a port gives its alias followed by " - 3".
// strnlen guards against an alias that fills its field without a terminator.
void DravMmeDriver::channelNameOf(const WavePortSettings& port, int channelInPort, char name[32]) {
    copyCut(name, 32, std::string(port.aliasName, strnlen(port.aliasName, sizeof port.aliasName)) + " - " +
                          std::to_string(channelInPort + 1));
}

DravResult DravMmeDriver::describeChannel(DravChannelInfo* info) {
    if (!isOpen()) return DRAV_NOT_OPEN;
    if (!info || info->channel < 0) return DRAV_INVALID_PARAMETER;
    info->isActive = 1;
    info->group = 0;
    const bool input = info->isInput != 0;
    const auto& ports = input ? core_.inputs : core_.outputs;
    const int32_t channels = input ? core_.inputChannels : core_.outputChannels;
    // A direction without ports accepts any channel number from 0 up, to match the two channels
    // that countChannels() reports for it.
    if (ports.empty()) {
        copyCut(info->name, sizeof info->name, "Channel - " + std::to_string(info->channel + 1));
    } else {
        if (info->channel >= channels) return DRAV_INVALID_PARAMETER;
        // Channel numbers run through the ports in order. With ports of 2 and 8 channels, channel
        // 4 passes the first port (first becomes 2) and is the third channel of the second, so its
        // name ends in " - 3". Mono and stereo ports show the bare alias.
        int32_t first = 0;
        for (auto& d : ports) {
            const int32_t n = d->format.channels;
            if (info->channel < first + n) {
                if (n > 2)
                    channelNameOf(d->settings, info->channel - first, info->name);
                else
                    copyCut(info->name, sizeof info->name,
                            std::string(d->settings.aliasName, strnlen(d->settings.aliasName, sizeof d->settings.aliasName)));
                break;
            }
            first += n;
        }
    }
    // The size is in bytes per sample: 3 gives the 24-bit type, 4 the 32-bit type, and everything
    // else, including an unknown size of 0, the 16-bit type.
    const int16_t size = info->channel < kChannelsPerDirection
                             ? sampleSizes_[(input ? 0 : kChannelsPerDirection) + info->channel]
                             : 0;
    info->type = size == 3 ? DravInt24LSB : size == 4 ? DravInt32LSB : DravInt16LSB;
    return DRAV_OK;
}

// Checks the request, prepares both directions, builds the core's channel tables and then fills in
// the two half addresses of each entry. kStateBuffers is set only at the end; each failing step
// after the checks undoes the steps before it.
DravResult DravMmeDriver::allocateBuffers(DravBufferInfo* infos, int32_t count, int32_t frames,
                                          DravCallbacks* callbacks) {
    if (!isOpen()) return DRAV_NOT_OPEN;
    if (core_.hasState(kStateBuffers)) return DRAV_NOT_POSSIBLE;
    if (!infos || count < 0 || frames <= 0) return DRAV_INVALID_PARAMETER;
    core_.callbacks.store(callbacks);

    int32_t inputChannels[kMaxInputEntries], outputChannels[kMaxOutputEntries];
    int nIn = 0, nOut = 0;
    auto carried = [](const auto& ports) {
        int32_t n = 0;
        for (auto& d : ports) n += d->format.channels;
        return n;
    };
    const int32_t inputTotal = carried(core_.inputs), outputTotal = carried(core_.outputs);
    for (int32_t i = 0; i < count; ++i) {
        // The fixed tables hold 74 inputs and 64 outputs, and every entry of a direction with
        // ports takes one area of the channel block: more entries, a channel no port carries
        // or a channel asked twice would reach past the block.
        const bool input = infos[i].isInput != 0;
        int32_t* list = input ? inputChannels : outputChannels;
        int& n = input ? nIn : nOut;
        const int32_t total = input ? inputTotal : outputTotal;
        const int32_t c = infos[i].channel;
        if (n == (input ? kMaxInputEntries : kMaxOutputEntries) || c < 0) return DRAV_INVALID_PARAMETER;
        // When no port exists in a direction the upper bound and the duplicate check do not apply,
        // because those entries each get their own part of a private block.
        if (total > 0 && (c >= total || std::find(list, list + n, c) != list + n)) return DRAV_INVALID_PARAMETER;
        list[n++] = c;
    }
    if (core_.prepareDirection(true, inputChannels, nIn, kPortTakesPart) < 0) {
        core_.unprepareDirection(true);
        return DRAV_NO_MEMORY;
    }
    uint32_t outputBit = kPortTakesPart;
    // Without full duplex only one direction takes part. If the host asked for inputs they become
    // the reference and the outputs are prepared without the kPortTakesPart bit; otherwise the
    // outputs run and the reference option is cleared.
    if (!(core_.options.load() & kOptFullDuplex)) {
        if (nIn > 0) {
            core_.options.fetch_or(kOptInputsReference);
            outputBit = 0;
        } else {
            core_.options.fetch_and(~kOptInputsReference);
        }
    }
    auto undo = [&] {
        core_.unprepareDirection(false);
        core_.unprepareDirection(true);
    };
    if (core_.prepareDirection(false, outputChannels, nOut, outputBit) < 0) {
        undo();
        return DRAV_NO_MEMORY;
    }
    if (!core_.buildChannelTables(frames, callbacks)) {
        undo();
        return DRAV_NO_MEMORY;
    }

    // The core's block holds, per direction in port order, each channel's two halves back to back.
    auto takesPart = [](auto& list) {
        return std::any_of(list.begin(), list.end(), [](auto& d) { return (d->flags.load() & kPortTakesPart) != 0; });
    };
    // The outputs start behind the bytes of all inputs. One 16-bit port with 2 active channels and
    // 512 frames takes 2 * 512 * 2 * 2 = 4096 bytes, so the first output half lies at offset 4096.
    size_t inputArea = 0;
    for (auto& d : core_.inputs) inputArea += 2 * size_t(frames) * d->activeCount * (d->format.bitsPerSample / 8u);
    auto handOut = [&](bool input, int entries, size_t blockOffset, std::unique_ptr<uint8_t[]>& privateBlock) {
        const int16_t* sizes = sampleSizes_ + (input ? 0 : kChannelsPerDirection);
        uint8_t* base;
        if (takesPart(input ? core_.inputs : core_.outputs)) {
            base = core_.channelBlock() + blockOffset;
        } else {
            // A direction in which no port takes part still needs valid addresses for the host. It
            // gets a zeroed private block, so its inputs read as silence and its outputs go
            // nowhere.
            if (entries == 0) return true;
            // The private block uses one width for all its entries, taken from the first channel,
            // or 2 bytes when that is unknown. Size and step must use the same width, or the last
            // half would end outside the block.
            const size_t width = sizes[0] > 0 ? size_t(sizes[0]) : 2;
            privateBlock.reset(new (std::nothrow) uint8_t[size_t(frames) * width * entries * 2]());
            if (!privateBlock) return false;
            base = privateBlock.get();
            for (int32_t i = 0; i < count; ++i) {
                if ((infos[i].isInput != 0) != input) continue;
                infos[i].halves[0] = base;
                infos[i].halves[1] = base + size_t(frames) * width;
                base += 2 * size_t(frames) * width;
            }
            return true;
        }
        for (int32_t i = 0; i < count; ++i) {
            if ((infos[i].isInput != 0) != input) continue;
            const int32_t c = infos[i].channel;
            // In the shared block each channel can have a width of its own, so the step to the
            // next entry depends on the channel just placed.
            const size_t width = c < kChannelsPerDirection && sizes[c] > 0 ? size_t(sizes[c]) : 2;
            infos[i].halves[0] = base;
            infos[i].halves[1] = base + size_t(frames) * width;
            base += 2 * size_t(frames) * width;
        }
        return true;
    };
    // The inputs may already have their private block when the outputs fail, so both blocks are
    // reset along with the tables and the prepared directions.
    if (!handOut(true, nIn, 0, inputBlock_) || !handOut(false, nOut, inputArea, outputBlock_)) {
        core_.freeChannelTables();
        inputBlock_.reset();
        outputBlock_.reset();
        undo();
        return DRAV_NO_MEMORY;
    }
    core_.setState(kStateBuffers);
    return DRAV_OK;
}

DravResult DravMmeDriver::releaseBuffers() {
    // Streaming stops before any memory goes, since the core and the host's callback work in these
    // buffers. Afterwards the addresses handed out by allocateBuffers() are invalid.
    if (!core_.hasState(kStateBuffers)) return DRAV_NOT_POSSIBLE;
    if (core_.hasState(kStateStreaming)) stopStreaming();
    core_.unprepareDirection(true);
    core_.unprepareDirection(false);
    core_.freeChannelTables();
    inputBlock_.reset();
    outputBlock_.reset();
    core_.clearState(kStateBuffers);
    return DRAV_OK;
}

namespace {

// A copy of a port list with records of its own.
struct ListCopy {
    PortList list{};
    std::unique_ptr<WavePortSettings[]> records;
    bool take(const PortList& from) {
        list = from;
        // Allocates at least one record, so that an empty list still has a non-null pointer; the
        // setup panel reads a null pointer as a list that was skipped.
        records.reset(new (std::nothrow) WavePortSettings[from.count ? from.count : 1]);
        if (!records) return false;
        std::copy(from.records, from.records + from.count, records.get());
        list.records = records.get();
        return true;
    }
    // Both copies must have been taken from the same list, because the count is not adjusted.
    // Copying the whole PortList instead would leave this copy pointing at the other one's
    // records.
    void assign(const ListCopy& from) {
        list.modified = from.list.modified;
        std::copy(from.records.get(), from.records.get() + from.list.count, records.get());
    }
};

}  // namespace

int32_t DravMmeDriver::simulate(uint32_t parent, const PortList& inputs, const PortList& outputs, int32_t options,
                                int32_t rate) {
    ListCopy saved[2];
    // Arranged to match lists_, where the outputs come first, although the parameters name the
    // inputs first.
    const PortList* from[2] = {&outputs, &inputs};
    for (int i = 0; i < 2; ++i) {
        if (!saved[i].take(lists_[i])) return -1;
        // The given records replace the driver's; a list longer than the driver's own is cut.
        const uint16_t n = std::min(lists_[i].count, from[i]->count);
        if (lists_[i].records) std::copy(from[i]->records, from[i]->records + n, lists_[i].records);
    }
    const int32_t savedOptions = core_.options.load(), savedRate = rate_;
    // The test acts as a host and brings callbacks of its own, so the real host's are remembered
    // and put back at the end.
    DravCallbacks* savedCallbacks = core_.callbacks.load();
    const bool wasOpen = isOpen();
    if (wasOpen) close();
    // Options and rate go in while the driver is closed, since reopen() creates the descriptors
    // from them. Unlike testSetup(), this function writes neither verdict nor settings to the
    // store.
    core_.options.store(options);
    rate_ = rate;
    int32_t verdict = -1;
    if (reopen()) {
        SelfTest& test = services_.selfTest();
        verdict = test.prepare(this, kSelfTestMs);
        if (verdict == 0) verdict = test.run(parent, this, 1, 0);
        test.release(this);
        close();
    }
    // Everything is restored before the last reopen(), which would otherwise open the ports with
    // the simulated setup.
    for (int i = 0; i < 2; ++i) {
        if (lists_[i].records) std::copy(saved[i].records.get(), saved[i].records.get() + lists_[i].count, lists_[i].records);
        lists_[i].modified = saved[i].list.modified;
    }
    core_.options.store(savedOptions);
    rate_ = savedRate;
    core_.callbacks.store(savedCallbacks);
    if (wasOpen) reopen();
    return verdict == 0 ? 0 : -1;
}

DravResult DravMmeDriver::openSetupPanel() {
    if (!textsLoaded_) {
        core_.setError(kErrNoTexts);
        return DRAV_NOT_POSSIBLE;
    }
    core_.dialogWord = 0;
    // The dialogs edit the working copies, while saved holds the state that each pass of the setup
    // dialog starts from. The driver's own lists stay unchanged until the person has accepted.
    ListCopy working[kPortListCount], saved[kPortListCount];
    for (int i = 0; i < kPortListCount; ++i) {
        if (!lists_[i].count || !lists_[i].records) continue;
        if (!working[i].take(lists_[i]) || !saved[i].take(lists_[i])) return DRAV_NO_MEMORY;
    }
    // The list headers are copied, but their record pointers still lead to the working records.
    // Edits to records thus arrive directly, and only the modified flag has to be copied back
    // after the dialog.
    auto workingLists = [&] {
        static_assert(kPortListCount == 4);
        return std::array<PortList, kPortListCount>{working[0].list, working[1].list, working[2].list, working[3].list};
    };
    const int32_t savedOptionsAtStart = core_.options.load();
    const std::string presetAtStart = services_.currentPresetName();
    int32_t savedOptions = savedOptionsAtStart, savedRate = rate_;
    int32_t options = 0, rate = 0;
    bool apply = false;
    for (bool again = true; again;) {
        again = false;
        // Each pass starts from the saved state, so edits from an earlier pass are gone unless the
        // advanced options were accepted with them.
        for (int i = 0; i < kPortListCount; ++i)
            if (working[i].records) working[i].assign(saved[i]);
        options = savedOptions;
        rate = savedRate;
        auto shown = workingLists();
        const int32_t answer = services_.runSetupDialog(*this, shown.data(), &options, &rate, &core_.dialogWord);
        for (int i = 0; i < kPortListCount; ++i) working[i].list.modified = shown[i].modified;
        // Answer 5 accepts the panel and 6 asks for the advanced options; any other answer leaves
        // the loop without applying.
        if (answer == 5) {
            apply = true;
        } else if (answer == 6) {
            const int32_t advanced = services_.runAdvancedOptions(*this, shown.data(), &options, &rate);
            // From 1 upwards the working state, including edits made in the setup dialog before,
            // becomes the start of the next pass. 2 also applies everything and ends the loop;
            // below 1 the setup dialog returns with the earlier values.
            if (advanced >= 1) {
                for (int i = 0; i < kPortListCount; ++i)
                    if (saved[i].records) saved[i].assign(working[i]);
                savedOptions = options;
                savedRate = rate;
            }
            if (advanced == 2) apply = true;
            again = advanced != 2;  // another pass of the setup dialog
        }
    }
    if (!apply) {
        // The lists and options were edited only in copies, but the preset may already have been
        // switched by a dialog, so it is the one thing to put back.
        if (services_.currentPresetName() != presetAtStart) services_.restorePreset(presetAtStart);
        return DRAV_OK;
    }

    bool changed = options != savedOptionsAtStart || rate != rate_ || (core_.dialogWord & 0x4000);
    // Stored even when nothing turns out to have changed; the comparison only decides whether the
    // running driver has to follow and whether a test is offered.
    services_.writeOptions(options, rate);
    for (int i = 0; i < kPortListCount; ++i) {
        if (!working[i].records) continue;
        for (uint16_t r = 0; r < lists_[i].count; ++r)
            if (std::memcmp(&working[i].records[r], &lists_[i].records[r], sizeof(WavePortSettings)) != 0) changed = true;
        services_.savePortList(working[i].list, working[i].list.modified != 0);
    }
    if (!changed) return DRAV_OK;
    for (int i = 0; i < kPortListCount; ++i) {
        if (!working[i].records) continue;
        std::copy(working[i].records.get(), working[i].records.get() + lists_[i].count, lists_[i].records);
        lists_[i].modified = working[i].list.modified;
        // A new rate takes effect when the driver is opened again.
        if (rate != rate_)
            for (uint16_t r = 0; r < lists_[i].count; ++r) lists_[i].records[r].format.sampleRate = uint32_t(rate_);
    }

    // Three ways on: the person does not want the prompt, so the options apply untested; a
    // simulation in the panel already passed, so the untested mark goes without a second test; or
    // the prompt asks whether to test now.
    if (config_.alert & 0x4) {
        core_.options.store(options);
    } else if (core_.dialogWord & 0x8000) {
        core_.setupStatus &= ~kSetupUntested;
        services_.writeSyncTest(core_.setupStatus, false);
        core_.options.store(options);
    } else {
        int32_t alert = config_.alert;
        const int32_t answer = services_.selfTest().prompt(this, SelfTest::kChanged, &alert);
        if (alert != config_.alert) {
            config_.alert = alert;
            if (alert & (kAlertNoChangedPrompt | kAlertNoUntestedPrompt)) services_.writeAlert(alert);
        }
        if (answer == 1) {
            // The test replaces the host's callbacks with its own. They are kept here and put
            // back, because the reset request at the end must reach the host.
            DravCallbacks* keep = core_.callbacks.load();
            close();
            // With one direction running at a time the reference follows the start order: the
            // outputs when they start first, else the inputs.
            if (!(options & kOptFullDuplex)) {
                if (options & kOptOutputsFirst)
                    options &= ~kOptInputsReference;
                else
                    options |= kOptInputsReference;
            }
            core_.options.store(options);
            bool opened = false;
            testSetup(1, 0, &opened, rate);   // the panel's rate stays the stored one
            core_.callbacks.store(keep);
        } else {
            showText(62);
            // The declined test leaves its mark in the store, so that the next firstStart() can
            // ask about it.
            core_.setupStatus |= kSetupUntested;
            services_.writeOptions(options, rate);
            services_.writeSyncTest(core_.setupStatus, false);
        }
    }
    // Callbacks mean that a host has used this driver. It is asked to reset, because its buffers
    // and the ports still follow the setup from before.
    if (DravCallbacks* cb = core_.callbacks.load()) {
        services_.writeSyncTest(core_.setupStatus, true);
        if (cb->driverMessage) cb->driverMessage(DRAV_MSG_RESET_REQUEST, 0, nullptr, nullptr);
    }
    return DRAV_OK;
}

int32_t DravMmeDriver::extendedCall(int32_t, void*) { return 0; }

DravResult DravMmeDriver::signalOutputReady() { return DRAV_OK; }

// ---- what the core shows ----

void DravMmeDriver::showPortError(int direction, int portIndex, int stage, uint32_t code, uint32_t systemError) {
    // Only failures of running ports take the way through the window; input port 3 travels as
    // 0x10003. Without a window, or when the post fails, the error is shown directly on the
    // calling thread.
    if (stage == kStageRunning && noticeWindow_ &&
        plat::win::post_message(plat::win::WinId{noticeWindow_}, kMsgPortFailure,
                                uintptr_t(direction) << 16 | uintptr_t(portIndex & 0xFFFF), intptr_t(code)))
        return;
    showPortErrorNow(direction, portIndex, code, systemError);
}

void DravMmeDriver::showPortErrorNow(int direction, int portIndex, uint32_t code, uint32_t systemError) {
    const auto& ports = direction == 1 ? core_.inputs : core_.outputs;
    // The question mark remains when no current port has this index, so an error is still shown
    // with its code.
    std::string device = "?", deviceText;
    for (auto& d : ports) {
        if (d->portIndex != portIndex) continue;
        device.assign(d->settings.aliasName, strnlen(d->settings.aliasName, sizeof d->settings.aliasName));
        // The system's own words on what the device refused or met (an open, its pacing).
        if (d->settings.waveDeviceId >= 0)
            deviceText = plat::wave::device_error_text(direction == 1 ? plat::wave::Dir::In : plat::wave::Dir::Out,
                                                       static_cast<uint32_t>(d->settings.waveDeviceId));
    }
    // The device error dialog comes first. When the texts are missing or the dialog could not be
    // shown, the same facts go into a plain message box.
    if (texts_.ready() &&
        dialogShown(::showPortError(texts_, core_, plat::win::WinId{window_}, device.c_str(), code, systemError,
                                    deviceText.c_str())))
        return;
    std::string text = "Device: " + device + "\nErrorcode: " + shownErrorCode(code, systemError);
    char description[256];
    fallbackErrorText(code, description, sizeof description);
    text += "\n";
    text += description;
    if (!deviceText.empty()) text += "\n" + deviceText;
    services_.messageBox(window_, text.c_str(), kMessageCaption);
}

bool DravMmeDriver::warnMissingDirection(uint32_t code) {
    // The alert's answer: whether the person asked not to see it again.
    if (texts_.ready()) {
        bool shown = false;
        // The result counts only when the dialog really appeared. Otherwise the message box below
        // gives the warning, and the answer is that it may come again.
        const int cleared = ::showAlert(texts_, core_, plat::win::WinId{window_}, code, 0, &shown);
        if (shown) return cleared == 1;
    }
    services_.messageBox(window_,
                         code == kErrNoInputPort
                             ? "The audio input is not activated. Recording audio is not possible."
                             : "The audio output is not activated. Playing back audio is not possible.",
                         kMessageCaption);
    return false;  // without the texts there is no alert dialog and no choice to stop the warning
}

void DravMmeDriver::warnNoRealtime() {
    services_.messageBox(window_,
                         "The audio driver runs without real-time priority. Playing back and recording "
                         "audio may drop out while the computer is busy.",
                         kMessageCaption);
}
