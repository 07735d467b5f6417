// Model views: the counted model they hear, and their layers switched by id or by a value.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>
#include "framework/app/model_view.h"
#include "framework/core/class_registry.h"
#include "framework/core/dependencies.h"
#include "shell/tests/toolkit/toolkit_fixture.h"
#include "framework/ui/values/value.h"
#include "framework/ui/windows/window.h"

namespace modelviewtest {

class Log {
public:
    std::vector<std::string> lines;
    // The drawing only, without the updates heard.
    std::vector<std::string> draws() const
    {
        std::vector<std::string> out;
        for (const std::string& line : lines)
            if (line.rfind("update", 0) != 0)
                out.push_back(line);
        return out;
    }
};

// A layer and a view that note their drawing.
class NotedLayer : public GViewLayer {
public:
    NotedLayer(const URect& frame, int id, bool visible, Log* log, const char* name)
        : GViewLayer(frame, id, visible), log_(log), name_(name)
    {
    }
    bool drawContent(const URect&) override
    {
        log_->lines.push_back(std::string(name_) + ".draw");
        return true;
    }
    Log* log_;
    const char* name_;
};

class NotedView : public GView {
public:
    NotedView(const URect& frame, FShared* model, Log* log) : GView(frame, model), log_(log) {}
    bool drawContent(const URect&) override
    {
        log_->lines.push_back("view.draw");
        return true;
    }
    void update(CmObject* subject, int32_t code) override
    {
        log_->lines.push_back("update " + std::to_string(code));
        GView::update(subject, code);
    }
    Log* log_;
};

using ModelViewTest = toolkittest::ToolkitTest;

TEST_F(ModelViewTest, TheModelIsCountedAndHeardWhileHeld)
{
    Log log;
    auto* model = new FShared;
    {
        NotedView view(URect(0, 0, 50, 50), model, &log);
        EXPECT_EQ(view.getModel(), model);
        EXPECT_EQ(model->refCount(), 2);
        model->changed(7);
        EXPECT_EQ(log.lines, (std::vector<std::string>{"update 7"}));
        view.setModel(model);
        EXPECT_EQ(model->refCount(), 2) << "the same model is kept";
        view.setModel(nullptr);
        EXPECT_EQ(model->refCount(), 1);
        model->changed(8);
        EXPECT_EQ(log.lines.size(), 1u) << "no longer a dependent";
        view.setModel(model);
    }
    EXPECT_EQ(model->refCount(), 1) << "the destructor let it go";
    model->release();
    GView empty;
    EXPECT_EQ(empty.getModel(), nullptr);
    EXPECT_FALSE(empty.isVisible());
    empty.setModel(nullptr);
    EXPECT_EQ(empty.getModel(), nullptr);
    EXPECT_TRUE(GView(URect(0, 0, 5, 5), nullptr).isVisible());
}

TEST_F(ModelViewTest, LayersByIdTheFirstAddedWins)
{
    Log log;
    NotedView view(URect(0, 0, 80, 60), nullptr, &log);
    // No layers: every lookup answers null or false.
    EXPECT_EQ(view.findLayer(1), nullptr);
    EXPECT_FALSE(view.showLayer(1));
    EXPECT_FALSE(view.hideLayer(1));
    EXPECT_FALSE(view.removeLayerById(1));
    EXPECT_FALSE(view.isLayerShown(1));
    EXPECT_FALSE(view.hasShownLayer());
    auto* first = new NotedLayer(URect(0, 0, 80, 60), 1, false, &log, "first");
    auto* twin = new NotedLayer(URect(0, 0, 80, 60), 1, true, &log, "twin");
    auto* other = new NotedLayer(URect(0, 0, 80, 60), 2, false, &log, "other");
    EXPECT_EQ(first->getSizing(), 0xF00u);
    EXPECT_FALSE(first->isVisible());
    EXPECT_TRUE(view.addLayer(first));
    EXPECT_TRUE(view.addLayer(twin));
    EXPECT_TRUE(view.addLayer(other));
    EXPECT_EQ(view.findLayer(1), first);
    EXPECT_FALSE(view.isLayerShown(1)) << "the first one, hidden";
    EXPECT_TRUE(view.showLayer(1));
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(view.hideLayer(1));
    EXPECT_FALSE(first->isVisible());
    EXPECT_TRUE(twin->isVisible());
    // Removing by id takes the first (its reference comes back to the caller); then the twin
    // answers for the id.
    EXPECT_TRUE(view.removeLayerById(1));
    EXPECT_EQ(first->getParent(), nullptr);
    EXPECT_EQ(view.findLayer(1), twin);
    // A layer not in the list still leaves the subviews.
    EXPECT_TRUE(view.addSubview(first));
    EXPECT_EQ(first->getParent(), &view);
    EXPECT_TRUE(view.removeLayer(first));
    EXPECT_EQ(first->getParent(), nullptr);
    first->release();
    EXPECT_TRUE(view.removeLayer(other));
    other->release();
    EXPECT_EQ(view.findLayer(2), nullptr);
}

TEST_F(ModelViewTest, AValueSwitchesTheLayerOfItsTag)
{
    Log log;
    auto* w = new UDocWindow(URect(0, 0, 200, 150), 0, "W");
    auto* view = new NotedView(URect(0, 0, 100, 100), nullptr, &log);
    w->addSubview(view);
    auto* layer = new NotedLayer(URect(0, 0, 100, 100), 4, false, &log, "layer");
    view->addLayer(layer);
    w->show();
    ASSERT_TRUE(plat::win::pump_until_idle());
    log.lines.clear();
    UValue value;
    value.setTag(4);
    value.addDependent(view);
    // On: the layer is drawn at once over the view, nothing erased first.
    value.setValue(1);
    gDependencies->flushChanges();
    EXPECT_TRUE(layer->isVisible());
    EXPECT_EQ(log.draws(), (std::vector<std::string>{"layer.draw"}));
    EXPECT_TRUE(view->hasShownLayer());
    EXPECT_TRUE(view->isLayerShown(4));
    // Showing it again draws nothing.
    log.lines.clear();
    EXPECT_TRUE(view->showLayer(4));
    EXPECT_TRUE(log.lines.empty());
    // Off: hidden, and the view under it is drawn again.
    value.setValue(0);
    gDependencies->flushChanges();
    EXPECT_FALSE(layer->isVisible());
    EXPECT_FALSE(view->hasShownLayer());
    ASSERT_FALSE(log.draws().empty());
    EXPECT_EQ(log.draws().front(), "view.draw");
    EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), "layer.draw"), 0);
    // A value of another tag, and any other subject, are passed on and change nothing.
    UValue stranger;
    stranger.setTag(9);
    view->update(&stranger, UValue::kChanged);
    FShared thing;
    view->update(&thing, 1);
    EXPECT_FALSE(layer->isVisible());
    value.removeDependent(view);
    w->release();
}

TEST(ModelViewClasses, AreRegistered)
{
    for (const char* name : {"GView", "GViewLayer"}) {
        SCOPED_TRACE(name);
        FClass* record = gClassRegistry->find(name);
        ASSERT_NE(record, nullptr);
        EXPECT_STREQ(record->baseName(), "UView");
        CmObject* made = gClassRegistry->newInstance(name);
        ASSERT_NE(made, nullptr);
        made->release();
    }
}

}  // namespace modelviewtest
