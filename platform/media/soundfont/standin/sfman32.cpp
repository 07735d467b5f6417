// The SoundFont manager library of this system ("SFMAN32.DLL"): the manager's table over the
// platform's one SoundFont synthesizer, device 0. The first call of the entry starts the
// synthesizer with the system's GM SoundFont in bank 0; unloading the library stops it. With
// LUMISEL_SYNTH=off (machines without sound) the manager reports no synthesizer.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/base/export.h"
#include "platform/base/module.h"
#include "platform/media/soundfont/manager.h"
#include "platform/media/soundfont/synth.h"

namespace {

constexpr int32_t kFailed = 1;
// 102 - 22 = 80 bytes, the terminating NUL included.
constexpr uint32_t kNameRoom = sfman::kCapsSize - sfman::kCapsNameOffset;

// True while this library holds one start of the synthesizer. Starts are counted there, so the
// detach must give back exactly the one taken here.
bool gStarted = false;

// Cuts the text to the caller's capacity: with size 5, "Strings" becomes "Stri" and a NUL. An
// empty text is an error, which is how a slot without a file answers a request for its name or
// path.
int32_t answerText(sfman::TextRequest* request, const std::string& text)
{
    if (request == nullptr || request->text == nullptr || request->size == 0 || text.empty())
        return kFailed;
    // The size was checked against 0 above, so the subtraction cannot wrap.
    const size_t n = std::min<size_t>(text.size(), request->size - 1);
    std::memcpy(request->text, text.data(), n);
    request->text[n] = '\0';
    return 0;
}

int32_t deviceCount(uint16_t* count)
{
    if (count == nullptr)
        return kFailed;
    *count = plat::sf::running() ? 1 : 0;
    return 0;
}

int32_t deviceCaps(uint16_t device, sfman::DeviceCaps* caps)
{
    // The caller states its record size in the first two bytes, low byte first. A larger size is
    // accepted, but no more than 102 bytes are written.
    if (device != 0 || caps == nullptr || !plat::sf::running() ||
        uint16_t(caps->bytes[0] | caps->bytes[1] << 8) < sfman::kCapsSize)
        return kFailed;
    // Starts at byte 2 to keep the caller's size, and leaves the NUL that ends the name even if
    // strncpy fills all 79 characters.
    std::memset(caps->bytes + 2, 0, sfman::kCapsSize - 2);
    std::strncpy(reinterpret_cast<char*>(caps->bytes + sfman::kCapsNameOffset), plat::sf::kSynthName, kNameRoom - 1);
    return 0;
}

// Serves both the open and the close entry. It keeps no state, so calls need not balance.
int32_t openDevice(uint16_t device) { return device == 0 && plat::sf::running() ? 0 : kFailed; }

// An unused bank is still a success: the answer lies in the rewritten number, not in the result.
int32_t bankInUse(uint16_t device, uint16_t* bank)
{
    if (device != 0 || bank == nullptr)
        return kFailed;
    if (!plat::sf::bank_in_use(*bank))
        *bank = sfman::kBankNotInUse;
    return 0;
}

int32_t deviceBankName(uint16_t device, sfman::TextRequest* request)
{
    return device == 0 ? answerText(request, plat::sf::bank_name(0)) : kFailed;
}

int32_t loadBank(uint16_t device, sfman::BankPreset* key, sfman::TextRequest* request)
{
    if (device != 0 || key == nullptr || request == nullptr || request->text == nullptr)
        return kFailed;
    const char* text = request->text;
    // The size is the text's length here, so a NUL may be absent; the path ends at the first NUL
    // or after size bytes, whichever comes first.
    const std::string path(text, std::find(text, text + request->size, '\0'));
    // The load's own code is passed on unchanged, so a caller can tell lack of memory from other
    // failures.
    return path.empty() ? kFailed : plat::sf::load_bank(key->bank, path);
}

int32_t bankName(uint16_t device, sfman::BankPreset* key, sfman::TextRequest* request)
{
    return device == 0 && key != nullptr ? answerText(request, plat::sf::bank_name(key->bank)) : kFailed;
}

int32_t bankPath(uint16_t device, sfman::BankPreset* key, sfman::TextRequest* request)
{
    return device == 0 && key != nullptr ? answerText(request, plat::sf::bank_path(key->bank)) : kFailed;
}

// The percussion bank numbers fail here, because the synthesizer clears only real slots;
// percussion goes with the file in slot 0.
int32_t clearBank(uint16_t device, sfman::BankPreset* key)
{
    return device == 0 && key != nullptr && plat::sf::clear_bank(key->bank) ? 0 : kFailed;
}

int32_t presetName(uint16_t device, sfman::BankPreset* key, sfman::TextRequest* request)
{
    return device == 0 && key != nullptr ? answerText(request, plat::sf::preset_name(key->bank, key->preset)) : kFailed;
}

int32_t clearPreset(uint16_t device, sfman::BankPreset* key)
{
    return device == 0 && key != nullptr && plat::sf::clear_preset(key->bank, key->preset) ? 0 : kFailed;
}

// The entries this manager does not offer.
int32_t notOffered() { return kFailed; }

// The order must match sfman::Entry. The casts drop the signatures, so the compiler does not
// notice a function in the wrong place or with the wrong parameters.
void* const kTable[sfman::kEntries] = {
    reinterpret_cast<void*>(&deviceCount),    reinterpret_cast<void*>(&deviceCaps),
    reinterpret_cast<void*>(&notOffered),     reinterpret_cast<void*>(&notOffered),
    reinterpret_cast<void*>(&openDevice),     reinterpret_cast<void*>(&openDevice),
    reinterpret_cast<void*>(&bankInUse),      reinterpret_cast<void*>(&notOffered),
    reinterpret_cast<void*>(&notOffered),     reinterpret_cast<void*>(&deviceBankName),
    reinterpret_cast<void*>(&notOffered),     reinterpret_cast<void*>(&loadBank),
    reinterpret_cast<void*>(&bankName),       reinterpret_cast<void*>(&bankPath),
    reinterpret_cast<void*>(&clearBank),      reinterpret_cast<void*>(&notOffered),
    reinterpret_cast<void*>(&presetName),     reinterpret_cast<void*>(&clearPreset),
};
static_assert(sfman::kOpen == 4 && sfman::kClose == 5 && sfman::kClearPreset == 17);

int32_t managerEntry(uint32_t version, sfman::Table* table)
{
    if (version != sfman::kVersion || table == nullptr)
        return kFailed;
    const char* synth = std::getenv("LUMISEL_SYNTH");
    const bool off = synth != nullptr && std::strcmp(synth, "off") == 0;
    // With the synthesizer off, the table is still handed out, and deviceCount answers 0 unless
    // something else started it. A failed start leaves gStarted false, so the next call tries
    // again.
    if (!gStarted && !off) {
        // Returns before the GM file is loaded, which happens on the render thread; the bank and
        // preset calls wait for it.
        if (!plat::sf::start(plat::sf::default_gm_soundfont()))
            return kFailed;
        gStarted = true;
    }
    *table = kTable;
    return 0;
}

}  // namespace

extern "C" {
// A variable, not a function: callers look up its address, read the pointer from it and call that.
LUMISEL_EXPORT sfman::EntryFn SFManager = &managerEntry;
}

LUMISEL_EXPORT_C int lumisel_module_entry(void*, int reason)
{
    if (reason == plat::kModuleDetach && gStarted) {
        gStarted = false;
        plat::sf::stop();
    }
    return 1;
}
