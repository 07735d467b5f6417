#pragma once
// The "DirectX PlugIns" window: one row per discovered filter with its "Use Plugin" box (a
// left click toggles it), the number of effect slots that hold it, and its name; a right click
// lists those slots. At most one such window is open; it remembers its position and size.

#include <cstdint>
#include <string>
#include <vector>

#include "framework/app/editor.h"
#include "framework/ui/views/matrix_view.h"

class FilterhostFilter;
class AFXFilterMatrix;

// The number of send, master and insert slots that hold a filter (0 without a scanned plug-in
// host and a mixer), and the slots' names in menu order.
int32_t dx_filter_usage(const FilterhostFilter* filter);
std::vector<std::string> dx_filter_slots(const FilterhostFilter* filter);

class AFXFilterMatrixDef : public UMatrixDef {
    CM_DECLARE_CLASS(AFXFilterMatrixDef, UMatrixDef)
public:
    AFXFilterMatrixDef();
    explicit AFXFilterMatrixDef(std::vector<FilterhostFilter*>* filters);
    AFXFilterMatrixDef(const AFXFilterMatrixDef& other);
    ~AFXFilterMatrixDef() override;

    bool drawCell(UDrawPort& port, const URect& cell, int32_t columnId, int32_t row) override;
    bool clickCell(UDrawPort& port, const URect& cell, int32_t columnId, int32_t row, bool fromKeyboard) override;

    FilterhostFilter* filterAt(int32_t row) const;
    void setView(AFXFilterMatrix* view) { view_ = view; }
    // The filters went: no rows any more.
    void forgetFilters()
    {
        filters_ = nullptr;
        lastRow_ = -1;
    }
    int32_t lastRow() const { return lastRow_; }

private:
    std::vector<FilterhostFilter*>* filters_ = nullptr;
    AFXFilterMatrix* view_ = nullptr;
    int32_t lastRow_ = -1;
};

class AFXFilterMatrix : public UMatrixView {
    CM_DECLARE_CLASS(AFXFilterMatrix, UMatrixView)
public:
    AFXFilterMatrix();
    AFXFilterMatrix(const URect& frame, AFXFilterMatrixDef* definition, UColumnList* columns);
    AFXFilterMatrix(const AFXFilterMatrix& other);
    ~AFXFilterMatrix() override;
};

class AFXFilterDialog : public GEditor {
    CM_DECLARE_CLASS(AFXFilterDialog, GEditor)
public:
    static constexpr int kWindowStyle = 507;
    static constexpr int32_t kMinHeight = 150;
    static constexpr int32_t kMaxHeight = 1000;
    static constexpr int32_t kRowsPerIdle = 10;

    AFXFilterDialog();
    explicit AFXFilterDialog(std::vector<FilterhostFilter*>* filters);
    AFXFilterDialog(const AFXFilterDialog& other);
    ~AFXFilterDialog() override;

    bool idle() override;
    void moved() override;
    bool parentResized(const URect& oldBounds) override;
    // Return (special key 4) asks the window to close.
    bool keyDown(const UKeyStroke& key) override;

    AFXFilterMatrix* matrix() const { return matrix_; }
    void forgetFilters();
    AFXFilterMatrixDef* definition() const { return definition_; }

    // The open dialog, none when closed.
    static AFXFilterDialog* open();
    // Where and how large the next opening is.
    static URect rememberedFrame();
    static void setRememberedFrame(const URect& frame);

private:
    void remember();

    std::vector<FilterhostFilter*>* filters_ = nullptr;
    AFXFilterMatrixDef* definition_ = nullptr;   // the matrix view's
    AFXFilterMatrix* matrix_ = nullptr;          // a subview
    int32_t walk_ = 0;                           // the next filter the idle walk refreshes
    UPoint decoration_;                          // the frame's size beyond the size asked for
};

// Shows the open dialog, or makes it; without any discovered filter the warning "No DirectX
// Plugin found." instead (0).
int32_t dx_open_filter_dialog(std::vector<FilterhostFilter*>* filters);
