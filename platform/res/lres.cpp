/*
 * Reads, searches and writes LRES resource containers held in memory. Opening a container checks
 * the header, then decodes and checks each directory entry, so the lookups can run a binary search
 * over entries known to be in order and in bounds. The same comparison functions decide the order
 * when reading, searching and writing; a change to the case folding or the name order therefore
 * also changes which existing containers are accepted. The builder gathers items in whatever order
 * they arrive, and sorts and lays them out only when the container is built.
 */
#include "platform/res/lres.h"

#include <algorithm>
#include <cstring>

#include "platform/res/byte_codec.h"

namespace plat::res {

namespace {

// Also the lowest offset the reader accepts for the directory, the pool and each payload, so none
// of them can overlap the header.
constexpr uint32_t kHeaderSize = 32;
constexpr uint32_t kEntrySize = 24;
constexpr uint16_t kFormatVersion = 1;
constexpr uint32_t kNameFlag = 0x80000000u;

// Maps one CP1252 byte to upper case; for instance 0xE9 becomes 0xC9. 0xF7 is the division sign,
// not a letter, and is left alone. 0xFF is outside the range above because its capital is at 0x9F,
// not 0xDF.
uint8_t fold(uint8_t c) {
    if (c >= 'a' && c <= 'z') return c - 0x20;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
    switch (c) {
    case 0x9A: return 0x8A;  // s caron
    case 0x9C: return 0x8C;  // oe
    case 0x9E: return 0x8E;  // z caron
    case 0xFF: return 0x9F;  // y diaeresis
    default: return c;
    }
}

// The caller must have checked that pos + 4 bytes exist, as the span index is unchecked. Widening
// before the shift keeps a top byte of 0x80 or more out of the sign bit of an int.
uint32_t read_u32(std::span<const uint8_t> b, size_t pos) {
    return uint32_t(b[pos]) | uint32_t(b[pos + 1]) << 8 | uint32_t(b[pos + 2]) << 16 |
           uint32_t(b[pos + 3]) << 24;
}

uint16_t read_u16(std::span<const uint8_t> b, size_t pos) {
    return uint16_t(b[pos] | b[pos + 1] << 8);
}

// Leaves the language out, so all languages of one resource compare equal and form one run in the
// directory.
int compare_entry(const Entry& e, const ResName& type, const ResName& name) {
    int c = compare(e.type, type);
    return c != 0 ? c : compare(e.name, name);
}

// Accepts just what decode_name() can read back: number 0, empty text and texts of 0xFFFF bytes or
// more are refused.
bool valid_directory_name(const ResName& n) {
    return n.is_number() ? n.number() != 0 : !n.text().empty() && n.text().size() < 0xFFFF;
}

// A type or name field of the directory; false when it points outside the pool.
bool decode_name(uint32_t field, std::span<const uint8_t> pool, ResName* out) {
    if (!(field & kNameFlag)) {
        if (field == 0 || field > 0xFFFF) return false;
        *out = ResName(static_cast<uint16_t>(field));
        return true;
    }
    // With the flag removed this is a pool offset: field 0x80000010 means the length is at 16 and
    // the text starts at 18. Testing off against the size first keeps the subtractions below from
    // wrapping.
    uint32_t off = field & ~kNameFlag;
    if (off > pool.size() || pool.size() - off < 2) return false;
    uint16_t len = read_u16(pool, off);
    if (len == 0 || len == 0xFFFF || pool.size() - off - 2 < len) return false;
    *out = ResName(std::string_view(reinterpret_cast<const char*>(pool.data() + off + 2), len));
    return true;
}

}  // namespace

// Compares folded bytes up to the shorter length; if those agree, the shorter text comes first, so
// "MENU" precedes "menu1".
int compare_names(std::string_view a, std::string_view b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        uint8_t x = fold(static_cast<uint8_t>(a[i])), y = fold(static_cast<uint8_t>(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

int compare(const ResName& a, const ResName& b) {
    if (a.is_number_ != b.is_number_) return a.is_number_ ? -1 : 1;
    if (a.is_number_) return a.number_ == b.number_ ? 0 : (a.number_ < b.number_ ? -1 : 1);
    return compare_names(a.text_, b.text_);
}

// Repeated ids are dropped, the first position winning. 0x0807 gives 0x0807, 0x0007, 0x0407, 0,
// 0x0409; 0x0409 gives only 0x0409, 0x0009, 0.
std::vector<uint16_t> language_search_order(uint16_t lang) {
    std::vector<uint16_t> order;
    auto add = [&](uint16_t l) {
        if (std::find(order.begin(), order.end(), l) == order.end()) order.push_back(l);
    };
    if (lang != kLanguageNeutral) {
        add(lang);
        add(primary_language(lang));
        add(static_cast<uint16_t>(0x0400 | primary_language(lang)));
    }
    add(kLanguageNeutral);
    add(kDefaultLanguage);
    return order;
}

const char* status_text(Status s) {
    switch (s) {
    case Status::Ok: return "The resources were read.";
    case Status::FileNotFound: return "The file does not exist.";
    case Status::ReadFailed: return "The file could not be read.";
    case Status::NotResourceFile: return "The file is neither a resource container nor a module.";
    case Status::NoResources: return "The module has no resources.";
    case Status::Damaged: return "The resource container is damaged.";
    case Status::NotFound: return "The resource was not found.";
    case Status::NoVersion: return "The module has no version record.";
    }
    // Reached only by a value outside the enumerators. Without a default label, a compiler that
    // checks enum switches can report a status that has no text.
    return "Unknown resource status.";
}

// The vector is put on the shared heap before it is parsed, so the entry spans stay valid when the
// container is moved or copied. On failure *out is left untouched.
Status Container::from_bytes(std::vector<uint8_t> bytes, Container* out) {
    auto owned = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
    Container c;
    Status s = from_view(*owned, &c);
    if (s != Status::Ok) return s;
    c.owned_ = std::move(owned);
    *out = std::move(c);
    return Status::Ok;
}

Status Container::from_view(std::span<const uint8_t> b, Container* out) {
    if (b.size() < kHeaderSize || std::memcmp(b.data(), "LRES", 4) != 0) return Status::Damaged;
    uint16_t version = read_u16(b, 4), header_size = read_u16(b, 6);
    uint32_t total = read_u32(b, 8), count = read_u32(b, 12), dir = read_u32(b, 16);
    uint32_t pool_off = read_u32(b, 20), pool_size = read_u32(b, 24);
    if (version != kFormatVersion || header_size != kHeaderSize || read_u32(b, 28) != 0)
        return Status::Damaged;
    if (total < kHeaderSize || total > b.size()) return Status::Damaged;
    // From here on, bytes after the declared total are out of reach, and bytes() will not include
    // them.
    b = b.first(total);
    // 64-bit sums: no field can wrap around the checks.
    if (dir < kHeaderSize || dir % 8 != 0 || uint64_t(dir) + uint64_t(count) * kEntrySize > total)
        return Status::Damaged;
    if (pool_off < kHeaderSize || uint64_t(pool_off) + pool_size > total) return Status::Damaged;
    std::span<const uint8_t> pool = b.subspan(pool_off, pool_size);

    std::vector<Entry> entries;
    // The count has been checked against the total above, so a false count cannot cause a
    // reservation larger than the input justifies.
    entries.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        size_t at = dir + size_t(i) * kEntrySize;
        Entry e;
        if (!decode_name(read_u32(b, at), pool, &e.type) || !decode_name(read_u32(b, at + 4), pool, &e.name))
            return Status::Damaged;
        e.language = read_u16(b, at + 8);
        uint32_t off = read_u32(b, at + 12), size = read_u32(b, at + 16);
        if (read_u16(b, at + 10) != 0 || read_u32(b, at + 20) != 0) return Status::Damaged;
        if (off < kHeaderSize || off % 8 != 0 || uint64_t(off) + size > total) return Status::Damaged;
        e.data = b.subspan(off, size);
        if (!entries.empty()) {
            const Entry& p = entries.back();
            int c = compare_entry(p, e.type, e.name);
            // Strict ascent also rules out duplicates: the same type and name may follow only with
            // a higher language. The binary search in range() depends on this.
            if (c > 0 || (c == 0 && p.language >= e.language)) return Status::Damaged;
        }
        entries.push_back(std::move(e));
    }
    Container c;
    c.bytes_ = b;
    c.entries_ = std::move(entries);
    *out = std::move(c);
    return Status::Ok;
}

// Returns the half-open run of entries with this type and name, one per language, or two equal
// pointers when there is none. The pointers lead into entries_ and last no longer than that
// vector.
std::pair<const Entry*, const Entry*> Container::range(const ResName& type, const ResName& name) const {
    const Entry* first = entries_.data();
    const Entry* last = first + entries_.size();
    const Entry* lo = std::partition_point(first, last, [&](const Entry& e) { return compare_entry(e, type, name) < 0; });
    const Entry* hi = std::partition_point(lo, last, [&](const Entry& e) { return compare_entry(e, type, name) == 0; });
    return {lo, hi};
}

const Entry* Container::find_exact(const ResName& type, const ResName& name, uint16_t lang) const {
    auto [lo, hi] = range(type, name);
    for (const Entry* e = lo; e != hi; ++e)
        if (e->language == lang) return e;
    return nullptr;
}

const Entry* Container::find(const ResName& type, const ResName& name, uint16_t lang) const {
    auto [lo, hi] = range(type, name);
    if (lo == hi) return nullptr;
    // Languages form the outer loop, so preference beats directory order. With entries in 0 and
    // 0x0407, a search for 0x0807 takes 0x0407 although 0 is stored first.
    for (uint16_t l : language_search_order(lang))
        for (const Entry* e = lo; e != hi; ++e)
            if (e->language == l) return e;
    return lo;  // languages ascend: the lowest one
}

// An entry with a zero-length payload also gives an empty span; use find() to tell the two apart.
std::span<const uint8_t> Container::data(const ResName& type, const ResName& name, uint16_t lang) const {
    const Entry* e = find(type, name, lang);
    return e ? e->data : std::span<const uint8_t>();
}

// Scans all items, so filling a builder takes quadratic time in the number of entries.
bool Builder::contains(const ResName& type, const ResName& name, uint16_t lang) const {
    return std::any_of(items_.begin(), items_.end(), [&](const Item& i) {
        return i.lang == lang && i.type == type && i.name == name;
    });
}

bool Builder::add(const ResName& type, const ResName& name, uint16_t lang, std::vector<uint8_t> data) {
    if (!valid_directory_name(type) || !valid_directory_name(name) || data.size() >= 0xFFFFFFFFu)
        return false;
    if (contains(type, name, lang)) return false;
    items_.push_back({type, name, lang, std::move(data)});
    return true;
}

bool Builder::build(std::vector<uint8_t>* out) const {
    std::vector<const Item*> order;
    for (const Item& i : items_) order.push_back(&i);
    // Must match the order from_view() checks. Ties cannot occur, because add() refuses a second
    // item with the same type, name and language.
    std::sort(order.begin(), order.end(), [](const Item* a, const Item* b) {
        int c = compare(a->type, b->type);
        if (c == 0) c = compare(a->name, b->name);
        return c != 0 ? c < 0 : a->lang < b->lang;
    });

    // The name pool first, so the directory can refer into it; one copy of each name.
    ByteWriter pool;
    // Texts are matched here byte for byte, so spellings that differ in case are stored separately
    // even though they compare as the same name.
    std::vector<std::pair<std::string, uint32_t>> pooled;
    auto name_field = [&](const ResName& n) -> uint32_t {
        if (n.is_number()) return n.number();
        for (const auto& [text, off] : pooled)
            if (text == n.text()) return kNameFlag | off;
        uint32_t off = static_cast<uint32_t>(pool.size());
        pool.text(n.text());
        pooled.emplace_back(n.text(), off);
        return kNameFlag | off;
    };
    std::vector<std::pair<uint32_t, uint32_t>> fields;
    // Fills the pool completely, in directory order; the layout below needs its final size.
    for (const Item* i : order) fields.emplace_back(name_field(i->type), name_field(i->name));

    auto align8 = [](uint64_t v) { return (v + 7) & ~uint64_t(7); };
    uint64_t dir = kHeaderSize;
    uint64_t pool_off = dir + uint64_t(order.size()) * kEntrySize;
    // With two entries the pool starts at 32 + 48 = 80; a single five-letter name takes 7 bytes,
    // so the first payload goes to 88. If that payload has 10 bytes, the next one starts at 104.
    uint64_t pos = align8(pool_off + pool.size());
    std::vector<uint64_t> offsets;
    for (const Item* i : order) {
        offsets.push_back(pos);
        pos = align8(pos + i->data.size());
    }
    // pos is now the total size and the largest of these values, so the narrowing casts below lose
    // nothing.
    if (pos > 0xFFFFFFFFu) return false;

    ByteWriter w;
    w.bytes(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>("LRES"), 4));
    w.u16(kFormatVersion);
    w.u16(kHeaderSize);
    w.u32(static_cast<uint32_t>(pos));
    w.u32(static_cast<uint32_t>(order.size()));
    w.u32(static_cast<uint32_t>(dir));
    w.u32(static_cast<uint32_t>(pool_off));
    w.u32(static_cast<uint32_t>(pool.size()));
    w.u32(0);
    for (size_t k = 0; k < order.size(); ++k) {
        w.u32(fields[k].first);
        w.u32(fields[k].second);
        w.u16(order[k]->lang);
        w.u16(0);
        w.u32(static_cast<uint32_t>(offsets[k]));
        w.u32(static_cast<uint32_t>(order[k]->data.size()));
        w.u32(0);
    }
    std::vector<uint8_t> pool_bytes = pool.take();
    w.bytes(pool_bytes);
    // Pads up to each offset already written in the directory, then up to the total in the header;
    // without the last padding the reader would find the input too short.
    for (size_t k = 0; k < order.size(); ++k) {
        while (w.size() < offsets[k]) w.u8(0);
        w.bytes(order[k]->data);
    }
    while (w.size() < pos) w.u8(0);
    *out = w.take();
    return true;
}

}  // namespace plat::res
