/*
 * Compiles a line-oriented resource script into one container and compares product versions across
 * scripts and built modules. Files become lines of tokens; a dispatcher hands a statement to the
 * parser for its keyword, which may pull further lines up to "end", then encodes the result and
 * stores it under type, name and language. Parsers share a cursor whose failing calls record their
 * own message, so one run can report several errors. Texts gather across included files and are
 * put into buckets after the last line is read. The container is built only if no error was
 * recorded.
 */
#include "tools/lrescc/lrs_compiler.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <cctype>
#include <limits>
#include <map>
#include <optional>
#include <sstream>

#include "platform/res/accelerators.h"
#include "platform/res/dialog_template.h"
#include "platform/res/dib.h"
#include "platform/res/icon_cursor.h"
#include "platform/res/lres.h"
#include "platform/res/menu.h"
#include "platform/res/module_resources.h"
#include "platform/res/ordinal_table.h"
#include "platform/res/png_dib.h"
#include "platform/res/text_table.h"

namespace lrescc {

namespace res = plat::res;

namespace {

// ---- files and text ----

bool read_file(const std::string& path, std::vector<uint8_t>* out) {
    // Images and raw data come through here as well as scripts, so the bytes are taken in binary
    // mode, unchanged. An empty file is a success with an empty vector.
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Keeps the trailing slash so that a name can be appended directly: "a/b.lrs" gives "a/", and
// "b.lrs" gives an empty string, which leaves the name relative to the working folder.
std::string folder_of(const std::string& path) {
    size_t cut = path.rfind('/');
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

// A relative path counts from the folder of the file that names it, not from the working folder:
// "img/x.png" in "ui/main.lrs" becomes "ui/img/x.png".
std::string resolve(const std::string& from_file, const std::string& path) {
    return !path.empty() && path[0] == '/' ? path : folder_of(from_file) + path;
}

// A relative path that names no file beside the file that reads it is looked for in the
// search folders, in order; when none has it, the path beside the reader is the answer.
std::string locate(const std::string& from_file, const std::string& path, const std::vector<std::string>& search) {
    std::string beside = resolve(from_file, path);
    std::error_code ec;
    // The error_code overloads answer false instead of throwing, so a folder that cannot be
    // examined counts as not having the file. Empty and absolute paths leave here and do not reach
    // the search folders.
    if (path.empty() || path[0] == '/' || std::filesystem::exists(beside, ec)) return beside;
    for (const std::string& dir : search) {
        std::string there = dir.empty() || dir.back() == '/' ? dir + path : dir + "/" + path;
        if (std::filesystem::is_regular_file(there, ec)) return there;
    }
    // Nothing was found, so the caller's read will fail on this path and its message names the
    // place beside the reader.
    return beside;
}

// The CP1252 bytes 0x80..0x9F and their characters; 0 marks the five unused bytes.
constexpr char32_t kCp1252High[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178,
};

// UTF-8 to CP1252; false (with the offending character in `bad`) when a character has no
// CP1252 byte or the UTF-8 is malformed.
bool utf8_to_cp1252(std::string_view in, std::string* out, std::string* bad) {
    // After a failure this holds the characters converted so far, so callers may use it only when
    // the answer is true.
    out->clear();
    for (size_t i = 0; i < in.size();) {
        auto b = static_cast<uint8_t>(in[i]);
        char32_t cp;
        // The lead byte gives the length: 110xxxxx starts two bytes, 1110xxxx three, 11110xxx
        // four. A stray continuation byte gives 0, and the second test refuses a character cut off
        // by the end of the input.
        size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + len > in.size()) return *bad = "malformed UTF-8", false;
        // The shifted mask keeps the payload bits of the lead byte, and the loop adds six bits per
        // continuation byte. For E2 82 AC: 0xE2 & 0x0F is 2, then 2 << 6 | 2 is 0x82, then 0x82 <<
        // 6 | 0x2C is 0x20AC, the euro sign.
        cp = len == 1 ? b : b & (0x7F >> len);
        for (size_t k = 1; k < len; ++k) {
            auto c = static_cast<uint8_t>(in[i + k]);
            if ((c >> 6) != 2) return *bad = "malformed UTF-8", false;
            cp = cp << 6 | (c & 0x3F);
        }
        std::string_view ch = in.substr(i, len);
        i += len;
        // Here Unicode and CP1252 use the same numbers. Code points 0x80 to 0x9F are control
        // characters in Unicode; they fall through to the table, which does not list them, and are
        // refused.
        if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
            out->push_back(static_cast<char>(cp));
            continue;
        }
        auto hit = std::find(std::begin(kCp1252High), std::end(kCp1252High), cp);
        if (cp == 0 || hit == std::end(kCp1252High)) return *bad = "\"" + std::string(ch) + "\" has no CP1252 code", false;
        // The position in the table is the byte's distance from 0x80: 0x201C stands at index 19,
        // which gives 0x93.
        out->push_back(static_cast<char>(0x80 + (hit - std::begin(kCp1252High))));
    }
    return true;
}

// ---- tokens ----

enum class Tok { Word, Number, String, Punct };

struct Token {
    Tok kind;
    std::string text;  // a string's decoded UTF-8 content; a number's or word's spelling
};

// One logical line. When backslashes joined several, the number is that of the first. Lines
// without tokens are not stored by load_lines, so parsers may look at tokens[0] unchecked.
struct Line {
    int number = 0;
    std::vector<Token> tokens;
};

bool word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Splits a line into tokens; '#' outside a string ends it. False with a message on a
// malformed string.
bool lex(std::string_view s, std::vector<Token>* out, std::string* error) {
    for (size_t i = 0; i < s.size();) {
        char c = s[i];
        // Carriage return counts as a blank, so files with CRLF line ends lex like others.
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (c == '#') {
            break;
        } else if (c == '"') {
            std::string text;
            ++i;
            // Tells a string that met its quote from one that ran to the end of the line; the loop
            // ends in both cases.
            bool closed = false;
            while (i < s.size()) {
                char d = s[i++];
                if (d == '"') {
                    closed = true;
                    break;
                }
                if (d != '\\') {
                    text.push_back(d);
                    continue;
                }
                // A backslash as the last character has nothing to escape. It leaves the string
                // unclosed, which is reported below; a string cannot continue on the next line.
                if (i >= s.size()) break;
                char e = s[i++];
                switch (e) {
                case 'n': text.push_back('\n'); break;
                case 't': text.push_back('\t'); break;
                case 'r': text.push_back('\r'); break;
                case '\\': text.push_back('\\'); break;
                case '"': text.push_back('"'); break;
                case 'x': {
                    auto hex = [](char h) {
                        return h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10
                             : h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1;
                    };
                    // -1 stands for a digit that is absent or not hex, so the test below covers
                    // both.
                    int hi = i < s.size() ? hex(s[i]) : -1, lo = i + 1 < s.size() ? hex(s[i + 1]) : -1;
                    // The text is still UTF-8 here, and a lone byte from 80 up would not be a
                    // character in it, so the first digit must be below 8. Zero is refused too.
                    // "\x41" gives 4 * 16 + 1 = 65, the letter A.
                    if (hi < 0 || lo < 0 || hi >= 8 || hi * 16 + lo == 0) {
                        *error = "\\x takes two hex digits of a character from 01 to 7F";
                        return false;
                    }
                    text.push_back(static_cast<char>(hi * 16 + lo));
                    i += 2;
                    break;
                }
                default: *error = std::string("unknown escape \\") + e; return false;
                }
            }
            if (!closed) {
                *error = "the string has no closing quote";
                return false;
            }
            out->push_back({Tok::String, std::move(text)});
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            // A run that starts with a digit also takes letters, underscores and dots, so hex
            // numbers, suffixed numbers and dotted versions stay one token. Whether the spelling
            // makes sense is left to the parser that takes it.
            size_t j = i;
            while (j < s.size() && (word_char(s[j]) || s[j] == '.')) ++j;
            out->push_back({Tok::Number, std::string(s.substr(i, j - i))});
            i = j;
        } else if (word_char(c)) {
            size_t j = i;
            while (j < s.size() && word_char(s[j])) ++j;
            out->push_back({Tok::Word, std::string(s.substr(i, j - i))});
            i = j;
        } else {
            // Any other character becomes a token of its own without complaint; the parser that
            // cannot use it reports it with more context than the lexer has.
            out->push_back({Tok::Punct, std::string(1, c)});
            ++i;
        }
    }
    return true;
}

// A number token's value: decimal or 0x hex, with C integer suffixes allowed.
bool parse_number(const std::string& text, int64_t* out) {
    // Suffixes come off first, so "16UL" copied from a header is 16. Neither u nor l is a hex
    // digit, so no digit is lost.
    std::string t = text;
    while (!t.empty() && (t.back() == 'u' || t.back() == 'U' || t.back() == 'l' || t.back() == 'L')) t.pop_back();
    if (t.empty()) return false;
    int base = 10;
    size_t start = 0;
    // The length test leaves a bare "0x" decimal, where the x then fails. A leading zero does not
    // mean octal: "010" is ten.
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) base = 16, start = 2;
    uint64_t v = 0;
    for (size_t i = start; i < t.size(); ++i) {
        char c = t[i];
        int d = c >= '0' && c <= '9' ? c - '0' : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
              : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0) return false;
        v = v * base + d;
        // Checked after each digit, so v is at most 0xFFFFFFFF before the next multiplication and
        // the 64-bit sum cannot wrap, however long the number is.
        if (v > 0xFFFFFFFFull) return false;
    }
    *out = static_cast<int64_t>(v);
    return true;
}

// A header line that defines a constant: `#define NAME value` (not a macro with parameters)
// or `[inline|static] constexpr <type> NAME = value;`. Answers the name and the value text,
// comments cut off.
bool constant_line(std::string_view line, std::string* id, std::string* value) {
    // npos is the largest size_t, so the minimum is the earlier of the two comment marks, or npos
    // when the line has neither.
    size_t comment = std::min(line.find("//"), line.find("/*"));
    if (comment != std::string_view::npos) line = line.substr(0, comment);
    auto skip_space = [&](size_t i) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        return i;
    };
    size_t i = skip_space(0);
    if (i < line.size() && line[i] == '#') {
        i = skip_space(i + 1);
        // A blank must follow the word, so a directive that merely begins with these six letters
        // is not taken.
        if (line.substr(i, 6) != "define" || i + 6 >= line.size() || (line[i + 6] != ' ' && line[i + 6] != '\t'))
            return false;
        i = skip_space(i + 6);
        size_t start = i;
        while (i < line.size() && word_char(line[i])) ++i;
        // A parenthesis directly after the name marks a macro with parameters, as in C. With a
        // blank between, as in "NAME (1 + 2)", it belongs to the value and the line is a constant.
        if (i == start || std::isdigit(static_cast<unsigned char>(line[start])) || (i < line.size() && line[i] == '('))
            return false;
        *id = std::string(line.substr(start, i - start));
        *value = std::string(line.substr(i));
        // An include guard also gets here, with an empty value; parse_constants drops it because
        // the value has no tokens.
        return true;
    }
    std::vector<Token> t;
    std::string why;
    if (!lex(line, &t, &why)) return false;
    size_t k = 0;
    while (k < t.size() && t[k].kind == Tok::Word && (t[k].text == "inline" || t[k].text == "static")) ++k;
    if (k >= t.size() || t[k].kind != Tok::Word || t[k].text != "constexpr") return false;
    // Finds the first "=", whose left neighbour must be the name. In "constexpr int A = 5;" k is 0
    // and eq is 3, the least that leaves room for a type word. For an array the neighbour is "]",
    // so the line is not a constant.
    size_t eq = k + 1;
    while (eq < t.size() && !(t[eq].kind == Tok::Punct && t[eq].text == "=")) ++eq;
    // At least one type word between constexpr and the name; the line ends with ';'.
    if (eq >= t.size() || eq < k + 3 || t[eq - 1].kind != Tok::Word || t.back().kind != Tok::Punct || t.back().text != ";")
        return false;
    *id = t[eq - 1].text;
    // The value is cut from the line's text, since the caller lexes it again as an expression of
    // its own.
    size_t first = line.find('=') + 1, last = line.rfind(';');
    *value = std::string(line.substr(first, last - first));
    return true;
}

// ---- built-in names ----

struct Named {
    // One word of the script language and its number. The same pair serves styles, keys and flags;
    // narrower uses cast the value down.
    std::string_view name;
    uint32_t value;
};

// Two bits appear under two names: group and minimizebox are both 0x00020000, tabstop and
// maximizebox both 0x00010000. Which one is meant depends on whether the window is a control or
// has a title bar.
constexpr Named kWindowStyles[] = {
    {"popup", 0x80000000}, {"child", 0x40000000}, {"minimize", 0x20000000}, {"visible", 0x10000000},
    {"disabled", 0x08000000}, {"clipsiblings", 0x04000000}, {"clipchildren", 0x02000000},
    {"maximize", 0x01000000}, {"caption", 0x00C00000}, {"border", 0x00800000}, {"dlgframe", 0x00400000},
    {"vscroll", 0x00200000}, {"hscroll", 0x00100000}, {"sysmenu", 0x00080000}, {"thickframe", 0x00040000},
    {"group", 0x00020000}, {"tabstop", 0x00010000}, {"minimizebox", 0x00020000}, {"maximizebox", 0x00010000},
};
constexpr Named kDialogStyles[] = {
    {"absalign", 0x1}, {"sysmodal", 0x2}, {"3dlook", 0x4}, {"fixedsys", 0x8}, {"nofailcreate", 0x10},
    {"localedit", 0x20}, {"setfont", 0x40}, {"modalframe", 0x80}, {"noidlemsg", 0x100},
    {"setforeground", 0x200}, {"control", 0x400}, {"center", 0x800}, {"centermouse", 0x1000},
    {"contexthelp", 0x2000},
};
constexpr Named kExStyles[] = {
    {"dlgmodalframe", 0x1}, {"noparentnotify", 0x4}, {"topmost", 0x8}, {"acceptfiles", 0x10},
    {"transparent", 0x20}, {"mdichild", 0x40}, {"toolwindow", 0x80}, {"windowedge", 0x100},
    {"clientedge", 0x200}, {"contexthelp", 0x400}, {"right", 0x1000}, {"rtlreading", 0x2000},
    {"leftscrollbar", 0x4000}, {"controlparent", 0x10000}, {"staticedge", 0x20000}, {"appwindow", 0x40000},
};
// The words up to ownerdraw are a type number, not separate bits, so joining two gives a third:
// checkbox | defpushbutton is 3, autocheckbox. In the same way center is left and right together,
// and vcenter is top and bottom.
constexpr Named kButtonStyles[] = {
    {"pushbutton", 0x0}, {"defpushbutton", 0x1}, {"checkbox", 0x2}, {"autocheckbox", 0x3},
    {"radiobutton", 0x4}, {"3state", 0x5}, {"auto3state", 0x6}, {"groupbox", 0x7}, {"userbutton", 0x8},
    {"autoradiobutton", 0x9}, {"ownerdraw", 0xB}, {"lefttext", 0x20}, {"icon", 0x40}, {"bitmap", 0x80},
    {"left", 0x100}, {"right", 0x200}, {"center", 0x300}, {"top", 0x400}, {"bottom", 0x800},
    {"vcenter", 0xC00}, {"pushlike", 0x1000}, {"multiline", 0x2000}, {"notify", 0x4000}, {"flat", 0x8000},
};
constexpr Named kEditStyles[] = {
    {"left", 0x0}, {"center", 0x1}, {"right", 0x2}, {"multiline", 0x4}, {"uppercase", 0x8},
    {"lowercase", 0x10}, {"password", 0x20}, {"autovscroll", 0x40}, {"autohscroll", 0x80},
    {"nohidesel", 0x100}, {"oemconvert", 0x400}, {"readonly", 0x800}, {"wantreturn", 0x1000},
    {"number", 0x2000},
};
// The words up to etchedframe are again one type number; those from noprefix on are flags that may
// be added to it.
constexpr Named kStaticStyles[] = {
    {"left", 0x0}, {"center", 0x1}, {"right", 0x2}, {"icon", 0x3}, {"blackrect", 0x4}, {"grayrect", 0x5},
    {"whiterect", 0x6}, {"blackframe", 0x7}, {"grayframe", 0x8}, {"whiteframe", 0x9}, {"simple", 0xB},
    {"leftnowordwrap", 0xC}, {"ownerdraw", 0xD}, {"bitmap", 0xE}, {"etchedhorz", 0x10},
    {"etchedvert", 0x11}, {"etchedframe", 0x12}, {"noprefix", 0x80}, {"notify", 0x100},
    {"centerimage", 0x200}, {"rightjust", 0x400}, {"sunken", 0x1000},
};
constexpr Named kListBoxStyles[] = {
    {"notify", 0x1}, {"sort", 0x2}, {"noredraw", 0x4}, {"multiplesel", 0x8}, {"ownerdrawfixed", 0x10},
    {"ownerdrawvariable", 0x20}, {"hasstrings", 0x40}, {"usetabstops", 0x80}, {"nointegralheight", 0x100},
    {"multicolumn", 0x200}, {"wantkeyboardinput", 0x400}, {"extendedsel", 0x800},
    {"disablenoscroll", 0x1000}, {"nodata", 0x2000}, {"nosel", 0x4000},
};
// simple, dropdown and dropdownlist are the values 1 to 3 of one field, so one of them should be
// chosen; the rest are flags.
constexpr Named kComboBoxStyles[] = {
    {"simple", 0x1}, {"dropdown", 0x2}, {"dropdownlist", 0x3}, {"ownerdrawfixed", 0x10},
    {"ownerdrawvariable", 0x20}, {"autohscroll", 0x40}, {"oemconvert", 0x80}, {"sort", 0x100},
    {"hasstrings", 0x200}, {"nointegralheight", 0x400}, {"disablenoscroll", 0x800}, {"uppercase", 0x2000},
    {"lowercase", 0x4000},
};
// topalign and leftalign share a bit, as do bottomalign and rightalign; whether the bar is horz or
// vert decides which edge it means.
constexpr Named kScrollBarStyles[] = {
    {"horz", 0x0}, {"vert", 0x1}, {"topalign", 0x2}, {"leftalign", 0x2}, {"bottomalign", 0x4},
    {"rightalign", 0x4}, {"sizebox", 0x8}, {"sizegrip", 0x10},
};
// Key names are case-sensitive capitals. Letters and digits are missing on purpose of the syntax:
// they are written as quoted characters with the virtkey flag. A key without a name can be given
// by number.
constexpr Named kVirtualKeys[] = {
    {"BACK", 0x08}, {"TAB", 0x09}, {"RETURN", 0x0D}, {"ESCAPE", 0x1B}, {"SPACE", 0x20}, {"PAGEUP", 0x21},
    {"PAGEDOWN", 0x22}, {"END", 0x23}, {"HOME", 0x24}, {"LEFT", 0x25}, {"UP", 0x26}, {"RIGHT", 0x27},
    {"DOWN", 0x28}, {"INSERT", 0x2D}, {"DELETE", 0x2E}, {"NUMPAD0", 0x60}, {"NUMPAD1", 0x61},
    {"NUMPAD2", 0x62}, {"NUMPAD3", 0x63}, {"NUMPAD4", 0x64}, {"NUMPAD5", 0x65}, {"NUMPAD6", 0x66},
    {"NUMPAD7", 0x67}, {"NUMPAD8", 0x68}, {"NUMPAD9", 0x69}, {"MULTIPLY", 0x6A}, {"ADD", 0x6B},
    {"SUBTRACT", 0x6D}, {"DECIMAL", 0x6E}, {"DIVIDE", 0x6F}, {"F1", 0x70}, {"F2", 0x71}, {"F3", 0x72},
    {"F4", 0x73}, {"F5", 0x74}, {"F6", 0x75}, {"F7", 0x76}, {"F8", 0x77}, {"F9", 0x78}, {"F10", 0x79},
    {"F11", 0x7A}, {"F12", 0x7B}, {"F13", 0x7C}, {"F14", 0x7D}, {"F15", 0x7E}, {"F16", 0x7F},
    {"F17", 0x80}, {"F18", 0x81}, {"F19", 0x82}, {"F20", 0x83}, {"F21", 0x84}, {"F22", 0x85},
    {"F23", 0x86}, {"F24", 0x87},
};

using NameTable = std::span<const Named>;

// Exact, case-sensitive search from the front; null when the word is absent, which callers use to
// try the next meaning of a word.
const Named* lookup(NameTable table, std::string_view name) {
    for (const Named& n : table)
        if (n.name == name) return &n;
    return nullptr;
}

// Ties a control class keyword to its predefined class number and to the style words that hold for
// that class alone. The span points at a constant table, so copying it is cheap.
struct ClassWord {
    std::string_view word;
    uint16_t number;
    NameTable styles;
};
constexpr ClassWord kClasses[] = {
    {"button", res::ControlClass::Button, kButtonStyles},
    {"edit", res::ControlClass::Edit, kEditStyles},
    {"static", res::ControlClass::Static, kStaticStyles},
    {"listbox", res::ControlClass::ListBox, kListBoxStyles},
    {"scrollbar", res::ControlClass::ScrollBar, kScrollBarStyles},
    {"combobox", res::ControlClass::ComboBox, kComboBoxStyles},
};

constexpr uint32_t kStyleChild = 0x40000000;
constexpr uint32_t kStyleVisible = 0x10000000;
constexpr uint32_t kStyleCaption = 0x00C00000;
// Used when a dialog gives no style. With a caption its bits are added: 0x80880000 becomes
// 0x80C80000.
constexpr uint32_t kDefaultDialogStyle = 0x80000000 | 0x00800000 | 0x00080000;  // popup, border, sysmenu
constexpr uint32_t kDialogSetFont = 0x40;

// The string names a version record may hold; parse_version refuses a key that is not listed,
// which catches misspellings.
const char* kVersionKeys[] = {"Comments", "CompanyName", "FileDescription", "FileVersion", "InternalName",
                              "LegalCopyright", "LegalTrademarks", "OriginalFilename", "PrivateBuild",
                              "ProductName", "ProductVersion", "SpecialBuild"};

// ---- the compilation ----

struct Defined {
    // Remembers where a resource was stored, so that a second one with the same type, name and
    // language can be refused with a pointer to the first.
    res::ResName type, name;
    uint16_t lang;
    std::string where;
};

struct TextDef {
    std::string text;
    std::string where;
};

// One run of texts, identified by language and first number. Statements in different places that
// agree on both add to the same block, so its gaps can be judged only when the whole script has
// been read.
struct TextBlock {
    uint16_t lang = 0;
    uint32_t first = 0;
    std::optional<std::string> fill;   // placeholder with %d
    uint32_t upto = 0;
    std::string where;
    std::vector<std::pair<uint32_t, std::string>> ids;  // id, where, in source order
};

// The place is kept so that a conflicting redefinition can name the earlier one.
struct Constant {
    int64_t value;
    std::string where;
};

// Words a resource for error messages: type 4 with number 7 is "menu 7", and a type without a word
// here becomes "resource" with its number or quoted name.
std::string describe(const res::ResName& type, const res::ResName& name) {
    static const std::map<uint16_t, std::string> kTypeWords = {
        {1, "cursor image"}, {2, "bitmap"}, {3, "icon image"}, {4, "menu"}, {5, "dialog"}, {6, "text bucket"},
        {9, "accelerators"}, {10, "rcdata"}, {12, "cursor"}, {14, "icon"}, {16, "version"}, {0x7F00, "ordinals"}};
    std::string t;
    if (type.is_number() && kTypeWords.count(type.number())) t = kTypeWords.at(type.number());
    else t = "resource " + (type.is_number() ? std::to_string(type.number()) : "\"" + type.text() + "\"");
    return t + " " + (name.is_number() ? std::to_string(name.number()) : "\"" + name.text() + "\"");
}

// Holds the state of one compilation. It serves a single run, which moves the result out at its
// end. Bool parsing methods answer false after recording a message, so a caller only has to stop
// or skip and must not report again.
class Compiler {
public:
    explicit Compiler(std::vector<std::string> search) : search_(std::move(search)) {}
    Compilation run(const std::string& path);

private:
    // Reading lines of one token list at a time; `where` names the line in messages.
    struct Cursor {
        // Borrowed, not owned: the line must outlive the cursor. It stays in its source's vector,
        // or in a local for constants read from a header.
        const Line* line;
        std::string where;
        size_t pos = 0;

        bool done() const { return pos >= line->tokens.size(); }
        // Null at the end of the line. The is_ tests go through this, so they are false there and
        // need no check of their own.
        const Token* peek() const { return done() ? nullptr : &line->tokens[pos]; }
        bool is_word(std::string_view w) const { return peek() && peek()->kind == Tok::Word && peek()->text == w; }
        bool is_punct(char c) const { return peek() && peek()->kind == Tok::Punct && peek()->text[0] == c; }
        bool is(Tok k) const { return peek() && peek()->kind == k; }
        bool take_word(std::string_view w) {
            if (!is_word(w)) return false;
            ++pos;
            return true;
        }
        // Does no bounds check; callers first make sure that a token is left.
        const Token& take() { return line->tokens[pos++]; }
    };

    // A file being read. The statement loop and the block parsers share next, which is how a
    // parser consumes the lines that belong to its block. The language applies to the statements
    // after it.
    struct Source {
        std::string path;
        std::vector<Line> lines;
        size_t next = 0;
        uint16_t lang = 0;
    };

    void error(const std::string& where, const std::string& msg) { out_.errors.push_back(where + ": " + msg); }
    // Answers false so that a parser can report and leave in one statement.
    bool fail(Cursor& c, const std::string& msg) {
        error(c.where, msg);
        return false;
    }
    Cursor cursor(const Source& s, const Line& l) { return {&l, s.path + ":" + std::to_string(l.number)}; }

    bool load_lines(const std::string& path, std::vector<Line>* lines, const std::string& from);
    void parse_source(const std::string& path, uint16_t lang, const std::string& from);
    void statement(Source& s, Cursor& c);
    // The next line of a block, or null at the end of the file (an error naming the block).
    const Line* block_line(Source& s, const std::string& block_where, const std::string& what);
    // The word must stand alone: "end" followed by anything else does not close a block and is
    // handled as a faulty body line.
    bool is_end(const Line& l) const { return l.tokens.size() == 1 && l.tokens[0].kind == Tok::Word && l.tokens[0].text == "end"; }
    void skip_block(Source& s, const std::string& where, const std::string& what);

    bool expr(Cursor& c, int64_t* v, std::initializer_list<NameTable> names = {});
    bool term(Cursor& c, int64_t* v, std::initializer_list<NameTable> names);
    bool ranged(Cursor& c, int64_t lo, int64_t hi, const char* what, int64_t* v,
                std::initializer_list<NameTable> names = {});
    // Takes its limits from the type of the target, so a value that passes cannot lose bits in the
    // cast. A uint16_t target accepts 0 to 65535.
    template <class T>
    bool value(Cursor& c, const char* what, T* out, std::initializer_list<NameTable> names = {}) {
        // The target is written only on success; after a failure it keeps its old value.
        int64_t v;
        if (!ranged(c, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), what, &v, names)) return false;
        *out = static_cast<T>(v);
        return true;
    }
    bool string(Cursor& c, const char* what, std::string* out);    // UTF-8, as written
    bool text(Cursor& c, const char* what, std::string* out);      // converted to CP1252
    bool name(Cursor& c, res::ResName* out);                       // a string or a number 1..65535
    bool end_of_line(Cursor& c);
    bool version_number(Cursor& c, uint32_t* ms, uint32_t* ls);
    bool read_input(Cursor& c, const std::string& from, const std::string& path, std::vector<uint8_t>* out);

    void add(const res::ResName& type, const res::ResName& name, uint16_t lang, std::vector<uint8_t> data,
             const std::string& where);

    void parse_constants(Cursor& c, const std::string& path);
    void parse_texts(Source& s, Cursor& c);
    void parse_menu(Source& s, Cursor& c);
    bool parse_menu_items(Source& s, const std::string& where, int depth, std::vector<res::MenuItem>* items);
    void parse_accelerators(Source& s, Cursor& c);
    void parse_dialog(Source& s, Cursor& c);
    bool parse_control(Cursor& c, res::DialogControl* ctl);
    void parse_image(Source& s, Cursor& c, bool bitmap, bool cursor);
    void parse_version(Source& s, Cursor& c);
    void parse_ordinals(Source& s, Cursor& c);
    void parse_data(Source& s, Cursor& c, bool typed);
    void finish_texts();

    std::vector<std::string> search_;
    Compilation out_;
    res::Builder builder_;
    std::vector<Defined> defined_;
    // Shared by all files of the compilation, so a constant defined in an included file is known
    // to the statements that follow the include.
    std::map<std::string, Constant> constants_;
    // The files being parsed at the moment, outermost first; used to find include cycles.
    std::vector<std::string> include_stack_;
    // Keyed by language and number. The map's order matters in finish_texts, where it gives the
    // lowest text of a bucket first.
    std::map<std::pair<uint16_t, uint32_t>, TextDef> texts_;
    std::map<std::pair<uint16_t, uint32_t>, TextBlock> blocks_;
};

bool Compiler::load_lines(const std::string& path, std::vector<Line>* lines, const std::string& from) {
    std::vector<uint8_t> bytes;
    if (!read_file(path, &bytes)) {
        error(from, "cannot read \"" + path + "\"");
        return false;
    }
    // Recorded after the read succeeded, so the list names files that were really read. A file
    // included twice appears twice.
    out_.inputs.push_back(path);
    std::string all(bytes.begin(), bytes.end());
    std::istringstream in(all);
    std::string raw;
    int number = 0;
    Line pending;
    bool continued = false;
    while (std::getline(in, raw)) {
        ++number;
        std::vector<Token> tokens;
        std::string why;
        if (!lex(raw, &tokens, &why)) {
            error(path + ":" + std::to_string(number), why);
            // The faulty line is dropped and reading goes on, so later mistakes are reported in
            // the same run.
            continue;
        }
        // A continued line keeps its pending tokens and the number of its first line, which is
        // what messages will name.
        if (!continued) pending = Line{number, {}};
        pending.tokens.insert(pending.tokens.end(), tokens.begin(), tokens.end());
        // A backslash at the end of a line continues the statement on the next one.
        continued = !pending.tokens.empty() && pending.tokens.back().kind == Tok::Punct &&
                    pending.tokens.back().text == "\\";
        if (continued) {
            // The backslash has done its work and must not reach a parser. A line holding nothing
            // else leaves an empty pending line that the next one fills.
            pending.tokens.pop_back();
            continue;
        }
        if (!pending.tokens.empty()) lines->push_back(std::move(pending));
    }
    // The file ended after a backslash; the statement gathered so far is still handed over.
    if (continued && !pending.tokens.empty()) lines->push_back(std::move(pending));
    return true;
}

void Compiler::parse_source(const std::string& path, uint16_t lang, const std::string& from) {
    // Only files still open count, so including the same file twice in sequence is allowed; its
    // resources would then be refused as duplicates, while equal constants pass.
    if (std::find(include_stack_.begin(), include_stack_.end(), path) != include_stack_.end()) {
        error(from, "\"" + path + "\" includes itself");
        return;
    }
    // The language is a copy: an included file starts with its includer's language, and a language
    // statement inside it does not change the includer's.
    Source s{path, {}, 0, lang};
    if (!load_lines(path, &s.lines, from)) return;
    // Pushed after the load succeeded, so the early returns above need no matching pop.
    include_stack_.push_back(path);
    while (s.next < s.lines.size()) {
        // The lines vector is complete and no longer changes, so this reference and the cursor
        // stay good while block parsers move next ahead.
        const Line& l = s.lines[s.next++];
        Cursor c = cursor(s, l);
        statement(s, c);
    }
    include_stack_.pop_back();
}

const Line* Compiler::block_line(Source& s, const std::string& block_where, const std::string& what) {
    // The message names the line that opened the block, since the end of the file would tell the
    // reader little.
    if (s.next >= s.lines.size()) {
        error(block_where, what + " has no end");
        return nullptr;
    }
    return &s.lines[s.next++];
}

void Compiler::skip_block(Source& s, const std::string& where, const std::string& what) {
    // Used after a bad opening line, whose body would otherwise be read as statements and cause a
    // flood of errors. Popup and strings open inner blocks with ends of their own: for a menu with
    // one popup the depth goes 1, 2, 1, 0.
    int depth = 1;
    while (const Line* l = block_line(s, where, what)) {
        if (is_end(*l) && --depth == 0) return;
        const Token& t = l->tokens[0];
        if (t.kind == Tok::Word && (t.text == "popup" || t.text == "strings")) ++depth;
    }
}

bool Compiler::term(Cursor& c, int64_t* v, std::initializer_list<NameTable> names) {
    if (c.is_punct('-')) {
        c.take();
        // Unary minus takes the next term, so "-(1 + 2)" is -3. The recursion also accepts a
        // second minus.
        if (!term(c, v, names)) return false;
        *v = -*v;
        return true;
    }
    if (c.is_punct('(')) {
        c.take();
        // The name tables go along, so style words work inside parentheses too.
        if (!expr(c, v, names)) return false;
        if (!c.is_punct(')')) return fail(c, "\")\" expected");
        c.take();
        return true;
    }
    if (c.is(Tok::Number)) {
        const Token& t = c.take();
        // Style names may start with a digit ("3state"), so they lex as numbers.
        for (NameTable table : names)
            if (const Named* n = lookup(table, t.text)) {
                *v = n->value;
                return true;
            }
        // Dotted tokens are left whole by the lexer for version lines; anywhere else they are an
        // error with its own wording.
        if (t.text.find('.') != std::string::npos) return fail(c, "\"" + t.text + "\" is not a number here");
        if (!parse_number(t.text, v)) return fail(c, "\"" + t.text + "\" is not a number");
        return true;
    }
    if (c.is(Tok::Word)) {
        const Token& t = c.take();
        // Built-in words win over constants, so a script constant spelled like a style word is not
        // seen where that style is allowed.
        for (NameTable table : names)
            if (const Named* n = lookup(table, t.text)) {
                *v = n->value;
                return true;
            }
        auto it = constants_.find(t.text);
        // Constants are looked up at once, so one must be defined before the line that uses it.
        if (it == constants_.end()) return fail(c, "\"" + t.text + "\" is not defined");
        *v = it->second.value;
        return true;
    }
    return fail(c, c.done() ? "a value is missing at the end of the line" : "a value expected, not \"" + c.peek()->text + "\"");
}

bool Compiler::expr(Cursor& c, int64_t* v, std::initializer_list<NameTable> names) {
    if (!term(c, v, names)) return false;
    // Operators apply from left to right without precedence, unlike C: "2 | 1 + 1" is (2 | 1) + 1
    // = 4, where C would give 2. Parentheses settle the order.
    while (c.is_punct('|') || c.is_punct('+') || c.is_punct('-')) {
        char op = c.take().text[0];
        int64_t r;
        if (!term(c, &r, names)) return false;
        *v = op == '|' ? (*v | r) : op == '+' ? *v + r : *v - r;
        // Tested after each operator. Terms stay within about 32 bits, so the 64-bit arithmetic
        // cannot overflow before the test sees the result.
        if (*v > 0xFFFFFFFFll || *v < -0x80000000ll) return fail(c, "the value does not fit 32 bits");
    }
    return true;
}

bool Compiler::ranged(Cursor& c, int64_t lo, int64_t hi, const char* what, int64_t* v,
                      std::initializer_list<NameTable> names) {
    if (!expr(c, v, names)) return false;
    // Unsigned 32-bit fields take negative values as their two's complement (styles).
    if (hi == 0xFFFFFFFFll && *v < 0 && *v >= -0x80000000ll) *v += 0x100000000ll;
    // By now "-1" for an unsigned 32-bit field has become 0xFFFFFFFF and passes, while a 16-bit
    // field still sees -1 and reports it as outside 0..65535.
    if (*v < lo || *v > hi)
        return fail(c, std::string(what) + " " + std::to_string(*v) + " is outside " + std::to_string(lo) + ".." +
                           std::to_string(hi));
    return true;
}

bool Compiler::string(Cursor& c, const char* what, std::string* out) {
    if (!c.is(Tok::String)) return fail(c, std::string(what) + " expected as a quoted string");
    *out = c.take().text;
    return true;
}

bool Compiler::text(Cursor& c, const char* what, std::string* out) {
    // Names, captions and texts are stored as CP1252, so a character without a code there is
    // refused at the line that wrote it.
    std::string utf8, bad;
    if (!string(c, what, &utf8)) return false;
    if (!utf8_to_cp1252(utf8, out, &bad)) return fail(c, std::string(what) + ": " + bad);
    return true;
}

bool Compiler::name(Cursor& c, res::ResName* out) {
    if (c.is(Tok::String)) {
        // Quoted means a name even if it consists of digits: "12" in quotes is a text name, 12
        // without quotes a number.
        std::string t;
        if (!text(c, "the name", &t)) return false;
        if (t.empty()) return fail(c, "a name may not be empty");
        *out = res::ResName(t);
        return true;
    }
    // The number goes through the expression parser, so a defined constant can stand here.
    uint16_t n;
    if (!value(c, "the number", &n)) return false;
    if (n == 0) return fail(c, "resource number 0 is not allowed");
    *out = res::ResName(n);
    return true;
}

bool Compiler::end_of_line(Cursor& c) {
    // Called after the last expected item, so that leftover tokens are reported and not silently
    // ignored.
    if (c.done()) return true;
    return fail(c, "unexpected \"" + c.peek()->text + "\"");
}

bool Compiler::version_number(Cursor& c, uint32_t* ms, uint32_t* ls) {
    // Two spellings are accepted: one dotted token, or four separate values, which may be
    // constants.
    uint16_t part[4] = {};
    if (c.is(Tok::Number) && c.peek()->text.find('.') != std::string::npos) {
        std::string t = c.take().text;
        std::istringstream in(t);
        std::string number_text;
        int k = 0;
        while (std::getline(in, number_text, '.')) {
            int64_t v;
            // The count is tested first, so a fifth number cannot be written past the array. An
            // empty piece, as in "1..2.3", fails in parse_number.
            if (k >= 4 || !parse_number(number_text, &v) || v > 0xFFFF)
                return fail(c, "\"" + t + "\" is not a version of four numbers 0..65535");
            part[k++] = static_cast<uint16_t>(v);
        }
        if (k != 4) return fail(c, "\"" + t + "\" is not a version of four numbers 0..65535");
    } else {
        for (uint16_t& p : part)
            if (!value(c, "the version part", &p)) return false;
    }
    *ms = uint32_t(part[0]) << 16 | part[1];
    *ls = uint32_t(part[2]) << 16 | part[3];
    return true;
}

bool Compiler::read_input(Cursor& c, const std::string& from, const std::string& path, std::vector<uint8_t>* out) {
    std::string full = locate(from, path, search_);
    if (!read_file(full, out)) return fail(c, "cannot read \"" + full + "\"");
    out_.inputs.push_back(full);
    return true;
}

void Compiler::add(const res::ResName& type, const res::ResName& name, uint16_t lang, std::vector<uint8_t> data,
                   const std::string& where) {
    // The same name may be used again for another type or another language; only all three
    // together must be unique.
    for (const Defined& d : defined_)
        if (d.lang == lang && d.type == type && d.name == name) {
            error(where, describe(type, name) + " is already defined at " + d.where);
            return;
        }
    if (!builder_.add(type, name, lang, std::move(data))) {
        error(where, describe(type, name) + " cannot be stored (name too long or data too large)");
        return;
    }
    // Noted only after the builder took it, so a refused resource does not block a later one of
    // that name.
    defined_.push_back({type, name, lang, where});
}

void Compiler::statement(Source& s, Cursor& c) {
    if (!c.is(Tok::Word)) {
        // The line has at least one token, so peek cannot be null here.
        error(c.where, "a statement starts with a keyword, not \"" + c.peek()->text + "\"");
        return;
    }
    std::string kw = c.take().text;
    if (kw == "include" || kw == "constants") {
        std::string path;
        // For both keywords the rest of the line is checked before the file is opened, so a
        // malformed line adds no errors from inside that file.
        if (!string(c, "the file", &path) || !end_of_line(c)) return;
        // Included statements run at this point, before the next line of the including file, and
        // start in its current language.
        if (kw == "include") parse_source(locate(s.path, path, search_), s.lang, c.where);
        else parse_constants(c, locate(s.path, path, search_));
    } else if (kw == "define") {
        if (!c.is(Tok::Word)) {
            error(c.where, "a constant name expected");
            return;
        }
        std::string id = c.take().text;
        int64_t v;
        if (!expr(c, &v) || !end_of_line(c)) return;
        auto it = constants_.find(id);
        // Defining a constant again with the same value is harmless, which lets a script and a
        // header agree on it; another value is an error.
        if (it != constants_.end() && it->second.value != v) {
            error(c.where, "\"" + id + "\" is already defined as " + std::to_string(it->second.value) + " at " +
                               it->second.where);
            return;
        }
        // emplace keeps an existing entry, so messages go on naming the first place.
        constants_.emplace(id, Constant{v, c.where});
    } else if (kw == "language") {
        uint16_t lang;
        // Takes effect only if the whole line is right; otherwise the previous language stays.
        if (value(c, "the language", &lang) && end_of_line(c)) s.lang = lang;
    } else if (kw == "texts") {
        parse_texts(s, c);
    } else if (kw == "menu") {
        parse_menu(s, c);
    } else if (kw == "accelerators") {
        parse_accelerators(s, c);
    } else if (kw == "dialog") {
        parse_dialog(s, c);
    } else if (kw == "bitmap" || kw == "icon" || kw == "cursor") {
        parse_image(s, c, kw == "bitmap", kw == "cursor");
    } else if (kw == "version") {
        parse_version(s, c);
    } else if (kw == "ordinals") {
        parse_ordinals(s, c);
    } else if (kw == "rcdata" || kw == "resource") {
        parse_data(s, c, kw == "resource");
    } else {
        error(c.where, "unknown statement \"" + kw + "\"");
    }
}

void Compiler::parse_constants(Cursor& c, const std::string& path) {
    std::vector<uint8_t> bytes;
    if (!read_file(path, &bytes)) {
        error(c.where, "cannot read \"" + path + "\"");
        return;
    }
    out_.inputs.push_back(path);
    // `#define NAME value` and `[inline|static] constexpr <type> NAME = value;`; other lines,
    // and definitions whose value is not a number, are not constants.
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    std::string raw;
    int number = 0;
    while (std::getline(in, raw)) {
        ++number;
        std::string id, value_text;
        if (!constant_line(raw, &id, &value_text)) continue;
        Line l{number, {}};
        std::string why;
        // Lines that do not lex or have no value are passed over silently, because a C++ header
        // holds much that is no concern of the script.
        if (!lex(value_text, &l.tokens, &why) || l.tokens.empty()) continue;
        Cursor vc{&l, path + ":" + std::to_string(number)};
        // Remembers how many messages there are, so that those from a failed attempt at a value
        // can be taken back.
        size_t errors_before = out_.errors.size();
        int64_t v;
        // The whole value must be used up: "1 << 3" stops after the 1 and is skipped, while "BASE
        // + 1" works if BASE is already known.
        if (!expr(vc, &v) || !vc.done()) {
            out_.errors.resize(errors_before);
            continue;
        }
        auto it = constants_.find(id);
        // Unlike a value that cannot be read, a conflicting one is a real error, since scripts
        // could otherwise get either number.
        if (it != constants_.end() && it->second.value != v) {
            error(vc.where, "\"" + id + "\" is already defined as " + std::to_string(it->second.value) + " at " +
                                it->second.where);
            continue;
        }
        constants_.emplace(id, Constant{v, vc.where});
    }
}

void Compiler::parse_texts(Source& s, Cursor& c) {
    uint16_t first;
    if (!value(c, "the first text number", &first)) return skip_block(s, c.where, "the text block");
    // Finds the block with this language and first number or starts it. An empty place marks a new
    // one, and the first opening stays the place that messages name.
    TextBlock& b = blocks_[{s.lang, first}];
    if (b.where.empty()) {
        b.lang = s.lang;
        b.first = first;
        b.where = c.where;
    }
    while (!c.done()) {
        if (c.take_word("fill")) {
            std::string fill;
            // After a bad option the body is still read below, so its lines are neither taken for
            // statements nor left unchecked.
            if (!text(c, "the placeholder", &fill)) break;
            // Only %d (the text's number) and %% may appear in a placeholder.
            bool good = !fill.empty();
            for (size_t i = 0; good && i < fill.size(); ++i)
                if (fill[i] == '%') good = i + 1 < fill.size() && (fill[i + 1] == 'd' || fill[i + 1] == '%'), ++i;
            if (!good) {
                error(c.where, "a placeholder is a non-empty text with %d for the number (and %% for a percent sign)");
                break;
            }
            // A block continued elsewhere may repeat the same placeholder, but a different one
            // would leave it unclear which fills the gaps.
            if (b.fill && *b.fill != fill) {
                error(c.where, "text block " + std::to_string(first) + " has another placeholder at " + b.where);
                break;
            }
            b.fill = fill;
        } else if (c.take_word("upto")) {
            uint16_t upto;
            if (!value(c, "the last text number", &upto)) break;
            // The largest limit wins when several statements extend the block.
            b.upto = std::max<uint32_t>(b.upto, upto);
        } else {
            // Something is left on the line, so this records the error; its answer is not needed.
            end_of_line(c);
            break;
        }
    }
    while (const Line* l = block_line(s, b.where, "text block " + std::to_string(first))) {
        if (is_end(*l)) return;
        Cursor tc = cursor(s, *l);
        uint16_t id;
        std::string t;
        // A bad line is skipped alone, so the others of the block are still checked.
        if (!value(tc, "the text number", &id) || !text(tc, "the text", &t) || !end_of_line(tc)) continue;
        if (id < first) {
            error(tc.where, "text " + std::to_string(id) + " comes before the block's first number " + std::to_string(first));
            continue;
        }
        if (t.empty()) {
            error(tc.where, "text " + std::to_string(id) + " is empty: an empty text ends its block");
            continue;
        }
        // Texts are shared by the blocks of a language, so a number already given in another block
        // is refused too.
        auto [it, fresh] = texts_.emplace(std::make_pair(s.lang, uint32_t(id)), TextDef{t, tc.where});
        if (!fresh) {
            error(tc.where, "text " + std::to_string(id) + " is already defined at " + it->second.where);
            continue;
        }
        b.ids.emplace_back(id, tc.where);
    }
}

void Compiler::finish_texts() {
    for (auto& [key, b] : blocks_) {
        // The block runs to its highest text or to upto, whichever is greater.
        uint32_t last = b.upto;
        for (const auto& [id, where] : b.ids) last = std::max(last, id);
        // The counter is wider than a text number on purpose: with a 16-bit one a block reaching
        // 65535 would wrap to 0 and not end.
        for (uint32_t id = b.first; id <= last; ++id) {
            // A number supplied by another block of the same language fills the gap as well.
            if (texts_.count({b.lang, id})) continue;
            if (!b.fill) {
                // Name the text after the hole: that is where the block would stop.
                std::string where = b.where;
                // 0 means that no later text exists. With texts 100, 101 and 103 and no
                // placeholder, 102 is missing, next is 103 and the error points at its line. If
                // only upto reaches past the hole, the error stays at the block's opening.
                uint32_t next = 0;
                for (const auto& [other, w] : b.ids)
                    if (other > id && (next == 0 || other < next)) next = other, where = w;
                error(where, "text block " + std::to_string(b.first) + " has a hole: text " + std::to_string(id) +
                                 " is missing" + (next ? " before text " + std::to_string(next) : std::string()) +
                                 " (a block ends at its first missing text; give it or fill the block)");
                // One hole per block is reported; the numbers behind it would repeat the message.
                break;
            }
            std::string t;
            // Expands the placeholder: "text %d%%" for number 7 gives "text 7%".
            for (size_t i = 0; i < b.fill->size(); ++i) {
                if ((*b.fill)[i] != '%') t.push_back((*b.fill)[i]);
                else if ((*b.fill)[++i] == 'd') t += std::to_string(id);
                else t.push_back('%');
            }
            texts_.emplace(std::make_pair(b.lang, id), TextDef{t, b.where});
        }
    }
    // Texts are stored by the bucket, not singly. Slots without a text stay empty strings.
    std::map<std::pair<uint16_t, uint16_t>, std::array<std::string, res::kTextsPerBucket>> buckets;
    std::map<std::pair<uint16_t, uint16_t>, std::string> bucket_where;
    for (const auto& [key, t] : texts_) {
        auto bucket = std::make_pair(key.first, res::text_bucket_name(key.second));
        // The remainder is the text's slot within its bucket, while the bucket's name comes from
        // the number as a whole.
        buckets[bucket][key.second % res::kTextsPerBucket] = t.text;
        // emplace keeps the first place seen, that of the bucket's lowest text, for messages about
        // the bucket.
        bucket_where.emplace(bucket, t.where);
    }
    for (const auto& [key, texts] : buckets) {
        auto data = res::encode_text_bucket(texts);
        if (!data) {
            error(bucket_where[key], "a text is 65535 bytes or longer");
            continue;
        }
        add(res::ResType::String, key.second, key.first, std::move(*data), bucket_where[key]);
    }
}

void Compiler::parse_menu(Source& s, Cursor& c) {
    res::ResName n;
    // Without a usable opening line the body is skipped up to its end, so that its items are not
    // read as statements.
    if (!name(c, &n) || !end_of_line(c)) return skip_block(s, c.where, "the menu");
    res::Menu menu;
    // On failure the messages are recorded and the lines consumed, so nothing is left to skip.
    if (!parse_menu_items(s, c.where, 1, &menu.items)) return;
    auto data = res::encode_menu(menu);
    if (!data) return error(c.where, "the menu cannot be stored (a level of more than 65535 items or a text too long)");
    add(res::ResType::Menu, n, s.lang, std::move(*data), c.where);
}

bool Compiler::parse_menu_items(Source& s, const std::string& where, int depth, std::vector<res::MenuItem>* items) {
    static constexpr Named kFlags[] = {
        {"grayed", res::MenuFlag::Grayed}, {"disabled", res::MenuFlag::Disabled},
        {"checked", res::MenuFlag::Checked}, {"menubarbreak", res::MenuFlag::MenuBarBreak},
        {"menubreak", res::MenuFlag::MenuBreak}, {"ownerdraw", res::MenuFlag::OwnerDraw},
        {"help", res::MenuFlag::Help}};
    // Turns false at the first bad line, but reading goes on to the end of the block, which
    // reports further errors and leaves the source at the next statement.
    bool ok = true;
    while (const Line* l = block_line(s, where, depth == 1 ? "the menu" : "the popup")) {
        if (is_end(*l)) return ok;
        Cursor c = cursor(s, *l);
        res::MenuItem item;
        // The word is remembered because a popup owns the lines up to its own end, even if the
        // rest of its line is bad.
        bool popup = c.take_word("popup"), line_ok = true;
        if (popup) {
            item.flags = res::MenuFlag::Popup;
            line_ok = text(c, "the popup text", &item.text);
        } else if (c.take_word("separator")) {
            item.flags = res::MenuFlag::Separator;
        } else if (c.take_word("item")) {
            line_ok = value(c, "the command id", &item.id) && text(c, "the item text", &item.text);
        } else {
            ok = fail(c, "item, separator, popup or end expected");
            continue;
        }
        while (line_ok && !c.done()) {
            // Flags may follow in any order. A token that is no flag goes to end_of_line for its
            // message.
            const Named* f = c.is(Tok::Word) ? lookup(kFlags, c.peek()->text) : nullptr;
            if (!f) {
                line_ok = end_of_line(c);
                break;
            }
            c.take();
            item.flags |= static_cast<uint16_t>(f->value);
        }
        ok = ok && line_ok;
        if (popup) {
            // Popups beyond the limit are skipped with their inner popups, so the enclosing level
            // goes on at the right line.
            if (depth >= res::kMaxMenuDepth) {
                error(c.where, "popups nest at most " + std::to_string(res::kMaxMenuDepth) + " deep");
                skip_block(s, c.where, "the popup");
                ok = false;
            } else if (!parse_menu_items(s, c.where, depth + 1, &item.children)) {
                ok = false;
            }
        }
        // Faulty items are added too; that does no harm, since the top level drops the whole menu
        // when the answer is false.
        items->push_back(std::move(item));
    }
    return false;
}

void Compiler::parse_accelerators(Source& s, Cursor& c) {
    static constexpr Named kFlags[] = {
        {"virtkey", res::AccelFlag::VirtKey}, {"noinvert", res::AccelFlag::NoInvert},
        {"shift", res::AccelFlag::Shift}, {"ctrl", res::AccelFlag::Control}, {"alt", res::AccelFlag::Alt}};
    res::ResName n;
    if (!name(c, &n) || !end_of_line(c)) return skip_block(s, c.where, "the accelerator table");
    std::vector<res::Accelerator> table;
    std::vector<std::string> wheres;
    // One bad line prevents the table from being stored, but the remaining lines are still
    // checked.
    bool ok = true;
    while (const Line* l = block_line(s, c.where, "the accelerator table")) {
        if (is_end(*l)) {
            if (!ok) return;
            auto data = res::encode_accelerators(table);
            if (data) add(res::ResType::Accelerator, n, s.lang, std::move(*data), c.where);
            return;
        }
        Cursor a = cursor(s, *l);
        res::Accelerator acc;
        bool named_key = false, char_key = false;
        if (a.is(Tok::String)) {
            std::string k;
            // Converted to CP1252 before the length is tested, so an accented letter, two bytes in
            // UTF-8, counts as one character.
            if (!text(a, "the key", &k)) {
                ok = false;
                continue;
            }
            // A caret and a character from "@" to "_" mean a control code: "^A" is 65 - 64 = 1. A
            // caret alone has length 1 and is an ordinary key.
            if (k.size() == 2 && k[0] == '^' && k[1] >= '@' && k[1] <= '_') {
                acc.key = static_cast<uint16_t>(k[1] - '@');
            } else if (k.size() == 1) {
                // Going through uint8_t prevents sign extension: byte 0xE9 becomes 0x00E9 and not
                // 0xFFE9.
                acc.key = static_cast<uint8_t>(k[0]);
                char_key = true;
            } else {
                ok = fail(a, "a key is one character, \"^\" and a letter, or a key name such as F1");
                continue;
            }
        } else if (a.is(Tok::Word) && lookup(kVirtualKeys, a.peek()->text)) {
            acc.key = static_cast<uint16_t>(lookup(kVirtualKeys, a.take().text)->value);
            named_key = true;
        } else if (!value(a, "the key", &acc.key)) {
            ok = false;
            continue;
        }
        if (!value(a, "the command", &acc.command)) {
            ok = false;
            continue;
        }
        // A key name implies a virtual key, so virtkey need not be written after F1. A key given
        // by number or as a character needs the flag.
        if (named_key) acc.flags |= res::AccelFlag::VirtKey;
        bool line_ok = true;
        while (!a.done()) {
            const Named* f = a.is(Tok::Word) ? lookup(kFlags, a.peek()->text) : nullptr;
            if (!f) {
                line_ok = end_of_line(a);
                break;
            }
            a.take();
            acc.flags |= static_cast<uint16_t>(f->value);
        }
        if (!line_ok) {
            ok = false;
            continue;
        }
        bool virt = acc.flags & res::AccelFlag::VirtKey;
        // Alt is allowed without a virtual key; shift and ctrl are not. Tested after the flags are
        // gathered, since virtkey may stand behind them.
        if (!virt && (acc.flags & (res::AccelFlag::Shift | res::AccelFlag::Control))) {
            ok = fail(a, "shift and ctrl need a virtual key: add virtkey");
            continue;
        }
        // The virtual key of a letter is its upper-case character.
        if (virt && char_key && acc.key >= 'a' && acc.key <= 'z') acc.key = static_cast<uint16_t>(acc.key - 0x20);
        // The search comes after letters were raised to capitals, so "a" and "A" with virtkey
        // collide as they should.
        bool duplicate = false;
        for (size_t k = 0; k < table.size(); ++k) {
            const res::Accelerator& o = table[k];
            // noinvert is left out of the comparison: it does not make a different key stroke.
            uint16_t mods = res::AccelFlag::VirtKey | res::AccelFlag::Shift | res::AccelFlag::Control | res::AccelFlag::Alt;
            if (o.key == acc.key && (o.flags & mods) == (acc.flags & mods)) {
                ok = fail(a, "this key already sends " + std::to_string(o.command) + " at " + wheres[k]);
                duplicate = true;
                break;
            }
        }
        if (duplicate) continue;
        table.push_back(acc);
        wheres.push_back(a.where);
    }
}

void Compiler::parse_dialog(Source& s, Cursor& c) {
    res::ResName n;
    res::DialogTemplate d;
    // The options of the opening line may come in any order, so defaults that depend on several of
    // them are settled after the loop.
    bool ok = name(c, &n);
    bool have_style = false;
    uint32_t extra_style = 0;
    while (ok && !c.done()) {
        if (c.take_word("at")) {
            ok = value(c, "x", &d.x) && value(c, "y", &d.y);
        } else if (c.take_word("size")) {
            ok = value(c, "the width", &d.cx) && value(c, "the height", &d.cy);
        } else if (c.take_word("style")) {
            ok = value(c, "the style", &d.style, {kWindowStyles, kDialogStyles});
            // Noted apart from the value, so that an explicit style of 0 is not replaced by the
            // default.
            have_style = true;
        } else if (c.take_word("exstyle")) {
            ok = value(c, "the extended style", &d.ex_style, {kExStyles});
        } else if (c.take_word("caption")) {
            ok = text(c, "the caption", &d.title);
            // Kept aside, as a style option may still follow. An explicit style is taken as
            // written and gets no caption bits.
            extra_style |= kStyleCaption;
        } else if (c.take_word("font")) {
            ok = text(c, "the font face", &d.face) && value(c, "the point size", &d.point_size);
            if (ok && d.point_size == 0) ok = fail(c, "the point size must be 1 or more");
        } else if (c.take_word("weight")) {
            ok = value(c, "the weight", &d.weight);
        } else if (c.take_word("italic")) {
            d.italic = true;
        } else if (c.take_word("charset")) {
            ok = value(c, "the character set", &d.charset);
        } else if (c.take_word("menu")) {
            ok = name(c, &d.menu);
        } else if (c.take_word("class")) {
            ok = name(c, &d.window_class);
        } else {
            ok = end_of_line(c);
        }
    }
    if (!ok) return skip_block(s, c.where, "the dialog");
    if (!have_style) d.style = kDefaultDialogStyle | extra_style;
    // The font bit follows the font option even with an explicit style. A captioned dialog with a
    // font and no style ends as 0x80C80040.
    if (d.point_size) d.style |= kDialogSetFont;
    // Maps a control id to the line that used it, for the duplicate message below.
    std::map<uint16_t, std::string> ids;
    while (const Line* l = block_line(s, c.where, "the dialog")) {
        if (is_end(*l)) {
            if (!ok) return;
            auto data = res::encode_dialog(d);
            if (!data) return error(c.where, "the dialog cannot be stored (a text too long or too many controls)");
            return add(res::ResType::Dialog, n, s.lang, std::move(*data), c.where);
        }
        Cursor cc = cursor(s, *l);
        res::DialogControl ctl;
        if (!cc.take_word("control")) {
            ok = fail(cc, "control or end expected");
            continue;
        }
        if (!parse_control(cc, &ctl)) {
            ok = false;
            continue;
        }
        // Controls that no code addresses share this id, so it is exempt from the uniqueness rule.
        if (ctl.id != res::kStaticControlId) {
            auto [it, fresh] = ids.emplace(ctl.id, cc.where);
            if (!fresh) {
                ok = fail(cc, "control id " + std::to_string(ctl.id) + " is already used in this dialog at " + it->second);
                continue;
            }
        }
        d.controls.push_back(std::move(ctl));
    }
}

// Class, id and optional text stand in this order; the options after them may come in any order.
bool Compiler::parse_control(Cursor& c, res::DialogControl* ctl) {
    // Stays empty for a quoted class name, so such a control can use window style words and
    // numbers but no class words.
    NameTable styles;
    if (c.is(Tok::String)) {
        std::string cls;
        if (!text(c, "the class name", &cls)) return false;
        if (cls.empty()) return fail(c, "a class name may not be empty");
        ctl->window_class = res::ResName(cls);
    } else {
        const ClassWord* cw = nullptr;
        for (const ClassWord& k : kClasses)
            if (c.is_word(k.word)) cw = &k;
        if (!cw) return fail(c, "a control class expected: button, edit, static, listbox, scrollbar, combobox or a quoted class name");
        c.take();
        ctl->window_class = res::ResName(cw->number);
        styles = cw->styles;
    }
    // Read as a signed 32-bit number because -1 is allowed; the cast below turns it into 65535.
    int32_t id;
    if (!value(c, "the control id", &id)) return false;
    if (id < -1 || id > 0xFFFF) return fail(c, "the control id " + std::to_string(id) + " is outside -1..65535");
    ctl->id = static_cast<uint16_t>(id);
    if (c.is(Tok::String)) {
        std::string t;
        if (!text(c, "the control text", &t)) return false;
        ctl->text = res::ResName(t);
    } else if (c.take_word("textid")) {
        // The control refers to a resource by number in place of carrying a text of its own.
        uint16_t number;
        if (!value(c, "the text's resource number", &number)) return false;
        ctl->text = res::ResName(number);
    }
    uint32_t style = 0;
    bool hidden = false;
    while (!c.done()) {
        bool ok = true;
        if (c.take_word("at")) {
            ok = value(c, "x", &ctl->x) && value(c, "y", &ctl->y);
        } else if (c.take_word("size")) {
            ok = value(c, "the width", &ctl->cx) && value(c, "the height", &ctl->cy);
        } else if (c.take_word("style")) {
            // The words of the class are tried before the general window styles.
            ok = value(c, "the style", &style, {styles, kWindowStyles});
        } else if (c.take_word("exstyle")) {
            ok = value(c, "the extended style", &ctl->ex_style, {kExStyles});
        } else if (c.take_word("hidden")) {
            hidden = true;
        } else if (c.take_word("data")) {
            std::string hex;
            ok = string(c, "the creation data", &hex);
            // Digits are taken in pairs without blanks, so an odd count is an error before any
            // byte is added. "0A1B" gives the bytes 10 and 27.
            if (ok && hex.size() % 2 != 0) ok = fail(c, "creation data is hex digits, two per byte");
            for (size_t i = 0; ok && i < hex.size(); i += 2) {
                int64_t v;
                if (!parse_number("0x" + hex.substr(i, 2), &v)) ok = fail(c, "creation data is hex digits, two per byte");
                else ctl->creation_data.push_back(static_cast<uint8_t>(v));
            }
            if (ok && ctl->creation_data.size() > 0xFFFF) ok = fail(c, "creation data is at most 65535 bytes");
        } else {
            ok = end_of_line(c);
        }
        if (!ok) return false;
    }
    // A control is a child window whatever its style option says, and visible unless hidden is
    // given; hidden also clears a visible bit written in the style.
    ctl->style = (style | kStyleChild | kStyleVisible) & ~(hidden ? kStyleVisible : 0);
    return true;
}

// Serves three statements. A bitmap is one resource; an icon or cursor becomes image resources and
// a group that lists them. There is no body, so a failure can simply return.
void Compiler::parse_image(Source& s, Cursor& c, bool bitmap, bool is_cursor) {
    res::ResName n;
    if (!name(c, &n)) return;
    std::vector<std::string> files;
    uint16_t hot_x = 0, hot_y = 0;
    while (c.is(Tok::String)) files.push_back(c.take().text);
    if (is_cursor && c.take_word("hotspot") && (!value(c, "the hot spot x", &hot_x) || !value(c, "the hot spot y", &hot_y)))
        return;
    if (!end_of_line(c)) return;
    if (files.empty()) return error(c.where, "an image file expected");
    // Only an icon may give several files, one for each image of its group.
    if ((bitmap || is_cursor) && files.size() > 1) return error(c.where, "one image file expected");
    std::vector<res::GroupEntry> group;
    for (const std::string& f : files) {
        std::vector<uint8_t> bytes, dib;
        std::string why;
        if (!read_input(c, s.path, f, &bytes)) return;
        // Told apart by content, not by file extension. BMP is accepted for bitmaps alone; other
        // input is handed to the PNG reader.
        if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M' && bitmap) {
            // A BMP file is a 14-byte file header before the packed DIB.
            dib.assign(bytes.begin() + std::min<size_t>(14, bytes.size()), bytes.end());
            if (!res::parse_dib(dib)) return error(c.where, "\"" + f + "\" is not a bitmap this system reads");
        } else if (!res::png_to_dib(bytes, !bitmap, &dib, &why)) {
            return error(c.where, "\"" + f + "\": " + why);
        }
        // A bitmap has exactly one file, so the loop ends here in its first pass.
        if (bitmap) return add(res::ResType::Bitmap, n, s.lang, std::move(dib), c.where);
        auto image = res::encode_icon_image(dib, is_cursor, hot_x, hot_y);
        auto view = res::parse_dib(dib);
        if (!image || !view) return error(c.where, "\"" + f + "\" cannot be made an icon image");
        res::ResType image_type = is_cursor ? res::ResType::Cursor : res::ResType::Icon;
        // Takes the lowest free image number of this type and language. Images of several icons
        // share these numbers: if the first icon used 1 and 2, the next starts at 3. It relies on
        // the image being added below before the next pass searches.
        uint16_t id = 1;
        while (builder_.contains(image_type, id, s.lang)) ++id;
        // The size is recorded before the image is moved away in the add call below.
        group.push_back({static_cast<uint16_t>(view->width), static_cast<uint16_t>(view->height), 32, id,
                         static_cast<uint32_t>(image->size())});
        add(image_type, id, s.lang, std::move(*image), c.where);
    }
    // The group comes last, when the number and size of its images are known. Scripts and programs
    // name the group; the images are reached through it.
    add(is_cursor ? res::ResType::GroupCursor : res::ResType::GroupIcon, n, s.lang, res::encode_group(is_cursor, group),
        c.where);
}

void Compiler::parse_version(Source& s, Cursor& c) {
    // The name may be left out; the record then gets the standard one.
    res::ResName n(res::kVersionRecordName);
    if (!c.done() && !name(c, &n)) return skip_block(s, c.where, "the version record");
    if (!end_of_line(c)) return skip_block(s, c.where, "the version record");
    res::VersionInfo v;
    // Starting values for records that do not set these fields; a mask, os or type line replaces
    // them.
    v.flags_mask = 0x3F;
    v.os = 0x40004;
    v.type = 1;
    // closed tells an end line from the end of the file. Both leave the loop, but only the first
    // may store the record.
    bool ok = true, have_translation = false, closed = false;
    while (const Line* l = block_line(s, c.where, "the version record")) {
        if (is_end(*l)) {
            closed = true;
            break;
        }
        Cursor vc = cursor(s, *l);
        // A line that starts with something other than a word gives an empty keyword and so ends
        // in the last branch, which reports it.
        std::string kw = vc.is(Tok::Word) ? vc.take().text : std::string();
        bool line_ok = true;
        if (kw == "file") line_ok = version_number(vc, &v.file_ms, &v.file_ls);
        else if (kw == "product") line_ok = version_number(vc, &v.product_ms, &v.product_ls);
        else if (kw == "flags") line_ok = value(vc, "the flags", &v.flags);
        else if (kw == "mask") line_ok = value(vc, "the flags mask", &v.flags_mask);
        else if (kw == "os") line_ok = value(vc, "the OS", &v.os);
        else if (kw == "type") line_ok = value(vc, "the file type", &v.type);
        else if (kw == "subtype") line_ok = value(vc, "the file subtype", &v.subtype);
        else if (kw == "translation") {
            uint16_t lang, codepage;
            line_ok = value(vc, "the language", &lang) && value(vc, "the code page", &codepage);
            // Language in the upper half, code page in the lower: 0x0409 and 0x04E4 give
            // 0x040904E4, the same layout as the eight hex digits of a strings line.
            if (line_ok) v.translations.push_back(uint32_t(lang) << 16 | codepage);
            have_translation = true;
        } else if (kw == "strings") {
            std::string code;
            res::VersionStringTable table;
            // The opening line is checked to its end here, because this branch does not pass the
            // common check below the chain.
            line_ok = string(vc, "the translation (8 hex digits)", &code) && end_of_line(vc);
            int64_t t = 0;
            if (line_ok && (code.size() != 8 || !parse_number("0x" + code, &t)))
                line_ok = fail(vc, "a translation is 8 hex digits, language then code page: \"040904E4\"");
            table.translation = static_cast<uint32_t>(t);
            // A translation may have one string table in a record; the earlier test result guards
            // against a second message for the same line.
            for (const res::VersionStringTable& other : v.tables)
                if (line_ok && other.translation == table.translation)
                    line_ok = fail(vc, "strings \"" + code + "\" are already given");
            if (!line_ok) {
                ok = false;
                // Skips to the end of the strings block only, so the rest of the version record is
                // still read.
                skip_block(s, vc.where, "the strings");
                continue;
            }
            while (const Line* sl = block_line(s, vc.where, "the strings")) {
                // This end closes the strings; the outer loop then goes on with the record's own
                // lines.
                if (is_end(*sl)) break;
                Cursor sc = cursor(s, *sl);
                if (!sc.is(Tok::Word)) {
                    ok = fail(sc, "a key such as FileDescription expected");
                    continue;
                }
                std::string key = sc.take().text, val;
                if (std::find(std::begin(kVersionKeys), std::end(kVersionKeys), key) == std::end(kVersionKeys)) {
                    ok = fail(sc, "\"" + key + "\" is not a version key (FileDescription, FileVersion, ProductVersion, "
                                  "ProductName, CompanyName, LegalCopyright, InternalName, OriginalFilename, Comments, "
                                  "LegalTrademarks, PrivateBuild, SpecialBuild)");
                    continue;
                }
                if (!text(sc, "the value", &val) || !end_of_line(sc)) {
                    ok = false;
                    continue;
                }
                // Keys are kept in source order and searched one by one, which is enough for a
                // list limited to the known keys.
                if (table.strings.end() != std::find_if(table.strings.begin(), table.strings.end(),
                                                        [&](const auto& kv) { return kv.first == key; })) {
                    ok = fail(sc, "\"" + key + "\" is already given");
                    continue;
                }
                table.strings.emplace_back(key, val);
            }
            v.tables.push_back(std::move(table));
            continue;
        } else {
            line_ok = fail(vc, "file, product, flags, mask, os, type, subtype, strings, translation or end expected");
        }
        if (line_ok) line_ok = end_of_line(vc);
        ok = ok && line_ok;
    }
    if (!ok || !closed) return;
    // Without a translation line the list is taken from the string tables, in their order. An
    // explicit one is left as written.
    if (!have_translation)
        for (const res::VersionStringTable& t : v.tables) v.translations.push_back(t.translation);
    auto data = res::encode_version(v);
    if (!data) return error(c.where, "the version record cannot be stored (a text too long)");
    // Kept in decoded form as well, which is what check_versions compares.
    out_.versions.push_back({c.where, v});
    add(res::ResType::Version, n, s.lang, std::move(*data), c.where);
}

void Compiler::parse_ordinals(Source& s, Cursor& c) {
    res::ResName n(res::kOrdinalTableName);
    if ((!c.done() && !name(c, &n)) || !end_of_line(c)) return skip_block(s, c.where, "the ordinal table");
    // Sorted by ordinal, so the entries are encoded in ascending order however the script lists
    // them.
    std::map<uint16_t, std::pair<std::string, std::string>> table;  // ordinal -> symbol, where
    bool ok = true;
    while (const Line* l = block_line(s, c.where, "the ordinal table")) {
        if (is_end(*l)) {
            if (!ok) return;
            std::vector<res::OrdinalEntry> entries;
            for (const auto& [ordinal, sym] : table) entries.push_back({ordinal, sym.first});
            auto data = res::encode_ordinals(entries);
            if (!data) return error(c.where, "the ordinal table cannot be stored (a symbol too long)");
            return add(res::ResType::Ordinals, n, s.lang, std::move(*data), c.where);
        }
        Cursor oc = cursor(s, *l);
        uint16_t ordinal;
        std::string symbol;
        if (!value(oc, "the ordinal", &ordinal)) {
            ok = false;
            continue;
        }
        // A plain word needs no quotes; quotes allow symbols with characters that a word cannot
        // hold.
        if (oc.is(Tok::Word)) symbol = oc.take().text;
        else if (!string(oc, "the symbol", &symbol)) {
            ok = false;
            continue;
        }
        if (!end_of_line(oc)) {
            ok = false;
            continue;
        }
        if (ordinal == 0 || symbol.empty()) {
            ok = fail(oc, "ordinals start at 1 and name a symbol");
            continue;
        }
        auto [it, fresh] = table.emplace(ordinal, std::make_pair(symbol, oc.where));
        // The first entry stays and the message names its line; the table is not stored.
        if (!fresh) ok = fail(oc, "ordinal " + std::to_string(ordinal) + " is already given at " + it->second.second);
    }
}

void Compiler::parse_data(Source& s, Cursor& c, bool typed) {
    // rcdata has a fixed type. For resource the type is read first, as a name or number, and then
    // the resource's own name.
    res::ResName type(res::ResType::RawData), n;
    if ((typed && !name(c, &type)) || !name(c, &n)) return;
    std::vector<uint8_t> data;
    if (c.take_word("file")) {
        std::string f;
        if (!string(c, "the file", &f) || !end_of_line(c) || !read_input(c, s.path, f, &data)) return;
    } else if (c.take_word("text")) {
        std::string t;
        if (!text(c, "the text", &t) || !end_of_line(c)) return;
        // Just the characters are stored, with no terminating zero; a reader has to go by the
        // size.
        data.assign(t.begin(), t.end());
    } else if (c.take_word("hex")) {
        std::string hex;
        if (!string(c, "the bytes", &hex) || !end_of_line(c)) return;
        std::string digits;
        // Blanks may group the digits at will, so they go before pairing: "DE AD" and "DEAD" both
        // give 0xDE and 0xAD.
        for (char ch : hex)
            if (ch != ' ') digits.push_back(ch);
        if (digits.size() % 2 != 0) return error(c.where, "hex bytes are pairs of hex digits");
        for (size_t i = 0; i < digits.size(); i += 2) {
            int64_t v;
            if (!parse_number("0x" + digits.substr(i, 2), &v)) return error(c.where, "hex bytes are pairs of hex digits");
            data.push_back(static_cast<uint8_t>(v));
        }
    } else {
        return error(c.where, "file, text or hex expected");
    }
    add(type, n, s.lang, std::move(data), c.where);
}

Compilation Compiler::run(const std::string& path) {
    // The starting file is also the place named if it cannot be read, as no line refers to it.
    parse_source(path, res::kLanguageNeutral, path);
    // Has to wait until every include is read, because a later file may still add to a text block.
    finish_texts();
    // After an error nothing is built, so a container with resources left out cannot come about.
    if (out_.errors.empty() && !builder_.build(&out_.lres)) out_.errors.push_back(path + ": the container is larger than 4 GiB");
    out_.ok = out_.errors.empty();
    if (!out_.ok) out_.lres.clear();
    // The result is a member, which the language does not move by itself on return; the compiler
    // object is spent afterwards.
    return std::move(out_);
}

// Splits the packed half of a version: 0x00010002 gives "1.2".
std::string major_minor(uint32_t ms) { return std::to_string(ms >> 16) + "." + std::to_string(ms & 0xFFFF); }

}  // namespace

Compilation compile_file(const std::string& path, const std::vector<std::string>& search) {
    return Compiler(search).run(path);
}

std::vector<std::string> check_versions(const std::vector<std::string>& inputs) {
    std::vector<std::string> errors;
    std::vector<VersionRecord> records;
    for (const std::string& in : inputs) {
        // Scripts are compiled on the spot and their records taken from the source; other files
        // are read as finished modules. The length test asks for a name before the extension.
        if (in.size() > 4 && in.compare(in.size() - 4, 4, ".lrs") == 0) {
            Compilation c = compile_file(in);
            errors.insert(errors.end(), c.errors.begin(), c.errors.end());
            // Asked only after a good compilation, since a failed one has already said why.
            if (c.ok && c.versions.empty()) errors.push_back(in + ": no version record");
            // Records parsed before an error are kept, so a script with an unrelated mistake still
            // takes part in the comparison.
            records.insert(records.end(), c.versions.begin(), c.versions.end());
            continue;
        }
        VersionRecord r{in, {}};
        res::Status st = res::read_version_info(in, &r.info);
        if (st != res::Status::Ok) errors.push_back(in + ": " + res::status_text(st));
        else records.push_back(std::move(r));
    }
    for (const VersionRecord& r : records)
        if ((r.info.product_ms) != records.front().info.product_ms)
            errors.push_back(r.where + ": product version " + major_minor(r.info.product_ms) + " does not agree with " +
                             major_minor(records.front().info.product_ms) + " of " + records.front().where);
    return errors;
}

}  // namespace lrescc
