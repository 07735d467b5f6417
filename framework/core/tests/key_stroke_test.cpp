/*
 * Checks UKeyStroke, three bytes for a character, a special key's code and the modifier bits.
 * Texts such as "Ctrl+Shift+S" are parsed into a stroke and written back, and further tests cover
 * equality, the packed hash and copying. Parsing of names depends on the global case rule in
 * CmString, which one test switches and puts back.
 */
#include <gtest/gtest.h>

#include "framework/core/key_stroke.h"
#include "framework/core/string.h"

namespace {

std::string textOf(const UKeyStroke& stroke)
{
    CmString text;
    stroke.getText(text);
    return text.getText();
}

struct Parsed {
    const char* text;
    int character;
    int code;
    int modifiers;
    const char* written;  // getText of the parsed stroke
};

TEST(KeyStroke, ParsesTextsAndWritesThemBack)
{
    // The bits are 1 for Shift, 2 for Alt, 4 for Ctrl, 8 for Meta and 16 for Caps. A modifier
    // counts only with its "+" behind it. What remains is either a key name, giving a code, or its
    // first character is stored in small and written as a capital.
    const Parsed cases[] = {
        {"", 0, 0, 0, ""},
        {"F12", 0, 51, 0, "F12"},
        {"Caps+Meta+Del", 0, 22, 16 | 8, "Caps+Meta+Del"},
        {"Ctrl+Shift+S", 's', 0, 4 | 1, "Ctrl+Shift+S"},
        {"Shift+Ctrl+a", 'a', 0, 4 | 1, "Ctrl+Shift+A"},   // names in any order
        {"Ctrl+Shift+a", 'a', 0, 4 | 1, "Ctrl+Shift+A"},
        {"Ctrl++", 0, 35, 4, "Ctrl++"},                   // the "+" key
        {"Ctrl+Alt", 0, 56, 4, "Ctrl+Alt"},                // "Alt+" is not in the text
        {"Alt+F1", 0, 40, 2, "Alt+F1"},
        {"Back", 0, 1, 0, "Back"},
        {"Equals", 0, 58, 0, "Equals"},
        {"Pad0", 0, 24, 0, "Pad0"},
        {"Pad9", 0, 33, 0, "Pad9"},
        {"Meta+.", 0, 38, 8, "Meta+."},
        {"Shift+Return", 0, 4, 1, "Shift+Return"},
        {"Ctrl+Fx", 'f', 0, 4, "Ctrl+F"},                 // not a key name: its first character
        {"Ctrl+", 0, 0, 4, ""},                            // modifiers alone have no text
        {"7", '7', 0, 0, "7"},
    };
    for (const auto& c : cases) {
        const UKeyStroke stroke{CmString(c.text)};
        EXPECT_EQ(stroke.character, c.character) << c.text;
        EXPECT_EQ(stroke.code, c.code) << c.text;
        EXPECT_EQ(stroke.modifiers, c.modifiers) << c.text;
        EXPECT_EQ(textOf(stroke), c.written) << c.text;
    }
}

TEST(KeyStroke, KeyNamesFollowTheCaseRule)
{
    CmString::setCaseSensitive(false);
    const UKeyStroke loose{CmString("ctrl+f12")};
    // The rule is global, so it is set back at once, before any check. The stroke was parsed while
    // case was ignored and keeps its result.
    CmString::setCaseSensitive(true);
    EXPECT_EQ(loose.modifiers, UKeyStroke::kCtrl);
    EXPECT_EQ(loose.code, 51);

    const UKeyStroke strict{CmString("ctrl+f12")};
    EXPECT_EQ(strict.modifiers, 0);
    EXPECT_EQ(strict.code, 0);
    // Now neither "ctrl+" nor "f12" is recognised, so the whole text counts as a plain key and
    // gives its first character.
    EXPECT_EQ(strict.character, 'c');
}

TEST(KeyStroke, WritesTheEmptyTextWithoutAKey)
{
    EXPECT_EQ(textOf(UKeyStroke()), "");
    EXPECT_EQ(textOf(UKeyStroke(0, 0, UKeyStroke::kCtrl | UKeyStroke::kShift)), "");
    EXPECT_EQ(textOf(UKeyStroke(char(-20), 0, UKeyStroke::kAlt)), "");  // a byte above 127
    EXPECT_EQ(textOf(UKeyStroke(0, 59, UKeyStroke::kAlt)), "");         // past the key table
    EXPECT_EQ(textOf(UKeyStroke('q', 0, 31)), "Caps+Ctrl+Meta+Alt+Shift+Q");
    EXPECT_TRUE(UKeyStroke().isEmpty());
    EXPECT_FALSE(UKeyStroke(0, 0, 1).isEmpty());
}

TEST(KeyStroke, EqualityIgnoresCaseAndTheCharacterOfSpecialKeys)
{
    const UKeyStroke lower('a', 0, UKeyStroke::kCtrl);
    const UKeyStroke upper('A', 0, UKeyStroke::kCtrl);
    EXPECT_TRUE(lower == upper);
    EXPECT_TRUE(lower.matches(upper));
    // Equal strokes can have different hashes, because the hash keeps the character's case. A
    // lookup by hash alone would miss such a pair.
    EXPECT_NE(lower.hash(), upper.hash());
    EXPECT_FALSE(lower == UKeyStroke('a', 0, UKeyStroke::kAlt));
    EXPECT_FALSE(lower == UKeyStroke('b', 0, UKeyStroke::kCtrl));

    // With a code on the left, the codes are compared and the characters are ignored.
    EXPECT_TRUE(UKeyStroke('x', 40, 0) == UKeyStroke('y', 40, 0));
    EXPECT_FALSE(UKeyStroke('x', 40, 0) == UKeyStroke('x', 41, 0));
    // Only this stroke's code decides which comparison applies.
    EXPECT_TRUE(UKeyStroke('x', 0, 0) == UKeyStroke('x', 40, 0));
    // The same two strokes as in the line before, swapped: equality is not symmetric when just one
    // side has a code.
    EXPECT_FALSE(UKeyStroke('x', 40, 0) == UKeyStroke('x', 0, 0));
}

TEST(KeyStroke, HashPacksTheThreeBytes)
{
    EXPECT_EQ(UKeyStroke('a', 0, 0).hash(), 'a');
    // The code is shifted by 16 bits and the modifiers by 24, then the parts are added.
    EXPECT_EQ(UKeyStroke(0, 40, 2).keyCode(), 40 * 65536 + 2 * 16777216);
    // The character -1 takes one away from the code's 65536, which leaves 65535.
    EXPECT_EQ(UKeyStroke(char(-1), 1, 0).hash(), 65536 - 1);  // the character is sign-extended
    // The top modifier bit lands on the sign bit, so the result is negative.
    EXPECT_EQ(UKeyStroke(0, 0, char(0x80)).hash(), int32_t(0x80000000u));
}

TEST(KeyStroke, CopiesAndSetsAllThreeBytes)
{
    UKeyStroke stroke('k', 0, 4);
    const UKeyStroke copy(stroke);
    stroke.set(0, 7, 1);
    EXPECT_EQ(copy.character, 'k');
    EXPECT_EQ(stroke.code, 7);
    EXPECT_EQ(stroke.modifiers, 1);
    EXPECT_EQ(stroke.character, 0);
    stroke = copy;
    EXPECT_EQ(stroke.hash(), copy.hash());
    EXPECT_STREQ(UKeyStroke::keyName(36), "Separator");
    EXPECT_STREQ(UKeyStroke::keyName(0), "");
    // A code outside the table gives an empty text, not null.
    EXPECT_STREQ(UKeyStroke::keyName(99), "");
}

}  // namespace
