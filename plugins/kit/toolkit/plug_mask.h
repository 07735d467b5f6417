#pragma once
// What a transparent draw keeps between draws of one unchanged bitmap: the key-colour mask
// (1 where the image has the key colour), the image with black where the key colour is (the
// cut-out), and a memory device holding each. Made on the first transparent draw; freed with
// the owner.

#include "platform/gfx/types.h"

struct PlugMaskCache {
    plat::gfx::GdiId mask{};
    plat::gfx::GdiId cut{};
    plat::gfx::DcId maskDc{};
    plat::gfx::DcId cutDc{};
    plat::gfx::GdiId maskDcOld{};
    plat::gfx::GdiId cutDcOld{};

    PlugMaskCache() = default;
    PlugMaskCache(const PlugMaskCache&) = delete;
    PlugMaskCache& operator=(const PlugMaskCache&) = delete;
    ~PlugMaskCache() { clear(); }

    bool ready() const { return bool(maskDc) && bool(cutDc); }
    // Frees everything made; the next draw makes it again.
    void clear();
};
