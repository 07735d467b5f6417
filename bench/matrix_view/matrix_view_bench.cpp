// A matrix view of 100,000 rows in a dialog on the headless desktop scrolls by one page and
// redraws: the pixels that stay are copied, the rows that come in are drawn, each with three
// text cells. The peer is the same view with 1,000 rows in the same run: the ratio shows
// whether the cost grows with the row count (it should not: only the rows on screen are
// drawn). The counter tick_share_pct gives each as a share of the 40 ms frame tick on which
// the program redraws, cells_per_page the cells drawn per page.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "framework/core/controller.h"
#include "framework/core/dependencies.h"
#include "framework/ui/drawing/draw_port.h"
#include "framework/ui/drawing/scheme.h"
#include "framework/ui/views/column_view.h"
#include "framework/ui/views/matrix_view.h"
#include "framework/ui/windows/desktop.h"
#include "framework/ui/windows/dialog.h"
#include "framework/ui/windows/window.h"
#include "platform/win/host/headless.h"
#include "platform/win/win.h"
#include "ratios.h"

namespace {

constexpr double kFrameTick = 0.040;  // seconds between the program's redraws

// Three cells of text per row, as a list shows them.
class TextCells : public UMatrixDef {
public:
    bool drawCell(UDrawPort& port, const URect& cell, int32_t column, int32_t row) override
    {
        char text[32];
        std::snprintf(text, sizeof text, "Row %d / %d", row, column);
        port.drawStringInRect(text, cell, 1, 3);
        ++drawn;
        return true;
    }
    int64_t drawn = 0;
};

// The desktop, the controller, a scheme and a shown dialog holding one matrix view.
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

    // A view of rows rows, 600 pixels high (about 36 rows on screen), shown and drawn.
    UMatrixView* matrix(int32_t rows)
    {
        auto* columns = new UColumnList(3);
        columns->addColumn(200, "Name");
        columns->addColumn(150, "Size");
        columns->addColumn(200, "Kind");
        auto* view = new UMatrixView(URect(10, 10, 590, 640),
                                     short(UScrollView::kVerticalBar | UScrollView::kHeaderStrip |
                                           UMatrixView::kColumnLines | UMatrixView::kMouseSelects),
                                     cells_ = new TextCells, columns);
        view->setScrollUnits(-1, view->getRowHeight());
        view->setRowCount(rows);
        view->selectRow(rows / 2);
        dialog_->addSubview(view);
        plat::win::pump_until_idle();
        return view;
    }
    void remove(UMatrixView* view)
    {
        dialog_->removeSubview(view);
        view->release();
        plat::win::pump_until_idle();
    }

    // The cells drawn so far by the last view made.
    int64_t cellsDrawn() const { return cells_ != nullptr ? cells_->drawn : 0; }

private:
    TextCells* cells_ = nullptr;  // owned by its view
    plat::win::WinId frame_;
    std::unique_ptr<UController> controller_;
    UDesktop* desktop_ = nullptr;
    UDialog* dialog_ = nullptr;
};

Desk* gDesk = nullptr;

// Pages down from the middle of the table and back up, one page per iteration, each delivered
// and painted at once as the frame tick would.
void pageScroll(benchmark::State& state, int32_t rows)
{
    UMatrixView* view = gDesk->matrix(rows);
    view->setVerticalPosition(rows / 2);
    the_controller->flushChanges();
    plat::win::pump_until_idle();
    const int64_t cellsBefore = gDesk->cellsDrawn();
    int32_t direction = 2;
    int32_t steps = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        view->scrollByPage(direction);
        the_controller->flushChanges();
        plat::win::pump_until_idle();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (++steps == 20) {
            steps = 0;
            direction = -direction;
        }
    }
    state.counters["tick_share_pct"] = 100.0 * seconds / double(state.iterations()) / kFrameTick;
    state.counters["cells_per_page"] = double(gDesk->cellsDrawn() - cellsBefore) / double(state.iterations());
    benchmark::DoNotOptimize(view->getVerticalPosition());
    gDesk->remove(view);
}

void BM_PageScroll100000(benchmark::State& state)
{
    pageScroll(state, 100000);
}

void BM_PageScroll1000(benchmark::State& state)
{
    pageScroll(state, 1000);
}

}  // namespace

BENCHMARK(BM_PageScroll100000)->Name("page_scroll/ours_100000_rows")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PageScroll1000)->Name("page_scroll/1000_rows")->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    Desk desk;
    gDesk = &desk;
    const int result = lumisel::bench::runWithRatios(argc, argv);
    gDesk = nullptr;
    return result;
}
