#pragma once
// The drawing layer in one include: surfaces, device contexts, drawing objects, primitives,
// blits, fonts, text and PNG files (namespace plat::gfx).

#include "platform/gfx/bitmap.h"
#include "platform/gfx/blit.h"
#include "platform/gfx/constants.h"
#include "platform/gfx/dc.h"
#include "platform/gfx/draw.h"
#include "platform/gfx/font.h"
#include "platform/gfx/objects.h"
#include "platform/gfx/palette.h"
#include "platform/gfx/png.h"
#include "platform/gfx/region.h"
#include "platform/gfx/surface.h"
#include "platform/gfx/text.h"
#include "platform/gfx/types.h"
