#pragma once
// The program's own clipboard for Copy, Cut and Paste between its editors and views: a list
// of objects that it owns, apart from the desktop's text clipboard (nothing is exchanged with
// other programs). One instance (gClipboard) lives for the program's run. User-interface
// thread only.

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
    int32_t count() const;
    // The object at the index, null when none. Without a class name, or when the object is
    // of the class, the object itself (still the clipboard's); otherwise a new object of the
    // class that the converter makes from it (the caller's), or null.
    CmObject* get(int32_t index, const char* className) const;
    bool isKindAt(int32_t index, const char* className) const;
    // Removes and deletes every object.
    void clear();

private:
    CmLinkedList objects_;  // owning
};

extern UClipboard gClipboard;
