#pragma once
// The channel views and the channel browser: a two-level tree of groups and their items (a
// device's channels) with the columns " Type  ", "Channel", "Visible" and, when the browser
// asks for it, "Active". A click in the last two toggles the item's flag. Every question has
// a neutral answer here; a concrete browser answers them. At most 256 groups are shown.

#include <cstdint>
#include "framework/app/tree_informer.h"
#include "framework/ui/views/view.h"

class CmString;
class PChannel;
class PChannelInformer;
class UBitmap;

// The view that stands for one channel.
class PChannelView : public UView {
    CM_DECLARE_CLASS(PChannelView, UView)
public:
    PChannelView() = default;
    PChannelView(const URect& frame, const char* name, PChannel* channel = nullptr);
    PChannelView(const PChannelView& other) = default;

    PChannel* getChannel() const { return channel_; }
    void setChannel(PChannel* channel) { channel_ = channel; }

private:
    PChannel* channel_ = nullptr;  // not counted
};

class PChannelBrowser : public UView {
    CM_DECLARE_CLASS(PChannelBrowser, UView)
public:
    static constexpr int32_t kMaxGroups = 256;
    static constexpr int32_t kFlagChanged = 1;   // told to the client after a toggle
    static constexpr int32_t kGoingAway = 2;     // told to the client when the browser goes

    PChannelBrowser() = default;
    // The client is told of toggles and of the browser's end; not counted.
    PChannelBrowser(const URect& frame, const char* name, CmObject* client);
    PChannelBrowser(const PChannelBrowser& other);
    ~PChannelBrowser() override;

    // Builds the tree on first use, then draws as a view.
    bool draw(const URect& rect) override;
    // A view's click, then the groups' expanded states are compared with the last seen.
    bool mouseDown(const UPoint& point) override;

    virtual int32_t getGroupCount();
    virtual int32_t getItemCount(int32_t group);
    virtual bool getGroupName(int32_t group, CmString& name);
    virtual bool getItemName(int32_t group, int32_t item, CmString& name);
    virtual CmObject* getItem(int32_t group, int32_t item);
    virtual bool isItemVisible(int32_t group, int32_t item);
    virtual bool setItemVisible(int32_t group, int32_t item, bool visible);
    virtual bool getGroupState(int32_t group, uint8_t flag, int32_t& state);
    virtual bool testGroup(int32_t group, int32_t value);
    virtual bool isGroupExpanded(int32_t group);
    virtual void groupExpandedChanged(int32_t group, bool expanded);
    virtual bool getItemState(int32_t group, int32_t item, int32_t value);
    virtual bool hasActiveColumn();
    virtual bool hasItemActive(int32_t group, int32_t item);
    virtual bool isItemActive(int32_t group, int32_t item);
    virtual bool setItemActive(int32_t group, int32_t item, bool active);

    // The shared pictures of the state columns, made by the "PChannelBrowser" start-up hook
    // (again only when they are gone) and released by its shut-down hook.
    static bool makePictures();
    static bool freePictures();

    // Makes the tree view again (nothing while a flag is being changed).
    void build();
    bool isBuilt() const { return built_; }
    bool isUpdating() const { return updating_; }
    PChannelInformer* getInformer() const { return informer_; }
    CmObject* getClient() const { return client_; }

private:
    friend class PChannelInformer;
    // Toggles one flag of an item with the updating mark set, then tells the client.
    void toggle(int32_t group, int32_t item, bool (PChannelBrowser::*is)(int32_t, int32_t),
                bool (PChannelBrowser::*set)(int32_t, int32_t, bool));

    CmObject* client_ = nullptr;          // not counted
    PChannelInformer* informer_ = nullptr; // one reference
    bool built_ = false;
    bool updating_ = false;
};

class PChannelInformer : public GTreeInformer {
    CM_DECLARE_CLASS(PChannelInformer, GTreeInformer)
public:
    // Columns by number: the name, "Channel", "Visible", "Active".
    static constexpr int32_t kChannelColumn = 1;
    static constexpr int32_t kVisibleColumn = 2;
    static constexpr int32_t kActiveColumn = 3;
    // Shared pictures, made by the "PChannelBrowser" start-up hook.
    static constexpr int32_t kVisibleOnBitmap = 18238;
    static constexpr int32_t kVisibleOffBitmap = 18239;
    static constexpr int32_t kActiveOnBitmap = 18254;
    static constexpr int32_t kActiveOffBitmap = 18253;

    PChannelInformer();
    // Fills the tree with the browser's groups (cut to 256) and their items.
    PChannelInformer(GTree* tree, PChannelBrowser* browser, CmObject* client);
    PChannelInformer(const PChannelInformer& other);

    // "Device" for the browser, else the item's name (one shared string); null for others.
    const char* nameOf(CmObject* object) override;
    bool drawCell(GTreeEntry* entry, UDrawPort& port, const URect& cell, int32_t column) override;
    bool defineColumns(CmObject* object, UColumnList* columns, bool folderViewer) override;
    bool clickCell(GTreeEntry* entry, const URect& cell, int32_t column, GViewer* viewer, int32_t kind) override;

    // getItemState for the entry's item; 0 when the entry is no item.
    int32_t itemQuery(GTreeEntry* entry, int32_t value) override;
    // 0 for the browser, 1 when a group whose entry holds the object passes testGroup, -1
    // when none does.
    int32_t pictureQuery(CmObject* object, int32_t value) override;
    // getGroupState for the entry's group; state 0 and false when it is no group or fails.
    bool groupQuery(GTreeEntry* entry, uint8_t flag, int32_t& state) override;
    // Compares each group entry's expanded state with the last seen and reports changes.
    void checkExpanded();

    int32_t groupCount() const { return groupCount_; }
    GTreeEntry* groupEntry(int32_t group) const { return groupEntries_[group]; }

private:
    // The (group, item) whose getItem is the object; false when none.
    bool findItem(const CmObject* object, int32_t& group, int32_t& item) const;
    bool findItemOfEntry(const GTreeEntry* entry, int32_t& group, int32_t& item) const;

    CmObject* client_ = nullptr;             // not counted
    PChannelBrowser* browser_ = nullptr;     // not counted
    int32_t groupCount_ = 0;
    GTreeEntry* groupEntries_[PChannelBrowser::kMaxGroups] = {};
    uint8_t groupExpanded_[PChannelBrowser::kMaxGroups] = {};
};
