#pragma once
// The value entry field: one number (or, for a few kinds, a choice or a text) shown in a
// rectangle of the current drawing window, edited in place. A press steps the value with
// auto-repeat (primary button, wheel towards the user and keypad minus decrease; secondary
// button, wheel away and keypad plus increase), Ctrl held turns mouse travel into steps, and
// a double click opens typed entry in the text popup. The value kind (1..31) decides how the
// value is stored, shown, typed and limited; for times, positions, tempi, signatures and
// hundredths the part of the field the press landed on decides the step.
//
// Typed texts are outside input: a text that does not read as the kind's form keeps the old
// value. One entry runs at a time (its working value is shared state); user-interface thread
// only.

#include <cstdint>
#include "framework/ui/windows/classic_window.h"
#include "platform/base/export.h"

using ValueFormat = void (*)(int32_t value, char* buffer);
using ValueParse = int32_t (*)(const char* text);
using ValueBeforeChange = void (*)(intptr_t user);
using ValueChanged = void (*)(intptr_t user, const char* text);

// The caller zeroes it, fills what it needs and passes it to edit_value.
struct ValueEntry {
    void* target;              // a byte, 16-bit or 32-bit number by kind; kind 6 the text buffer
    int16_t kind;              // 1..31; rewritten to the sub-field kind the press chose
    int16_t rect[4];           // left, top, right, bottom in the current window
    int32_t minimum;
    int32_t maximum;
    int32_t step;
    int16_t option;            // typed length; time format 0..3 for kinds 16..20
    ValueFormat format;        // null: decimal
    ValueParse parse;          // null: decimal
    ValueBeforeChange before_change;  // before each new value is stored, or null
    ValueChanged changed;      // after each stored change; when set the field is not redrawn
    intptr_t user;
    ValueChanged program_changed;  // kind 9: the new program number's text
    intptr_t user2;
    uint8_t* program;          // kinds 9, 11, 12: MIDI program number
    ValueChanged port_changed; // kind 9: the new port's name
    intptr_t user3;
    uint8_t* port;             // kinds 9..12 and 31: MIDI output port
    ValueChanged name_changed; // kinds 10, 11, 12, 31: the program name stored for (program, port)
    intptr_t user4;
};

// Value kinds the entry names.
enum ValueKind : int16_t {
    kValueText = 6,
    kValueNote = 7,
    kValueProgramName = 9,
    kValueChannel = 10,
    kValuePortAny = 11,
    kValuePortOutput = 12,
    kValueBar = 13,
    kValueBeat = 14,
    kValueTick = 15,
    kValueHours = 16,
    kValueSubframes = 20,
    kValueTempo = 21,
    kValueTempoFine = 22,
    kValueNumerator = 23,
    kValueDenominator = 24,
    kValueHundredths = 27,
    kValueScale = 30,
    kValueOneBased = 31,
};

// Runs the whole interaction: 0 for a kind outside 1..31, when the port menu of kinds 11 and
// 12 is cancelled, and while another entry runs; else 1.
int16_t edit_value(ValueEntry& entry);
// The value a typed text gives an entry of a stepped kind (the kind, option, limits and parse
// function of the entry; relative texts move current), limited to the entry's range; 0 when
// the text does not read as the kind's form and the value stays.
int16_t value_from_text(const ValueEntry& entry, int32_t current, const char* text, int32_t* out);
// Set by dialog value fields before edit_value: a raised frame while the mouse holds the
// field, a sunken one afterwards.
extern int16_t value_entry_framed;
// Set by a caller that opens an entry from a key or a menu, not a press: the entry takes a typed
// value at once instead of stepping by the last button. Cleared by the entry.
extern int16_t value_entry_typed;

// A kind-16 entry with step 1 and the option, with the fixed SMPTE field width (exported).
LUMISEL_EXPORT_C int16_t edit_smpte(const int16_t rect[4], int32_t* target, ValueChanged changed, intptr_t user,
                                    int32_t minimum, int32_t maximum, int16_t option);
// A kind-13 entry (bar position).
int16_t edit_position(const int16_t rect[4], int32_t* target, ValueChanged changed, intptr_t user, int32_t minimum,
                      int32_t maximum);
// The toolkit's value boxes: a kind-5 entry over the record (which the toolkit fills from the
// view and its value); every change goes to the record's change function. Whether a value
// was stored.
bool edit_framework_value(ValueEntryRecord& record);

// The MIDI port lists the port choice pops up and names: filled by the unit that owns the
// port lists. Without them the port choice is cancelled and ports have no names.
struct ValueEntryPortLists {
    // The chosen port byte, -1 when nothing was chosen; x, y in the current window.
    int16_t (*choose_port)(int16_t list_kind, int16_t current, int16_t x, int16_t y) = nullptr;
    // The display name of a port byte in a list kind.
    void (*port_name_text)(int16_t list_kind, int16_t port, char* output) = nullptr;
};
extern ValueEntryPortLists value_entry_port_lists;
