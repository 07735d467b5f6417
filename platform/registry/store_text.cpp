/*
 * Turns a tree of keys and values into line-based text and reads such text back into a tree.
 * Writing goes depth first and gives a key one bracketed line followed by its values, with bytes
 * outside printable ASCII escaped so that a line break in the data cannot split a line. Reading
 * checks the header, then hands the content lines to one parser object that remembers the current
 * key: a value line belongs to the key line above it. Subkeys are appended as they come and sorted
 * in a last step, so their order holds only after that. The closing line tells a whole file from
 * one cut short.
 */
#include "platform/registry/store_text.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace plat::reg {

namespace {

constexpr std::string_view kHeader = "lumisel-registry 1";
constexpr std::string_view kHeaderWord = "lumisel-registry ";
constexpr std::string_view kEnd = "end";
// Indexed like Tree::roots, so the order here must match it. The names are part of the file
// format: key_line compares them exactly, case included.
constexpr const char* kRootNames[kStoredRoots] = {"LocalMachine", "CurrentUser"};
constexpr char kHex[] = "0123456789abcdef";

// The same numbers as Type in registry.h; a text written as "text" or "dword" comes back with
// these.
constexpr uint32_t kTypeText = 1;
constexpr uint32_t kTypeBinary = 3;
constexpr uint32_t kTypeDword = 4;

void put_hex_byte(std::string& out, uint8_t b) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
}

// The escapes have fixed lengths, so a digit that follows one is not swallowed: a zero byte and
// then "1" gives \01, which quoted() reads back as those two bytes.
void put_quoted(std::string& out, std::string_view bytes) {
    out += '"';
    for (char ch : bytes) {
        // Unsigned first: where char is signed, 0xE9 would be negative, pass for a control
        // character and give put_hex_byte a wrong value.
        auto b = static_cast<uint8_t>(ch);
        switch (b) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case 0: out += "\\0"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default:
            if (b < 0x20 || b >= 0x7F) {
                out += "\\x";
                put_hex_byte(out, b);
            } else {
                out += ch;
            }
        }
    }
    out += '"';
}

// Escapes with % rather than a backslash, because the backslash separates keys in a path. The %
// itself must be escaped too: "100%" becomes "100%25".
void put_key_name(std::string& out, std::string_view name) {
    for (char ch : name) {
        auto b = static_cast<uint8_t>(ch);
        // a backslash would split the name into two keys when read back
        if (b < 0x20 || b >= 0x7F || b == '%' || b == ']' || b == '\\') {
            out += '%';
            put_hex_byte(out, b);
        } else {
            out += ch;
        }
    }
}

void put_value(std::string& out, const Value& v) {
    put_quoted(out, v.name);
    std::string_view bytes(reinterpret_cast<const char*>(v.data.data()), v.data.size());
    // A text goes out with exactly its bytes; a stored terminating zero shows as \0 and a missing
    // one stays missing.
    if (v.type == kTypeText) {
        out += " text ";
        // A Dword whose data is not 4 bytes long has no number to print, so it falls through to
        // "type 4" with its bytes in hex and keeps its odd size.
        put_quoted(out, bytes);
    } else if (v.type == kTypeDword && v.data.size() == 4) {
        // Lowest byte first whatever the host's byte order: 10 27 00 00 is 0x2710 and prints as
        // 10000.
        uint32_t n = uint32_t(v.data[0]) | uint32_t(v.data[1]) << 8 | uint32_t(v.data[2]) << 16 |
                     uint32_t(v.data[3]) << 24;
        out += " dword " + std::to_string(n);
    } else {
        out += v.type == kTypeBinary ? " binary" : " type " + std::to_string(v.type);
        // Without data the line ends after the kind, with no trailing space; value_line takes the
        // absent part as empty data.
        if (!v.data.empty()) out += ' ';
        for (uint8_t b : v.data) put_hex_byte(out, b);
    }
    out += '\n';
}

// The key line and values of `node` and of every key below it, in order, without recursion.
void put_key(std::string& out, const Node& node, const std::string& path) {
    std::vector<std::pair<const Node*, std::string>> todo{{&node, path}};
    while (!todo.empty()) {
        // Moved out before pop_back destroys the entry; p is already escaped and is extended as it
        // stands for the children.
        auto [n, p] = std::move(todo.back());
        todo.pop_back();
        out += '[';
        out += p;
        out += "]\n";
        for (const Value& v : n->values) put_value(out, v);
        // Pushed last to first, so the first child is popped next and its whole subtree is written
        // before its sibling.
        for (auto c = n->children.rbegin(); c != n->children.rend(); ++c) {
            std::string child_path = p + '\\';
            put_key_name(child_path, (*c)->name);
            todo.emplace_back(c->get(), std::move(child_path));
        }
    }
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Two hex digits at s[i], s[i+1] as one byte; -1 when they are not.
int hex_pair(std::string_view s, size_t i) {
    if (i + 1 >= s.size()) return -1;
    int hi = hex_digit(s[i]), lo = hex_digit(s[i + 1]);
    return hi < 0 || lo < 0 ? -1 : hi << 4 | lo;
}

// At most ten characters, so the 64-bit sum cannot overflow before the range check: 4294967295
// passes, 4294967296 is refused. `out` is untouched on failure.
bool parse_u32(std::string_view s, uint32_t& out) {
    if (s.empty() || s.size() > 10) return false;
    uint64_t n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + uint64_t(c - '0');
    }
    if (n > 0xFFFFFFFFu) return false;
    out = static_cast<uint32_t>(n);
    return true;
}

// One line's parser; every failing step leaves its reason in `what`.
//
// Loading stays n log n however the file is ordered: keys are found through a hash index by
// parent and folded name and appended to their parent's children, which are sorted once at
// the end (finish); value names are checked against a set of the current key's names.
class LineParser {
public:
    // Indexes the keys the tree already holds, so that a line naming one of them finds it instead
    // of adding a twin.
    LineParser(Tree& tree) : tree_(tree) {
        std::vector<Node*> todo;
        for (auto& r : tree.roots) todo.push_back(r.get());
        while (!todo.empty()) {
            Node* n = todo.back();
            todo.pop_back();
            for (auto& c : n->children) {
                index_.emplace(index_key(n, c->folded), c.get());
                todo.push_back(c.get());
            }
        }
    }

    bool key_line(std::string_view line) {
        // Needs a line that starts with '[', as parse_store ensures. A lone "[" fails here, so the
        // size below is at least 2 and the subtraction cannot wrap.
        if (line.back() != ']') return fail("a key line without its closing ']'");
        std::string_view body = line.substr(1, line.size() - 2);
        size_t slash = body.find('\\');
        std::string_view root_name = body.substr(0, slash);
        Node* node = nullptr;
        for (int i = 0; i < kStoredRoots; ++i)
            if (root_name == kRootNames[i]) node = tree_.roots[i].get();
        if (!node) return fail("an unknown root \"" + std::string(root_name) + "\"");
        // The path is split before names are decoded, so %5c puts a backslash inside a name
        // without starting a new key. An empty component is a fault here, unlike in the paths
        // given to Registry::open.
        while (slash != std::string_view::npos) {
            size_t start = slash + 1;
            slash = body.find('\\', start);
            std::string name;
            if (!key_name(body.substr(start, slash == std::string_view::npos ? std::string_view::npos
                                                                               : slash - start),
                          name))
                return false;
            if (node->depth >= kMaxDepth) return fail("a key more than 512 levels deep");
            bool existed = false;
            node = &child(*node, name, existed);
            // the key's own line gives its case, even where a deeper line created it first
            if (slash == std::string_view::npos && existed && !declared_.count(node)) node->name = name;
        }
        // Compares nodes, not spellings, so "[LocalMachine\A]" and "[LocalMachine\a]" clash. A key
        // made only as the parent of a deeper line is not in the set yet and may still have its
        // own line.
        if (!declared_.insert(node).second) return fail("the key is listed twice");
        key_ = node;
        value_names_.clear();
        return true;
    }

    bool value_line(std::string_view line) {
        if (!key_) return fail("a value line before any key line");
        size_t pos = 0;
        std::string name;
        // The name is read first because it may hold spaces. For "n" dword 7 with its quotes, pos
        // ends at 3 and kind_end is 9, which leaves "dword" and "7".
        if (!quoted(line, pos, name)) return false;
        if (name.size() > kMaxValueName) return fail("a value name longer than 16383 bytes");
        // Folded, so names differing only in case count as the same value.
        if (!value_names_.insert(fold_name(name)).second) return fail("the value is listed twice in its key");
        if (pos >= line.size() || line[pos] != ' ') return fail("a value name without its kind");
        size_t kind_end = line.find(' ', pos + 1);
        std::string_view kind = line.substr(pos + 1, kind_end == std::string_view::npos ? std::string_view::npos
                                                                                         : kind_end - pos - 1);
        std::string_view rest = kind_end == std::string_view::npos ? std::string_view() : line.substr(kind_end + 1);
        Value v;
        v.name = std::move(name);
        if (kind == "text") {
            v.type = kTypeText;
            size_t p = 0;
            std::string text;
            if (!quoted(rest, p, text)) return false;
            if (p != rest.size()) return fail("text after the value");
            v.data.assign(text.begin(), text.end());
        } else if (kind == "dword") {
            uint32_t n = 0;
            if (!parse_u32(rest, n)) return fail("a bad number \"" + std::string(rest) + "\"");
            v.type = kTypeDword;
            // The reverse of put_value: 258 becomes 02 01 00 00.
            v.data = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
        } else if (kind == "binary") {
            v.type = kTypeBinary;
            if (!hex(rest, v.data)) return false;
        } else if (kind == "type") {
            size_t sp = rest.find(' ');
            std::string_view number = rest.substr(0, sp);
            if (!parse_u32(number, v.type)) return fail("a bad type number \"" + std::string(number) + "\"");
            if (!hex(sp == std::string_view::npos ? std::string_view() : rest.substr(sp + 1), v.data)) return false;
        } else {
            return fail("an unknown value kind \"" + std::string(kind) + "\"");
        }
        // Line order becomes the order in which values enumerate.
        key_->values.push_back(std::move(v));
        return true;
    }

    // Puts every key's subkeys in their order.
    void finish() {
        // Call after the last line: a parent stays in sorted_later_, so a later line would not
        // queue it again. Folded names are unique under one parent, so the unstable sort has no
        // ties to disturb.
        for (Node* n : unsorted_)
            std::sort(n->children.begin(), n->children.end(),
                      [](const auto& a, const auto& b) { return a->folded < b->folded; });
        unsorted_.clear();
    }

    std::string what;

private:
    static std::string index_key(const Node* parent, std::string_view folded) {
        // The address has a fixed length, so address and name cannot run together ambiguously. It
        // also means a node must stay where it is while the parser lives; sorting moves only the
        // pointers to it.
        std::string key(reinterpret_cast<const char*>(&parent), sizeof parent);
        key += folded;
        return key;
    }

    // The child of that name, appended when missing.
    Node& child(Node& parent, const std::string& name, bool& existed) {
        std::string folded = fold_name(name);
        // Reserves the slot with one lookup; the null is replaced below, before anything else uses
        // the index.
        auto [it, made] = index_.try_emplace(index_key(&parent, folded), nullptr);
        existed = !made;
        if (existed) return *it->second;
        auto node = std::make_shared<Node>();
        node->name = name;
        node->folded = std::move(folded);
        node->depth = static_cast<uint16_t>(parent.depth + 1);
        // Comparing with the last child is enough: while each new name is greater, the list is
        // sorted. With A, C, B the parent is queued at B, and once only.
        if (!parent.children.empty() && parent.children.back()->folded > node->folded &&
            sorted_later_.insert(&parent).second)
            unsorted_.push_back(&parent);
        it->second = node.get();
        parent.children.push_back(std::move(node));
        return *it->second;
    }

    // Returns false so that a failing step can report and leave in one statement.
    bool fail(std::string reason) {
        what = std::move(reason);
        return false;
    }

    bool key_name(std::string_view s, std::string& out) {
        if (s.empty()) return fail("an empty key name");
        for (size_t i = 0; i < s.size(); ++i) {
            if (s[i] != '%') {
                out += s[i];
                continue;
            }
            int b = hex_pair(s, i + 1);
            if (b < 0) return fail("a bad %-escape in a key name");
            out += static_cast<char>(b);
            // Skips the two digits; the loop's own step passes the '%'.
            i += 2;
        }
        // The limit counts decoded bytes, so an escaped name may take up to 765 characters in the
        // file.
        if (out.size() > kMaxKeyName) return fail("a key name longer than 255 bytes");
        return true;
    }

    // A quoted string starting at s[pos]; pos ends just past the closing quote.
    bool quoted(std::string_view s, size_t& pos, std::string& out) {
        if (pos >= s.size() || s[pos] != '"') return fail("a missing opening quote");
        for (++pos; pos < s.size(); ++pos) {
            char c = s[pos];
            if (c == '"') {
                ++pos;
                return true;
            }
            if (c != '\\') {
                out += c;
                continue;
            }
            // A backslash as the last character leaves the loop and is reported as a missing
            // closing quote.
            if (++pos >= s.size()) break;
            switch (s[pos]) {
            case '\\': out += '\\'; break;
            case '"': out += '"'; break;
            case '0': out += '\0'; break;
            case 't': out += '\t'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 'x': {
                int b = hex_pair(s, pos + 1);
                if (b < 0) return fail("a bad \\x escape");
                out += static_cast<char>(b);
                pos += 2;
                break;
            }
            default: return fail(std::string("an unknown escape \\") + s[pos]);
            }
        }
        return fail("a missing closing quote");
    }

    bool hex(std::string_view s, std::vector<uint8_t>& out) {
        if (s.size() % 2) return fail("bad hex data (an odd number of digits)");
        for (size_t i = 0; i < s.size(); i += 2) {
            int b = hex_pair(s, i);
            if (b < 0) return fail("bad hex data");
            out.push_back(static_cast<uint8_t>(b));
        }
        return true;
    }

    Tree& tree_;
    // Null until the first key line, which is how value_line notices a value that has no key.
    Node* key_ = nullptr;
    std::set<const Node*> declared_;
    std::unordered_map<std::string, Node*> index_;  // parent address + folded name -> key
    std::unordered_set<std::string> value_names_;   // folded names of key_'s values
    std::vector<Node*> unsorted_;                   // keys whose subkeys came out of order
    std::unordered_set<const Node*> sorted_later_;
};

}  // namespace

std::string format_store(const Tree& tree) {
    std::string out(kHeader);
    out += '\n';
    for (int i = 0; i < kStoredRoots; ++i) {
        const Node& root = *tree.roots[i];
        std::string path = kRootNames[i];
        // A root without values gets no line of its own, since parsing finds the roots already in
        // the tree. An empty tree is thus just the header and "end".
        if (!root.values.empty()) {
            put_key(out, root, path);
            continue;
        }
        for (const auto& c : root.children) {
            std::string child_path = path + '\\';
            put_key_name(child_path, c->name);
            put_key(out, *c, child_path);
        }
    }
    out += kEnd;
    out += '\n';
    return out;
}

// `out` must come with its roots in place and is filled while reading, so after a fault it may
// hold part of the text; a caller that must keep its old contents parses into a separate tree.
// `problem.line` counts from 1 and is set even on success.
bool parse_store(std::string_view text, Tree& out, TextProblem& problem) {
    LineParser parser(out);
    int line_no = 0;
    bool ended = false;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        pos = nl == std::string_view::npos ? text.size() : nl + 1;
        ++line_no;
        problem.line = line_no;
        // the writer never puts a CR in a line: this is a file saved with other line ends
        if (!line.empty() && line.back() == '\r') {
            problem.what = "the line ends in CR LF; the store's lines end in LF alone";
            return false;
        }
        // Stands before the skipping of blank lines and comments, so even an empty line after
        // "end" is refused.
        if (ended) {
            problem.what = "text after the end line";
            return false;
        }
        if (line_no == 1) {
            if (line == kHeader) continue;
            if (line.substr(0, kHeaderWord.size()) == kHeaderWord)
                problem.what = "version " + std::string(line.substr(kHeaderWord.size())) + " is not supported";
            else
                problem.what = "the first line is not \"" + std::string(kHeader) + "\"";
            return false;
        }
        if (line == kEnd) {
            ended = true;
            continue;
        }
        // Comments are not kept in the tree, so writing the store again drops them.
        if (line.empty() || line[0] == '#') continue;
        bool ok = line[0] == '[' ? parser.key_line(line) : parser.value_line(line);
        if (!ok) {
            parser.finish();
            problem.what = parser.what;
            return false;
        }
    }
    parser.finish();
    if (!ended) {
        problem.line = line_no + 1;
        problem.what = line_no == 0 ? "the file is empty" : "the file ends before its end line (cut short)";
        return false;
    }
    return true;
}

}  // namespace plat::reg
