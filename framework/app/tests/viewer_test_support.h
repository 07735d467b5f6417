#pragma once
// What the viewer and manipulator tests share: a view viewer that notes the feedback, direct
// reports and actions it gets, a manipulator source that makes the manipulator under test for
// each press, and a headless desktop with a dialog holding the viewers, the program's undo
// history and scripted gestures.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>
#include "framework/app/action.h"
#include "framework/app/action_processor.h"
#include "framework/app/drag_pack.h"
#include "framework/app/manipulator.h"
#include "framework/app/selection.h"
#include "framework/app/viewer.h"
#include "framework/core/message.h"
#include "framework/ui/drawing/cursor.h"
#include "framework/ui/tests/controls_test_support.h"
#include "platform/gfx/surface.h"

namespace viewertest {

namespace Vk = plat::win::Vk;

// One call of a viewer's feedback or direct-manipulation hook.
struct Report {
    int32_t state;
    UPoint point;
    int order = 0;  // when, among the reports of every viewer; not compared
    friend bool operator==(const Report& a, const Report& b) { return a.state == b.state && a.point == b.point; }
};

inline std::ostream& operator<<(std::ostream& stream, const Report& r)
{
    return stream << "{" << r.state << " " << r.point.x << "," << r.point.y << "}";
}

inline int reportCount = 0;

// A view viewer that notes what reaches it and applies finished gestures itself.
class NotingViewer : public GViewViewer {
public:
    explicit NotingViewer(const URect& frame) : GViewViewer(frame, nullptr) {}

    bool manipulationFeedback(GManipulator* manipulator, const UPoint& point) override
    {
        feedback.push_back({manipulator->getState(), point, ++reportCount});
        if (onFeedback)
            onFeedback(manipulator, point);
        return true;
    }
    bool directManipulate(GManipulator* manipulator, const UPoint& point) override
    {
        direct.push_back({manipulator->getState(), point, ++reportCount});
        return true;
    }
    bool applyManipulation(GManipulator* manipulator) override
    {
        ++applied;
        return applies && manipulator->apply();
    }
    bool constrainPoint(UPoint& point, GManipulator* manipulator) override
    {
        if (onConstrain)
            onConstrain(manipulator);
        if (snap > 1) {
            point.x -= point.x % snap;
            point.y -= point.y % snap;
        }
        return GViewViewer::constrainPoint(point, manipulator);
    }
    int32_t handleMessage(FMessage& message) override
    {
        if (message.hasId(GAction::kPerform)) {
            if (auto* action = dynamic_cast<GAction*>(message.getObject("Action"))) {
                action->addRef();
                actions.push_back(action);
            }
        }
        return GViewViewer::handleMessage(message);
    }
    ~NotingViewer() override
    {
        for (GAction* action : actions)
            action->release();
    }
    int32_t drop(const UPoint& point, UDragPack* pack) override
    {
        drops.push_back({point, pack->objectCount()});
        return 0;
    }
    // An added subview at the frame.
    UView* addItem(const URect& frame)
    {
        auto* view = new UView(frame, "Item");
        addSubview(view);
        return view;
    }

    std::vector<Report> feedback;
    std::vector<Report> direct;
    std::vector<GAction*> actions;  // one reference each
    std::vector<std::pair<UPoint, int32_t>> drops;  // where, how many objects
    std::function<void(GManipulator*, const UPoint&)> onFeedback;
    std::function<void(GManipulator*)> onConstrain;
    int applied = 0;
    bool applies = true;
    int snap = 0;
};

// Makes the manipulator under test for every press; notes what the viewer tells it.
class TestSource : public GManipulatorSource {
public:
    CmObject* clone() const override { return nullptr; }
    GManipulator* createManipulator(GViewer* viewer, const UPoint& point) override
    {
        ++made;
        return make ? make(viewer, point) : nullptr;
    }
    void manipulationDone(GManipulator*) override { ++done; }
    void setViewer(GViewer* viewer) override { viewers.push_back(viewer); }
    void mouseMoved(const UPoint& point) override { moved.push_back(point); }
    UCursor* cursorAt(const UPoint&) override { return giveCursor ? new UCursor : nullptr; }

    std::function<GManipulator*(GViewer*, const UPoint&)> make;
    bool giveCursor = false;
    int made = 0;
    int done = 0;
    std::vector<GViewer*> viewers;
    std::vector<UPoint> moved;
};

class ViewerTest : public controltest::ControlWindowTest {
protected:
    void SetUp() override
    {
        controltest::ControlWindowTest::SetUp();
        savedProcessor_ = gActionProcessor;
        gActionProcessor = new GActionProcessor();
    }
    void TearDown() override
    {
        if (host_ != nullptr) {
            host_->release();
            host_ = nullptr;
        }
        for (TestSource* source : sources_)
            source->release();
        gActionProcessor->release();
        gActionProcessor = savedProcessor_;
        controltest::ControlWindowTest::TearDown();
    }

    // A viewer in the host dialog with a source that makes manipulators by make.
    NotingViewer* viewer(const URect& frame, std::function<GManipulator*(GViewer*, const UPoint&)> make = {})
    {
        auto* v = new NotingViewer(frame);
        if (make) {
            auto* source = new TestSource;
            source->make = std::move(make);
            v->setManipulator(source);
            sources_.push_back(source);
        }
        return add(v);
    }
    static TestSource* sourceOf(GViewer* v) { return static_cast<TestSource*>(v->getManipulator()); }

    // A press at a view's local point, moves through the points, the release at the last.
    static void gesture(UView* view, UPoint from, std::initializer_list<UPoint> through)
    {
        uint32_t t = soon(5);
        plat::win::script_move(t, screenOf(view, from.x, from.y));
        plat::win::script_button(t, 1, true);
        for (const UPoint& p : through) {
            t += 10;
            plat::win::script_move(t, screenOf(view, p.x, p.y));
        }
        plat::win::script_button(t + 10, 1, false);
        EXPECT_TRUE(plat::win::pump_until_idle());
    }
    // The same with keys held from before the press to after the release.
    static void gestureWithKeys(std::initializer_list<uint16_t> keys, UView* view, UPoint from,
                                std::initializer_list<UPoint> through)
    {
        holdKeys(soon(1), keys);
        gesture(view, from, through);
        for (uint16_t vk : keys)
            plat::win::script_key(soon(1), vk, false);
        EXPECT_TRUE(plat::win::pump_until_idle());
    }
    // Keys down at the time. Alt let go alone would open the menu from the keyboard: a tap
    // of Shift meanwhile makes it a combination.
    static void holdKeys(uint32_t at, std::initializer_list<uint16_t> keys)
    {
        bool alt = false;
        for (uint16_t vk : keys) {
            plat::win::script_key(at, vk, true);
            alt = alt || vk == Vk::Menu;
        }
        if (alt) {
            plat::win::script_key(at, Vk::Shift, true);
            plat::win::script_key(at, Vk::Shift, false);
        }
    }
    // A press, then per step a move to the point or (a point of x -1) a Shift down (y 1) or
    // up (y 0), and the release.
    static void gestureWithShift(UView* view, UPoint from, std::initializer_list<UPoint> steps)
    {
        uint32_t t = soon(5);
        plat::win::script_move(t, screenOf(view, from.x, from.y));
        plat::win::script_button(t, 1, true);
        for (const UPoint& p : steps) {
            t += 10;
            if (p.x == -1)
                plat::win::script_key(t, Vk::Shift, p.y == 1);
            else
                plat::win::script_move(t, screenOf(view, p.x, p.y));
        }
        plat::win::script_button(t + 10, 1, false);
        plat::win::script_key(t + 20, Vk::Shift, false);
        EXPECT_TRUE(plat::win::pump_until_idle());
    }
    // The screen's pixels under a view's local rectangle.
    static std::vector<uint32_t> pixels(UView* view, const URect& local)
    {
        std::vector<uint32_t> out;
        const plat::win::Point origin = screenOf(view, 0, 0);
        for (int y = local.top; y < local.bottom; ++y)
            for (int x = local.left; x < local.right; ++x)
                out.push_back(plat::gfx::screen_surface().rgb(origin.x + x, origin.y + y));
        return out;
    }
    static GAction* only(const NotingViewer& v)
    {
        EXPECT_EQ(v.actions.size(), 1u);
        return v.actions.empty() ? nullptr : v.actions.front();
    }
    static UPoint pointOf(GAction* action, const char* name)
    {
        auto* p = dynamic_cast<UPoint*>(action->getAttribute(name));
        EXPECT_NE(p, nullptr) << name;
        return p != nullptr ? *p : UPoint(-9999, -9999);
    }
    static URect rectOf(GAction* action, const char* name)
    {
        auto* r = dynamic_cast<URect*>(action->getAttribute(name));
        EXPECT_NE(r, nullptr) << name;
        return r != nullptr ? *r : URect(-9999, -9999, -9999, -9999);
    }

    GActionProcessor* savedProcessor_ = nullptr;
    std::vector<TestSource*> sources_;
};

}  // namespace viewertest
