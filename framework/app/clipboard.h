#pragma once
// The program's own clipboard for Copy, Cut and Paste between its editors and views: a list
// of objects that it owns. One instance (gClipboard) lives for the program's run.
//
// Text reaches the desktop's text clipboard, which the host shares: the text of the strings
// added (joined by line ends) goes there as they are added, and text that something else put
// there since (another program of the host, an edit field) replaces the objects as one
// CmString when the clipboard is next asked. User-interface thread only.

#include <cstdint>
#include "framework/core/linked_list.h"
#include "framework/core/object.h"

class UClipboard : public CmObject {
    CM_DECLARE_CLASS(UClipboard, CmObject)
public:
    // Empty; the list owns what it holds.
    UClipboard();
    UClipboard(const UClipboard& other);
    UClipboard& operator=(const UClipboard&) = delete;
    // Deletes the objects still held.
    ~UClipboard() override;

    // The clipboard owns the object from now on; false for null.
    bool addObject(CmObject* object);
    int32_t count();
    // The object at the index, null when none. Without a class name, or when the object is
    // of the class, the object itself (still the clipboard's); otherwise a new object of the
    // class that the converter makes from it (the caller's), or null.
    CmObject* get(int32_t index, const char* className);
    bool isKindAt(int32_t index, const char* className);
    // Removes and deletes every object.
    void clear();

private:
    // Takes text that changed on the desktop's clipboard since it last looked.
    void takeOutsideText();
    // Hands the text of the strings held to the desktop's clipboard.
    void publishText();

    CmLinkedList objects_;  // owning
    uint32_t seenSequence_ = 0;  // the desktop clipboard's sequence when last looked at
};

extern UClipboard gClipboard;
