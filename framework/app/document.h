#pragma once
// GDocument: the protocol of the documents a derived application keeps in files. The framework
// makes none itself; it reads an object of kind "GDocument" from a file through the object
// archive, asks it whether it is complete (isRunning), opens it, tells it its file and writes
// it back. User-interface thread only.

#include <cstdint>
#include "framework/core/object.h"

class FNPath;

class GDocument : public FShared {
    CM_DECLARE_ABSTRACT_CLASS(GDocument, FShared)
public:
    GDocument() = default;
    GDocument(const GDocument& other) = default;
    ~GDocument() override = default;

    // Save is offered only when true.
    virtual bool canSave() const { return true; }
    // Called with 0 once the document was made or read; what it answers (a window, usually)
    // goes into the application's windows list when the document is new.
    virtual CmObject* open(int32_t mode) = 0;
    // The file it was read from or will be saved to (the document keeps its own reference);
    // null forgets it.
    virtual void setPath(FNPath* path) = 0;
    // Null when it has none.
    virtual FNPath* getPath() const = 0;
    // Called on the old document after Revert has read its file again, and on a document
    // read that is not running before it is dropped. It lets go of what the document holds,
    // so that one that holds itself (an archive can make it so) goes with its last release.
    virtual void close() = 0;
};
