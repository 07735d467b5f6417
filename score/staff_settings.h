#pragma once
// The staff settings record: what a track's staff shows (split point, key and clef, display
// values, voices, polyphony, size, lines, display switches) as one 42-byte record. It is
// filled from a staff, edited in the staff settings dialog or taken from a preset, and applied
// back to the staff, the track's settings node and the track record, after which the score
// is rebuilt as far as needed. The layout part keeps the same record in a 7-bit transfer
// form. User-interface thread only.

#include <cstddef>
#include <cstdint>

struct StaffRecord;
struct TrackRecord;
struct TrackSettings;

struct StaffSettings {
    uint8_t splitPoint;           // @0 0: one staff
    uint8_t optionBit;            // @1 bit 0x400 of the settings node's flag word
    int16_t noteValue;            // @2 note display quantise index
    int16_t endValue;             // @4 end display quantise index
    int8_t key;                   // @6
    int8_t clef;                  // @7
    int8_t tabKey;                // @8 of the tablature staff; -1 (0xFF) none or unchanged
    int8_t tabClef;               // @9
    int8_t voices[8][2];          // @10 a channel or -1 for an empty entry, and its second byte
    int16_t polyphonyMode;        // @26 0 split mode, else voices by channel
    uint8_t displayOptions[2];    // @28
    uint16_t displayWord;         // @30 0x8000 the kind of settings, 0x4000 one line
    int16_t transposition;        // @32
    int16_t sizePercent;          // @34
    uint8_t lineCount;            // @36
    uint8_t lineDistance;         // @37
    uint16_t displayFlags;        // @38 the staff's display flags
    uint8_t options[2];           // @40
};
static_assert(sizeof(StaffSettings) == 42);
static_assert(offsetof(StaffSettings, voices) == 10 && offsetof(StaffSettings, polyphonyMode) == 26 &&
              offsetof(StaffSettings, transposition) == 32 && offsetof(StaffSettings, displayFlags) == 38 &&
              offsetof(StaffSettings, options) == 40);

// The record while it is open, with what binds it to its staff.
struct OpenStaffSettings {
    StaffSettings record;
    bool notLastTrack;            // the staff's track is not the window's last
    bool notFirstInSystem;
    void (*refill)(StaffRecord* staff, OpenStaffSettings* open, bool bind);
    int16_t (*apply)(OpenStaffSettings* open);
    StaffRecord* staff;
    StaffRecord* tabStaff;        // the tablature staff of the staff's track, or none
    bool rebuildNeeded;
    bool changed;                 // the voices or the split changed: the track is read again
    bool bound;
    bool applyAlways;             // applied even when nothing differs
};
extern OpenStaffSettings openStaffSettings;

// Preset application (the preset list sets it while it applies one): 0 none; 1 the first
// mode, where the staff's key also becomes the record's key and tablature key; 2 the other.
extern int16_t staffPresetMode;
// Set when a record was applied with Alt alone held: the next staves take it without a
// dialog.
extern bool staffTemplateRemembered;

// Display flags that lay the staff out again when they change.
constexpr uint16_t kStaffSettingsLayoutFlags = 0x3FC0;
// The flag word's option bit and the bits that outlive an unchanged option bit.
constexpr uint16_t kSettingsOptionBit = 0x400;
constexpr uint16_t kSettingsKeptFlags = 0x1800;

// The settings of a staff: the record filled, the dialog run, the result applied.
void open_staff_settings(StaffRecord* staff);
// Copies the staff's fields into the record; binds the record to the staff (bind: sets the
// bound flag too).
void fill_staff_settings(StaffRecord* staff, OpenStaffSettings* open, bool bind);
// 1, or 0 when the staff records could not be rebuilt (the window's flag 0x2000 is set).
int16_t apply_staff_settings(OpenStaffSettings* open);

// The transfer form: 92 bytes of a 104-byte buffer, each 16-bit value in three 7-bit bytes.
constexpr int kStaffSettingsFormBytes = 104;
constexpr int kStaffSettingsFormUsed = 92;
void pack_form_value(uint16_t value, uint8_t* out);
uint16_t unpack_form_value(const uint8_t* in);
// The staff's record in the transfer form (bytes 92..103 zero; the layout part adds its end
// byte 0xFF at 102).
void pack_staff_settings(StaffRecord* staff, uint8_t* buffer);
// The record of a transfer form applied to the staff: 1 applied (or what applying answered);
// -1 for a damaged form, which changes nothing. A raw byte 0xFF before byte 92 ends the form
// there: the fields after it stay as the staff has them.
int16_t unpack_staff_settings(StaffRecord* staff, const uint8_t* buffer);
// The record of a transfer form over a record as it stands: 1 read, 0 damaged (the record
// is then unchanged).
int16_t read_staff_settings_form(const uint8_t* buffer, StaffSettings* record);

// The track record behind a staff (its slot's track), or none.
TrackRecord* staff_track_record(const StaffRecord* staff);
// The tablature staff of a staff: another staff of its track and system marked tablature.
StaffRecord* tablature_staff_of(const StaffRecord* staff);
