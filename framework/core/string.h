#pragma once
// CmString, the framework's text type: a shared object holding a zero-terminated string of
// 8-bit characters (CP1252 bytes) in a heap block of its own, and CmSubString, a window onto
// a piece of one string that writes into it in place.
//
// Invariants of CmString:
// - The length is not stored: it is the number of bytes before the first zero byte, 0 when
//   there is no block. Bytes after an embedded zero are invisible to every operation.
// - The block is exactly length + 1 bytes; every change of length reallocates it and an
//   emptied string holds no block at all. getText never answers null.
// - Every change operation answers the string itself. When the block cannot be allocated, or
//   a position or count lies outside the ranges given below, the string stays as it was.
//
// Counts: a negative count stands for the whole source (its length up to the zero byte). A
// larger count is cut at the source's zero byte, so no operation reads past the end of a
// source; a count-bounded C text need not be zero-terminated within the count.
// A source may lie in the string's own block: it is copied before the block moves, except
// that assigning or appending a string to itself (or its own block) changes nothing.
//
// Case rule: one switch for the whole program, initially case-sensitive. When it is off,
// comparisons and searches match both sides after upper-casing the ASCII letters a to z;
// bytes from 0x80 up never change case. Strings are used by one thread at a time.

#include <cstdint>
#include <iosfwd>
#include "framework/core/object.h"

class CmString;

// A window of length bytes from start in the owner's characters (not owned). It stays valid
// only while the owner is not changed; a window is made by CmString::subString.
class CmSubString {
public:
    const char* start() const { return start_; }
    int32_t length() const { return length_; }
    CmString* owner() const { return owner_; }

    // Copy min(n, window length) bytes of the source into the window (a negative n takes
    // the whole window); a shorter source is padded with zero bytes up to that count, which
    // shortens the owner's text. The owner's block is not resized. Answer the owner.
    CmString& assign(const CmString& source, int32_t n = -1);
    CmString& assign(const CmSubString& source, int32_t n = -1);
    CmString& assign(const char* source, int32_t n = -1);

    // Bounded comparison over the window's length, under the case rule.
    int32_t compare(const CmString& other) const;
    int32_t compare(const CmSubString& other) const;
    int32_t compare(const char* other) const;

    // Writes the window's bytes one by one.
    std::ostream& printOn(std::ostream& stream) const;

private:
    friend class CmString;
    CmSubString(const char* start, int32_t length, CmString* owner)
        : start_(start), length_(length), owner_(owner)
    {
    }
    // The assign forms: reads at most sourceLimit bytes of the source.
    CmString& copyIn(const char* source, int32_t sourceLimit, int32_t n);

    const char* start_;     // into the owner's characters
    int32_t length_;        // bytes, >= 0
    CmString* owner_;       // not owned, never null
};

class CmString : public FShared {
    CM_DECLARE_CLASS(CmString, FShared)
public:
    CmString();
    // The first n bytes of text; a null text gives an empty string.
    CmString(const char* text, int32_t n = -1);
    // The first n characters of another string (the copy constructor when n is left out).
    CmString(const CmString& other, int32_t n = -1);
    CmString(const CmSubString& window);
    // count copies of c; a count of 0 or less gives an empty string.
    CmString(int32_t count, char c);
    ~CmString() override;

    CmString& operator=(const char* text);
    CmString& operator=(const CmString& other);

    // The program-wide case rule: true (the initial setting) compares case-sensitively.
    static void setCaseSensitive(bool flag);
    static bool isCaseSensitive();

    // Bytes before the first zero byte, counted on every call.
    int32_t length() const;
    // The characters, or a shared empty text when there is no block; never null.
    const char* getText() const;
    // The name some callers use for getText.
    const char* text() const { return getText(); }

    // Building. n is the count of source bytes (see the header comment); a character form
    // with a negative count changes nothing.
    // Replace the whole text (n = 0 empties the string and frees its block).
    CmString& assign(const CmString& source, int32_t n = -1);
    CmString& assign(const char* source, int32_t n = -1);
    CmString& fill(char c, int32_t n);
    // Add at the end.
    CmString& append(const CmString& source, int32_t n = -1);
    CmString& append(const char* source, int32_t n = -1);
    CmString& appendFill(char c, int32_t n);
    // Put the bytes at pos, 0 to length; other positions change nothing.
    CmString& insert(int32_t pos, const CmString& source, int32_t n = -1);
    CmString& insert(int32_t pos, const char* source, int32_t n = -1);
    CmString& insertFill(int32_t pos, char c, int32_t n);
    // Replace the count bytes at pos (pos 0 to length, pos + count at most length, count not
    // negative; else nothing happens) by the n bytes of the source.
    CmString& replace(int32_t pos, int32_t count, const CmString& source, int32_t n = -1);
    CmString& replace(int32_t pos, int32_t count, const char* source, int32_t n = -1);
    CmString& replaceFill(int32_t pos, int32_t count, char c, int32_t n);
    // Remove n bytes from pos (negative n: up to the end); nothing happens when pos is
    // negative, n is 0 or the range runs past the end.
    CmString& remove(int32_t pos, int32_t n = -1);

    // The first position where the first n bytes of the pattern match under the case rule;
    // -1 when there is none or when n (after the cut at the pattern's end) is 0.
    int32_t find(const CmString& pattern, int32_t n = -1) const;
    int32_t find(const char* pattern, int32_t n = -1) const;
    // The first position of c under the case rule; -1 when absent (always for the zero byte).
    int32_t findChar(char c) const;
    // A new string of the n characters from pos; a negative n, or one that runs past the
    // end, means up to the end; pos outside 0 to length - 1 gives an empty string.
    CmString extract(int32_t pos, int32_t n = -1) const;
    // A window from pos (clamped to 0 to length - 1) of n bytes (0 for a negative n, at most
    // what is left); empty on an empty string.
    CmSubString subString(int32_t pos, int32_t n);
    // Copies count bytes from start into buffer and adds a zero byte (a negative count is the
    // whole length, which fits only from start 0). Answers count, or 0 without copying when
    // buffer is null, start is negative or start + count exceeds the length.
    int32_t copyOut(char* buffer, int32_t start, int32_t count) const;

    // Negative, 0 or positive as the byte comparison of the C library, under the case rule.
    // A negative n compares the whole texts, a common prefix sorting the shorter first; an n
    // of 0 or more compares only the first min(length, n) bytes of this string with other.
    int32_t compare(const CmString& other, int32_t n = -1) const;
    int32_t compare(const char* other, int32_t n = -1) const;
    bool equals(const CmString& other) const;
    bool differs(const CmString& other) const;
    bool equalsText(const char* other) const;

    // Another string: equal or ordered by text; any other object: the root's identity rules.
    bool isEqual(const CmObject* other) const override;
    int32_t compare(const CmObject* other) const override;
    // h = (h * 64 + byte) remainder modulus over the signed bytes; 0 for an empty string and
    // for a modulus of 0.
    int32_t hash(int32_t modulus) const override;
    // Writes the characters, no line end.
    std::ostream& printOn(std::ostream& stream) const override;
    // The text in the stream's string form (int32 length + 1, the bytes and the zero byte;
    // an empty string is an int32 0).
    bool write(FArchive& archive) override;
    // Reads that form: a stored text replaces the string's, a stored 0 leaves it as it was.
    // False when the count or the bytes cannot be read, with the string as it was.
    bool read(FArchive& archive) override;

    // In place: the ASCII letters only.
    CmString& toLower();
    CmString& toUpper();
    // Remove leading, trailing or both white space (space, tab, line feed, vertical tab, form
    // feed, carriage return); the block shrinks to what remains.
    CmString& trimLeft();
    CmString& trimRight();
    CmString& trim();

private:
    friend class CmSubString;

    // Sets the block to n + 1 bytes (none for n = 0); the caller fills the bytes and writes
    // the zero byte at n. False, with the old block kept, when it cannot be allocated.
    bool resize(int32_t n);
    // Replaces the count bytes at pos by n bytes of source, or by n copies of c when source
    // is null. The caller has checked the range and cut n to the source.
    void splice(int32_t pos, int32_t count, const char* source, int32_t n, char c);
    // Bytes of a C text source to use: up to its zero byte, at most n when n is not negative;
    // 0 for a null text.
    static int32_t sourceLength(const char* source, int32_t n);

    char* text_;    // length + 1 bytes ending in a zero byte, or null when empty
};

// Byte comparison of two C texts (a null text counts as empty) after upper-casing the ASCII
// letters, over at most n bytes or whole.
int32_t compareIgnoreCase(const char* a, const char* b, int32_t n);
int32_t compareIgnoreCase(const char* a, const char* b);

// A new string: the left side followed by the right side.
CmString operator+(const CmString& left, const CmString& right);
CmString operator+(const CmString& left, const char* right);
CmString operator+(const char* left, const CmString& right);
CmString operator+(const CmString& left, char right);
CmString operator+(char left, const CmString& right);

// Whole texts differ under the case rule.
bool operator!=(const CmString& left, const char* right);
