#pragma once
// UKeyStroke: one keyboard shortcut as three bytes (a character or a named special key, and
// the modifier keys), with its equality, its 32-bit code and its text form ("Ctrl+Shift+S",
// "Alt+F1") in both directions. Menus show the text, the key-command table looks commands up
// by the stroke, and the key-command file stores the text.
//
// A stroke names a special key when its code is 1..58 (an index into the key-name table) and
// a character otherwise; the parser stores characters in lower case. Modifier bits are the
// controller's: 1 Shift, 2 Alt, 4 Ctrl, 8 Meta, 16 Caps.

#include <cstdint>

class CmString;

class UKeyStroke {
public:
    static constexpr uint8_t kShift = 1;
    static constexpr uint8_t kAlt = 2;
    static constexpr uint8_t kCtrl = 4;
    static constexpr uint8_t kMeta = 8;
    static constexpr uint8_t kCaps = 16;
    static constexpr int kKeyCount = 58;  // named special keys, codes 1..58

    // The empty stroke: all three bytes 0.
    UKeyStroke() : character(0), code(0), modifiers(0) {}
    UKeyStroke(char character, char code, char modifiers);
    UKeyStroke(const UKeyStroke& other) = default;
    // Parses the text form (see setText).
    explicit UKeyStroke(const CmString& text);
    UKeyStroke& operator=(const UKeyStroke& other) = default;

    void set(char character, char code, char modifiers);

    // Modifiers equal, then: with a special-key code the codes, else the characters compared
    // after upper-casing.
    bool operator==(const UKeyStroke& other) const;
    bool operator!=(const UKeyStroke& other) const { return !(*this == other); }
    bool matches(const UKeyStroke& other) const { return *this == other; }

    // character (sign-extended) + code x 65536 + modifiers x 16777216, wrapping in 32 bits.
    int32_t hash() const;
    int32_t keyCode() const { return hash(); }

    // All three bytes 0.
    bool isEmpty() const { return character == 0 && code == 0 && modifiers == 0; }

    // The modifier names in the order Caps, Ctrl, Meta, Alt, Shift, then the key's name or its
    // character in upper case. A stroke without a key has the empty text, modifiers or not.
    void getText(CmString& out) const;
    // Parses that form: every modifier whose name occurs anywhere in the text (under the
    // program-wide case rule) is set, the rest is what follows as many characters as those
    // names are long; a rest equal to a key name gives its code, else its first character
    // in lower case is the character. The empty text gives the empty stroke.
    void setText(const CmString& text);

    // The name of a special-key code: "Back" for 1 .. "Equals" for 58; empty for 0 and for
    // codes out of the table.
    static const char* keyName(int code);

    int8_t character;   // 0 for a special key or none
    uint8_t code;       // 1..58 a special key, 0 none
    uint8_t modifiers;  // kShift | kAlt | kCtrl | kMeta | kCaps
};

static_assert(sizeof(UKeyStroke) == 3, "a key stroke is three bytes");
