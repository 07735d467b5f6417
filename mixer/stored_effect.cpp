/*
 * Moves a plug-in's settings between the host, a StoredEffect and a stream. Saving collects them
 * with take_stored_effect and writes them with write_stored_effect; loading reads them with
 * read_stored_effect and applies them with restore_stored_effect once the plug-in is installed.
 */
#include "mixer/stored_effect.h"

#include "framework/core/archive.h"
#include "framework/core/memory_stream.h"
#include "framework/core/stream.h"
#include "mixer/effect_host.h"

std::string effect_display_name(ANEffect* effect)
{
    char name[sizeof ANEffect::name + 1] = {};
    if (effect_host == nullptr || !effect_host->effectName(effect, name)) return {};
    return name;
}

bool take_stored_effect(ANEffect* effect, int32_t slot, StoredEffect& out)
{
    if (effect_host == nullptr || effect == nullptr || effect->listKey == -1) return false;
    out.name = effect_display_name(effect);
    if (out.name.empty()) return false;
    out.slot = slot;
    out.program = int16_t(effect_host->currentProgram(effect));
    out.parameter = int16_t(effect_host->selectedParameter(effect));
    out.on = effect_host->isEffectActive(effect) ? 1 : 0;
    FMemoryStream bank;
    effect_host->writeBank(bank, effect);
    const auto* bytes = static_cast<const uint8_t*>(bank.data());
    out.bank.assign(bytes, bytes + bank.size());
    return true;
}

// read_stored_effect must follow this order of fields, except that its caller has already read the
// slot.
bool write_stored_effect(FStream& s, const StoredEffect& e)
{
    const auto size = int32_t(e.bank.size());
    return s.putInt(e.slot) && s.putString(e.name.c_str()) && s.putShort(e.program) && s.putShort(e.parameter) &&
           s.putShort(e.on) && s.putInt(size) && (size == 0 || s.putBytes(e.bank.data(), size));
}

bool read_stored_effect(FArchive& archive, StoredEffect& e)
{
    FStream& s = *archive.stream();
    char* name = nullptr;
    int32_t size = 0;
    if (!s.getString(name)) return false;
    e.name = name != nullptr ? name : "";
    // getString hands over an array that is freed here, after the copy.
    delete[] name;
    if (!s.getShort(e.program) || !s.getShort(e.parameter) || !s.getShort(e.on) || !archive.readCount(size, 1))
        return false;
    e.bank.resize(std::size_t(size));
    return size == 0 || s.getBytes(e.bank.data(), size);
}

void restore_stored_effect(ANEffect* effect, const StoredEffect& e)
{
    if (effect_host == nullptr || effect == nullptr) return;
    FMemoryStream bank(const_cast<uint8_t*>(e.bank.data()), int32_t(e.bank.size()));
    // For a bank of values, readBank puts back whichever program was current before it, so the
    // stored program still has to be set afterwards.
    effect_host->readBank(bank, effect);
    effect_host->selectParameter(effect, e.parameter);
    effect_host->setEffectActive(effect, e.on != 0);
    effect_host->setProgram(effect, e.program);
}
