#pragma once
// The plug-in of ROOMSHINE3.dll: the reverb under its own unique id, with its editor.

#include "plugins/effects/roomshine/reverb_core.h"

class ReverbEffect : public ReverbCore {
public:
    static constexpr int32_t kUniqueId = 0x48694B52;  // 'HiKR'

    explicit ReverbEffect(OrbHostCallback host);
};
