#pragma once
// GRecentDocumentPaths: the paths of the documents opened or saved last, newest first, kept
// for the run (the defaults pool has no name, so the list does not survive a restart). The
// application shows them as numbered items of its recent-documents submenu; an item sends its
// menu command here and the entry is opened through the application. One list serves the
// whole program (recent_document_paths()). User-interface thread only.

#include <cstdint>
#include "framework/core/linked_list.h"
#include "framework/core/object.h"
#include "framework/core/string.h"

class FNPath;
class FPath;
class GApplication;

class GRecentDocumentPaths : public CmObject {
    CM_DECLARE_CLASS(GRecentDocumentPaths, CmObject)
public:
    // Maximum 10.
    GRecentDocumentPaths();
    // The list holds at most maximum - 1 entries.
    explicit GRecentDocumentPaths(int32_t maximum);
    // The same paths (copies) and maximum; no application.
    GRecentDocumentPaths(const GRecentDocumentPaths& other);
    GRecentDocumentPaths& operator=(const GRecentDocumentPaths&) = delete;
    ~GRecentDocumentPaths() override;

    // Stores n, then drops entries from the end while the list holds n or more.
    void setMaximum(int32_t n);
    int32_t getMaximum() const { return maximum_; }
    // Puts the path (a copy when new) at the front; a full list loses its last entry first,
    // also when the path is already listed. True when the list changed.
    bool add(FNPath* path);
    // The entry at the index, null when out of range.
    FPath* at(int32_t index) const;
    CmLinkedList& getPaths() { return paths_; }
    const CmLinkedList& getPaths() const { return paths_; }
    // Not counted; null when there is none.
    void setApplication(GApplication* application) { application_ = application; }
    GApplication* getApplication() const { return application_; }

    // The paths list's archive form. A read keeps only the paths (objects of kind "FPath"),
    // at most maximum - 1 of them, and the list stays owning.
    bool read(FArchive& archive) override;
    bool write(FArchive& archive) override;
    // 1001 (an item chosen): opens the entry of the item's "Tag" through the application;
    // one that does not open is reported with "Cannot open document !" and dropped. 1001
    // and 1002 answer 1, anything else 0.
    int32_t handleMessage(FMessage& message) override;

    // The text an item shows for an entry: the full path of an FNPath, else the path's string.
    static void entryText(const FPath& entry, CmString& out);

private:
    void dropFromEnd(int32_t keepBelow);

    CmLinkedList paths_;  // of FPath, owning
    int32_t maximum_;
    GApplication* application_ = nullptr;  // not counted
};

// The program's one list, made on first use with maximum 10.
GRecentDocumentPaths& recent_document_paths();
