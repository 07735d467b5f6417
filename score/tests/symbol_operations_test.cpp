// Symbol operations through the type table over a test type of our own: the own, placed and
// combined boxes, hidden symbols, types without a descriptor or without an outline entry,
// the default box of a type, and command 2.

#include "score/symbol_operations.h"
#include "score/tests/symbol_fixture.h"

namespace scoretest {
namespace {

constexpr uint8_t kTestType = 9;    // a type without a descriptor of its own yet

int16_t test_measure(ClassicRect* box, ScoreSymbol* symbol, int16_t mode)
{
    if (symbol == nullptr) {
        *box = ClassicRect{0, -8, 40, 8};    // the palette's preview
        return 1;
    }
    if (mode == kBoxPlaced)
        *box = ClassicRect{int16_t(symbol->position), 100, int16_t(symbol->position + 64), 132};
    else
        *box = ClassicRect{0, -16, 64, 16};
    return symbol->extra == 1 ? 2 : 1;
}

ScoreSymbol* test_command(int16_t code, ScoreSymbol* symbol, void* argument)
{
    if (code == 2)
        *static_cast<int16_t*>(argument) += 5;
    return code == 2 ? symbol->next : nullptr;
}

int16_t test_query(int16_t code, ScoreSymbol*) { return int16_t(code * 3); }

const SymbolDescriptor testDescriptor{kTestType, test_measure, nullptr, test_command, nullptr, test_query};

class SymbolOperations : public SymbolTest {
protected:
    void SetUp() override
    {
        SymbolTest::SetUp();
        kept_ = SymbolTypeTable[kTestType].descriptor;
        SymbolTypeTable[kTestType].descriptor = &testDescriptor;
    }
    void TearDown() override
    {
        SymbolTypeTable[kTestType].descriptor = kept_;
        SymbolTest::TearDown();
    }
    const SymbolDescriptor* kept_ = nullptr;
};

TEST_F(SymbolOperations, BoxesComeFromTheDescriptorByMode)
{
    StaffRecord* staff = add_staff();
    ScoreSymbol* s = add(staff, kTestType, 96);
    ClassicRect box{}, drawBox{};
    EXPECT_EQ(symbol_box(&box, s), 1);
    EXPECT_EQ(box, (ClassicRect{0, -16, 64, 16}));
    EXPECT_EQ(symbol_width(s), 64);
    EXPECT_EQ(symbol_draw_box(&box, s), 1);
    EXPECT_EQ(box, (ClassicRect{96, 100, 160, 132}));
    // Answer 1: the drawing box is the box; answer 2: it is asked for with the placed mode.
    EXPECT_EQ(symbol_boxes(&box, &drawBox, s, kBoxOwn), 1);
    EXPECT_EQ(drawBox, box);
    s->extra = 1;
    EXPECT_EQ(symbol_boxes(&box, &drawBox, s, kBoxOwn), 2);
    EXPECT_EQ(box, (ClassicRect{0, -16, 64, 16}));
    EXPECT_EQ(drawBox, (ClassicRect{96, 100, 160, 132}));
    EXPECT_EQ(type_box(&box, kTestType), 1);
    EXPECT_EQ(box, (ClassicRect{0, -8, 40, 8}));
    EXPECT_EQ(type_box(&box, kSymNote), 0) << "a type without a descriptor";
    EXPECT_EQ(type_box(&box, 200), 0);
}

TEST_F(SymbolOperations, HiddenSymbolsAndTypesWithoutADescriptorGiveNothing)
{
    StaffRecord* staff = add_staff();
    ScoreSymbol* s = add(staff, kTestType, 96);
    s->flags |= kSymbolHidden;
    ClassicRect box{5, 6, 50, 60}, drawBox{};
    EXPECT_EQ(symbol_box(&box, s), 0);
    EXPECT_EQ(box, (ClassicRect{5, 6, 5, 6}));
    box = ClassicRect{5, 6, 50, 60};
    EXPECT_EQ(symbol_draw_box(&box, s), 0);
    EXPECT_EQ(box, (ClassicRect{5, 6, 5, 6})) << "collapsed to its top-left point";
    EXPECT_EQ(symbol_boxes(&box, &drawBox, s, kBoxOwn), 0);
    EXPECT_EQ(symbol_width(s), 0);
    ClassicRect out[kMaxOutlineRects]{};
    EXPECT_EQ(symbol_outline(&box, s, out), 0);
    // No descriptor: no box, command or query.
    ScoreSymbol* plain = add(staff, 14, 200);   // a type without a descriptor
    box = ClassicRect{1, 2, 3, 4};
    EXPECT_EQ(symbol_box(&box, plain), 0);
    EXPECT_EQ(symbol_draw_box(&box, plain), 0);
    EXPECT_EQ(symbol_width(plain), 0);
    EXPECT_EQ(symbol_command(2, plain, nullptr), nullptr);
    EXPECT_EQ(symbol_query(4, plain), 0);
    int16_t out2 = 0;
    EXPECT_EQ(symbol_command_2(plain, &out2), plain) << "command 2 without a descriptor: the symbol";
    EXPECT_EQ(out2, 2);
}

TEST_F(SymbolOperations, OutlinesCommandsAndQueries)
{
    StaffRecord* staff = add_staff();
    ScoreSymbol* s = add(staff, kTestType, 96);
    ScoreSymbol* after = add(staff, kSymText, 300);
    ClassicRect box{10, 20, 30, 40};
    ClassicRect out[kMaxOutlineRects]{};
    EXPECT_EQ(symbol_outline(&box, s, out), 1);
    EXPECT_EQ(out[0], (ClassicRect{-6, 4, 46, 56})) << "no outline entry: the box grown by 16";
    // The staff's own outline entry decides.
    EXPECT_EQ(symbol_outline(&box, staff, out), 1);
    EXPECT_EQ(out[0].left, 0);
    EXPECT_EQ(symbol_query(4, s), 12);
    EXPECT_EQ(symbol_command(7, s, nullptr), nullptr);
    int16_t answer = 0;
    EXPECT_EQ(symbol_command_2(s, &answer), after);
    EXPECT_EQ(answer, 7) << "set to 2, then the command's own";
}

}  // namespace
}  // namespace scoretest
