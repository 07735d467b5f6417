// A tree of 100,000 entries (100 folders of 999 leaves, names in falling order) in a tree view
// on the headless desktop: expanding every folder (with the refit that measures every row),
// sorting the whole tree and redrawing the first screen. The peer is the same tree of 10,000
// entries in the same run: the redraw should cost the same at both sizes, as only the rows on
// screen are drawn. tick_share_pct gives each as a share of the 40 ms frame tick.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "framework/app/tree.h"
#include "framework/app/tree_informer.h"
#include "framework/app/tree_view.h"
#include "framework/app/tree_viewer.h"
#include "framework/core/controller.h"
#include "framework/ui/drawing/scheme.h"
#include "framework/ui/windows/desktop.h"
#include "framework/ui/windows/dialog.h"
#include "framework/ui/windows/window.h"
#include "platform/win/host/headless.h"
#include "platform/win/win.h"
#include "ratios.h"

namespace {

constexpr double kFrameTick = 0.040;  // seconds between the program's redraws

// The desktop, the controller, a scheme and a shown dialog to hold the tree views.
class Desk {
public:
    Desk()
    {
        plat::win::start_headless();
        register_window_classes(0);
        plat::win::ClassInfo info;
        info.name = "BenchFrame";
        info.proc = plat::win::default_window_proc;
        plat::win::register_class(info);
        plat::win::CreateInfo frame;
        frame.class_name = "BenchFrame";
        frame.style = plat::win::Style::OverlappedWindow | plat::win::Style::Visible;
        frame.width = 1000;
        frame.height = 740;
        frame_ = plat::win::create_window(frame);
        controller_ = std::make_unique<UController>();
        controller_->setWindowHandles(frame_, frame_, 0);
        desktop_ = new UDesktop;
        auto* scheme = new UScheme;
        scheme->reloadColors();
        scheme->loadFonts();
        UScheme::makeCurrent(scheme);
        dialog_ = new UDialog(URect(20, 20, 620, 700), 0x10, "Bench");
        dialog_->show();
        plat::win::pump_until_idle();
    }
    ~Desk()
    {
        dialog_->release();
        desktop_->release();
        controller_.reset();
        UScheme::makeCurrent(nullptr);
        plat::win::reset_desktop();
    }

    // A tree view over a new tree of entries entries, shown.
    GTreeView* view(GTree*& tree, int32_t entries)
    {
        tree = new GTree("Root");
        const int32_t perFolder = entries / 100 - 1;
        char name[32];
        for (int32_t f = 0; f < 100; ++f) {
            std::snprintf(name, sizeof name, "Folder %03d", 99 - f);
            GTreeEntry* folder = tree->insertFolder(tree->root(), name);
            for (int32_t i = 0; i < perFolder; ++i) {
                std::snprintf(name, sizeof name, "Entry %05d", perFolder - i);
                tree->insertFolder(folder, name);
            }
        }
        auto* informer = new GTreeInformer(tree, 0);
        auto* v = new GTreeView(URect(10, 10, 590, 640), informer, 0x2);
        informer->release();
        dialog_->addSubview(v);
        plat::win::pump_until_idle();
        return v;
    }
    void remove(GTreeView* v, GTree* tree)
    {
        dialog_->removeSubview(v);
        v->release();
        tree->release();
        plat::win::pump_until_idle();
    }

private:
    plat::win::WinId frame_;
    std::unique_ptr<UController> controller_;
    UDesktop* desktop_ = nullptr;
    UDialog* dialog_ = nullptr;
};

Desk* gDesk = nullptr;

// The entry's children in the opposite order, relinked without releasing anyone.
void reverseChildren(GTreeEntry* entry)
{
    CmIDLinkedList* list = entry->children();
    if (list == nullptr)
        return;
    std::vector<CmIDLink*> links;
    while (list->first() != nullptr)
        links.push_back(list->removeFirst());
    for (CmIDLink* link : links)
        list->prepend(link);
}

double seconds(const std::chrono::steady_clock::time_point& start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void report(benchmark::State& state, double total)
{
    state.counters["tick_share_pct"] = 100.0 * total / double(state.iterations()) / kFrameTick;
}

void expandAll(benchmark::State& state, int32_t entries)
{
    GTree* tree = nullptr;
    GTreeView* v = gDesk->view(tree, entries);
    GTreeViewerBase* viewer = v->getViewer();
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (GTreeEntry* e = tree->root()->firstChild(); e != nullptr; e = e->nextSibling())
            tree->setExpanded(e, false);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        tree->expandAll();
        viewer->fitToContent();
        total += seconds(start);
    }
    report(state, total);
    benchmark::DoNotOptimize(viewer->rowCount());
    gDesk->remove(v, tree);
}

void sortAll(benchmark::State& state, int32_t entries)
{
    GTree* tree = nullptr;
    GTreeView* v = gDesk->view(tree, entries);
    double total = 0;
    for (auto _ : state) {
        // Unsorted again between the runs (not timed): every child list back in falling order.
        state.PauseTiming();
        for (GTreeIterator it(tree, 8); !it.isDone(); it.next()) {
            GTreeEntry* e = it.current();
            if (e->isSorted() && e->hasChildren())
                reverseChildren(e);
            e->setSorted(false);
        }
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        for (GTreeIterator it(tree, 8); !it.isDone(); it.next())
            if (it.current()->hasChildren()) {
                it.current()->setSorted(true);
                it.current()->resortChildren(tree);
            }
        total += seconds(start);
    }
    report(state, total);
    gDesk->remove(v, tree);
}

void redraw(benchmark::State& state, int32_t entries)
{
    GTree* tree = nullptr;
    GTreeView* v = gDesk->view(tree, entries);
    GTreeViewerBase* viewer = v->getViewer();
    tree->expandAll();
    viewer->fitToContent();
    viewer->redraw();
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        viewer->redraw();
        total += seconds(start);
    }
    report(state, total);
    gDesk->remove(v, tree);
}

void BM_Expand100000(benchmark::State& state) { expandAll(state, 100000); }
void BM_Expand10000(benchmark::State& state) { expandAll(state, 10000); }
void BM_Sort100000(benchmark::State& state) { sortAll(state, 100000); }
void BM_Sort10000(benchmark::State& state) { sortAll(state, 10000); }
void BM_Redraw100000(benchmark::State& state) { redraw(state, 100000); }
void BM_Redraw10000(benchmark::State& state) { redraw(state, 10000); }

}  // namespace

BENCHMARK(BM_Expand100000)->Name("expand/ours_100000_entries")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Expand10000)->Name("expand/10000_entries")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sort100000)->Name("sort/ours_100000_entries")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sort10000)->Name("sort/10000_entries")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Redraw100000)->Name("redraw/ours_100000_entries")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Redraw10000)->Name("redraw/10000_entries")->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    Desk desk;
    gDesk = &desk;
    const int result = lumisel::bench::runWithRatios(argc, argv);
    gDesk = nullptr;
    return result;
}
