/*
 * Turns the stored integers and floats of the mixer's controls into the text a user reads, and
 * typed text or steps back into stored values. Volume, meter, pan, gain, Q and frequency derive
 * their text from the number itself, while the bus, effect and channel choices use it as an index
 * and ask the global bus set, effect host or mixer device for a name. Those globals may be null,
 * so the name lookups start from an empty buffer or fall back to a fixed text. Typed input and
 * steps end in a by-user setter.
 */
#include "mixer/mixer_values.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include "audio/system/audio_system.h"
#include "audio/system/channel_levels.h"
#include "audio/system/host_busses.h"
#include "framework/core/class_registry.h"
#include "framework/core/string.h"
#include "mixer/effect_host.h"
#include "mixer/mixer_device.h"
#include "mixer/mixer_window_links.h"
#include "mixer/stored_effect.h"

// ORBFrequencyValue has no entry here because it declares no class record of its own and answers
// with UFloatValue's.
CM_DEFINE_CLASS(ORBVolumeValue, 0);
CM_DEFINE_CLASS(ORBMeterValue, 0);
CM_DEFINE_CLASS(ORBPanValue, 0);
CM_DEFINE_CLASS(ORBPanVolumeValue, 0);
CM_DEFINE_CLASS(ORBGainValue, 0);
CM_DEFINE_CLASS(ORBQValue, 0);
CM_DEFINE_CLASS(ORBSendBusValue, 0);
CM_DEFINE_CLASS(ORBInputBusValue, 0);
CM_DEFINE_CLASS(ORBEffectTypeValue, 0);
CM_DEFINE_CLASS(ORBMasterBusValue, 0);
CM_DEFINE_CLASS(ORBChannelBusValue, 0);
CM_DEFINE_CLASS(ORBChannelValue, 0);
CM_DEFINE_CLASS(ORBFxOutputBusValue, 0);

namespace {

constexpr int32_t kNameRoom = 96;   // the bus set's and the host's names take at most 80

// The number "%f" reads from the front of a text; 0 when it holds none.
double scanned(const char* text)
{
    double x = 0;
    if (text == nullptr || !UValue::scanNumber(text, x)) return 0;
    return x;
}

// A bus name without its " L" / " R" ending.
void busText(int32_t bus, CmString& out)
{
    char name[kNameRoom] = {};
    if (host_busses != nullptr) host_busses->busName(bus, name, true);
    out.assign(name);
}

}  // namespace

void ORBVolumeValue::getText(CmString& out) const
{
    char text[16] = {};
    // The shift maps 0..32767 to the table's positions 0..127, so 256 neighbouring levels share
    // one text.
    level_table.fader_text(getValue() >> 8, text);
    out.assign(text);
}

void ORBMeterValue::getText(CmString& out) const
{
    char text[16] = {};
    level_table.meter_text(getValue(), text);
    // Cutting at the last dot truncates instead of rounding: "-12.7" becomes "-12". A text without
    // a dot stays whole.
    if (char* dot = std::strrchr(text, '.')) *dot = '\0';
    out.assign(text);
}

void ORBPanValue::getText(CmString& out) const
{
    // k runs from 0 to 127. Value 0 gives "L 64" and 15872 (k = 62) gives "L 2"; k = 63 and 64
    // both read as centre, which is why neither side has a step 1; k = 65 gives "R 2" and 127
    // gives "R 64".
    const int32_t k = getValue() >> 8;
    char text[16];
    if (k <= 62) std::snprintf(text, sizeof text, "L %ld", long(64 - k));
    else if (k <= 64) std::snprintf(text, sizeof text, "<C>");
    else std::snprintf(text, sizeof text, "R %ld", long(k - 63));
    out.assign(text);
}

ORBPanVolumeValue::ORBPanVolumeValue() : UValue(kValueKindNumeric | kValueEnabled) {}

int32_t ORBPanVolumeValue::getValue() const { return target_ != nullptr ? target_->getValue() : 0; }
int32_t ORBPanVolumeValue::getMin() const { return target_ != nullptr ? target_->getMin() : 0; }
int32_t ORBPanVolumeValue::getMax() const { return target_ != nullptr ? target_->getMax() : 0; }
bool ORBPanVolumeValue::isLocked() const { return target_ != nullptr && target_->isLocked(); }

void ORBPanVolumeValue::setValue(int32_t value)
{
    if (target_ != nullptr) target_->setValue(value);
}

void ORBPanVolumeValue::setValueByUser(int32_t value)
{
    if (target_ != nullptr) target_->setValueByUser(value);
}

void ORBPanVolumeValue::lock()
{
    if (target_ != nullptr) target_->lock();
}

void ORBPanVolumeValue::unlock()
{
    if (target_ != nullptr) target_->unlock();
}

void ORBPanVolumeValue::setNotify(bool notify)
{
    if (target_ != nullptr) target_->setNotify(notify);
}

void ORBPanVolumeValue::increment()
{
    // 256 is one position of the volume and pan texts, which drop the low 8 bits. The target's own
    // increment() is not used.
    if (target_ != nullptr) target_->setValueByUser(target_->getValue() + 256);
}

void ORBPanVolumeValue::decrement()
{
    if (target_ != nullptr) target_->setValueByUser(target_->getValue() - 256);
}

void ORBPanVolumeValue::getText(CmString& out) const
{
    if (target_ != nullptr) target_->getText(out);
    else out.assign("");
}

bool ORBPanVolumeValue::setText(const char* text)
{
    double result = 0;
    // The text is evaluated against the target's raw number, not against the text getText shows.
    // On failure the target keeps its value.
    if (target_ == nullptr || !evaluateText(text, getValue(), true, result)) return false;
    setValueByUser(toInt(result));
    return true;
}

int32_t ORBGainValue::eqType() const
{
    // Looked up on each call, because the same stored gain reads differently when the channel's EQ
    // type changes: 24574 is 6.0 dB for type 0 and 12.0 dB otherwise. Without a device or
    // parameter the wider range applies.
    UValue* type = mixer_device != nullptr ? mixer_device->channelParameter(kEqTypeId, channel_, 0) : nullptr;
    return type != nullptr ? type->getValue() : 1;
}

// 68 steps are 0.1 dB in the +-24 dB range (68 * 480 / 32766 = 0.996 tenths) and half of that in
// the +-12 dB range.
void ORBGainValue::increment() { setValueByUser(getValue() + 68); }
void ORBGainValue::decrement() { setValueByUser(getValue() - 68); }

void ORBGainValue::getText(CmString& out) const
{
    const double v = getValue();
    // t is the gain in tenths of a dB, rounded to the nearest. For type 0, 32766 gives 240 - 120 =
    // 120, shown as "12.0", and 16383 gives 0.
    const int32_t t = eqType() == 0 ? int32_t(std::floor(v * 240 / 32766 - 120 + 0.5))
                                    : int32_t(std::floor(v * 480 / 32766 - 240 + 0.5));
    const int32_t a = std::abs(t);
    char text[16];
    // The sign is printed apart from the digits, since -5 / 10 is 0 in integers and "-0.5" would
    // lose its minus.
    std::snprintf(text, sizeof text, "%s%d.%01d", t < 0 ? "-" : "", int(a / 10), int(a % 10));
    out.assign(text);
}

bool ORBGainValue::setText(const char* text)
{
    const double x = scanned(text);
    // Inverse of getText, so both must use the same ranges: 6 dB of type 0 is 18 * 32766 / 24 =
    // 24574.5 before toInt. Text without a number counts as 0 dB, which is 16383 in both ranges.
    const double v = eqType() == 0 ? (x + 12) * 32766 / 24 : (x + 24) * 32766 / 48;
    setValueByUser(toInt(v));
    return true;
}

// 668 * 49 / 32767 is 0.999, so a step moves the shown width by about one hundredth.
void ORBQValue::increment() { setValueByUser(getValue() + 668); }
void ORBQValue::decrement() { setValueByUser(getValue() - 668); }

void ORBQValue::getText(CmString& out) const
{
    char text[16];
    // Integer division spreads the range over 50..99: 0 shows "+0.50", 16384 shows "+0.74" and
    // only 32767 reaches "+0.99".
    std::snprintf(text, sizeof text, "+0.%02d", int(getValue() * 49 / 32767 + 50));
    out.assign(text);
}

bool ORBQValue::setText(const char* text)
{
    const double x = scanned(text);
    // Undoes the scale of getText: 0.75 becomes 25 / 49 of 32767, about 16718.
    setValueByUser(toInt((x * 100 - 50) / 49 * 32767));
    return true;
}

ORBFrequencyValue::ORBFrequencyValue() : UFloatValue(20.0f, 16000.0f)
{
    setFloat(20.0f);
    setDecimals(4);
}

// Returns null when memory runs out, so the caller has to test the result.
CmObject* ORBFrequencyValue::clone() const { return new (std::nothrow) ORBFrequencyValue(*this); }

void ORBFrequencyValue::setFrequency(float hz) { setFloat(hz); }
void ORBFrequencyValue::setFrequencyByUser(float hz) { setFloatByUser(hz); }
void ORBFrequencyValue::increment() { setFrequencyByUser(getFloat() + 1.0f); }
void ORBFrequencyValue::decrement() { setFrequencyByUser(getFloat() - 1.0f); }

void ORBFrequencyValue::getText(CmString& out) const
{
    char text[24];
    std::snprintf(text, sizeof text, "%d Hz", int(getFloat() + 0.5f));
    out.assign(text);
}

bool ORBFrequencyValue::setText(const char* text)
{
    double result = 0;
    if (!evaluateText(text, getFloat(), false, result)) return false;
    // Converting a double beyond float's range is undefined, so the result is first held within
    // what a float can take. The frequency limits are applied afterwards by the setter.
    setFrequencyByUser(float(std::fmin(std::fmax(result, -3.0e38), 3.0e38)));
    return true;
}

void ORBSendBusValue::getText(CmString& out) const
{
    const int32_t n = getValue();
    char name[kNameRoom] = {};
    if (n < 2) {
        // Values 0 and 1 are slots in the effect host, so their name is that of the effect loaded
        // there, or the empty-slot text. From 2 on the bus set names the destination.
        const std::string effect =
            effect_display_name(effect_host != nullptr ? effect_host->effectAt(kSendSlot, -1, n) : nullptr);
        out.assign(!effect.empty() ? effect.c_str() : audio_text(kTextEmptySendSlot));
        return;
    }
    if (host_busses != nullptr) host_busses->sendDestinationName(n, name);
    out.assign(name);
}

void ORBInputBusValue::getText(CmString& out) const
{
    const int32_t n = getValue();
    // The list of active inputs can be shorter than the stored index, so the index is checked
    // against the current count before a name is asked for.
    if (host_busses == nullptr || n < 0 || n >= host_busses->activeInputCount()) {
        out.assign(audio_text(kTextNoInput));
        return;
    }
    char name[kNameRoom] = {};
    host_busses->activeInputName(n, name);
    out.assign(name);
}

void ORBEffectTypeValue::getText(CmString& out) const
{
    const int32_t n = getValue();
    if (n > 0) {
        char name[kNameRoom] = {};
        // 0 is kept for "none", so value 1 is entry 0 of the scanned list.
        if (effect_host != nullptr) effect_host->pluginInfo(n - 1, name);
        out.assign(name);
        return;
    }
    // The owner's rack decides the wording for an empty slot; a value without an owner gets rack
    // kind -1 and reads "No Effect".
    out.assign(mixer_rack_kind(getOwner()) == 4 ? "No ORB Instr." : "No Effect");
}

void ORBMasterBusValue::getText(CmString& out) const
{
    char name[kNameRoom] = {};
    // The value counts port pairs, the bus set single ports: value 3 asks for port 6.
    if (host_busses != nullptr) host_busses->outputPortName(2 * getValue(), name, true);
    out.assign(name);
}

void ORBChannelBusValue::getText(CmString& out) const { busText(getValue(), out); }
void ORBFxOutputBusValue::getText(CmString& out) const { busText(2 * getValue(), out); }

int32_t ORBChannelValue::getMax() const
{
    // Asked of the device each time, so the limit follows its channel count: 24 channels give 23.
    // Without a device the constructor's limit holds.
    return mixer_device != nullptr ? mixer_device->getChannelCount() - 1 : UIntValue::getMax();
}

void ORBChannelValue::getText(CmString& out) const
{
    char name[kNameRoom] = {};
    if (mixer_device != nullptr) mixer_device->channelName(getValue(), name, sizeof name);
    out.assign(name);
}
