// The about box's revision text: the fourth number of the program file's version after " R",
// nothing for 0.

#include <gtest/gtest.h>

#include <string>
#include "shell/dialogs/about_box.h"

namespace {

TEST(AboutBox, TheRevisionTextShowsTheFourthVersionNumber)
{
    struct Case { uint32_t revision; const char* text; };
    for (const Case c : {Case{2, " R2"}, Case{0, ""}, Case{65535, " R65535"}, Case{17, " R17"}}) {
        char text[16] = {'x', 0};
        about_revision_text(c.revision, text, sizeof text);
        EXPECT_EQ(std::string(text), c.text) << c.revision;
    }
}

}  // namespace
