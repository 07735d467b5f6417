/*
 * Keeps the shell's settings in the registry under the local machine and moves them to and from
 * the program's variables. settings_io is the hub: a code picks the setting, direction 0 reads and
 * any other direction writes. Window places, recent files, the part background and the background
 * colour have routines of their own; other codes are looked up in a text table, then a number
 * table. Reads treat a missing or wrongly typed value as absent, so a default or the caller's
 * value stands. read_shell_settings, store_shell_settings and store_frame_place call the hub for
 * the variables they cover.
 */
#include "shell/start/settings_store.h"

#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include "platform/registry/registry.h"
#include "platform/win/codes.h"
#include "platform/win/windows/window.h"
#include "platform/win/windows/window_pos.h"
#include "shell/start/pending_services.h"
#include "shell/start/shell_state.h"

namespace reg = plat::reg;
namespace pw = plat::win;

// The same default, 1, is written again in background_colour_io for a missing value; change both
// together.
int16_t use_background_colour = 1;
// Stays as it is when no colour is stored, so this initial value is the real default.
uint32_t background_colour = 0;
char wave_editor_path[kWaveEditorSize] = {};
// This and the next two values are replaced by read_shell_settings, which falls back on the
// defaults in kNumberSettings; keep the two places equal.
int16_t segment_range_setting = 1;
int16_t dark_rulers = 1;
int16_t editor_colour_setting = 0;

namespace {

// Its loader may be null and is tested before use.
SettingsLink settings_link;

// Opens a key of the local machine for reading; null when it is missing.
reg::KeyRef open_for_reading(const char* subkey)
{
    reg::KeyRef key;
    if (subkey == nullptr || reg::open(reg::local_machine, subkey, reg::Access::Read, &key) != plat::Error::Success)
        return {};
    return key;
}

// A stored number: only a 4-byte REG_DWORD counts; anything else is damaged and missing.
std::optional<int32_t> read_number(const char* name)
{
    const reg::KeyRef key = open_for_reading(kSettingsKey);
    if (!key)
        return std::nullopt;
    int32_t number = 0;
    // Goes in as the room available and comes back as the stored size, which is why it can be
    // compared again after the query.
    uint32_t size = sizeof number;
    reg::Type type = reg::Type::None;
    const plat::Error e = reg::query(key, name, &type, &number, &size);
    reg::close(key);
    if (e != plat::Error::Success || type != reg::Type::Dword || size != sizeof number)
        return std::nullopt;
    return number;
}

// A stored text into a buffer of room bytes, always terminated. Only a REG_SZ that fits
// (with or without its stored terminator) is taken; otherwise the buffer keeps its contents.
bool read_text(const char* name, char* buffer, uint32_t room)
{
    if (buffer == nullptr || room == 0)
        return false;
    const reg::KeyRef key = open_for_reading(kSettingsKey);
    if (!key)
        return false;
    // The value is read into a buffer of its own, so a failed or refused read leaves the caller's
    // text untouched.
    std::string bytes(room, '\0');
    uint32_t size = room;
    reg::Type type = reg::Type::None;
    const plat::Error e = reg::query(key, name, &type, bytes.data(), &size);
    reg::close(key);
    if (e != plat::Error::Success || type != reg::Type::Text)
        return false;
    bytes.resize(size);
    // Counts up to the first zero byte, or all bytes when there is none. With room 4, "abc" gives
    // 3 with or without its terminator and is taken, while "abcd" gives 4 and is refused.
    const size_t length = std::min(bytes.find('\0'), bytes.size());
    if (length >= room)  // no room left for the terminator
        return false;
    std::memcpy(buffer, bytes.data(), length);
    buffer[length] = '\0';
    return true;
}

// The cast keeps the bits, so a negative coordinate survives: -8 is stored as 0xFFFFFFF8 and
// read_number returns -8 again.
void write_number(const char* name, int32_t number) { registry_write_dword(kSettingsKey, name, uint32_t(number)); }

void write_text(const char* name, const char* text, uint32_t room)
{
    // A caller's buffer without a terminator is stored only as far as it can be read back.
    const char* t = text != nullptr ? text : "";
    // Stores at most room - 1 characters and no terminator: with room 4, "abcdef" is stored as
    // "abc", which read_text accepts. room must be at least 1, or the subtraction wraps round.
    registry_write(kSettingsKey, name, t, uint32_t(strnlen(t, room - 1)), kRegText);
}

// A stored coordinate or size: the caller's value when missing or outside the 16-bit range
// (or, for a size, not positive).
int16_t read_coordinate(const std::string& name, int16_t fallback, bool size)
{
    const std::optional<int32_t> n = read_number(name.c_str());
    // The range is tested on the 32-bit number before narrowing; a stored 40000 would otherwise
    // turn into -25536.
    if (!n || *n < std::numeric_limits<int16_t>::min() || *n > std::numeric_limits<int16_t>::max())
        return fallback;
    if (size && *n <= 0)
        return fallback;
    return int16_t(*n);
}

// place supplies the fallback values and receives the result. The answer is the stored state, or
// -1 when it is missing, unknown or place is null.
int16_t read_window_group(const char* prefix, bool with_size, pw::WinId window, WindowPlaceRecord* place)
{
    if (place == nullptr)
        return -1;
    const std::string p = prefix;
    int16_t x = read_coordinate(p + "X", place->x, false);
    int16_t y = read_coordinate(p + "Y", place->y, false);
    const std::optional<int32_t> stored_state = read_number((p + "State").c_str());
    // The state becomes the frame's show command: only the four states the store writes count.
    int16_t state = -1;
    if (stored_state && (*stored_state == 0 || *stored_state == 2 || *stored_state == 3 || *stored_state == 5))
        state = int16_t(*stored_state);
    int16_t width = place->width;
    int16_t height = place->height;
    if (with_size) {
        width = read_coordinate(p + "W", place->width, true);
        height = read_coordinate(p + "H", place->height, true);
    }
    // A window stored as maximised (3) or minimised (2) is not moved, nor is one whose corner lies
    // beyond the right or lower screen edge: on a screen 1920 wide, x = 2500 leaves it where it
    // is. The place is still handed back. Without sizes the caller's width and height are applied,
    // so they must hold the window's real size.
    if (state != 3 && state != 2 && x <= screen_metrics.width && y <= screen_metrics.height && window)
        pw::move_window(window, x, y, width, height, false);
    *place = WindowPlaceRecord{x, y, width, height};
    return state;
}

void write_window_group(const char* prefix, bool with_size, pw::WinId window, const WindowPlaceRecord* place)
{
    if (place == nullptr)
        return;
    const std::string p = prefix;
    write_number((p + "X").c_str(), place->x);
    write_number((p + "Y").c_str(), place->y);
    if (with_size) {
        write_number((p + "W").c_str(), place->width);
        write_number((p + "H").c_str(), place->height);
    }
    // A maximised or minimised window can also count as visible, so visibility is tested last;
    // asked first, it would hide the other two states. 0 remains for a hidden window.
    int32_t state = 0;
    if (pw::is_zoomed(window))
        state = 3;
    else if (pw::is_iconic(window))
        state = 2;
    else if (pw::is_visible(window))
        state = 5;
    write_number((p + "State").c_str(), state);
}

// The numeric codes: their value name and default.
struct NumberSetting {
    int16_t code;
    const char* name;
    int16_t fallback;
};
// A code handled in the switch of settings_io never reaches this table, so a plain number setting
// needs only a row here.
constexpr NumberSetting kNumberSettings[] = {
    {kSettingsDarkRulers, "DarkRulers", 1},         {kSettingsSegmentRange, "OndelineSegmentRange", 1},
    {kSettingsAudioSuspend, "AudioSuspend", 1},     {kSettingsEditorColour, "EditorColor", 0},
    {kSettingsNumLockOnEdit, "NumLockOnEdit", 1},
};

const NumberSetting* number_setting(int16_t code)
{
    for (const NumberSetting& s : kNumberSettings)
        if (s.code == code)
            return &s;
    return nullptr;
}

// The text codes: value name and buffer size.
struct TextSetting {
    int16_t code;
    const char* name;
    uint32_t size;
};
constexpr TextSetting kTextSettings[] = {
    {kSettingsInitialFolder, "Initial Directory", kInitialFolderSize},
    {kSettingsPartBackground, "Partbackground", kPartBackgroundSize},
    {kSettingsWaveEditor, "WaveEditor", kWaveEditorSize},
};

const TextSetting* text_setting(int16_t code)
{
    for (const TextSetting& s : kTextSettings)
        if (s.code == code)
            return &s;
    return nullptr;
}

int16_t recent_files_io(bool reading, RecentFilesRecord* record)
{
    if (record == nullptr)
        return 0;
    // Clearing first makes every name without a stored value an empty string.
    if (reading)
        std::memset(record, 0, sizeof *record);
    for (int i = 0; i < kRecentFiles; ++i) {
        // The value names count from 1, so names[0] is stored as "1". Empty names are written too,
        // which replaces older entries left in the registry.
        const std::string name = std::to_string(i + 1);
        if (reading)
            read_text(name.c_str(), record->names[i], kRecentNameSize);
        else
            write_text(name.c_str(), record->names[i], kRecentNameSize);
    }
    // Reading answers the number of slots, not the number of names found.
    return reading ? int16_t(kRecentFiles) : int16_t(0);
}

int16_t part_background_io(bool reading, intptr_t value, char* buffer)
{
    if (!reading) {
        if (buffer != nullptr)
            write_text("Partbackground", buffer, kPartBackgroundSize);
        return 0;
    }
    // A local copy lets the picture load even when the caller passes no buffer. A given buffer
    // must hold kPartBackgroundSize bytes, as the whole array is copied. An empty stored name is
    // copied but loads nothing.
    char name[kPartBackgroundSize] = {};
    if (read_text("Partbackground", name, sizeof name)) {
        if (buffer != nullptr)
            std::memcpy(buffer, name, sizeof name);
        if (name[0] != '\0' && settings_link.load_part_background != nullptr)
            settings_link.load_part_background(name, int16_t(value));
    }
    return 0;
}

void background_colour_io(bool reading)
{
    if (!reading) {
        write_number("Use Lumora Background Color", use_background_colour);
        write_number("Lumora Background Color", int32_t(background_colour));
        return;
    }
    const std::optional<int32_t> on = read_number("Use Lumora Background Color");
    // A missing switch is set to 1, whereas a missing colour keeps its current value.
    use_background_colour = on ? int16_t(*on) : int16_t(1);
    if (const std::optional<int32_t> colour = read_number("Lumora Background Color"))
        background_colour = uint32_t(*colour);
}

}  // namespace

// The link is copied. Set it before the part background is read, or the name is fetched without
// its picture being loaded.
void set_settings_link(const SettingsLink& link) { settings_link = link; }

int16_t registry_read(const char* subkey, const char* name, void* buffer, uint32_t size)
{
    const reg::KeyRef key = open_for_reading(subkey);
    if (!key || name == nullptr || buffer == nullptr)
        return 0;
    uint32_t room = size;
    reg::Type type = reg::Type::None;
    const plat::Error e = reg::query(key, name, &type, buffer, &room);
    reg::close(key);
    // Success says nothing about the value's type or length, and neither is passed back;
    // read_number and read_text check both themselves where it matters.
    return e == plat::Error::Success ? 1 : 0;
}

int16_t registry_write(const char* subkey, const char* name, const void* data, uint32_t size, uint32_t type)
{
    // Null data is accepted only together with size 0.
    if (subkey == nullptr || name == nullptr || (data == nullptr && size != 0))
        return 0;
    reg::KeyRef key;
    // Creating rather than opening lets the first write succeed while the key does not exist yet.
    if (reg::create(reg::local_machine, subkey, reg::Access::Write, &key) != plat::Error::Success)
        return 0;
    const plat::Error e = reg::set(key, name, reg::Type(type), data, size);
    reg::close(key);
    return e == plat::Error::Success ? 1 : 0;
}

int16_t registry_write_binary(const char* subkey, const char* name, const void* data, uint32_t size)
{
    return registry_write(subkey, name, data, size, kRegBinary);
}

int16_t registry_write_dword(const char* subkey, const char* name, uint32_t number)
{
    return registry_write(subkey, name, &number, sizeof number, kRegDword);
}

int16_t registry_write_string(const char* subkey, const char* name, const char* text)
{
    const char* t = text != nullptr ? text : "";
    // The length leaves out the terminator, which read_text does not need.
    return registry_write(subkey, name, t, uint32_t(std::strlen(t)), kRegText);
}

int16_t registry_value_count(const char* subkey, uint32_t* count)
{
    const reg::KeyRef key = open_for_reading(subkey);
    if (!key || count == nullptr)
        return 0;
    reg::KeyInfo info;
    const plat::Error e = reg::info(key, &info);
    reg::close(key);
    // On failure the caller's count stays unchanged.
    if (e != plat::Error::Success)
        return 0;
    *count = info.values;
    return 1;
}

// The answer depends on the code: a window's show state, the number of recent file slots, or a
// number setting's value. Writes, texts and unknown codes answer 0.
int16_t settings_io(int16_t code, int16_t direction, intptr_t value, void* data)
{
    const bool reading = direction == 0;
    // Only the two window codes use value as a window; for others it is the number to store or the
    // argument for the picture loader.
    const pw::WinId window{uint32_t(value)};
    switch (code) {
    case kSettingsFrame:
    case kSettingsTransport: {
        const bool frame = code == kSettingsFrame;
        auto* place = static_cast<WindowPlaceRecord*>(data);
        // The frame flag also decides whether sizes are kept: the transport window has only its
        // position and state stored.
        if (reading)
            return read_window_group(frame ? "FRAME" : "TRANSPORT", frame, window, place);
        write_window_group(frame ? "FRAME" : "TRANSPORT", frame, window, place);
        return 0;
    }
    case kSettingsRecentFiles:
        return recent_files_io(reading, static_cast<RecentFilesRecord*>(data));
    case kSettingsPartBackground:
        return part_background_io(reading, value, static_cast<char*>(data));
    case kSettingsBackgroundColour:
        background_colour_io(reading);
        return 0;
    default:
        break;
    }
    if (const TextSetting* t = text_setting(code)) {
        if (reading)
            read_text(t->name, static_cast<char*>(data), t->size);
        else if (data != nullptr)
            write_text(t->name, static_cast<const char*>(data), t->size);
        return 0;
    }
    if (const NumberSetting* n = number_setting(code)) {
        if (!reading) {
            write_number(n->name, int32_t(value));
            return 0;
        }
        const std::optional<int32_t> stored = read_number(n->name);
        // Only the low 16 bits count, so a stored 65537 reads as 1; nothing is refused for its
        // range as a coordinate would be.
        return stored ? int16_t(*stored & 0xFFFF) : n->fallback;
    }
    return 0;
}

void read_shell_settings()
{
    // With nothing stored the path keeps its contents. store_shell_settings does not write it
    // back.
    settings_io(kSettingsWaveEditor, 0, 0, wave_editor_path);
    segment_range_setting = settings_io(kSettingsSegmentRange, 0, 0, nullptr);
    background_suspend = settings_io(kSettingsAudioSuspend, 0, 0, nullptr);
    dark_rulers = settings_io(kSettingsDarkRulers, 0, 0, nullptr);
    editor_colour_setting = settings_io(kSettingsEditorColour, 0, 0, nullptr);
}

void store_shell_settings()
{
    settings_io(kSettingsSegmentRange, 1, segment_range_setting, nullptr);
    settings_io(kSettingsAudioSuspend, 1, background_suspend, nullptr);
    settings_io(kSettingsDarkRulers, 1, dark_rulers, nullptr);
    settings_io(kSettingsEditorColour, 1, editor_colour_setting, nullptr);
}

void store_frame_place()
{
    if (!frame_window)
        return;
    pw::Placement placement;
    if (!pw::get_placement(frame_window, &placement))
        return;
    // The normal rectangle is the place the frame returns to, so a maximised frame keeps its
    // restored size; its state is stored separately from the window passed below.
    const pw::Rect& r = placement.normal;
    WindowPlaceRecord place{int16_t(r.left), int16_t(r.top), int16_t(r.width()), int16_t(r.height())};
    settings_io(kSettingsFrame, 1, intptr_t(frame_window.v), &place);
}
