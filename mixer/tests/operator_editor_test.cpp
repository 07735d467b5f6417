// The operator's editor window on the headless desktop over the shell's classic layer.
#include "mixer/operator_editor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "framework/core/key_stroke.h"
#include "mixer/operator.h"
#include "plugins/kit/orb_protocol.h"
#include "platform/win/host/headless.h"
#include "shell/tests/toolkit/toolkit_fixture.h"

namespace {

// A plug-in whose editor is 300 x 100 at (0, 10); it notes the editor opcodes.
struct EditorPlugin {
    // The record points back to this object, so an EditorPlugin must stay where it was built: a
    // copy's record would still report to the original.
    EditorPlugin()
    {
        record.magic = kOrbMagic;
        record.inputCount = 1;
        record.outputCount = 1;
        record.flags = hasEditor;
        record.object = this;
        record.dispatch = [](OrbPluginRecord* r, int32_t opcode, int32_t, int32_t, void* ptr, float) -> intptr_t {
            auto* self = static_cast<EditorPlugin*>(r->object);
            self->opcodes.push_back(opcode);
            if (opcode == plugOpEditorOpen) self->parent = ptr;
            // Only the rectangle query is answered: the caller passes the address of a pointer,
            // which is set to rect, and 1 tells it that the answer is valid. The result is 300 - 0
            // wide and 110 - 10 = 100 high.
            if (opcode != plugOpEditorGetRect) return 0;
            *static_cast<int16_t**>(ptr) = self->rect;
            return 1;
        };
    }
    int count(int32_t opcode) const { return int(std::count(opcodes.begin(), opcodes.end(), opcode)); }
    OrbPluginRecord record{};
    int16_t rect[4] = {10, 0, 110, 300};   // top, left, bottom, right
    std::vector<int32_t> opcodes;
    void* parent = nullptr;
};

using OperatorEditor = toolkittest::ToolkitTest;

TEST_F(OperatorEditor, OpensAtThePlugInsRectangleIdlesAndClosesOnReturn)
{
    EditorPlugin plugin;
    auto* op = new AOperator("Echo", &plugin.record);
    // Opening before insertion has no effect, which is why the same call is repeated after
    // insert().
    op->openEditor();
    EXPECT_EQ(op->editor(), nullptr) << "not inserted";
    ASSERT_TRUE(op->insert());
    op->openEditor();
    AOpEditor* window = op->editor();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(plat::win::pump_until_idle());
    EXPECT_STREQ(window->getName().getText(), "Echo");
    EXPECT_EQ(plugin.count(plugOpEditorOpen), 1);
    // The plug-in is handed the window's own handle as parent, so its editor lives inside this
    // window.
    EXPECT_EQ(uintptr_t(plugin.parent), uintptr_t(window->getHWND().v));
    UPoint at, size;
    window->getPosition(at);
    window->getClientSize(size);
    EXPECT_EQ(at.x, 60) << "a left of 0";
    EXPECT_EQ(at.y, 10);
    EXPECT_EQ(size.x, 300);
    EXPECT_EQ(size.y, 100);
    op->openEditor();
    EXPECT_EQ(op->editor(), window) << "one window";

    the_controller->idlePass();
    // At least one, not exactly one, because pumping messages may already have led to idle calls.
    EXPECT_GE(plugin.count(plugOpEditorIdle), 1);

    EXPECT_FALSE(window->keyDown(UKeyStroke('a', 0, 0)));
    EXPECT_TRUE(window->keyDown(UKeyStroke(0, 4, 0)));
    // The key only starts the closing; the messages have to be pumped before the plug-in is told
    // and the operator forgets its window.
    ASSERT_TRUE(plat::win::pump_until_idle());
    EXPECT_EQ(plugin.count(plugOpEditorClose), 1);
    EXPECT_EQ(op->editor(), nullptr) << "the window went";
    delete op;
    EXPECT_EQ(plugin.count(plugOpEditorClose), 1) << "closed once";
}

TEST_F(OperatorEditor, ASendEffectOrAnOperatorWithoutItsOwnEditorGetsNone)
{
    EditorPlugin plugin;
    AOperator send("Echo", &plugin.record);
    ASSERT_TRUE(send.insert());
    // The plug-in does have an editor at this point, so the send index alone is what refuses the
    // window.
    send.setSendIndex(0);
    send.openEditor();
    EXPECT_EQ(send.editor(), nullptr);
    // The flag is cleared before the second operator is built, so this one is refused for lack of
    // an editor and not for being a send.
    plugin.record.flags = 0;
    AOperator plain("Plain", &plugin.record);
    ASSERT_TRUE(plain.insert());
    plain.openEditor();
    EXPECT_EQ(plain.editor(), nullptr);
    EXPECT_EQ(plugin.count(plugOpEditorOpen), 0);
}

TEST_F(OperatorEditor, DeletingTheOperatorClosesItsWindowAndThePlugInsEditor)
{
    EditorPlugin plugin;
    auto* op = new AOperator("Echo", &plugin.record);
    ASSERT_TRUE(op->insert());
    op->openEditor();
    ASSERT_NE(op->editor(), nullptr);
    ASSERT_TRUE(plat::win::pump_until_idle());
    // After this only the plug-in's notes can be examined. It is declared outside the operator and
    // outlives it, so it still receives the close.
    delete op;
    ASSERT_TRUE(plat::win::pump_until_idle());
    EXPECT_EQ(plugin.count(plugOpEditorClose), 1);
}

}  // namespace
