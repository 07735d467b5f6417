/*
 * Keeps one map from resource number to bitmap, filled on demand, so that views asking for the
 * same number share one object; freeing releases and empties it, and a later request loads again.
 */
#include "mixer/windows/mixer_pictures.h"

#include <map>
#include <new>
#include "framework/ui/drawing/bitmap.h"

namespace {

std::map<int32_t, UBitmap*>& table()
{
    static std::map<int32_t, UBitmap*> pictures;
    return pictures;
}

constexpr int32_t kNumbers[] = {18000, 18001, 18002, 18003, 18004, 18005, 18006, 18007, 18008, 18009, 18011,
                                18012, 18014, 18016, 18017, 18018, 18019, 18020, 18022, 18024, 18027, 18028,
                                18029, 18035, 18036, 18037, 18208, 18210, 18211, 18212, 18213, 18214, 18260};

}  // namespace

UBitmap* mixer_picture(int32_t number)
{
    UBitmap*& slot = table()[number];
    // A failed allocation leaves the slot null, so the next request for the number tries again.
    if (slot == nullptr) slot = new (std::nothrow) UBitmapResource(number, nullptr);
    return slot;
}

bool load_mixer_pictures()
{
    for (int32_t n : kNumbers) mixer_picture(n);
    return true;
}

bool free_mixer_pictures()
{
    for (auto& entry : table())
        if (entry.second != nullptr) entry.second->release();
    table().clear();
    return true;
}
