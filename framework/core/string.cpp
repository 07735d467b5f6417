/*
 * Keeps a zero-terminated text in one malloc block owned by the string, with a null pointer for
 * empty text, and edits, searches, compares and archives it. Edits that insert, replace or remove
 * text meet in splice, which relies on its callers for a valid range and on resize for the block.
 * The length is not stored but measured on demand. Comparison and search follow one process-wide
 * case flag. A CmSubString only points into its owner's text, so it must be used before an edit
 * moves or frees that block.
 */
#include "framework/core/string.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <ostream>
#include "framework/core/archive.h"
#include "framework/core/class_registry.h"

CM_DEFINE_CLASS(CmString, 0);

namespace {

// Shared by all strings: changing it also alters later comparisons and searches of strings that
// already exist.
bool gCaseSensitive = true;

// Stands in for null where a readable text is needed, so that loops and C library calls need no
// null test.
const char kEmptyText[1] = {0};

// Changes ASCII letters only, whatever the locale; other bytes pass unchanged.
char asciiUpper(char c)
{
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// The C library's white-space set in the classic locale.
bool isBlank(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Bounded byte comparison under the case rule; n bytes at most, stopping at a zero byte.
int32_t compareBytes(const char* a, const char* b, int32_t n)
{
    if (n <= 0)
        return 0;
    return gCaseSensitive ? std::strncmp(a, b, std::size_t(n)) : compareIgnoreCase(a, b, n);
}

// Limits a request to what is available, a negative one meaning all of it: cut(-1, 5) and cut(9,
// 5) both give 5.
int32_t cut(int32_t n, int32_t available)
{
    return n < 0 || n > available ? available : n;
}

}  // namespace

// Returns the difference of the first unequal bytes after folding to upper case, or 0. A negative
// n sets no limit, so the terminating zero ends the loop; null counts as empty text.
int32_t compareIgnoreCase(const char* a, const char* b, int32_t n)
{
    if (a == nullptr)
        a = kEmptyText;
    if (b == nullptr)
        b = kEmptyText;
    const std::size_t limit = n < 0 ? std::numeric_limits<std::size_t>::max() : std::size_t(n);
    for (std::size_t i = 0; i < limit; ++i) {
        // Unsigned, so that bytes of 128 and above sort after ASCII, as they do in strncmp.
        const auto ca = static_cast<unsigned char>(asciiUpper(a[i]));
        const auto cb = static_cast<unsigned char>(asciiUpper(b[i]));
        if (ca != cb)
            return int32_t(ca) - int32_t(cb);
        // The bytes are equal here, so both texts end together; going on would read past them.
        if (ca == 0)
            break;
    }
    return 0;
}

int32_t compareIgnoreCase(const char* a, const char* b)
{
    return compareIgnoreCase(a, b, -1);
}

// ---- CmString: construction and access

CmString::CmString() : text_(nullptr) {}

CmString::CmString(const char* text, int32_t n) : text_(nullptr)
{
    // assign measures and replaces the old text, so text_ must already be null when it runs.
    assign(text, n);
}

CmString::CmString(const CmString& other, int32_t n) : FShared(other), text_(nullptr)
{
    assign(other, n);
}

CmString::CmString(const CmSubString& window) : text_(nullptr)
{
    // The window has no zero at its own end, so its length must bound the copy.
    assign(window.start_, window.length_);
}

CmString::CmString(int32_t count, char c) : text_(nullptr)
{
    fill(c, count);
}

CmString::~CmString()
{
    // Pairs with malloc and realloc in resize; a block from new[] must never be stored in text_.
    std::free(text_);
}

CmString& CmString::operator=(const char* text)
{
    return assign(text);
}

CmString& CmString::operator=(const CmString& other)
{
    FShared::operator=(other);
    return assign(other);
}

void CmString::setCaseSensitive(bool flag)
{
    gCaseSensitive = flag;
}

bool CmString::isCaseSensitive()
{
    return gCaseSensitive;
}

int32_t CmString::length() const
{
    return text_ == nullptr ? 0 : int32_t(std::strlen(text_));
}

// Never null. The pointer is good only until an edit moves or frees the block.
const char* CmString::getText() const
{
    return text_ == nullptr ? kEmptyText : text_;
}

// ---- Building

bool CmString::resize(int32_t n)
{
    if (n <= 0) {
        std::free(text_);
        text_ = nullptr;
        return true;
    }
    if (text_ == nullptr) {
        auto* block = static_cast<char*>(std::malloc(std::size_t(n) + 1));
        if (block == nullptr)
            return false;
        // Terminated at once, so that length() already works on the new block.
        block[0] = 0;
        text_ = block;
        return true;
    }
    const int32_t oldLength = length();
    // A failed realloc leaves the old block alive, so text_ is replaced only after the test and
    // the old text survives.
    auto* block = static_cast<char*>(std::realloc(text_, std::size_t(n) + 1));
    if (block == nullptr)
        return false;
    text_ = block;
    // Only a shrink is terminated here; after growth the new bytes are unset until splice fills
    // them.
    if (n < oldLength)
        text_[n] = 0;
    return true;
}

// Looks at no more than n bytes, so a source given with its length needs no zero. A negative n
// means up to the zero, and null has length 0.
int32_t CmString::sourceLength(const char* source, int32_t n)
{
    if (source == nullptr)
        return 0;
    const std::size_t limit = n < 0 ? std::size_t(std::numeric_limits<int32_t>::max() - 1)
                                    : std::size_t(n);
    return int32_t(strnlen(source, limit));
}

// Replaces count bytes at pos by n bytes of source, or by n copies of c when source is null. The
// caller guarantees 0 <= pos, 0 <= count <= length - pos and n >= 0. For "abcdef" with pos 1,
// count 3 and source "X", newLength is 4 and tail is 2: "ef" moves from 4 to 2, and X goes to 1,
// giving "aXef". When memory runs out the text stays as it was.
void CmString::splice(int32_t pos, int32_t count, const char* source, int32_t n, char c)
{
    if (count == 0 && n == 0)
        return;
    const int32_t oldLength = length();
    // Widened because the sum can pass 32 bits. The limit keeps length plus terminating zero
    // within an int32; a longer result leaves the text unchanged.
    const int64_t newLength64 = int64_t(oldLength) - count + n;
    if (newLength64 >= std::numeric_limits<int32_t>::max())
        return;
    const auto newLength = int32_t(newLength64);

    // A source inside this block would move or vanish with it: work from a copy.
    std::unique_ptr<char[]> copy;
    // Compared as integers, since ordering pointers into unrelated blocks is not defined by the
    // language.
    const auto at = reinterpret_cast<uintptr_t>(source);
    const auto blockStart = reinterpret_cast<uintptr_t>(text_);
    if (source != nullptr && text_ != nullptr && at >= blockStart &&
        at <= blockStart + uintptr_t(oldLength)) {
        copy.reset(new (std::nothrow) char[std::size_t(n)]);
        if (!copy)
            return;
        std::memcpy(copy.get(), source, std::size_t(n));
        source = copy.get();
    }

    const int32_t tail = oldLength - pos - count;
    // Growth needs the larger block before the tail can move right. A shrink must move the tail
    // left first, or realloc would cut it off.
    if (newLength > oldLength) {
        if (!resize(newLength))
            return;
        std::memmove(text_ + pos + n, text_ + pos + count, std::size_t(tail));
    } else {
        std::memmove(text_ + pos + n, text_ + pos + count, std::size_t(tail));
        // A failed shrink keeps the larger block, which still holds the right text.
        resize(newLength);
    }
    // An empty result has made resize free the block, so there is nothing left to write.
    if (text_ == nullptr)
        return;
    if (source != nullptr)
        std::memcpy(text_ + pos, source, std::size_t(n));
    else
        std::memset(text_ + pos, c, std::size_t(n));
    text_[newLength] = 0;
}

CmString& CmString::assign(const CmString& source, int32_t n)
{
    return assign(source.getText(), n);
}

// Null or empty source clears the string, because splice then replaces the whole text by 0 bytes.
CmString& CmString::assign(const char* source, int32_t n)
{
    if (text_ != nullptr && source == text_)
        return *this;
    splice(0, length(), source, sourceLength(source, n), 0);
    return *this;
}

// The null source tells splice to repeat c; a negative n changes nothing.
CmString& CmString::fill(char c, int32_t n)
{
    if (n >= 0)
        splice(0, length(), nullptr, n, c);
    return *this;
}

CmString& CmString::append(const CmString& source, int32_t n)
{
    return append(source.getText(), n);
}

CmString& CmString::append(const char* source, int32_t n)
{
    if (text_ != nullptr && source == text_)
        return *this;
    splice(length(), 0, source, sourceLength(source, n), 0);
    return *this;
}

CmString& CmString::appendFill(char c, int32_t n)
{
    if (n >= 0)
        splice(length(), 0, nullptr, n, c);
    return *this;
}

CmString& CmString::insert(int32_t pos, const CmString& source, int32_t n)
{
    return insert(pos, source.getText(), n);
}

// An insertion is a replacement of 0 bytes, so it shares the range check there; pos equal to the
// length appends.
CmString& CmString::insert(int32_t pos, const char* source, int32_t n)
{
    return replace(pos, 0, source, n);
}

CmString& CmString::insertFill(int32_t pos, char c, int32_t n)
{
    return replaceFill(pos, 0, c, n);
}

CmString& CmString::replace(int32_t pos, int32_t count, const CmString& source, int32_t n)
{
    return replace(pos, count, source.getText(), n);
}

CmString& CmString::replace(int32_t pos, int32_t count, const char* source, int32_t n)
{
    const int32_t len = length();
    // Written as len - pos because pos + count could overflow. A range not wholly inside the text
    // leaves the string unchanged.
    if (pos >= 0 && pos <= len && count >= 0 && count <= len - pos)
        splice(pos, count, source, sourceLength(source, n), 0);
    return *this;
}

CmString& CmString::replaceFill(int32_t pos, int32_t count, char c, int32_t n)
{
    const int32_t len = length();
    if (n >= 0 && pos >= 0 && pos <= len && count >= 0 && count <= len - pos)
        splice(pos, count, nullptr, n, c);
    return *this;
}

// A negative n removes everything from pos on; an n reaching past the end removes nothing.
CmString& CmString::remove(int32_t pos, int32_t n)
{
    const int32_t len = length();
    if (pos < 0 || pos > len)
        return *this;
    if (n < 0)
        n = len - pos;
    if (n != 0 && n <= len - pos)
        splice(pos, n, nullptr, 0, 0);
    return *this;
}

// ---- Searching and pieces

int32_t CmString::find(const CmString& pattern, int32_t n) const
{
    return find(pattern.getText(), n);
}

int32_t CmString::find(const char* pattern, int32_t n) const
{
    // Trims n to the pattern's real length, so an empty or null pattern ends in -1.
    n = sourceLength(pattern, n);
    if (n == 0)
        return -1;
    const int32_t len = length();
    // With a pattern longer than the text len - n is negative and the loop never runs, which also
    // keeps a null text_ out of it.
    for (int32_t i = 0; i <= len - n; ++i) {
        if (compareBytes(text_ + i, pattern, n) == 0)
            return i;
    }
    return -1;
}

int32_t CmString::findChar(char c) const
{
    if (c == 0)
        return -1;
    // Folded once outside the loop; it counts only while case is ignored.
    const char upper = asciiUpper(c);
    const char* text = getText();
    for (int32_t i = 0; text[i] != 0; ++i) {
        if (text[i] == c || (!gCaseSensitive && asciiUpper(text[i]) == upper))
            return i;
    }
    return -1;
}

// Copies the piece into a new string; a negative or too large n takes the rest, and a pos outside
// the text gives an empty string.
CmString CmString::extract(int32_t pos, int32_t n) const
{
    const int32_t len = length();
    if (pos < 0 || pos >= len)
        return CmString();
    return CmString(text_ + pos, cut(n, len - pos));
}

// Gives a window onto this string's own bytes, not a copy. Out-of-range values are clamped: on
// "hello", pos 9 and n 3 give start 4 and count 1. Unlike in extract, a negative n gives an empty
// window.
CmSubString CmString::subString(int32_t pos, int32_t n)
{
    const int32_t len = length();
    // An empty string may have no block, so the window has length 0 and copyIn never writes
    // through it.
    if (len == 0)
        return CmSubString(getText(), 0, this);
    const int32_t start = pos < 0 ? 0 : std::min(pos, len - 1);
    const int32_t count = n < 0 ? 0 : std::min(n, len - start);
    return CmSubString(text_ + start, count, this);
}

int32_t CmString::copyOut(char* buffer, int32_t start, int32_t count) const
{
    const int32_t len = length();
    if (count < 0)
        count = len;
    if (buffer == nullptr || start < 0 || start > len || count > len - start)
        return 0;
    std::memcpy(buffer, getText() + start, std::size_t(count));
    // The buffer must therefore hold count + 1 bytes.
    buffer[count] = 0;
    return count;
}

// ---- Comparison

int32_t CmString::compare(const CmString& other, int32_t n) const
{
    return compare(other.getText(), n);
}

int32_t CmString::compare(const char* other, int32_t n) const
{
    if (other == nullptr)
        other = kEmptyText;
    const int32_t len = length();
    if (n >= 0)
        return compareBytes(getText(), other, std::min(len, n));
    // Without a limit the common part decides first and then the shorter text sorts lower: "ab"
    // against "abc" matches over 2 bytes, and 2 < 3 gives -1.
    const int32_t otherLength = sourceLength(other, -1);
    const int32_t result = compareBytes(getText(), other, std::min(len, otherLength));
    if (result != 0)
        return result;
    return len < otherLength ? -1 : (len > otherLength ? 1 : 0);
}

bool CmString::equals(const CmString& other) const
{
    return compare(other) == 0;
}

bool CmString::differs(const CmString& other) const
{
    return compare(other) != 0;
}

bool CmString::equalsText(const char* other) const
{
    return compare(other) == 0;
}

bool CmString::isEqual(const CmObject* other) const
{
    // The kind test must come before the cast; other objects are left to the base class.
    if (other != nullptr && other->isKindOf(cmClassName))
        return equals(*static_cast<const CmString*>(other));
    return CmObject::isEqual(other);
}

int32_t CmString::compare(const CmObject* other) const
{
    if (other != nullptr && other->isKindOf(cmClassName))
        return compare(*static_cast<const CmString*>(other));
    return CmObject::compare(other);
}

int32_t CmString::hash(int32_t modulus) const
{
    // Widened: h stays below the modulus in magnitude, so h * 64 + byte fits in 64 bits.
    if (modulus == 0)
        return 0;
    // Each byte is one step of h * 64 + byte, reduced at once. For "AB" and modulus 1000, h is 65,
    // then 4226 % 1000 = 226. Signed bytes can make the result negative.
    int64_t h = 0;
    for (const char* p = getText(); *p != 0; ++p)
        h = (h * 64 + static_cast<signed char>(*p)) % modulus;
    return int32_t(h);
}

bool CmString::write(FArchive& archive)
{
    // text_ is passed as it is, so a string without a block is stored as a null text, the count 0
    // alone.
    return archive.stream()->putString(text_) && archive.hasError() == 0;
}

bool CmString::read(FArchive& archive)
{
    char* text = nullptr;
    if (!archive.stream()->getString(text))
        return false;
    if (text != nullptr)
        assign(text, -1);
    // The stream's buffer comes from new[], so assign copies it into a malloc block and it is
    // released here instead of being adopted.
    delete[] text;
    return archive.hasError() == 0;
}

std::ostream& CmString::printOn(std::ostream& stream) const
{
    return stream.write(getText(), length());
}

// ---- Case and blanks

CmString& CmString::toLower()
{
    // Works in place, since folding never changes the length; the null test covers a string
    // without a block.
    for (char* p = text_; p != nullptr && *p != 0; ++p)
        *p = asciiLower(*p);
    return *this;
}

CmString& CmString::toUpper()
{
    for (char* p = text_; p != nullptr && *p != 0; ++p)
        *p = asciiUpper(*p);
    return *this;
}

CmString& CmString::trimLeft()
{
    const char* text = getText();
    int32_t count = 0;
    while (text[count] != 0 && isBlank(text[count]))
        ++count;
    return remove(0, count);
}

// Scans back from the end; a text of blanks only brings keep to 0 and is removed whole.
CmString& CmString::trimRight()
{
    const char* text = getText();
    const int32_t len = length();
    int32_t keep = len;
    while (keep > 0 && isBlank(text[keep - 1]))
        --keep;
    return remove(keep, len - keep);
}

CmString& CmString::trim()
{
    // Right side first, so that trimLeft does not move trailing blanks that are about to go.
    return trimRight().trimLeft();
}

// ---- Concatenation

CmString operator+(const CmString& left, const CmString& right)
{
    CmString result(left);
    result.append(right);
    return result;
}

CmString operator+(const CmString& left, const char* right)
{
    CmString result(left);
    result.append(right);
    return result;
}

CmString operator+(const char* left, const CmString& right)
{
    CmString result(left);
    result.append(right);
    return result;
}

CmString operator+(const CmString& left, char right)
{
    CmString result(left);
    result.appendFill(right, 1);
    return result;
}

CmString operator+(char left, const CmString& right)
{
    // The count comes first here, which selects the constructor that repeats a character.
    CmString result(1, left);
    result.append(right);
    return result;
}

bool operator!=(const CmString& left, const char* right)
{
    return !left.equalsText(right);
}

// ---- CmSubString

CmString& CmSubString::copyIn(const char* source, int32_t sourceLimit, int32_t n)
{
    // The window never grows: at most length_ bytes are written, and the owner's block is not
    // resized.
    const int32_t count = cut(n, length_);
    if (count == 0)
        return *owner_;
    const int32_t copied = CmString::sourceLength(source, std::min(count, sourceLimit));
    // A window with a nonzero length always lies in the owner's own, writable block.
    char* target = const_cast<char*>(start_);
    // memmove, because the source may be an overlapping part of the same owner.
    if (copied > 0)
        std::memmove(target, source, std::size_t(copied));
    // Fills the rest with zeros. A source "xy" in a window of 4 writes 2 bytes and 2 zeros, and
    // the owner's text then ends at the first of them.
    std::memset(target + copied, 0, std::size_t(count - copied));
    return *owner_;
}

CmString& CmSubString::assign(const CmString& source, int32_t n)
{
    return copyIn(source.getText(), std::numeric_limits<int32_t>::max(), n);
}

CmString& CmSubString::assign(const CmSubString& source, int32_t n)
{
    // The source window's length is passed as a limit, since its text usually runs on beyond the
    // window.
    return copyIn(source.start_, source.length_, n);
}

CmString& CmSubString::assign(const char* source, int32_t n)
{
    return copyIn(source, std::numeric_limits<int32_t>::max(), n);
}

int32_t CmSubString::compare(const CmString& other) const
{
    return compare(other.getText());
}

int32_t CmSubString::compare(const CmSubString& other) const
{
    return compare(other.start_);
}

int32_t CmSubString::compare(const char* other) const
{
    // Compares length_ bytes at most, so a longer text that begins with the window's content
    // counts as equal.
    return compareBytes(start_, other == nullptr ? kEmptyText : other, length_);
}

std::ostream& CmSubString::printOn(std::ostream& stream) const
{
    // Counts bytes instead of looking for a zero, because the owner's text can continue after the
    // window.
    for (int32_t i = 0; i < length_; ++i)
        stream.put(start_[i]);
    return stream;
}
