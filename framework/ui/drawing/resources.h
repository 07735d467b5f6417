#pragma once
// Resources of a module: UResLoader loads them by kind and number from its module (normally
// the program itself); UResource names one resource (loader, kind, number).
//
// Kinds: 1 bitmap (its number + 20000 in the module), 2 cursor, 3 dialog template; 0 for
// resources that their owner loads itself. The default loader is a global whose module the
// controller sets to the program at start-up; every resource made without a loader uses it.

#include <cstdint>
#include <span>
#include "framework/core/object.h"
#include "platform/base/module.h"
#include "platform/gfx/types.h"

// What a load gives: a bitmap, a cursor or a dialog template's bytes (which stay inside the
// module and are valid while it stays loaded). Nothing is set when the load failed.
struct UResHandle {
    plat::gfx::GdiId bitmap;
    plat::gfx::IconId cursor;
    std::span<const uint8_t> dialog;

    explicit operator bool() const { return bitmap || cursor || !dialog.empty(); }
};

class UResLoader : public CmObject {
    CM_DECLARE_CLASS(UResLoader, CmObject)
public:
    static constexpr int16_t kBitmap = 1;
    static constexpr int16_t kCursor = 2;
    static constexpr int16_t kDialog = 3;
    static constexpr int32_t kBitmapOffset = 20000;  // added to the number of a kind-1 load

    // No module.
    UResLoader();
    explicit UResLoader(plat::ModuleRef instance);
    UResLoader(const UResLoader& other);
    UResLoader& operator=(const UResLoader& other);
    // The module is not freed.
    ~UResLoader() override;

    void setInstance(plat::ModuleRef instance) { this->instance = instance; }
    plat::ModuleRef getInstance() const { return instance; }

    // Nothing without module; kind 1 the bitmap id + 20000 (as 16 bits), kind 2 the cursor
    // id, kind 3 the dialog template id; any other kind nothing.
    UResHandle load(int16_t kind, int32_t id) const;

    // The global default loader.
    static UResLoader& defaultLoader();

private:
    plat::ModuleRef instance;  // not owned; may be null
};

class UResource : public CmObject {
    CM_DECLARE_CLASS(UResource, CmObject)
public:
    // The default loader, kind 0, id 0.
    UResource();
    // A null loader means the default loader.
    UResource(int kind, int id, UResLoader* loader);
    UResource(const UResource& other);
    UResource& operator=(const UResource& other);
    ~UResource() override;

    // The loader's load with this kind and id.
    UResHandle load() const;
    // Kind 1 deletes the bitmap, kind 3 gives the template back; cursors are shared by the
    // system and stay.
    void free(const UResHandle& handle) const;

    void setId(int32_t id) { this->id = id; }
    int32_t getId() const { return id; }
    // A null loader means the default loader.
    void setLoader(UResLoader* loader);
    UResLoader* getLoader() const { return loader; }
    void setKind(int16_t kind) { this->kind = kind; }
    int16_t getKind() const { return kind; }

private:
    UResLoader* loader;  // not counted; never null
    int16_t kind;        // 1 bitmap, 2 cursor, 3 dialog template, 0 loaded by the owner
    int32_t id;          // the resource number
};
