/*
 * Puts a plug-in's editor in a window, either the plug-in's own interface hosted in a child system
 * window or a generic panel. ORBFXEditor links itself to the plug-in, picks the content and
 * forwards keys; ORBFXEditorView makes the child window, asks the plug-in for its rectangle and
 * lays out the toolbar and window from the answer. Both hold the plug-in without owning it, so
 * each drops its pointer on release and tests it before use.
 */
#include "mixer/windows/plugin_editor.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <new>
#include "framework/core/class_registry.h"
#include "framework/core/controller.h"
#include "framework/core/key_stroke.h"
#include "framework/core/startup_hooks.h"
#include "framework/ui/controls/switch.h"
#include "framework/ui/controls/text_edit.h"
#include "framework/ui/drawing/brush.h"
#include "framework/ui/drawing/color.h"
#include "framework/ui/drawing/font.h"
#include "framework/ui/drawing/scheme.h"
#include "framework/ui/views/frame.h"
#include "framework/ui/windows/desktop.h"
#include "mixer/container_value.h"
#include "mixer/effect_host.h"
#include "mixer/loaded_plugin.h"
#include "mixer/mixer_device.h"
#include "mixer/windows/generic_panel.h"
#include "mixer/windows/mixer_menus.h"
#include "mixer/windows/mixer_pictures.h"
#include "platform/gfx/constants.h"
#include "platform/win/codes.h"
#include "platform/win/windows/default_proc.h"
#include "platform/win/windows/window.h"
#include "platform/win/windows/window_class.h"
#include "platform/win/windows/window_pos.h"
#include "mixer/windows/subviews.h"

CM_DEFINE_CLASS(ORBFXEditorView, 0);
CM_DEFINE_CLASS(ORBFXEditor, 0);

namespace {

namespace win = plat::win;

constexpr const char* kChildClass = "ORBPluginEditor";
constexpr int32_t kOnPicture = 18092, kPreviousPicture = 18093, kNextPicture = 18094;
constexpr int32_t kEditorKey = 18;   // the protocol's key opcode
constexpr uint8_t kReturnKey = 4;
constexpr int32_t kNarrowBelow = 232;

// The editor's rectangle as a plug-in answers it.
struct EditorRect {
    // The plug-in hands back a pointer to a rectangle in this layout, so the order, top before
    // left, and the 16-bit fields must stay as they are.
    int16_t top, left, bottom, right;
};
static_assert(sizeof(EditorRect) == 8);

// Registering the class, making the window and unregistering all take the instance from here,
// because the system finds a class by name and instance together.
uintptr_t program_instance() { return the_controller != nullptr ? the_controller->instanceHandle() : 0; }

intptr_t plugin_editor_window_proc(win::WinId hwnd, uint32_t message, uintptr_t wp, intptr_t lp)
{
    if (message == win::Msg::Size) {
        // The parent follows the editor's size, kept clear of the toolbar above it.
        std::array<win::Point, 1> corner{win::Point{0, 0}};
        const win::WinId parent = win::parent(hwnd);
        win::map_window_points(hwnd, parent, corner);
        // The low word of lp is the new client width and the high word the height. With the child
        // at (0, 25) in its parent, a size of 400 by 300 sets the parent to 400 by 325.
        const int width = int(lp & 0xFFFF), height = int((lp >> 16) & 0xFFFF);
        win::set_window_pos(parent, {}, 0, 0, width + corner[0].x, height + corner[0].y,
                            win::Swp::NoMove | win::Swp::NoZOrder | win::Swp::NoOwnerZOrder);
    }
    return win::default_window_proc(hwnd, message, wp, lp);
}

// Registering again is refused harmlessly, so a view registers before each window it makes.
void register_child_class()
{
    win::ClassInfo info;
    info.name = kChildClass;
    info.proc = &plugin_editor_window_proc;
    info.instance = program_instance();
    // The system takes a colour index plus one as a class background, so that index 0 is not read
    // as no brush.
    info.background = plat::gfx::GdiId{uint32_t(int(plat::gfx::SysColor::BtnFace) + 1)};
    win::register_class(info);
}

bool editor_hooks()
{
    register_child_class();
    for (int32_t n : {kOnPicture, kPreviousPicture, kNextPicture}) mixer_picture(n);
    return true;
}
bool editor_unhook()
{
    // The system refuses to unregister a class while a window of it exists, so the hosted child
    // windows have to be gone before this hook runs.
    win::unregister_class(kChildClass, program_instance());
    return free_mixer_pictures();
}
// The view's pair of hooks does the work for both classes; the window's registration needs
// functions but has nothing to do.
bool no_hook() { return true; }

FInitializer gViewInitializer(&editor_hooks, "ORBFXEditorView", nullptr);
FTerminator gViewTerminator(&editor_unhook, "ORBFXEditorView");
FInitializer gEditorInitializer(&no_hook, "ORBFXEditor", nullptr);
FTerminator gEditorTerminator(&no_hook, "ORBFXEditor");


// Tested before the plug-in calls below, since a plug-in object can exist without a record to
// dispatch to.
bool has_record(const ANEffect* e) { return e != nullptr && e->record != nullptr; }

}  // namespace

EditorViewSize editor_view_size(int16_t top, int16_t left, int16_t bottom, int16_t right, int32_t screenWidth,
                                int32_t screenHeight)
{
    // A plug-in's rectangle is its own: kept to what the screen can show.
    EditorViewSize size;
    // Edges from -32768 to 32767 give 65535, more than 16 bits signed can hold, and are then cut
    // to the screen width; an inverted rectangle gives 0. The inner max keeps the upper limit from
    // falling below the lower one, which std::clamp does not allow.
    size.width = std::clamp(int32_t(right) - int32_t(left), 0, std::max(0, screenWidth));
    size.height = std::clamp(int32_t(bottom) - int32_t(top), 0, std::max(0, screenHeight));
    // A width of 231 gets the tall toolbar and 232 the low one. The extra height is for a second
    // row, where buildToolbar puts the name and the menu.
    size.toolbar = size.width < kNarrowBelow ? 45 : 25;
    return size;
}

// ---- ORBFXEditorView

ORBFXEditorView::ORBFXEditorView() = default;

// The copy starts without a plug-in or a child window, so copying does not make a second host for
// the same editor.
ORBFXEditorView::ORBFXEditorView(const ORBFXEditorView& other) : UView(other) {}

ORBFXEditorView::ORBFXEditorView(const char* name, ANEffect* effect)
    : UView(URect(0, 0, 150, 200), name), effect_(effect)
{
    // From here on idle() can be called, even before the view is attached, so it has to cope with
    // a missing plug-in.
    addToIdleViews();
}

ORBFXEditorView::~ORBFXEditorView()
{
    releaseEffect();
    // Still set only if the view was not detached first, as detachFromWindow clears the handle
    // after destroying the window.
    if (editorWindow_) win::destroy_window(editorWindow_);
}

void ORBFXEditorView::releaseEffect()
{
    if (effect_ == nullptr) return;
    // The link doubles as the sign that the open state still needs resetting; once it is null,
    // only the view's own pointer is dropped.
    if (effect_->editorWindow != nullptr) {
        effect_->editorWindow = nullptr;
        if (effect_host != nullptr) effect_host->setEditorOpen(effect_, false);
        effect_->editorOpen = false;
    }
    effect_ = nullptr;
}

bool ORBFXEditorView::attachToWindow(UView* parent)
{
    const bool attached = UView::attachToWindow(parent);
    auto* window = dynamic_cast<UWindow*>(getWindow());
    // Without a window, a system handle or a plug-in record nothing can be hosted, and the base
    // class's answer is returned as it is.
    if (window == nullptr || !window->getHWND() || !has_record(effect_)) return attached;
    // The handle also records that the plug-in was told to open, so an attach with a live child
    // window skips both steps. Detaching clears it, and the next attach makes a new window and
    // opens the editor again.
    if (!editorWindow_) {
        register_child_class();
        win::CreateInfo create;
        create.class_name = kChildClass;
        create.title = "Plugin Editor";
        create.style = win::Style::Child | win::Style::Visible;
        create.x = 0;
        create.y = 0;
        // A provisional size, corrected below once the plug-in has given its rectangle.
        create.width = getWidth();
        create.height = getHeight();
        create.parent = window->getHWND();
        create.instance = program_instance();
        editorWindow_ = win::create_window(create);
        if (editorWindow_)
            plugin_dispatch(effect_->record, plugOpEditorOpen, 0, 0, reinterpret_cast<void*>(uintptr_t(editorWindow_.v)));
    }
    // Has to be null before the call, because a pointer that is still null afterwards is how a
    // missing answer is recognised.
    EditorRect* rect = nullptr;
    // The stored pointer tells: a page editor answers 0 with its rectangle stored.
    plugin_dispatch(effect_->record, plugOpEditorGetRect, 0, 0, &rect);
    if (rect == nullptr) return false;
    // The limits used when there is no desktop to ask.
    URect screen(0, 0, 1024, 768);
    if (gDesktop != nullptr) screen = gDesktop->getScreenRect();
    const EditorViewSize size = editor_view_size(rect->top, rect->left, rect->bottom, rect->right, screen.width(),
                                                 screen.height());
    const bool narrow = size.width < kNarrowBelow;
    toolbarHeight_ = size.toolbar;
    // The view covers toolbar and editor together, and the child window gets what lies below the
    // toolbar. An editor of 400 by 300 gives a view of 400 by 325 with the child at y 25.
    setFrame(URect(0, 0, size.width, size.height + toolbarHeight_), true);
    if (editorWindow_)
        win::set_window_pos(editorWindow_, {}, 0, toolbarHeight_, getWidth(), getHeight() - toolbarHeight_,
                            win::Swp::NoZOrder);
    // Has to follow setFrame and the toolbar height, since the controls are placed from both.
    buildToolbar(narrow);
    URect frame = window->getFrame();
    URect inside(frame);
    inside.intersectWith(screen);
    // A frame that changes when cut to the screen lies partly outside it, and the window is then
    // moved to a fixed place.
    if (!(inside == frame)) window->moveTo(UPoint(200, 300));
    window->setClientSize(UPoint(getWidth(), getHeight()));
    return true;
}

bool ORBFXEditorView::detachFromWindow(UView* parent)
{
    if (editorWindow_) {
        win::destroy_window(editorWindow_);
        // Keeps the destructor from destroying the same window twice and lets a later attach make
        // a new one.
        editorWindow_ = {};
    }
    return UView::detachFromWindow(parent);
}

bool ORBFXEditorView::idle()
{
    if (has_record(effect_)) plugin_dispatch(effect_->record, plugOpEditorIdle);
    return true;
}

void ORBFXEditorView::buildToolbar(bool narrow)
{
    // The controls are bound to values in the container, so without one the toolbar stays empty,
    // though its height is already part of the view.
    if (effect_ == nullptr || effect_->valueContainer == nullptr) return;
    const int32_t w = getWidth();
    auto* bar = put(this, new (std::nothrow) UFrame(URect(0, 0, w, toolbarHeight_), 1, nullptr));
    if (bar == nullptr) return;
    bar->setSizing(int16_t(0xF00));
    ORBContainerValue* values = effect_->valueContainer;
    put(bar, new (std::nothrow) USwitch(URect(10, 4, 28, 20), values->valueForTag(ORBContainerValue::kOnTag),
                                        mixer_picture(kOnPicture), 0x8001));
    // With a single program there is nothing to step through, so the buttons are left out and the
    // other controls keep their places.
    if (has_record(effect_) && effect_->record->programCount > 1) {
        put(bar, new (std::nothrow) USwitch(URect(40, 4, 62, 20), values->valueForTag(ORBContainerValue::kDownTag),
                                            mixer_picture(kPreviousPicture), 0));
        put(bar, new (std::nothrow) USwitch(URect(62, 4, 84, 20), values->valueForTag(ORBContainerValue::kUpTag),
                                            mixer_picture(kNextPicture), 0));
    }
    // At a width of 200 the name runs from x 9 to 165 on the second row and the menu from 170 to
    // 200; a wide toolbar has both on the first row.
    const URect nameRect = narrow ? URect(9, 24, w - 35, 38) : URect(122, 4, 232, 18);
    if (auto* name = put(bar, new (std::nothrow) UTextEdit(nameRect, 0, values->valueForTag(ORBContainerValue::kNameTag),
                                                           nullptr, 0))) {
        name->setBackground(UBrush(UColor(0)));
        UFont font = the_scheme != nullptr ? the_scheme->font(2) : UFont();
        font.setColor(UColor(1));
        name->setFont(font);
        name->setAlignment(1);
    }
    put(bar, new (std::nothrow) ORBFileMenu(narrow ? URect(w - 30, 24, w, 38) : URect(242, 4, 272, 18), effect_));
}

// ---- ORBFXEditor

ORBFXEditor::ORBFXEditor() = default;

// A copy takes no plug-in, as the plug-in's link can name just one window.
ORBFXEditor::ORBFXEditor(const ORBFXEditor& other) : GEditor(other) {}

ORBFXEditor::ORBFXEditor(const URect& frame, const char* name, ANEffect* effect)
    : GEditor(frame, kStyle), effect_(effect)
{
    if (effect_ == nullptr) return;
    // open_plugin_editor looks for this link, so a second request activates this window instead of
    // making another.
    effect_->editorWindow = this;
    if (effect_host != nullptr) effect_host->setEditorOpen(effect_, true);
    CmString title;
    composeTitle(effect_, name, title);
    setName(title.getText());
    // Without a host, or with any other kind, the generic panel is used.
    if (effect_host != nullptr && effect_host->editorKind(effect_) == 2) {
        content_ = put(this, new (std::nothrow) ORBFXEditorView(title.getText(), effect_));
        generic_ = false;
    } else {
        content_ = put(this, new (std::nothrow) ORBFXMulti(effect_));
        generic_ = true;
        // The panel has its size as soon as it is made, so the window is fitted here; a hosted
        // view fits the window itself in attachToWindow.
        moveTo(UPoint(200, 300));
        if (content_ != nullptr) setClientSize(UPoint(content_->getWidth(), content_->getHeight()));
    }
    show();
}

// Runs before the base class's destructor, so the plug-in is let go while this object is still a
// complete editor window.
ORBFXEditor::~ORBFXEditor() { closePlugin(); }

void ORBFXEditor::composeTitle(ANEffect* effect, const char* name, CmString& out)
{
    char kind[160] = {};
    const int32_t k = effect != nullptr ? effect->kind : -1;
    switch (k) {
    case kSendSlot: std::snprintf(kind, sizeof kind, "Channel Effect"); break;
    case kMasterSlot: std::snprintf(kind, sizeof kind, "Master Effect"); break;
    case kInsertSlot: std::snprintf(kind, sizeof kind, "Channel \"%s\" Insert", name != nullptr ? name : ""); break;
    case kInstrumentSlot: std::snprintf(kind, sizeof kind, "ORB Instrument"); break;
    default: break;
    }
    char plugin[64] = {};
    if (effect_host != nullptr && effect != nullptr) effect_host->effectName(effect, plugin);
    // Ends the text even if the host filled all 64 bytes.
    plugin[sizeof plugin - 1] = 0;
    char title[300];
    // Slots count from 0 and titles from 1: a master effect in slot 0 called Reverb gives "Master
    // Effect 1 - Reverb".
    std::snprintf(title, sizeof title, "%s %d - %s", kind, effect != nullptr ? effect->slotIndex + 1 : 0, plugin);
    out.assign(title);
}

void ORBFXEditor::closePlugin()
{
    // The first call clears effect_, so the destructor's call after an explicit close returns here
    // and the plug-in gets one close call.
    if (effect_ == nullptr) return;
    if (!generic_) {
        // The view lets go first, so its idle pass can no longer reach the plug-in once the editor
        // is closed.
        if (auto* view = dynamic_cast<ORBFXEditorView*>(content_)) view->releaseEffect();
        if (has_record(effect_)) plugin_dispatch(effect_->record, plugOpEditorClose);
    } else if (auto* panel = dynamic_cast<ORBFXMulti*>(content_)) {
        // A link that has come to name another view is left alone.
        if (effect_->parameterView == panel) effect_->parameterView = nullptr;
    }
    if (effect_->editorWindow == this) effect_->editorWindow = nullptr;
    if (effect_host != nullptr) effect_host->setEditorOpen(effect_, false);
    effect_->editorOpen = false;
    effect_ = nullptr;
}

bool ORBFXEditor::keyDown(const UKeyStroke& key)
{
    // Only the low byte is compared, so Return closes the window whatever the higher bits hold.
    if (uint8_t(key.code) == kReturnKey) {
        requestClose();
        return true;
    }
    if (effect_ != nullptr && !generic_ && has_record(effect_)) {
        // Going through uint16_t keeps a code with its top bit set from turning negative. The key
        // counts as handled whatever the plug-in answers.
        plugin_dispatch(effect_->record, kEditorKey, 0, int32_t(uint16_t(key.keyCode())));
        return true;
    }
    return false;
}

void closePluginEditorWindow(ANEffect* effect)
{
    if (effect == nullptr || effect->editorWindow == nullptr) return;
    // The static cast below relies on this test, as the link may name a window of another class.
    if (!effect->editorWindow->isKindOf("ORBFXEditor")) return;
    auto* window = static_cast<ORBFXEditor*>(effect->editorWindow);
    // Letting go comes before the close request, so the window no longer refers to the plug-in
    // however late it goes itself.
    window->closePlugin();
    window->requestClose();
}

CmObject* open_plugin_editor(ANEffect* effect)
{
    if (effect == nullptr) return nullptr;
    // A null link and a link to something that is no window both fail the cast and lead to a new
    // window.
    if (auto* open = dynamic_cast<UWindow*>(effect->editorWindow)) {
        open->activate();
        return open;
    }
    char name[64] = "Editor";
    if (effect->kind == kInsertSlot && mixer_device != nullptr) mixer_device->channelName(effect->channel, name, sizeof name);
    return new (std::nothrow) ORBFXEditor(URect(100, 100, 250, 350), name, effect);
}
