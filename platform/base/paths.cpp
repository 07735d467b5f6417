#include "platform/base/paths.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/error.h"

namespace plat::fs {

namespace {

// Unicode of CP1252 bytes 0x80-0x9F; 0 marks the five bytes the code page leaves undefined.
constexpr std::array<char32_t, 32> kHighControls = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

bool undefined_ansi(unsigned char c) { return c >= 0x80 && c <= 0x9F && kHighControls[c - 0x80] == 0; }

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The Unicode of a CP1252 byte; U+FFFD for the five bytes the code page leaves undefined.
char32_t code_point_of_ansi(unsigned char u) {
    if (u < 0x80 || u > 0x9F) return u;
    const char32_t cp = kHighControls[u - 0x80];
    return cp ? cp : 0xFFFD;
}

void append_ansi_as_utf8(std::string& out, std::string_view cp1252) {
    for (char ch : cp1252) append_utf8(out, code_point_of_ansi(static_cast<unsigned char>(ch)));
}

// The bytes ansi_to_utf8 makes of a CP1252 text, counted without making them.
std::size_t utf8_size_of_ansi(std::string_view cp1252) {
    std::size_t n = 0;
    for (char ch : cp1252) {
        const char32_t cp = code_point_of_ansi(static_cast<unsigned char>(ch));
        n += cp < 0x80 ? 1 : cp < 0x800 ? 2 : 3;
    }
    return n;
}

// The next code point of a UTF-8 text, or nothing for a malformed sequence (one byte is
// then consumed). Overlong forms and surrogates count as malformed.
std::optional<char32_t> next_code_point(std::string_view s, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i++]);
    if (b0 < 0x80) return b0;
    int extra = b0 >= 0xF0 && b0 <= 0xF4 ? 3 : b0 >= 0xE0 ? (b0 < 0xF0 ? 2 : -1) : b0 >= 0xC2 ? 1 : -1;
    if (extra < 0 || i + static_cast<std::size_t>(extra) > s.size()) return std::nullopt;
    char32_t cp = b0 & (0x3F >> extra);
    for (int k = 0; k < extra; ++k) {
        const auto b = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
        if ((b & 0xC0) != 0x80) return std::nullopt;
        cp = (cp << 6) | (b & 0x3F);
    }
    static constexpr char32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMinimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    i += static_cast<std::size_t>(extra);
    return cp;
}

// The CP1252 byte of a code point, or nothing.
std::optional<char> ansi_of(char32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<char>(cp);
    for (std::size_t k = 0; k < kHighControls.size(); ++k)
        if (kHighControls[k] != 0 && kHighControls[k] == cp) return static_cast<char>(0x80 + k);
    return std::nullopt;
}

// UTF-8 to CP1252. Without a fallback, any character CP1252 cannot hold fails the whole text.
std::optional<std::string> convert_to_ansi(std::string_view utf8, std::optional<char> fallback) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const auto cp = next_code_point(utf8, i);
        const auto c = cp ? ansi_of(*cp) : std::nullopt;
        if (c) {
            out += *c;
        } else if (fallback) {
            out += *fallback;
        } else {
            return std::nullopt;
        }
    }
    return out;
}

// A lambda, so that a walk over a path's characters calls no function for each.
constexpr auto is_separator = [](char c) { return c == '\\' || c == '/'; };

bool valid_component(std::string_view c) {
    for (char ch : c) {
        const auto u = static_cast<unsigned char>(ch);
        if (u < 0x20 || undefined_ansi(u)) return false;
        switch (ch) {
        case '<': case '>': case ':': case '"': case '|': case '?': case '*': return false;
        default: break;
        }
    }
    return true;
}

constexpr std::size_t kMaxHostName = 255;  // bytes of one host file name

struct Parsed {
    char drive = 'C';
    std::vector<std::string> parts;  // CP1252 components below the drive root
    std::string windows;             // the full Windows path: join_windows(drive, parts)
};

std::string join_windows(char drive, const std::vector<std::string>& parts) {
    std::string out{drive, ':', '\\'};
    for (std::size_t k = 0; k < parts.size(); ++k) {
        if (k) out += '\\';
        out += parts[k];
    }
    return out;
}

// Calls f with each non-empty run of text between separators; stops at the first f that
// answers false, and answers false then.
template <class Sep, class F>
bool for_each_component(std::string_view text, Sep sep, F&& f) {
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || sep(text[i])) {
            if (i > start && !f(text.substr(start, i - start))) return false;
            start = i + 1;
        }
    }
    return true;
}

template <class Sep>
std::vector<std::string> split(std::string_view text, Sep sep) {
    std::vector<std::string> out;
    for_each_component(text, sep, [&](std::string_view c) {
        out.emplace_back(c);
        return true;
    });
    return out;
}

// Applies a component to a stack: "." stays, ".." pops but never below the root.
void push_component(std::vector<std::string>& stack, std::string_view part) {
    if (part == ".") return;
    if (part == "..") {
        if (!stack.empty()) stack.pop_back();
        return;
    }
    stack.emplace_back(part);
}

struct State {
    std::mutex lock;
    std::array<std::optional<std::string>, 26> drives;
    std::optional<std::string> cwd;  // full Windows path
    State() { drives['C' - 'A'] = "/"; }
};

State& state() {
    static State s;
    return s;
}

std::optional<int> drive_index(char letter) {
    const char up = ansi_upper(letter);
    if (up < 'A' || up > 'Z') return std::nullopt;
    return up - 'A';
}

std::string host_working_directory() {
    std::string buf(4096, '\0');
    if (getcwd(buf.data(), buf.size()) == nullptr) return "/";
    buf.resize(std::strlen(buf.c_str()));
    return buf;
}

// Normalised absolute host path: no empty, "." or ".." components.
std::vector<std::string> host_components(std::string_view host) {
    std::string absolute(host);
    if (absolute.empty() || absolute[0] != '/') absolute = host_working_directory() + "/" + absolute;
    std::vector<std::string> stack;
    for_each_component(absolute, [](char c) { return c == '/'; }, [&](std::string_view c) {
        push_component(stack, c);
        return true;
    });
    return stack;
}

// The Windows path of normalised host components, or nothing when no drive holds them.
std::optional<std::string> windows_of_host_locked(const State& s, const std::vector<std::string>& host) {
    std::optional<std::string> found;
    std::size_t best = 0;
    for (int d = 0; d < 26; ++d) {
        if (!s.drives[d]) continue;
        const auto root = host_components(*s.drives[d]);
        if (root.size() > host.size() || (found && root.size() <= best)) continue;
        if (!std::equal(root.begin(), root.end(), host.begin())) continue;
        std::vector<std::string> rest;
        for (std::size_t k = root.size(); k < host.size(); ++k) rest.push_back(utf8_to_ansi(host[k]));
        found = join_windows(static_cast<char>('A' + d), rest);
        best = root.size();
    }
    return found;
}

std::string current_directory_locked(State& s) {
    if (!s.cwd) s.cwd = windows_of_host_locked(s, host_components(host_working_directory())).value_or("C:\\");
    return *s.cwd;
}

bool fail_path(Error e) {
    set_last_error(e);
    return false;
}

std::optional<Parsed> parse(std::string_view path) {
    if (path.empty()) {
        fail_path(Error::PathNotFound);
        return std::nullopt;
    }
    if (path.size() >= kMaxPath) {
        fail_path(Error::FilenameTooLong);
        return std::nullopt;
    }
    if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1])) {
        fail_path(Error::BadNetPath);
        return std::nullopt;
    }
    Parsed out;
    std::string_view rest = path;
    const bool has_drive = path.size() >= 2 && path[1] == ':' &&
                           ansi_upper(path[0]) >= 'A' && ansi_upper(path[0]) <= 'Z';
    if (has_drive) rest = path.substr(2);
    // the current directory only for a path that is not absolute
    if (!has_drive || rest.empty() || !is_separator(rest[0])) {
        const std::string cwd = [] {
            State& s = state();
            std::lock_guard g(s.lock);
            return current_directory_locked(s);
        }();
        out.drive = has_drive ? ansi_upper(path[0]) : cwd[0];
        if (out.drive == cwd[0] && (has_drive || !is_separator(rest[0])))
            out.parts = split(std::string_view(cwd).substr(3), is_separator);
    } else {
        out.drive = ansi_upper(path[0]);
    }
    out.parts.reserve(out.parts.size() + 8);
    const bool valid = for_each_component(rest, is_separator, [&](std::string_view p) {
        if (!valid_component(p)) return fail_path(Error::InvalidName);
        if (utf8_size_of_ansi(p) > kMaxHostName) return fail_path(Error::FilenameTooLong);
        push_component(out.parts, p);
        return true;
    });
    if (!valid) return std::nullopt;
    out.windows = join_windows(out.drive, out.parts);
    if (out.windows.size() >= kMaxPath) {
        fail_path(Error::FilenameTooLong);
        return std::nullopt;
    }
    return out;
}

// The names of a few folders by their upper-case CP1252 form, kept current by the host's
// change notices: a name that is not in a large folder then costs no listing of the folder
// on each look-up (a save looks up several new names). A folder that cannot be watched is
// listed each time.
class FolderIndex {
public:
    FolderIndex() : notices_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
    ~FolderIndex() {
        if (notices_ >= 0) ::close(notices_);
    }
    FolderIndex(const FolderIndex&) = delete;
    FolderIndex& operator=(const FolderIndex&) = delete;

    // False when the folder has no index; else true with the first name (in byte order)
    // equal to the component without regard to case, or nothing. `st` is the folder's status.
    bool find(const std::string& folder, const struct stat& st, const std::string& component,
              std::optional<std::string>& found) {
        if (notices_ < 0 || !S_ISDIR(st.st_mode)) return false;
        std::lock_guard g(lock_);
        apply_notices_locked();
        Folder* f = folder_locked(folder, st);
        if (f == nullptr) return false;
        f->used = ++clock_;
        found.reset();
        const auto it = f->names.find(upper(component));
        if (it != f->names.end() && !it->second.empty())
            found = *std::min_element(it->second.begin(), it->second.end());
        return true;
    }

private:
    static constexpr std::size_t kFolders = 8;
    static constexpr uint32_t kWatched =
        IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

    struct Folder {
        std::string path;
        dev_t device = 0;
        ino_t inode = 0;
        int watch = -1;
        uint64_t used = 0;
        // upper CP1252 -> host names. A name's entry stays when its last file goes, so that a
        // name made and removed again and again (a save's temporary file) costs no allocation
        // for the entry; the empty entries are dropped once they outnumber the others.
        std::unordered_map<std::string, std::vector<std::string>> names;
        std::size_t used_entries = 0;  // entries that hold a name

        // Both idempotent, so that notices of changes made while the folder was being listed
        // leave the names as the folder holds them.
        void add(std::string_view name) {
            const auto ansi = convert_to_ansi(name, std::nullopt);
            if (!ansi) return;
            auto& same = names[upper(*ansi)];
            if (std::find(same.begin(), same.end(), name) != same.end()) return;
            if (same.empty()) ++used_entries;
            same.emplace_back(name);
        }
        void remove(std::string_view name) {
            const auto ansi = convert_to_ansi(name, std::nullopt);
            if (!ansi) return;
            const auto it = names.find(upper(*ansi));
            if (it == names.end() || it->second.empty()) return;
            std::erase(it->second, name);
            if (!it->second.empty()) return;
            --used_entries;
            constexpr std::size_t kSpareEntries = 64;
            if (names.size() > 2 * used_entries + kSpareEntries)
                std::erase_if(names, [](const auto& e) { return e.second.empty(); });
        }
    };

    static std::string upper(std::string_view ansi) {
        std::string out(ansi);
        std::transform(out.begin(), out.end(), out.begin(), ansi_upper);
        return out;
    }

    void drop_locked(std::size_t k, bool unwatch) {
        if (unwatch) inotify_rm_watch(notices_, folders_[k].watch);
        folders_.erase(folders_.begin() + static_cast<std::ptrdiff_t>(k));
    }

    void apply_notices_locked() {
        alignas(inotify_event) char buffer[16384];
        constexpr ssize_t kLargestNotice = sizeof(inotify_event) + NAME_MAX + 1;
        for (ssize_t n = sizeof buffer; n > ssize_t(sizeof buffer) - kLargestNotice;) {
            // a read that left room for another notice took all there were
            n = ::read(notices_, buffer, sizeof buffer);
            if (n <= 0) return;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
                if (e->mask & IN_Q_OVERFLOW) {
                    // changes were lost: every folder is listed again
                    while (!folders_.empty()) drop_locked(folders_.size() - 1, true);
                    continue;
                }
                const auto f = std::find_if(folders_.begin(), folders_.end(), [&](const Folder& x) { return x.watch == e->wd; });
                if (f == folders_.end()) continue;
                if (e->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
                    drop_locked(static_cast<std::size_t>(f - folders_.begin()), (e->mask & IN_IGNORED) == 0);
                    continue;
                }
                const std::string_view name = e->len != 0 ? std::string_view(e->name) : std::string_view();
                if (name.empty()) continue;
                if (e->mask & (IN_CREATE | IN_MOVED_TO)) f->add(name);
                if (e->mask & (IN_DELETE | IN_MOVED_FROM)) f->remove(name);
            }
        }
    }

    // The folder's index, made when it has none; null when it cannot be watched or listed.
    Folder* folder_locked(const std::string& path, const struct stat& st) {
        for (std::size_t k = 0; k < folders_.size(); ++k) {
            Folder& f = folders_[k];
            if (f.path != path) continue;
            if (f.device == st.st_dev && f.inode == st.st_ino) return &f;
            drop_locked(k, true);  // another folder under that name now
            break;
        }
        if (folders_.size() >= kFolders) {
            const auto oldest = std::min_element(folders_.begin(), folders_.end(),
                                                 [](const Folder& a, const Folder& b) { return a.used < b.used; });
            drop_locked(static_cast<std::size_t>(oldest - folders_.begin()), true);
        }
        Folder f;
        f.path = path;
        f.device = st.st_dev;
        f.inode = st.st_ino;
        // Watched before it is listed, so that no change between the two is missed.
        f.watch = inotify_add_watch(notices_, path.c_str(), kWatched);
        if (f.watch < 0) return nullptr;
        if (std::any_of(folders_.begin(), folders_.end(), [&](const Folder& x) { return x.watch == f.watch; })) {
            // the same folder under another name: watched once, so indexed once
            return nullptr;
        }
        DIR* dir = opendir(path.c_str());
        if (dir == nullptr) {
            inotify_rm_watch(notices_, f.watch);
            return nullptr;
        }
        while (const dirent* e = readdir(dir)) {
            const std::string_view name = e->d_name;
            if (name != "." && name != "..") f.add(name);
        }
        closedir(dir);
        folders_.push_back(std::move(f));
        return &folders_.back();
    }

    int notices_;
    std::mutex lock_;
    std::vector<Folder> folders_;
    uint64_t clock_ = 0;
};

FolderIndex& folder_index() {
    static FolderIndex index;
    return index;
}

// The first (in byte order) of the names in `folder` equal to a CP1252 component without
// regard to case, or nothing. `st` is the folder's status.
std::optional<std::string> find_without_case(const std::string& folder, const struct stat& st,
                                             const std::string& component) {
    std::optional<std::string> best;
    if (folder_index().find(folder, st, component, best)) return best;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return std::nullopt;
    while (const dirent* e = readdir(dir)) {
        const std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        const auto ansi = convert_to_ansi(name, std::nullopt);
        if (ansi && equal_no_case(*ansi, component) && (!best || name < *best)) best = std::string(name);
    }
    closedir(dir);
    return best;
}

// The host name in `folder` for a CP1252 component: the exact name when it exists, else the
// first (in byte order) of the names equal without regard to case. `folder_found` tells
// whether the name found is a folder, when that is known without another look (an exact name
// that is no link); nothing otherwise.
std::optional<std::string> find_on_disk(const std::string& folder, const std::string& component,
                                        std::optional<bool>& folder_found) {
    std::string exact = ansi_to_utf8(component);
    struct stat st {};
    folder_found.reset();
    if (fstatat(AT_FDCWD, (folder + "/" + exact).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISLNK(st.st_mode)) folder_found = S_ISDIR(st.st_mode);
        return exact;
    }
    if (stat(folder.c_str(), &st) != 0) return std::nullopt;
    return find_without_case(folder, st, component);
}

// The usual case in one or two looks: the whole path exists as given, or every folder above
// the last component does and only the last is looked up without regard to case. False,
// with `out` untouched, when a folder above is not there as given; the caller then looks
// component by component.
bool resolve_as_given(const std::vector<std::string>& parts, ResolvedPath& out) {
    std::string host;
    host.reserve(out.host.size() + 3 * out.windows.size() + 2);
    host = out.host;
    std::size_t parent_end = 0;  // of the folder above the last component
    for (const std::string& part : parts) {
        parent_end = host.size();
        if (host.back() != '/') host += '/';
        append_ansi_as_utf8(host, part);
    }
    const std::size_t cut = host.rfind('/') + 1;  // where the last component starts
    struct stat st {};
    if (lstat(host.c_str(), &st) == 0) {
        out.host = std::move(host);
        out.exists = out.parent_exists = true;
        out.status = st;
        return true;
    }
    const std::string parent = host.substr(0, parent_end);
    if (stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    if (const auto name = find_without_case(parent, st, parts.back())) {
        host.replace(cut, std::string::npos, *name);
        out.exists = true;
    }
    out.host = std::move(host);
    out.parent_exists = true;
    return true;
}

}  // namespace

std::string ansi_to_utf8(std::string_view cp1252) {
    std::string out;
    out.reserve(cp1252.size());
    append_ansi_as_utf8(out, cp1252);
    return out;
}

std::string utf8_to_ansi(std::string_view utf8, char fallback) { return *convert_to_ansi(utf8, fallback); }

std::u16string ansi_to_utf16(std::string_view cp1252) {
    std::u16string out;
    out.reserve(cp1252.size());
    for (char ch : cp1252) {
        const auto u = static_cast<unsigned char>(ch);
        const char32_t cp = u >= 0x80 && u <= 0x9F ? kHighControls[u - 0x80] : u;
        out += static_cast<char16_t>(cp ? cp : (u ? 0xFFFD : 0));
    }
    return out;
}

std::string utf16_to_ansi(std::u16string_view utf16, char fallback) {
    std::string out;
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        const char16_t unit = utf16[i];
        if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) {
            out += static_cast<char>(unit);
            continue;
        }
        const auto* hit = std::find(kHighControls.begin(), kHighControls.end(), static_cast<char32_t>(unit));
        out += hit != kHighControls.end() ? static_cast<char>(0x80 + (hit - kHighControls.begin())) : fallback;
        // a pair of surrogates stands for one character
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF)
            ++i;
    }
    return out;
}

char ansi_upper(char c) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 'a' && u <= 'z') return static_cast<char>(u - 0x20);
    if (u >= 0xE0 && u <= 0xFE && u != 0xF7) return static_cast<char>(u - 0x20);
    switch (u) {
    case 0x9A: return static_cast<char>(0x8A);  // s caron
    case 0x9C: return static_cast<char>(0x8C);  // oe
    case 0x9E: return static_cast<char>(0x8E);  // z caron
    case 0xFF: return static_cast<char>(0x9F);  // y diaeresis
    default: return c;
    }
}

bool equal_no_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ansi_upper(a[i]) != ansi_upper(b[i])) return false;
    return true;
}

bool map_drive(char letter, std::string_view host_folder) {
    const auto index = drive_index(letter);
    if (!index) return fail_path(Error::InvalidDrive);
    struct stat st {};
    const std::string folder(host_folder);
    if (folder.empty() || folder[0] != '/' || stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return fail_path(Error::PathNotFound);
    std::string root = "/";
    for (const auto& c : host_components(folder)) root += (root.size() > 1 ? "/" : "") + c;
    State& s = state();
    std::lock_guard g(s.lock);
    s.drives[*index] = root;
    return true;
}

bool unmap_drive(char letter) {
    const auto index = drive_index(letter);
    State& s = state();
    std::lock_guard g(s.lock);
    if (!index || !s.drives[*index]) return fail_path(Error::InvalidDrive);
    s.drives[*index].reset();
    return true;
}

void reset_drive_map() {
    State& s = state();
    std::lock_guard g(s.lock);
    s.drives = {};
    s.drives['C' - 'A'] = "/";
}

uint32_t mapped_drives() {
    State& s = state();
    std::lock_guard g(s.lock);
    uint32_t mask = 0;
    for (int d = 0; d < 26; ++d)
        if (s.drives[d]) mask |= 1u << d;
    return mask;
}

std::optional<std::string> drive_host_root(char letter) {
    const auto index = drive_index(letter);
    if (!index) return std::nullopt;
    State& s = state();
    std::lock_guard g(s.lock);
    return s.drives[*index];
}

std::string current_directory() {
    State& s = state();
    std::lock_guard g(s.lock);
    return current_directory_locked(s);
}

bool set_current_directory(std::string_view windows_path) {
    const auto r = resolve_path(windows_path);
    if (!r) return false;
    struct stat st {};
    if (stat(r->host.c_str(), &st) != 0) return fail_path(r->parent_exists ? Error::FileNotFound : Error::PathNotFound);
    if (!S_ISDIR(st.st_mode)) return fail_path(Error::Directory);
    State& s = state();
    std::lock_guard g(s.lock);
    s.cwd = r->windows;
    return true;
}

std::optional<std::string> full_path(std::string_view windows_path) {
    auto p = parse(windows_path);
    if (!p) return std::nullopt;
    return std::move(p->windows);
}

std::optional<ResolvedPath> resolve_path(std::string_view windows_path) {
    auto p = parse(windows_path);
    if (!p) return std::nullopt;
    const auto root = drive_host_root(p->drive);
    if (!root) {
        fail_path(Error::InvalidDrive);
        return std::nullopt;
    }
    ResolvedPath out;
    out.windows = std::move(p->windows);
    out.host = *root;
    out.is_root = p->parts.empty();
    if (!out.is_root && resolve_as_given(p->parts, out)) return out;
    struct stat st {};
    bool present = stat(root->c_str(), &st) == 0;
    for (std::size_t k = 0; k < p->parts.size(); ++k) {
        out.parent_exists = present;
        std::optional<std::string> name;
        std::optional<bool> folder;
        if (present) name = find_on_disk(out.host, p->parts[k], folder);
        present = name.has_value();
        if (out.host.back() != '/') out.host += '/';
        out.host += name ? *name : ansi_to_utf8(p->parts[k]);
        // a later component can only exist below a folder
        if (present && k + 1 < p->parts.size())
            present = folder ? *folder : stat(out.host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    out.exists = present;
    if (out.is_root) out.parent_exists = present;
    return out;
}

std::optional<std::string> host_path(std::string_view windows_path) {
    auto r = resolve_path(windows_path);
    if (!r) return std::nullopt;
    return std::move(r->host);
}

std::optional<std::string> host_to_windows(std::string_view host_path) {
    const auto host = host_components(host_path);
    State& s = state();
    std::lock_guard g(s.lock);
    auto found = windows_of_host_locked(s, host);
    if (!found) set_last_error(Error::PathNotFound);
    return found;
}

}  // namespace plat::fs
