#pragma once
// The wrapper tests' fixture: a memory registry, COM on the test thread, the English locale,
// and every message box taken (answered OK) and kept.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dxwrapper/dx_errors.h"
#include "platform/base/system.h"
#include "platform/com/loader.h"
#include "platform/registry/registry.h"
#include "platform/win/dialogs/message_box.h"

class DxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(plat::reg::use_memory_store());
        plat::sys::set_locale_override(0x0409);
        plat::com::initialize();
        boxes.clear();
        plat::win::set_message_box_responder([this](const plat::win::MessageBoxRequest& r) {
            boxes.push_back(r);
            return 1;
        });
        ASSERT_TRUE(dx_load_messages());
    }
    void TearDown() override
    {
        dx_free_messages();
        plat::win::set_message_box_responder({});
        plat::com::uninitialize();
        plat::sys::set_locale_override(std::nullopt);
    }
    std::vector<std::string> boxTexts() const
    {
        std::vector<std::string> out;
        for (const auto& b : boxes) out.push_back(b.text);
        return out;
    }
    std::vector<plat::win::MessageBoxRequest> boxes;
};
