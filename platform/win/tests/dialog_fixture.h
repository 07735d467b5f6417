#pragma once
// Helpers of the dialog tests: templates built in memory, a control class whose answer to
// WM_GETDLGCODE each test sets per control id and which logs what it receives, and a loop
// that runs scripted input through is_dialog_message for a modeless dialog.

#include <map>
#include <string>
#include <vector>

#include "platform/res/dialog_template.h"
#include "platform/win/controls/button.h"
#include "platform/win/dialogs/dialog.h"
#include "platform/win/dialogs/dialog_keys.h"
#include "platform/win/controls/static_control.h"
#include "platform/win/tests/fixture.h"

namespace wintest {

inline constexpr const char* kCtlClass = "DlgTestCtl";

struct CtlLog {
    int id;
    uint32_t msg;
    uintptr_t wp;
    intptr_t lp;
    uint32_t about = 0;  // WM_GETDLGCODE: the message asked about (0: none)
};

inline std::map<int, intptr_t>& ctl_codes() {
    static std::map<int, intptr_t> m;
    return m;
}
inline std::vector<CtlLog>& ctl_log() {
    static std::vector<CtlLog> v;
    return v;
}

inline intptr_t ctl_proc(WinId w, uint32_t msg, uintptr_t wp, intptr_t lp) {
    const int id = static_cast<int>(plat::win::window_long(w, plat::win::Gwl::Id));
    const auto* asked = msg == plat::win::Msg::GetDlgCode ? reinterpret_cast<const Message*>(lp) : nullptr;
    ctl_log().push_back({id, msg, wp, lp, asked ? asked->id : 0u});
    if (msg == plat::win::Msg::GetDlgCode) {
        auto it = ctl_codes().find(id);
        return it == ctl_codes().end() ? 0 : it->second;
    }
    return plat::win::default_window_proc(w, msg, wp, lp);
}

inline bool ctl_got(int id, uint32_t msg) {
    for (const CtlLog& l : ctl_log())
        if (l.id == id && l.msg == msg) return true;
    return false;
}

inline plat::res::DialogTemplate make_template(uint32_t style, int16_t cx, int16_t cy, const char* face = "MS Sans Serif",
                                                uint16_t points = 8) {
    plat::res::DialogTemplate t;
    t.style = style | (points ? plat::win::Ds::SetFont : 0u);
    t.x = 10;
    t.y = 10;
    t.cx = cx;
    t.cy = cy;
    t.title = "Dialog";
    t.face = face;
    t.point_size = points;
    return t;
}

inline void add_control(plat::res::DialogTemplate& t, plat::res::ResName cls, const std::string& text, uint16_t id,
                        uint32_t style, int16_t x = 4, int16_t y = 4, int16_t cx = 40, int16_t cy = 12) {
    plat::res::DialogControl c;
    c.style = style | plat::win::Style::Visible;
    c.id = id;
    c.window_class = std::move(cls);
    c.text = text;
    c.x = x;
    c.y = y;
    c.cx = cx;
    c.cy = cy;
    t.controls.push_back(std::move(c));
}

class DialogTest : public DesktopTest {
protected:
    void SetUp() override {
        DesktopTest::SetUp();
        ctl_codes().clear();
        ctl_log().clear();
        plat::win::ClassInfo c;
        c.name = kCtlClass;
        c.proc = ctl_proc;
        c.style = plat::win::ClassStyle::GlobalClass;
        ASSERT_NE(plat::win::register_class(c), 0);
    }
    void TearDown() override {
        DesktopTest::TearDown();
        ctl_codes().clear();
        ctl_log().clear();
    }

    // Runs messages for ms ms of virtual time, each through is_dialog_message of dlg first.
    static void run_dialog_for(WinId dlg, uint32_t ms) {
        const uint32_t until = plat::clock_ms() + ms;
        for (;;) {
            const auto left = static_cast<int32_t>(until - plat::clock_ms());
            if (left <= 0) break;
            Message m;
            if (plat::win::peek_message(m, {}, 0, 0, plat::win::Pm::Remove)) {
                if (!plat::win::is_dialog_message(dlg, m)) {
                    plat::win::translate_message(m);
                    plat::win::dispatch_message(m);
                }
            } else {
                plat::win::wait_message_for(static_cast<uint32_t>(left));
            }
        }
    }

    // A key press and release at the given time.
    static void key_at(uint32_t at, uint16_t vk) {
        plat::win::script_key(at, vk, true);
        plat::win::script_key(at + 1, vk, false);
    }
};

}  // namespace wintest
