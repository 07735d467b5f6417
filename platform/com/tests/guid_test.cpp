/*
 * Checks the text form of class and interface ids in both directions: parsing takes hex digits of
 * either case, formatting answers upper case unless its second argument is false, and a text that
 * departs from the braced layout yields an empty result.
 */
#include "platform/com/guid.h"

#include <gtest/gtest.h>

#include "platform/com/tests/data/counter_module.h"

namespace com = plat::com;

TEST(Guids, RoundTripThroughTheirRegistryText) {
    const auto id = com::parse_guid("{6c6d6374-0001-4a11-8e20-1C4B7D559001}");
    ASSERT_TRUE(id);
    EXPECT_EQ(*id, counter_module::kClsidCounter);
    EXPECT_EQ(com::format_guid(*id), "{6C6D6374-0001-4A11-8E20-1C4B7D559001}");
    EXPECT_EQ(com::format_guid(*id, false), "{6c6d6374-0001-4a11-8e20-1c4b7d559001}");
    EXPECT_EQ(com::format_guid(com::kIidClassFactory), "{00000001-0000-0000-C000-000000000046}");
    EXPECT_EQ(com::parse_guid(com::format_guid(com::kIidUnknown)), com::kIidUnknown);
    // The last of the eight data4 bytes must come back as 255, the highest value two hex digits
    // can give.
    EXPECT_EQ(com::parse_guid("{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}")->data4[7], 0xFF);
}

TEST(Guids, RefuseTextsThatAreNotBracedIds) {
    // Apart from the empty one, each text breaks a single rule of the layout.
    for (const char* bad : {
             "",
             "6C6D6374-0001-4A11-8E20-1C4B7D559001",     // no braces
             "{6C6D6374-0001-4A11-8E20-1C4B7D55900}",    // a digit short
             "{6C6D6374-0001-4A11-8E20-1C4B7D5590011}",  // a digit too many
             "{6C6D6374-0001-4A11-8E201C4B-7D559001}",   // dash in the wrong place
             "{6C6D637G-0001-4A11-8E20-1C4B7D559001}",   // not a hex digit
             "{6C6D6374-0001-4A11-8E20-1C4B7D55900 }",   // blank inside
             "{6C6D6374+0001-4A11-8E20-1C4B7D559001}",
             "(6C6D6374-0001-4A11-8E20-1C4B7D559001)",
             "{6C6D6374-0001-4A11-8E20-1C4B7D559001}x",
         })
        EXPECT_FALSE(com::parse_guid(bad)) << bad;
}
