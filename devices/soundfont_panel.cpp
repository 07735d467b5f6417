/*
 * Builds the two lists and the button column and turns their notices into device operations. Each
 * control names the panel as its owner under a tag, so both selections and presses arrive in
 * update, which picks the operation by tag. An operation that reports changed banks refills the
 * bank list; the selection this causes comes back through update, sets bankIndex_ and refills the
 * presets. Dropped files take the same loadBank path as the button, but with a path given.
 */
#include "devices/soundfont_panel.h"

#include <cstdio>
#include <string>
#include "devices/soundfont_device.h"
#include "framework/app/drag_pack.h"
#include "framework/core/class_registry.h"
#include "framework/core/file_type.h"
#include "framework/core/locks.h"
#include "framework/core/path.h"
#include "framework/core/string.h"
#include "framework/ui/controls/control.h"
#include "framework/ui/controls/text_button.h"
#include "framework/ui/drawing/scheme.h"
#include "framework/ui/values/value.h"
#include "framework/ui/views/string_list.h"

CM_DEFINE_CLASS(PSoundFontPanel, 0);

namespace {

// Scheme metrics: spacing, button height, button width.
constexpr int32_t kPanelSpacingMetric = 0;
constexpr int32_t kPanelButtonHeightMetric = 1;
constexpr int32_t kPanelButtonWidthMetric = 2;

constexpr int kPanelStyle = 242;
constexpr int kPanelListStyle = 1810;  // single selection, the first row selected when rows appear
constexpr int32_t kPanelListWidth = 180;
constexpr int32_t kDroppedPathCapacity = 1024;

// Number 5 and the name "Piano" give "005 Piano". The longest int32_t takes 11 characters, so with
// the space and the zero it fits the 16 bytes.
std::string numberedRow(int32_t number, const CmString& name)
{
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%03d ", number);
    return prefix + std::string(name.getText());
}

}  // namespace

PSoundFontPanel::PSoundFontPanel() = default;

// Only the GEditor part is copied: device_ and both list pointers stay null, and update then hands
// every notice to the base class.
PSoundFontPanel::PSoundFontPanel(const PSoundFontPanel& other) : GEditor(other) {}

PSoundFontPanel::PSoundFontPanel(PSoundFontDevice* device)
    : GEditor(URect(100, 100, 600, 395), kPanelStyle), device_(device)
{
    setName(device->getName().getText());
    const UScheme& scheme = control_scheme();
    const int32_t m = scheme.metric(kPanelSpacingMetric);
    const int32_t w = scheme.metric(kPanelButtonWidthMetric) + 20;
    const int32_t bh = scheme.metric(kPanelButtonHeightMetric);
    const int32_t height = getHeight();

    URect place(m, m, m + kPanelListWidth, height - m);
    banks_ = new UStringList(place, kPanelListStyle, "Banks");
    // The owner is set before fillLists adds rows, so that the selection made by the first row
    // already reaches update.
    banks_->setSelectionOwner(this, kBanksTag);
    addSubview(banks_);
    place.offset(kPanelListWidth + m, 0);
    presets_ = new UStringList(place, kPanelListStyle, "Patches");
    presets_->setSelectionOwner(this, kPresetsTag);
    addSubview(presets_);

    struct Button {
        const char* title;
        int32_t tag;
        int32_t gap;  // above the button, below the previous one
    };
    const Button buttons[] = {
        {"Load Bank", kLoadBankTag, 0},      {"Clear Bank", kClearBankTag, m},   {"Edit Bank", kEditBankTag, m},
        {"Reload Bank", kReloadBankTag, m}, {"Clear Patch", kClearPatchTag, 3 * m}, {"Save Set", kSaveSetTag, 3 * m},
        {"Load Set", kLoadSetTag, m},
    };
    // The column starts one spacing right of the presets, at 3 * m + 360, and ends w further on;
    // this right edge later gives the client width.
    URect button(place.right + m, m, place.right + m + w, m + bh);
    for (const Button& b : buttons) {
        // The first button keeps the starting rectangle; each later one moves down by a button
        // height plus its own gap, 3 * m setting a group apart.
        if (b.tag != kLoadBankTag)
            button.offset(0, bh + b.gap);
        auto* view = new UTextButton(button, 0, nullptr, b.title);
        view->setOwner(this, b.tag);
        addSubview(view);
    }
    // Runs last of the filling steps because it needs device_ and both lists in place.
    fillLists();
    setClientSize(UPoint(button.right + m, height));
}

void PSoundFontPanel::fillLists()
{
    // Rows appearing select the first one, which reaches update.
    const int32_t selected = bankIndex_;
    banks_->removeAll();
    CmString name;
    for (int32_t i = 0; i < PSoundFontDevice::kBanks; ++i)
        if (device_->getBankName(0, i, name))
            banks_->addString(numberedRow(i + 1, name).c_str());
    // A selection refills the preset list through update.
    banks_->selectRow(selected);
    // With no row selected, update ignores the negative value and never reaches fillPresets, so
    // the old presets have to be replaced from here.
    if (banks_->getSelectionValue()->getValue() < 0)
        fillPresets();
}

// Programs without a name get no row, so a row's position is not its program number. With only
// programs 0 and 5 named, the rows read 001 and 006 and rowPrograms_ holds {0, 5}; clearing row 1
// then clears program 5.
void PSoundFontPanel::fillPresets()
{
    presets_->removeAll();
    rowPrograms_.clear();
    CmString name;
    for (int32_t p = 0; p < PSoundFontDevice::kBanks; ++p) {
        if (device_->getProgramName(0, bankIndex_, p, name)) {
            presets_->addString(numberedRow(p + 1, name).c_str());
            rowPrograms_.push_back(p);
        }
    }
}

void PSoundFontPanel::update(CmObject* subject, int32_t code)
{
    if (subject == nullptr || !subject->isKindOf("UValue") || device_ == nullptr) {
        GEditor::update(subject, code);
        return;
    }
    const auto* value = static_cast<UValue*>(subject);
    const int32_t tag = value->getTag();
    if (tag == kBanksTag) {
        // A negative value means that no row is selected; bankIndex_ then keeps the last bank,
        // which fillLists uses to restore the selection.
        if (value->getValue() >= 0) {
            bankIndex_ = value->getValue();
            fillPresets();
        }
        return;
    }
    if (tag == kPresetsTag) {
        presetRow_ = value->getValue();
        return;
    }
    bool changed = false;
    switch (tag) {
    case kLoadBankTag:
        changed = device_->loadBank(nullptr, -1);
        break;
    case kClearBankTag:
        changed = device_->clearBank(bankIndex_);
        break;
    case kEditBankTag:
        changed = device_->editBank(bankIndex_);
        break;
    case kReloadBankTag:
        changed = device_->reloadBank(bankIndex_);
        break;
    case kClearPatchTag:
        // presetRow_ may be negative or left over from a longer list, so it is checked against
        // rowPrograms_ before it is used as an index.
        changed = presetRow_ >= 0 && size_t(presetRow_) < rowPrograms_.size() &&
                  device_->clearPreset(bankIndex_, rowPrograms_[size_t(presetRow_)]);
        break;
    case kSaveSetTag:
        changed = device_->saveSet(nullptr);
        break;
    case kLoadSetTag:
        changed = device_->loadSet(nullptr);
        break;
    default:
        break;
    }
    if (changed)
        fillLists();
}

// One bank file among the dragged objects is enough, as drop skips the others.
bool PSoundFontPanel::acceptsDrag(const UPoint&, UDragPack* pack)
{
    for (int32_t i = 0; i < pack->objectCount(); ++i)
        if (pack->hasFileOfType(i, PSoundFontDevice::bankFileType()))
            return true;
    return false;
}

int32_t PSoundFontPanel::drop(const UPoint&, UDragPack* pack)
{
    const int32_t count = pack->objectCount();
    // The count covers all dragged objects, bank files or not: 30 load at once, 31 ask first.
    // Answer 2 is the second button, "No".
    if (count > kDropsWithoutAsking &&
        ask_question("Are you sure, you want to load so many banks ?", "Yes", "No", nullptr) == 2)
        return UDragPack::kResultNothing;
    bool loaded = false;
    for (int32_t i = 0; i < count; ++i) {
        if (!pack->hasFileOfType(i, PSoundFontDevice::bankFileType()))
            continue;
        CmObject* object = pack->getObject(i, "FNPath");
        auto* path = dynamic_cast<FNPath*>(object);
        char text[kDroppedPathCapacity] = "";
        const bool ok = path != nullptr && path->getFullPath(text) && device_->loadBank(text, -1);
        // An object from an external pack comes with a reference to give back. This is done after
        // loadBank and also when the object is no FNPath, before a failure can leave the loop.
        if (object != nullptr && pack->isExternal())
            object->release();
        // Banks loaded before the failure stay. If the second of three files fails, the first is
        // kept, the third is not tried and the result is still kResultCopied.
        if (!ok)
            break;
        loaded = true;
    }
    if (!loaded)
        return UDragPack::kResultNothing;
    fillLists();
    return UDragPack::kResultCopied;
}
