#pragma once
// UCursor: a mouse cursor loaded through a resource loader, reference counted. Number 0 is
// the system arrow; the toolkit's own cursors n are the program's cursor resources n + 1000.
// A view makes a cursor current through the controller, which keeps one reference to it.

#include <cstdint>
#include "framework/ui/drawing/resources.h"

class UCursor : public FShared {
    CM_DECLARE_CLASS(UCursor, FShared)
public:
    static constexpr int32_t kToolkitBase = 1000;  // resource number of cursor n: n + 1000

    // No handle; resource kind 0, id 0.
    UCursor();
    // 0: the system arrow (resource id 0); n: the default loader's cursor n + 1000.
    explicit UCursor(int number);
    // The loader's cursor resource id.
    UCursor(int id, UResLoader* loader);
    UCursor(const UCursor& other);
    UCursor& operator=(const UCursor&) = delete;
    ~UCursor() override;

    plat::gfx::IconId getHandle() const { return handle; }
    const UResource& getResource() const { return resource; }

private:
    plat::gfx::IconId handle;  // null when the cursor could not be loaded
    UResource resource;        // kind 2 and the cursor's resource number
};
