#pragma once
// The plug-in's editor: the wrapped filter's property pages in a tab control, one tab per
// page, inside the window the host opens for the editor. Made only for a filter that offers
// property pages.

#include <cstdint>

#include "dxwrapper/dx_base.h"
#include "plugins/kit/plug_editor.h"

class DxFilterPlugin;

struct PropertyPageSlot {
    Guid clsid{};
    pf::IPropertyPage* page = nullptr;
    bool created = false;
    bool info = false;
    pf::PageInfo pageInfo{};
    char title[32] = {};
    char doc[32] = {};
};

inline constexpr const char* kDxEditorTitle = "Filterhost PlugIn";
inline constexpr const char* kDxNoInterface = "No User-Interface available";
inline constexpr const char* kDxEmptyPage = "Empty";

class PropertyPageEditor final : public PlugEditor {
public:
    // Null when the filter has no property pages (or the slots cannot be had).
    static PropertyPageEditor* create(DxFilterPlugin* plugin, pf::IBaseFilter* filter);
    ~PropertyPageEditor() override;

    int32_t getRect(PlugEditorRect** rect) override;
    int32_t open(void* parentWindow) override;
    void close() override;
    // Loads program p (-1: none) into the filter and shows its state on the page.
    void applyProgram(int p, bool activate);

    // The window hook's call for a message to the tab control or its parent.
    void hookMessage(uint32_t win, uint32_t msg, uintptr_t wp, intptr_t lp);

    int pageCount() const { return count_; }
    int currentPage() const { return current_; }
    const PropertyPageSlot& slot(int i) const { return slots_[i]; }
    bool active() const { return active_; }
    uint32_t tabWindow() const { return tab_; }
    const pf::PageRect& editorRect() const { return rect_; }
    const PlugEditorRect& hostRect() const { return host_; }

private:
    PropertyPageEditor(DxFilterPlugin* plugin, pf::IBaseFilter* filter);
    void loadProgram(int p);
    void updateHostRect();
    void selectPage(int index);

    pf::IBaseFilter* filter_;
    DxFilterPlugin* plugin_;
    uint32_t parent_ = 0;
    uint32_t tab_ = 0;
    bool active_ = false;
    uint16_t count_ = 0;
    uint16_t current_ = 0;
    PropertyPageSlot* slots_ = nullptr;
    pf::PageRect rect_{};
    PlugEditorRect host_{};
    pf::PageRect pageRect_{};
    void* registration_ = nullptr;
    bool firstOpen_ = true;
    bool comInitialized_ = false;
};
