// A toolkit edit field in a document window on the shell's classic layer: giving it the
// focus runs the shell's in-place text popup over the field, whose typed text the field takes
// on Return and drops on Escape; the layer answers whether the text came back changed.

#include <cstring>
#include "framework/ui/controls/text_edit.h"
#include "framework/ui/windows/window_proc.h"
#include "platform/win/host/headless.h"
#include "platform/win/input/keyboard.h"
#include "shell/tests/toolkit/toolkit_fixture.h"
#include "shell/dialogs/text_popup.h"

namespace toolkittest {
namespace {

namespace Vk = plat::win::Vk;

using TextEntryTest = ToolkitTest;

// Types the text into the popup that opens next, then presses the key that ends it.
void script_entry(const char* text, uint16_t end_key)
{
    const uint32_t at = plat::clock_ms() + 5;
    plat::win::script_text(at, text);
    plat::win::script_key(at + 40, end_key, true);
    plat::win::script_key(at + 42, end_key, false);
}

TEST_F(TextEntryTest, AnEditFieldEditsItsTextInTheShellsPopup)
{
    auto* window = new UDocWindow(URect(10, 10, 300, 200), UWindow::kResizable, "Entry");
    auto* field = new UTextEdit(URect(30, 40, 130, 60), 0, "old", nullptr, 0);
    window->addSubview(field);
    window->show();
    ASSERT_TRUE(plat::win::pump_until_idle());

    script_entry("new name", Vk::Return);
    field->focusGained();
    EXPECT_STREQ(field->getEditText().getText(), "new name");
    EXPECT_FALSE(text_popup_open());

    script_entry("lost", Vk::Escape);
    field->focusGained();
    EXPECT_STREQ(field->getEditText().getText(), "new name") << "Escape keeps the text";
}

TEST_F(TextEntryTest, TheLayerAnswersWhetherTheTextChanged)
{
    char buffer[51] = "start";
    script_entry("typed", Vk::Return);
    EXPECT_TRUE(edit_text_in_rect(buffer, URect(1, 2, 80, 20), 50));
    EXPECT_STREQ(buffer, "typed");
    script_entry("other", Vk::Escape);
    EXPECT_FALSE(edit_text_in_rect(buffer, URect(1, 2, 80, 20), 50));
    EXPECT_STREQ(buffer, "typed");
}

}  // namespace
}  // namespace toolkittest
