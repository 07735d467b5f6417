/*
 * Exercises the string class CmString, its window type CmSubString and the free function
 * compareIgnoreCase through their public calls. Most checks walk a table of inputs and expected
 * results, build fresh strings for each row and name the row when it fails. The case rule is
 * program-wide state shared by the tests, so those that switch it do so through a scope guard, and
 * later tests find the rule they expect. Where a result is empty, several tests also compare text
 * addresses to show that the string has given up its storage.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>
#include "framework/core/class_registry.h"
#include "framework/core/string.h"

namespace {

// Sets the program-wide case rule for one scope and restores it afterwards.
class CaseRule {
public:
    // The initialiser list runs before the body, so the old rule is read before the new one
    // replaces it.
    explicit CaseRule(bool sensitive) : saved_(CmString::isCaseSensitive())
    {
        CmString::setCaseSensitive(sensitive);
    }
    // A destructor also runs when a failed ASSERT leaves the test early. Nested guards unwind in
    // reverse order, so each puts back the rule it found.
    ~CaseRule() { CmString::setCaseSensitive(saved_); }
    // A copy would restore the rule a second time, at the end of its own scope.
    CaseRule(const CaseRule&) = delete;
    CaseRule& operator=(const CaseRule&) = delete;

private:
    bool saved_;
};

// Reduces a comparison result to -1, 0 or 1, because the tables fix the order of two texts and not
// the size of the difference: 1 and 32 both meet an expected 1.
int sign(int32_t value)
{
    return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

// An empty string holds no block: it answers the one shared empty text.
bool holdsNoBlock(const CmString& s)
{
    // Compares addresses, not characters. A string that kept a block holding just a zero byte
    // would print the same but fail here.
    return s.getText() == CmString().getText();
}

TEST(String, StartsCaseSensitive)
{
    // Reads the starting value without setting it, so the test depends on every test before it in
    // the same process having restored the rule.
    EXPECT_TRUE(CmString::isCaseSensitive());
}

TEST(String, IsARegisteredSharedClassMadeEmptyByName)
{
    // ASSERT, not EXPECT, guards each pointer that the following lines dereference.
    ASSERT_NE(gClassRegistry, nullptr);
    FClass* record = gClassRegistry->find("CmString");
    ASSERT_NE(record, nullptr);
    EXPECT_STREQ(record->baseName(), "FShared");
    EXPECT_EQ(record->version(), 0);

    CmObject* made = gClassRegistry->newInstance("CmString");
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->isKindOf("FShared"));
    EXPECT_EQ(static_cast<CmString*>(made)->length(), 0);
    // The string counts its references, so the caller gives up the new object with release rather
    // than delete.
    made->release();

    CmString original("text");
    // Raises the count from 1 to 2, so that the clone's count of 1 below proves it starts afresh
    // and is not copied along with the text.
    original.addRef();
    CmObject* copy = original.clone();
    EXPECT_STREQ(copy->className(), "CmString");
    EXPECT_EQ(copy->refCount(), 1);
    EXPECT_STREQ(static_cast<CmString*>(copy)->getText(), "text");
    copy->release();
    // Undoes the addRef. The object lives on the stack, so the end of its scope, not a release,
    // has to end it.
    original.release();
}

TEST(String, ConstructsFromEachSource)
{
    CmString hello("hello");
    EXPECT_STREQ(CmString().getText(), "");
    // A null source counts as empty text.
    EXPECT_TRUE(holdsNoBlock(CmString(nullptr)));
    EXPECT_STREQ(CmString("hello", 3).getText(), "hel");
    EXPECT_STREQ(CmString("hello", 0).getText(), "");
    // A bounded source needs no zero byte within the count.
    const char unterminated[3] = {'a', 'b', 'c'};
    EXPECT_STREQ(CmString(unterminated, 3).getText(), "abc");
    // A count past the source's end stops at its zero byte.
    EXPECT_STREQ(CmString("hi", 10).getText(), "hi");
    EXPECT_STREQ(CmString(hello, 4).getText(), "hell");
    EXPECT_STREQ(CmString(hello).getText(), "hello");
    EXPECT_STREQ(CmString(3, 'x').getText(), "xxx");
    // A repeat count of zero or less gives an empty string without a block.
    EXPECT_TRUE(holdsNoBlock(CmString(0, 'x')));
    EXPECT_TRUE(holdsNoBlock(CmString(-2, 'x')));
    // The window starts at index 1 and spans 3 characters, so the new string copies "ell".
    EXPECT_STREQ(CmString(hello.subString(1, 3)).getText(), "ell");
    EXPECT_EQ(hello.length(), 5);
}

TEST(String, AssignmentCopiesTheTextButNotTheCount)
{
    CmString target("old");
    // The string starts with a count of 1, so two more references make the 3 expected after the
    // assignment.
    target.addRef();
    target.addRef();
    CmString source("new text");
    target = source;
    EXPECT_STREQ(target.getText(), "new text");
    // The count tells how many holders this object has. Taking over the 1 of the source would let
    // a single release end the object while others still hold it.
    EXPECT_EQ(target.refCount(), 3);
    target = "plain";
    EXPECT_STREQ(target.getText(), "plain");
    // Assigns the string to itself through a second name. An assignment that freed its block
    // before copying would lose the text here.
    CmString& self = target;
    target = self;
    EXPECT_STREQ(target.getText(), "plain");
    // The cast selects the assignment from text; null then empties the string.
    target = static_cast<const char*>(nullptr);
    EXPECT_TRUE(holdsNoBlock(target));
    // These two calls match the two addRef calls and bring the count back to 1 before the scope
    // ends.
    target.release();
    target.release();
}

struct BuildCase {
    const char* start;
    std::function<void(CmString&)> change;
    // Also gives the expected length by way of strlen, so a row can't describe a text with a zero
    // byte inside.
    const char* expected;
    const char* what;
};

// Positions and ranges that don't fit leave the string unchanged instead of being clamped.
// Inserting at 3 in "hel" appends, but at 4 does nothing; replacing 3 characters from 4 in
// "abcdef" would reach 7, past the length of 6, so it is refused. Counts differ by operation: 0
// empties the string in assign and fill but adds nothing in append, and a negative fill changes
// nothing. A count beyond the source stops at its zero byte, as in the insert of "bc" with count
// 5.
TEST(String, BuildingOperations)
{
    // Rows that use the string as its own source need care, since a change may move or overwrite
    // the block being read. Assigning or appending the string itself, or the start of its own
    // block, leaves it as it was, while a pointer further in is an ordinary source: "abc" plus its
    // text from index 1 gives "abcbc". Insert and replace do take the string itself and must read
    // its old text: "ab" inserted into itself at 1 gives a + ab + b, or "aabb", and replacing 2
    // characters at 1 of "abcdef" by its first 3 gives a + abc + def.
    const std::vector<BuildCase> cases = {
        {"hello", [](CmString& s) { s.assign("abc"); }, "abc", "assign text"},
        {"hello", [](CmString& s) { s.assign("abcdef", 2); }, "ab", "assign counted"},
        {"hello", [](CmString& s) { s.assign(CmString("xyz"), 2); }, "xy", "assign string"},
        {"hello", [](CmString& s) { s.assign(""); }, "", "assign empty"},
        {"hello", [](CmString& s) { s.assign("abc", 0); }, "", "assign count 0"},
        {"hello", [](CmString& s) { s.assign(s); }, "hello", "assign itself"},
        {"hello", [](CmString& s) { s.assign(s, 2); }, "hello", "assign itself counted"},
        {"hello", [](CmString& s) { s.assign(s.getText()); }, "hello", "assign own block"},
        {"hello", [](CmString& s) { s.assign(s.getText() + 2); }, "llo", "assign inside block"},
        {"hello", [](CmString& s) { s.fill('z', 3); }, "zzz", "fill"},
        {"hello", [](CmString& s) { s.fill('z', 0); }, "", "fill 0"},
        {"hello", [](CmString& s) { s.fill('z', -1); }, "hello", "fill negative"},
        {"he", [](CmString& s) { s.append("llo"); }, "hello", "append text"},
        {"he", [](CmString& s) { s.append("llo!", 3); }, "hello", "append counted"},
        {"he", [](CmString& s) { s.append(CmString("llo"), 2); }, "hell", "append string"},
        {"", [](CmString& s) { s.append("abc"); }, "abc", "append to empty"},
        {"he", [](CmString& s) { s.append("llo", 0); }, "he", "append 0"},
        {"he", [](CmString& s) { s.append(nullptr); }, "he", "append null"},
        {"abc", [](CmString& s) { s.append(s); }, "abc", "append itself"},
        {"abc", [](CmString& s) { s.append(s.getText()); }, "abc", "append own block"},
        {"abc", [](CmString& s) { s.append(s.getText() + 1); }, "abcbc", "append inside block"},
        {"ab", [](CmString& s) { s.appendFill('-', 3); }, "ab---", "appendFill"},
        {"ab", [](CmString& s) { s.appendFill('-', -3); }, "ab", "appendFill negative"},
        {"hlo", [](CmString& s) { s.insert(1, "el"); }, "hello", "insert middle"},
        {"llo", [](CmString& s) { s.insert(0, CmString("hex"), 2); }, "hello", "insert front"},
        {"hel", [](CmString& s) { s.insert(3, "lo"); }, "hello", "insert at length"},
        {"hel", [](CmString& s) { s.insert(4, "lo"); }, "hel", "insert past length"},
        {"hel", [](CmString& s) { s.insert(-1, "lo"); }, "hel", "insert negative"},
        {"", [](CmString& s) { s.insert(0, "abc"); }, "abc", "insert into empty"},
        {"ad", [](CmString& s) { s.insert(1, "bc", 5); }, "abcd", "insert count cut"},
        {"ab", [](CmString& s) { s.insert(1, s); }, "aabb", "insert itself"},
        {"ad", [](CmString& s) { s.insertFill(1, '*', 2); }, "a**d", "insertFill"},
        {"ad", [](CmString& s) { s.insertFill(3, '*', 2); }, "ad", "insertFill past length"},
        {"abcdef", [](CmString& s) { s.replace(1, 3, "X"); }, "aXef", "replace shorter"},
        {"abcdef", [](CmString& s) { s.replace(1, 1, "XYZ"); }, "aXYZcdef", "replace longer"},
        {"abcdef", [](CmString& s) { s.replace(2, 2, CmString("XY")); }, "abXYef",
         "replace same length"},
        {"abcdef", [](CmString& s) { s.replace(0, 6, "z"); }, "z", "replace all"},
        {"abcdef", [](CmString& s) { s.replace(0, 6, ""); }, "", "replace all by nothing"},
        {"abcdef", [](CmString& s) { s.replace(6, 0, "gh"); }, "abcdefgh", "replace at end"},
        {"abcdef", [](CmString& s) { s.replace(4, 3, "X"); }, "abcdef", "replace past end"},
        {"abcdef", [](CmString& s) { s.replace(7, 0, "X"); }, "abcdef", "replace position out"},
        {"abcdef", [](CmString& s) { s.replace(1, -1, "X"); }, "abcdef", "replace negative"},
        {"abcdef", [](CmString& s) { s.replace(1, 2, s, 3); }, "aabcdef", "replace by itself"},
        {"abcdef", [](CmString& s) { s.replaceFill(1, 4, '.', 2); }, "a..f", "replaceFill"},
        {"hello", [](CmString& s) { s.remove(2); }, "he", "remove to end"},
        {"hello", [](CmString& s) { s.remove(1, 3); }, "ho", "remove middle"},
        {"hello", [](CmString& s) { s.remove(3, 3); }, "hello", "remove past end"},
        {"hello", [](CmString& s) { s.remove(2, 0); }, "hello", "remove 0"},
        {"hello", [](CmString& s) { s.remove(-1, 2); }, "hello", "remove negative"},
        {"hello", [](CmString& s) { s.remove(6); }, "hello", "remove past length"},
        {"hello", [](CmString& s) { s.remove(0); }, "", "remove all"},
    };
    for (const BuildCase& c : cases) {
        // A fresh string per row keeps one change from affecting the next.
        CmString s(c.start);
        c.change(s);
        EXPECT_STREQ(s.getText(), c.expected) << c.what;
        // Comparing length() with strlen finds a length that has drifted from the place of the
        // closing zero byte.
        EXPECT_EQ(s.length(), int32_t(std::strlen(c.expected))) << c.what;
        // A change that leaves nothing must also give the block back, whichever operation emptied
        // the string.
        if (*c.expected == 0) {
            EXPECT_TRUE(holdsNoBlock(s)) << c.what;
        }
    }
}

TEST(String, ChangeOperationsAnswerTheStringItself)
{
    CmString s("a");
    // The text goes "ab", "cab", "dab", "ab". The address equals that of s, so each call answered
    // a reference; a copy would have taken the later changes and left s behind.
    EXPECT_EQ(&s.append("b").insert(0, "c").replace(0, 1, "d").remove(0, 1), &s);
    EXPECT_EQ(&s.toUpper().trim(), &s);
    EXPECT_STREQ(s.getText(), "AB");
}

TEST(String, GrowsAndShrinksAcrossManyChanges)
{
    CmString s;
    // A std::string goes through the same changes and serves as the reference result.
    std::string model;
    for (int i = 0; i < 300; ++i) {
        // The second element is the zero byte that ends the text, as both insert calls take a
        // plain pointer.
        const char piece[2] = {char('a' + i % 26), 0};
        s.insert(s.length() / 2, piece);
        model.insert(model.size() / 2, piece);
    }
    EXPECT_EQ(std::string(s.getText()), model);
    // From 11 characters up, a cut of 7 starting at a third of the length fits: 11 / 3 = 3 and 3 +
    // 7 = 10. This matters because remove ignores a range past the end while std::string::erase
    // shortens it. The 300 characters shrink to 6 in 42 rounds.
    while (s.length() >= 11) {
        s.remove(s.length() / 3, 7);
        model.erase(model.size() / 3, 7);
        // Stops at the first difference, as later rounds would just repeat it.
        ASSERT_EQ(std::string(s.getText()), model);
    }
    // Without a count, remove takes the rest of the text.
    s.remove(0);
    EXPECT_TRUE(holdsNoBlock(s));
}

struct CompareCase {
    const char* a;
    const char* b;
    // Most characters to compare; -1 compares the whole texts.
    int32_t n;
    int sensitive;    // expected sign with the case rule on
    int insensitive;  // expected sign with the rule off
};

TEST(String, ComparesUnderBothCaseRules)
{
    // With a count, the comparison also ends where the string itself ends, so the two sides are
    // not symmetric: "ab" against "abc" with 3 gives 0, but "abc" against "ab" with 3 gives 1. The
    // empty string therefore matches "a" for a count of 5. Switching the rule can reverse an
    // order: "Zeta" comes before "alpha" as bytes (90 < 97), but after it once Z is folded to z.
    const std::vector<CompareCase> cases = {
        {"abc", "abd", 2, 0, 0},
        {"abc", "abd", -1, -1, -1},
        {"ab", "abc", -1, -1, -1},
        {"ab", "abc", 3, 0, 0},
        {"abc", "ab", -1, 1, 1},
        {"abc", "ab", 3, 1, 1},
        {"abc", "abc", -1, 0, 0},
        {"", "", -1, 0, 0},
        {"", "a", -1, -1, -1},
        {"", "a", 5, 0, 0},
        {"a", "", -1, 1, 1},
        {"abc", "ABC", -1, 1, 0},
        {"abc", "ABD", -1, 1, -1},
        {"Zeta", "alpha", -1, -1, 1},
        {"a[", "A{", -1, 1, -1},           // only letters fold: '[' < '{'
        {"\xE9", "\xC9", -1, 1, 1},        // bytes from 0x80 up keep their case
        {"\xE9", "z", -1, 1, 1},           // and compare as unsigned bytes
        {"hello", "HELP", 3, 1, 0},
    };
    for (bool rule : {true, false}) {
        CaseRule scope(rule);
        for (const CompareCase& c : cases) {
            const int want = rule ? c.sensitive : c.insensitive;
            CmString a(c.a);
            CmString b(c.b);
            const std::string what =
                std::string(c.a) + " vs " + c.b + " n=" + std::to_string(c.n) +
                (rule ? " sensitive" : " insensitive");
            EXPECT_EQ(sign(a.compare(c.b, c.n)), want) << what;
            EXPECT_EQ(sign(a.compare(b, c.n)), want) << what;
            // The forms below take no count, so just the rows for whole texts apply to them.
            if (c.n < 0) {
                // The cast selects the overload for a general object, which has to recognise
                // another string and compare by text.
                EXPECT_EQ(sign(a.compare(static_cast<const CmObject*>(&b))), want) << what;
                EXPECT_EQ(a.isEqual(&b), want == 0) << what;
                EXPECT_EQ(a.equals(b), want == 0) << what;
                EXPECT_EQ(a.differs(b), want != 0) << what;
                EXPECT_EQ(a.equalsText(c.b), want == 0) << what;
                EXPECT_EQ(a != c.b, want != 0) << what;
            }
        }
    }
}

TEST(String, ComparesWithoutCaseByItself)
{
    // The program-wide rule is at its case-sensitive default here, yet these texts are equal: this
    // function ignores case without consulting the rule.
    EXPECT_EQ(compareIgnoreCase("Hello", "hELLO"), 0);
    EXPECT_LT(compareIgnoreCase("Hello", "hELLOs"), 0);
    EXPECT_EQ(compareIgnoreCase("HelpMe", "hELLO", 3), 0);
    // The first three letters match; the fourth decides, with p after l.
    EXPECT_GT(compareIgnoreCase("HelpMe", "hELLO", 4), 0);
    // Null stands for empty text.
    EXPECT_EQ(compareIgnoreCase(nullptr, ""), 0);
    EXPECT_LT(compareIgnoreCase(nullptr, "a"), 0);
}

TEST(String, OtherObjectsCompareByIdentity)
{
    CmString s("text");
    FShared other;
    EXPECT_FALSE(s.isEqual(&other));
    EXPECT_FALSE(s.isEqual(nullptr));
    EXPECT_TRUE(s.isEqual(&s));
    // Which of two unrelated objects comes first is left open; swapping them must reverse the
    // answer, so that a sort sees one consistent order.
    EXPECT_EQ(s.compare(static_cast<const CmObject*>(&other)),
              -other.compare(static_cast<const CmObject*>(&s)));
    // Needed besides the check above, which two zeros would also satisfy.
    EXPECT_NE(s.compare(static_cast<const CmObject*>(&other)), 0);
}

// The count n limits the pattern, not the searched text, and -1 uses the whole pattern. The
// expected values are the index of the first match, or -1.
struct FindCase {
    const char* text;
    const char* pattern;
    int32_t n;
    int32_t sensitive;
    int32_t insensitive;
};

TEST(String, FindsUnderBothCaseRules)
{
    // An empty pattern, a count of 0 and a null pattern all find nothing and answer -1, not 0.
    // Pattern "lx" cut to 1 character searches for "l" and finds it at 2. With case ignored,
    // "shift+" is found at 5, just after the 5 characters of "Ctrl+".
    const std::vector<FindCase> cases = {
        {"hello", "l", -1, 2, 2},
        {"hello", "lo", -1, 3, 3},
        {"hello", "o", -1, 4, 4},
        {"hello", "hello", -1, 0, 0},
        {"hello", "hellos", -1, -1, -1},
        {"hello", "LL", -1, -1, 2},
        {"hello", "lx", 1, 2, 2},
        {"hello", "lx", -1, -1, -1},
        {"hello", "", -1, -1, -1},
        {"hello", "l", 0, -1, -1},
        {"hello", nullptr, -1, -1, -1},
        {"", "a", -1, -1, -1},
        {"Ctrl+Shift+S", "shift+", -1, -1, 5},
    };
    for (bool rule : {true, false}) {
        CaseRule scope(rule);
        for (const FindCase& c : cases) {
            CmString s(c.text);
            const int32_t want = rule ? c.sensitive : c.insensitive;
            // Null is spelled out in the message, as a std::string can't be extended from a null
            // pointer.
            const std::string what = std::string(c.text) + " / " +
                                     (c.pattern ? c.pattern : "null") + " n=" +
                                     std::to_string(c.n) + (rule ? " sensitive" : "");
            EXPECT_EQ(s.find(c.pattern, c.n), want) << what;
            // As a string, the null pattern would be the empty one, which has its own row.
            if (c.pattern != nullptr) {
                EXPECT_EQ(s.find(CmString(c.pattern), c.n), want) << what;
            }
        }
        CmString s("hello");
        EXPECT_EQ(s.findChar('l'), 2);
        EXPECT_EQ(s.findChar('L'), rule ? -1 : 2);
        EXPECT_EQ(s.findChar('z'), -1);
        // The zero byte that closes the text is not part of it, so it can't be found.
        EXPECT_EQ(s.findChar('\0'), -1);
        EXPECT_EQ(CmString().findChar('a'), -1);
    }
}

TEST(String, ExtractsPiecesClampedToTheText)
{
    // Unlike remove, extract shortens a count that runs past the end: 10 from index 1 gives the 4
    // characters left. A negative or omitted count takes the rest, and a negative start or one at
    // the length gives an empty string.
    CmString hello("hello");
    EXPECT_STREQ(hello.extract(2, -1).getText(), "llo");
    EXPECT_STREQ(hello.extract(1, 2).getText(), "el");
    EXPECT_STREQ(hello.extract(1, 10).getText(), "ello");
    EXPECT_STREQ(hello.extract(4).getText(), "o");
    EXPECT_STREQ(hello.extract(5).getText(), "");
    EXPECT_STREQ(hello.extract(-1, 2).getText(), "");
    EXPECT_STREQ(CmString().extract(0).getText(), "");
}

TEST(String, SubStringWindowsClampToTheText)
{
    CmString hello("hello");
    // A start out of range moves to the nearest character, so 10 becomes 4, the last index of
    // "hello", and the window is "o". A start of -3 becomes 0 while the length stays 2, giving
    // "he". A negative length means an empty window here, not the rest of the text as in extract.
    struct {
        int32_t pos, n;
        const char* expected;
    } cases[] = {
        {10, 3, "o"}, {1, -1, ""}, {-3, 2, "he"}, {1, 3, "ell"}, {3, 10, "lo"}, {0, 0, ""},
    };
    for (const auto& c : cases) {
        CmSubString window = hello.subString(c.pos, c.n);
        EXPECT_EQ(window.owner(), &hello);
        // The window points into its owner's text and has no zero byte at its end, so the length
        // must go with the pointer.
        EXPECT_EQ(std::string(window.start(), std::size_t(window.length())), c.expected)
            << c.pos << "," << c.n;
    }
    // With no last character to move to, each window on an empty string has length 0.
    CmString empty;
    EXPECT_EQ(empty.subString(0, 3).length(), 0);
    EXPECT_EQ(empty.subString(2, 3).length(), 0);
}

TEST(String, CopiesOutOnlyWhatFits)
{
    CmString hello("hello");
    char buffer[16];
    // Unlike extract, a range that doesn't fit is refused whole: 4 characters from 2 would reach
    // 6, past the length of 5, so nothing is copied. A count of -1 is accepted from start 0 but
    // refused from start 1.
    struct {
        int32_t start, count, answer;
        const char* expected;
    } cases[] = {
        {0, -1, 5, "hello"}, {1, 3, 3, "ell"}, {5, 0, 0, ""},  {0, 5, 5, "hello"},
        {1, -1, 0, "#"},     {2, 4, 0, "#"},   {-1, 2, 0, "#"}, {6, 0, 0, "#"},
    };
    for (const auto& c : cases) {
        // The marker tells two answers of 0 apart: an accepted empty copy, as from start 5, writes
        // a closing zero byte, while a refused one leaves "#" in place.
        std::strcpy(buffer, "#");
        EXPECT_EQ(hello.copyOut(buffer, c.start, c.count), c.answer) << c.start << "," << c.count;
        EXPECT_STREQ(buffer, c.expected) << c.start << "," << c.count;
    }
    EXPECT_EQ(hello.copyOut(nullptr, 0, 2), 0);
}

TEST(String, SubStringWritesIntoItsOwnerInPlace)
{
    struct Case {
        int32_t pos, length;
        std::function<void(CmSubString&)> write;
        const char* expected;
        const char* what;
    };
    // Writing through a window keeps to its bounds. A longer source is cut to the 3 places; a
    // shorter one is followed by zero bytes, so "XY" gives h, X, Y, zero, o, which reads as "hXY".
    // A count below the window's length changes just that many characters, with no padding: count
    // 1 gives "hXllo".
    const std::vector<Case> cases = {
        {1, 3, [](CmSubString& w) { w.assign("ABCDEF"); }, "hABCo", "longer source"},
        {1, 3, [](CmSubString& w) { w.assign("XY"); }, "hXY", "shorter source pads"},
        {1, 3, [](CmSubString& w) { w.assign("XYZ", 1); }, "hXllo", "counted"},
        {1, 3, [](CmSubString& w) { w.assign(CmString("QRSTU"), 5); }, "hQRSo", "string"},
        {1, 3, [](CmSubString& w) { w.assign(nullptr); }, "h", "null pads"},
        {0, 0, [](CmSubString& w) { w.assign("XYZ"); }, "hello", "empty window"},
    };
    for (const Case& c : cases) {
        CmString s("hello");
        CmSubString window = s.subString(c.pos, c.length);
        c.write(window);
        // The result is read from the owner, because the window holds no text of its own.
        EXPECT_STREQ(s.getText(), c.expected) << c.what;
    }

    // A window source gives only its own bytes, and may overlap the target.
    CmString source("abcdef");
    CmString target("hello");
    CmSubString into = target.subString(1, 3);
    // The source window ends after "ab" although its owner's text goes on; reading further would
    // give "habco". The call answers the owner of the target window.
    EXPECT_EQ(&into.assign(source.subString(0, 2)), &target);
    EXPECT_STREQ(target.getText(), "hab");
    CmString overlap("abcdef");
    CmSubString shifted = overlap.subString(1, 3);
    // Source and target share two bytes. Copying forward one byte at a time would read bytes
    // already overwritten and give "aaaaef".
    shifted.assign(overlap.subString(0, 3));
    EXPECT_STREQ(overlap.getText(), "aabcef");

    CmString empty;
    CmSubString none = empty.subString(0, 2);
    // There is no room to write, and the text behind an empty string is shared, so a write there
    // would show up in other empty strings.
    none.assign("abc");
    EXPECT_TRUE(holdsNoBlock(empty));
}

TEST(String, SubStringComparesOverItsLength)
{
    CmString hello("hello");
    // The window covers "ell", and its length of 3 bounds each comparison: "ellipse" matches on
    // its first three letters, while "el" ends earlier and so sorts before the window.
    CmSubString window = hello.subString(1, 3);
    for (bool rule : {true, false}) {
        CaseRule scope(rule);
        EXPECT_EQ(window.compare("ell"), 0);
        EXPECT_EQ(window.compare("ellipse"), 0);
        // With case counted, e (101) is greater than E (69).
        EXPECT_EQ(sign(window.compare("ELL")), rule ? 1 : 0);
        EXPECT_LT(window.compare("elm"), 0);
        EXPECT_GT(window.compare("el"), 0);
        EXPECT_EQ(window.compare(CmString("ELLA")) == 0, !rule);
        CmString other("yell");
        EXPECT_EQ(window.compare(other.subString(1, 3)), 0);
    }
}

TEST(String, HashesTheSignedBytes)
{
    // Each step multiplies the value so far by 64 and adds the next byte, as the "AB" row shows.
    // For "zzzzzz" the full sum is 133075812090, far beyond 32 bits; taking away 61 times the
    // modulus leaves 2079309623. An intermediate value that wrapped would give another remainder.
    struct {
        const char* text;
        int32_t modulus, expected;
    } cases[] = {
        {"", 1000, 0},
        {"A", 1000, 65},
        {"AB", 1000, 226},                        // (65 * 64 + 66) % 1000
        {"\x80", 1000, -128},                     // bytes are signed
        {"AB", 0, 0},                             // no remainder by 0
        {"AB", -1000, 226},                       // the dividend gives the sign
        {"zzzzzz", 2147483647, 2079309623},       // no overflow of h * 64
    };
    for (const auto& c : cases)
        EXPECT_EQ(CmString(c.text).hash(c.modulus), c.expected) << c.text << " % " << c.modulus;
}

TEST(String, ChangesCaseOfAsciiLettersOnly)
{
    // The escape ends at x, which is not a hexadecimal digit; a letter from a to f in that place
    // would become part of the escape.
    CmString s("abc\xE9xyz 09");
    EXPECT_STREQ(s.toUpper().getText(), "ABC\xE9XYZ 09");
    // The bracket [ comes right after Z in ASCII, so a letter range one too wide would turn it
    // into {.
    CmString t("ABC\xC9XYZ[]");
    EXPECT_STREQ(t.toLower().getText(), "abc\xC9xyz[]");
    CmString empty;
    // Changing case must not write to the shared empty text or take a block for it.
    EXPECT_TRUE(holdsNoBlock(empty.toUpper()));
}

TEST(String, TrimsWhiteSpace)
{
    // Space, tab, line feed, carriage return, vertical tab and form feed are stripped at the ends,
    // while the space between a and b stays.
    struct {
        const char* text;
        const char* left;
        const char* right;
        const char* both;
    } cases[] = {
        {" \t a b \r\n", "a b \r\n", " \t a b", "a b"},
        {"ab", "ab", "ab", "ab"},
        {" \v\f ", "", "", ""},
        {"", "", "", ""},
        {"\xA0x\xA0", "\xA0x\xA0", "\xA0x\xA0", "\xA0x\xA0"},  // 0xA0 is not white space
    };
    for (const auto& c : cases) {
        // Trimming changes the string in place, so each direction needs its own copy of the text.
        CmString left(c.text);
        CmString right(c.text);
        CmString both(c.text);
        EXPECT_STREQ(left.trimLeft().getText(), c.left);
        EXPECT_STREQ(right.trimRight().getText(), c.right);
        EXPECT_STREQ(both.trim().getText(), c.both);
        if (*c.both == 0) {
            EXPECT_TRUE(holdsNoBlock(both));
        }
    }
}

TEST(String, PrintsItsCharactersWithoutALineEnd)
{
    std::ostringstream out;
    CmString("abc").printOn(out);
    CmString().printOn(out);
    CmString hello("hello");
    // Printing stops at the window's length; the o that follows in the owner must not appear.
    hello.subString(1, 3).printOn(out);
    EXPECT_EQ(out.str(), "abcell");
}

TEST(String, ConcatenatesIntoANewString)
{
    // The operands are const, so each sum has to be built in a new string.
    const CmString left("ab");
    const CmString right("cd");
    EXPECT_STREQ((left + right).getText(), "abcd");
    EXPECT_STREQ((left + "x").getText(), "abx");
    EXPECT_STREQ(("x" + right).getText(), "xcd");
    EXPECT_STREQ((left + '!').getText(), "ab!");
    EXPECT_STREQ(('!' + right).getText(), "!cd");
    // Adding a string to itself doubles it, whereas append with itself leaves it unchanged.
    EXPECT_STREQ((left + left).getText(), "abab");
    EXPECT_STREQ(left.getText(), "ab");
}

}  // namespace
