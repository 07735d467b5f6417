#pragma once
// The audio filter over one LADSPA plug-in, made by the class ids the bridge registers
// (ladspa_bridge.h): an input pin carrying the plug-in's audio inputs and an output pin
// carrying its audio outputs as interleaved channels (1 or 2 each), PCM 16-bit or 32-bit
// float (float first), 44100 or 48000 Hz. Receive runs the plug-in on the sample and writes the
// result into a buffer of the downstream allocator; it allocates nothing.
//
// The control inputs are the filter's state: IPersistStream saves them ("LDF1", their count,
// one little-endian float each) and one property page shows a trackbar and a value per
// control. A plug-in without control inputs offers neither.

#include <cstdint>
#include <string>

#include "platform/media/filters/filter_interfaces.h"

namespace plat::filters {

// The property page of the LADSPA filters.
inline constexpr Guid kClsidLadspaPage{0x4C4D0100, 0x0001, 0x4655, {0x80, 0x00, 0x46, 0x4C, 0x54, 0x52, 0x49, 0x53}};
inline constexpr Guid kIidLadspaControls = filter_iid(40);
inline constexpr const char* kLadspaPageClass = "LumiselFilterPage";
inline constexpr const char* kLadspaPageTitle = "Controls";
inline constexpr const char* kLadspaPersistMagic = "LDF1";
// Trackbar steps of a control's range.
inline constexpr int kLadspaTrackSteps = 1000;

struct ControlInfo {
    std::string name;
    float min = 0.0f, max = 1.0f, initial = 0.0f;
    bool logarithmic = false, integer = false, toggled = false;
};

// What the property page reads and sets of the filter. Values are kept in range.
struct ILadspaControls : com::IUnknown {
    virtual int controlCount() = 0;
    virtual bool controlInfo(int index, ControlInfo* out) = 0;
    virtual float controlValue(int index) = 0;
    virtual bool setControlValue(int index, float value) = 0;
protected:
    ~ILadspaControls() = default;
};

// A new filter for a bridge class id, asked for `iid`: kClassNotRegistered when the registry
// has no LADSPA entry for it, kModuleNotFound when the library or its label is gone.
HResult create_ladspa_filter(const Guid& clsid, const Guid& iid, void** out);
HResult create_ladspa_page(const Guid& iid, void** out);
// LADSPA filters, pages and their enumerators alive in the process.
int live_ladspa_objects();
int live_ladspa_pages();

// A control's trackbar position (0..kLadspaTrackSteps) and back.
int control_to_track(const ControlInfo& c, float value);
float track_to_control(const ControlInfo& c, int position);
// The value text shown beside the trackbar.
std::string control_text(const ControlInfo& c, float value);

}  // namespace plat::filters
