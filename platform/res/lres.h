#pragma once
// LRES, the resource container of every module and of the language modules: texts, menus,
// accelerators, dialog templates, bitmaps, icons, cursors, version records, ordinal tables
// and raw data, each found by type, name and language.
//
// Binary form (little-endian throughout; the container starts 8-byte aligned):
//
//   header, 32 bytes
//     0  char[4] magic "LRES"
//     4  u16     format version, 1
//     6  u16     header size, 32
//     8  u32     total size in bytes, header included (an input shorter than this is damaged;
//                bytes after it are ignored, e.g. the padding of an ELF section)
//     12 u32     entry count
//     16 u32     directory offset (multiple of 8, at or after the header)
//     20 u32     name pool offset
//     24 u32     name pool size in bytes
//     28 u32     reserved, 0
//   directory: entry count entries of 24 bytes, strictly ascending (see below)
//     0  u32 type       bit 31 clear: a number 1..0xFFFF; set: the offset of a name in the pool
//     4  u32 name       the same
//     8  u16 language   language id (primary language in the low 10 bits), 0 = neutral
//     10 u16 reserved, 0
//     12 u32 data offset from the container's start (multiple of 8)
//     16 u32 data size in bytes
//     20 u32 reserved, 0
//   name pool: names as u16 length (1..0xFFFE) + CP1252 bytes, no terminator
//   payloads: each at its 8-aligned offset, zero padding between them
//
// Order of the directory: by type, then name, then language. Numbers come before names,
// numbers ascend, names ascend by their bytes folded to upper case (CP1252), so two names
// that differ only in case are the same name. The reader checks every offset, size, count
// and the order before it answers anything, so a damaged container is refused whole and a
// lookup is a binary search over checked entries.
//
// Payload layouts are described with their codecs (text_table.h, menu.h, accelerators.h,
// dialog_template.h, dib.h, icon_cursor.h, version_info.h, ordinal_table.h); a bitmap is a
// packed DIB byte for byte, raw data is stored as given.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace plat::res {

// Resource types with their classic numbers, plus our own ordinal table.
enum class ResType : uint16_t {
    Cursor = 1,
    Bitmap = 2,
    Icon = 3,
    Menu = 4,
    Dialog = 5,
    String = 6,        // blocks of 16 texts, named id / 16 + 1
    Accelerator = 9,
    RawData = 10,
    GroupCursor = 12,
    GroupIcon = 14,
    Version = 16,
    Ordinals = 0x7F00, // ordinal -> exported symbol name of a module bound by ordinal
};

// A resource type or name: a number, or a CP1252 text compared without regard to case.
// The default value is the empty text ("none" in payload fields; never a directory name).
class ResName {
public:
    ResName() = default;
    ResName(uint16_t number) : is_number_(true), number_(number) {}
    ResName(ResType type) : ResName(static_cast<uint16_t>(type)) {}
    ResName(std::string_view text) : text_(text) {}
    ResName(const char* text) : text_(text) {}
    ResName(const std::string& text) : text_(text) {}

    bool is_number() const { return is_number_; }
    uint16_t number() const { return number_; }
    const std::string& text() const { return text_; }
    bool empty() const { return !is_number_ && text_.empty(); }

    // Numbers before texts; texts without regard to case.
    friend int compare(const ResName& a, const ResName& b);
    friend bool operator==(const ResName& a, const ResName& b) { return compare(a, b) == 0; }

private:
    bool is_number_ = false;
    uint16_t number_ = 0;
    std::string text_;
};

// Compares CP1252 texts as the directory orders them: folded to upper case, then by byte.
int compare_names(std::string_view a, std::string_view b);

// Language ids: primary language in the low 10 bits, sublanguage above.
inline constexpr uint16_t kLanguageNeutral = 0;
// The language asked for when a caller names none: the environment's user language, en-US.
inline constexpr uint16_t kDefaultLanguage = 0x0409;
inline constexpr uint16_t primary_language(uint16_t lang) { return lang & 0x3FF; }

// The languages tried, in order, when a resource is looked up in `lang`:
//   lang given (not neutral): lang; its primary language with the neutral sublanguage
//     (primary | 0x0000); its primary language with the default sublanguage (primary | 0x0400);
//     neutral (0); en-US (0x0409);
//   lang neutral: neutral (0); en-US (0x0409).
// When none of these exists, the resource in its lowest language is taken, so a lookup fails
// only when the resource exists in no language at all.
std::vector<uint16_t> language_search_order(uint16_t lang);

enum class Status {
    Ok,
    FileNotFound,     // no such file
    ReadFailed,       // the file could not be read
    NotResourceFile,  // neither an LRES file nor an ELF64 module of this machine
    NoResources,      // an ELF module without a .lres section
    Damaged,          // truncated or inconsistent container or module file
    NotFound,         // no resource of that type and name
    NoVersion,        // resources, but no version record
};
const char* status_text(Status s);

struct Entry {
    ResName type;
    ResName name;
    uint16_t language = 0;
    std::span<const uint8_t> data;
};

// A checked, read-only container. Copies share the bytes. A container opened over bytes it
// does not own (a loaded module's section) is valid while those bytes stay mapped. Nothing
// changes after opening, so any number of threads may read one container.
class Container {
public:
    Container() = default;

    // Checks and keeps the bytes.
    static Status from_bytes(std::vector<uint8_t> bytes, Container* out);
    // Checks the bytes and refers to them; the caller keeps them alive.
    static Status from_view(std::span<const uint8_t> bytes, Container* out);

    bool empty() const { return entries_.empty(); }
    const std::vector<Entry>& entries() const { return entries_; }
    std::span<const uint8_t> bytes() const { return bytes_; }

    // The entry of type and name in the language order above, or null.
    const Entry* find(const ResName& type, const ResName& name, uint16_t lang = kLanguageNeutral) const;
    // The entry in exactly that language, or null.
    const Entry* find_exact(const ResName& type, const ResName& name, uint16_t lang) const;
    // The payload of find(), empty when there is none.
    std::span<const uint8_t> data(const ResName& type, const ResName& name,
                                  uint16_t lang = kLanguageNeutral) const;

private:
    std::pair<const Entry*, const Entry*> range(const ResName& type, const ResName& name) const;

    std::shared_ptr<const std::vector<uint8_t>> owned_;
    std::span<const uint8_t> bytes_;
    std::vector<Entry> entries_;
};

// Collects entries and writes a container.
class Builder {
public:
    // False when the type or name is not valid in a directory (number 0, empty text, text of
    // 0xFFFF bytes or more), when the data is 4 GiB or larger, or when an entry of the same
    // type, name and language is already there (names compared without regard to case).
    bool add(const ResName& type, const ResName& name, uint16_t lang, std::vector<uint8_t> data);
    bool contains(const ResName& type, const ResName& name, uint16_t lang) const;
    // The container; false when it would not fit the 32-bit offsets.
    bool build(std::vector<uint8_t>* out) const;

private:
    struct Item {
        ResName type, name;
        uint16_t lang;
        std::vector<uint8_t> data;
    };
    std::vector<Item> items_;
};

}  // namespace plat::res
