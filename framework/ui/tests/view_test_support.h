#pragma once
// Test doubles for the view tree: a window that records what reaches it, and a view that logs
// the calls made on it.

#include <string>
#include <vector>
#include "framework/ui/windows/tool_tip_collection.h"
#include "framework/ui/views/view.h"

// The root of a tree: answers itself as window, is attached and shown while visible, keeps
// the invalidated rectangles and maps client coordinates to the screen by a fixed offset.
class TestWindow : public UView, public UToolTipHost {
public:
    explicit TestWindow(const URect& frame, UPoint screenOrigin = UPoint(0, 0))
        : UView(frame, "window"), screenOrigin_(screenOrigin)
    {
    }

    UView* getWindow() override { return this; }
    bool isAttached() const override { return true; }
    bool isShown() const override { return isVisible(); }
    UPoint& getWindowOffset(UPoint& point) override { return point.set(0, 0); }
    bool invalidate(const URect& rect) override
    {
        invalidated.push_back(rect);
        return true;
    }
    bool validate(const URect& rect) override
    {
        validated.push_back(rect);
        return true;
    }
    bool clientToScreen(UPoint& point) override
    {
        point += screenOrigin_;
        return true;
    }

    bool addToolTip(UView* view, const char* text, bool update) override
    {
        toolCalls.push_back(std::string(update ? "update " : "add ") + view->getName().getText() +
                            " " + text);
        return true;
    }
    bool removeToolTip(UView* view) override
    {
        toolCalls.push_back(std::string("remove ") + view->getName().getText());
        return true;
    }

    std::vector<URect> invalidated;
    std::vector<URect> validated;
    std::vector<std::string> toolCalls;

private:
    UPoint screenOrigin_;
};

// Logs "<name>.<call>" for the calls the tests follow into a shared log.
class LoggingView : public UView {
public:
    LoggingView(const URect& frame, const char* name, std::vector<std::string>* log,
                bool* destroyed = nullptr)
        : UView(frame, name), log_(log), destroyed_(destroyed)
    {
    }
    ~LoggingView() override
    {
        if (destroyed_ != nullptr)
            *destroyed_ = true;
    }

    bool drawContent(const URect&) override { return note("draw"), true; }
    bool mouseDown(const UPoint& point) override
    {
        note("down");
        lastPoint = point;
        return handlesPress ? true : UView::mouseDown(point);
    }
    bool frameClicked(const UPoint&) override { return note("frame"), passFrameClicks; }
    void focusGained() override { note("gained"); }
    void focusLost() override { note("lost"); }
    void moved() override
    {
        note("moved");
        UView::moved();
    }
    bool parentResized(const URect& oldBounds) override
    {
        note("resized");
        return UView::parentResized(oldBounds);
    }

    bool handlesPress = false;
    bool passFrameClicks = true;
    UPoint lastPoint;

private:
    void note(const char* call)
    {
        if (log_ != nullptr)
            log_->push_back(std::string(getName().getText()) + "." + call);
    }

    std::vector<std::string>* log_;
    bool* destroyed_;
};

// A view whose content area is inset in its frame by a border of 2 pixels left, 3 top.
class BorderedView : public UView {
public:
    using UView::UView;
    void boundsFromFrame() override
    {
        const URect& f = getFrame();
        setBounds(URect(2, 3, f.width() - 2, f.height() - 3));
    }
};
