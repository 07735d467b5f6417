/*
 * Turns a plug-in's programs and banks into preset images and back, for streams, memory blocks and
 * files. Writers send a header and then either values or the plug-in's chunk; readers parse the
 * whole image into local storage before the first call that changes the plug-in. The block and
 * file calls only add storage around writeBank, putProgram, readBank and readProgram, so they
 * share one format. putProgram leaves the live test to its caller.
 */
#include "mixer/preset_files.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "framework/core/file_stream.h"
#include "framework/core/file_type.h"
#include "framework/core/memory_stream.h"
#include "mixer/effect_host.h"
#include "platform/base/files.h"

namespace {

// What the image says of one program, taken whole before anything reaches the plug-in.
struct ParsedProgram {
    // One byte longer than the stored field and zeroed, so a name that fills all 28 bytes still
    // ends in a zero.
    char name[kPresetNameBytes + 1] = {};
    std::vector<float> values;
    std::vector<uint8_t> chunk;
};

bool takes_chunks(const OrbPluginRecord& r) { return (r.flags & chunks) != 0; }

// Seven numbers of four bytes make the 28-byte header. The size field is written as 0, and
// take_header reads it and the format version without comparing them.
bool put_header(FStream& s, int32_t variant, const OrbPluginRecord& r, int32_t count)
{
    return s.putInt(kPresetMagic) && s.putInt(0) && s.putInt(variant) && s.putInt(1) && s.putInt(r.uniqueId) &&
           s.putInt(r.version) && s.putInt(count);
}

// The header's tests; `count` < 0 when the variant's count is not compared.
bool take_header(FStream& s, int32_t variant, const OrbPluginRecord& r, bool sameVersion, int32_t count)
{
    int32_t f[7];
    for (int32_t& v : f)
        if (!s.getInt(v)) return false;
    // The plug-in version is compared for banks only, so a program saved under another version of
    // the plug-in still loads.
    return f[0] == kPresetMagic && f[2] == variant && f[4] == r.uniqueId && (!sameVersion || f[5] == r.version) &&
           (count < 0 || f[6] == count);
}

// Reads n bytes as they arrive, so that a damaged size cannot ask for a huge block at once.
bool take_bytes(FStream& s, int32_t n, std::vector<uint8_t>* out)
{
    if (n < 0) return false;
    uint8_t piece[4096];
    // out must arrive empty, as its size counts the bytes read so far; 10000 bytes come as 4096,
    // 4096 and 1808.
    while (int32_t(out->size()) < n) {
        const int32_t want = std::min<int32_t>(sizeof piece, n - int32_t(out->size()));
        if (!s.getBytes(piece, want)) return false;
        out->insert(out->end(), piece, piece + want);
    }
    return true;
}

// The caller must have set the stream's byte swapping. A chunk plug-in's parameter count is not
// compared, and a chunk size of zero or less is taken as no chunk, not as a failure.
bool take_program(FStream& s, const OrbPluginRecord& r, ParsedProgram* p)
{
    const bool chunked = takes_chunks(r);
    if (!take_header(s, chunked ? kProgramChunk : kProgramValues, r, false, chunked ? -1 : r.parameterCount) ||
        !s.getBytes(p->name, kPresetNameBytes))
        return false;
    if (chunked) {
        int32_t n = 0;
        return s.getInt(n) && (n <= 0 || take_bytes(s, n, &p->chunk));
    }
    // The values are taken as they arrive, so a count the image does not hold allocates little.
    float piece[1024];
    while (int32_t(p->values.size()) < r.parameterCount) {
        const int32_t want = std::min<int32_t>(1024, r.parameterCount - int32_t(p->values.size()));
        if (!s.getFloats(piece, uint32_t(want))) return false;
        p->values.insert(p->values.end(), piece, piece + want);
    }
    return true;
}

// The plug-in's chunk: its data and size, none for a negative size, a null pointer or one
// that no image could hold.
int32_t plugin_chunk(ANEffectHost& host, ANEffect* effect, int32_t index, void** data)
{
    *data = nullptr;
    // Index 0 asks for the whole bank and 1 for the current program. Only a pointer comes back and
    // nothing here frees it; the callers write the bytes out before any further dispatch.
    const intptr_t n = host.dispatch(effect, plugOpGetChunk, index, index == 0 ? 0 : 1, data);
    // The 4096 bytes held back leave room for what precedes the chunk, 160 bytes in a bank, so
    // that the image's size still fits an int32_t.
    if (n <= 0 || *data == nullptr || n > INT32_MAX - 4096) return 0;
    return int32_t(n);
}

bool put_chunk(FStream& s, int32_t n, const void* data)
{
    return s.putInt(n) && (n == 0 || s.putBytes(data, n));
}

bool put_program_name(FStream& s, OrbPluginRecord* r)
{
    char name[kPresetNameBytes + 1] = {};
    plugin_text(r, plugOpGetProgramName, 0, name, sizeof name);
    return s.putBytes(name, kPresetNameBytes);
}

}  // namespace

const FFileType& program_file_type()
{
    static const FFileType type("AFxP", "fxp", "fxp", "Effect Program");
    return type;
}

const FFileType& bank_file_type()
{
    static const FFileType type("AFxB", "fxb", "fxb", "Effect Bank");
    return type;
}

// Writes the program that is selected now; a bank of values calls it once for each program. The
// byte order is set here too because writePresetFile calls it directly. chunkSize stays 0 unless a
// chunk was fetched.
bool ANEffectHost::putProgram(FStream& s, ANEffect* effect, int32_t* chunkSize)
{
    OrbPluginRecord* r = effect->record;
    s.setSwapBytes(1);
    *chunkSize = 0;
    if (!takes_chunks(*r)) {
        bool ok = put_header(s, kProgramValues, *r, r->parameterCount) && put_program_name(s, r);
        for (int32_t i = 0; i < r->parameterCount && ok; ++i) ok = s.putFloat(plugin_get_parameter(r, i));
        return ok;
    }
    if (!put_header(s, kProgramChunk, *r, r->parameterCount) || !put_program_name(s, r)) return false;
    void* data = nullptr;
    *chunkSize = plugin_chunk(*this, effect, 1, &data);
    return put_chunk(s, *chunkSize, data);
}

// Answers 1 for a values image but the chunk's byte count for a chunk plug-in, so the result is
// not to be compared with 1. writePresetFile tests putProgram's own answer instead.
int32_t ANEffectHost::writeProgram(FStream& s, ANEffect* effect)
{
    int32_t chunkSize = 0;
    if (!live(effect) || !putProgram(s, effect, &chunkSize)) return 0;
    return takes_chunks(*effect->record) ? chunkSize : 1;
}

int32_t ANEffectHost::readProgram(FStream& s, ANEffect* effect)
{
    if (!live(effect)) return 0;
    s.setSwapBytes(1);
    ParsedProgram p;
    if (!take_program(s, *effect->record, &p)) return 0;
    dispatch(effect, plugOpSetProgramName, 0, 0, p.name);
    for (size_t i = 0; i < p.values.size(); ++i) setParameter(effect, int32_t(i), p.values[i]);
    if (!p.chunk.empty()) dispatch(effect, plugOpSetChunk, 1, int32_t(p.chunk.size()), p.chunk.data());
    return 1;
}

// A values bank of 2 programs with 10 parameters takes 28 + 128 bytes and then 28 + 28 + 40 for
// each program, 348 in all.
int32_t ANEffectHost::writeBank(FStream& s, ANEffect* effect)
{
    if (!live(effect)) return 0;
    OrbPluginRecord* r = effect->record;
    s.setSwapBytes(1);
    const uint8_t reserved[kBankReservedBytes] = {};
    const bool chunked = takes_chunks(*r);
    if (!put_header(s, chunked ? kBankChunk : kBankValues, *r, r->programCount) ||
        !s.putBytes(reserved, sizeof reserved))
        return 0;
    if (chunked) {
        void* data = nullptr;
        const int32_t n = plugin_chunk(*this, effect, 0, &data);
        return put_chunk(s, n, data) ? 1 : 0;
    }
    // putProgram sees only the selected program, so each is selected in turn and the one current
    // before is remembered.
    const int32_t current = currentProgram(effect);
    bool ok = true;
    for (int32_t i = 0; i < r->programCount && ok; ++i) {
        dispatch(effect, plugOpSetProgram, 0, i);
        int32_t none = 0;
        ok = putProgram(s, effect, &none);
    }
    // Runs after a failed write too, so the plug-in is not left on another program.
    dispatch(effect, plugOpSetProgram, 0, current);
    return ok ? 1 : 0;
}

int32_t ANEffectHost::readBank(FStream& s, ANEffect* effect)
{
    if (!live(effect)) return 0;
    OrbPluginRecord* r = effect->record;
    s.setSwapBytes(1);
    const bool chunked = takes_chunks(*r);
    uint8_t reserved[kBankReservedBytes];
    if (!take_header(s, chunked ? kBankChunk : kBankValues, *r, true, chunked ? -1 : r->programCount) ||
        !s.getBytes(reserved, sizeof reserved))
        return 0;
    if (chunked) {
        int32_t n = 0;
        std::vector<uint8_t> chunk;
        if (!s.getInt(n) || (n > 0 && !take_bytes(s, n, &chunk))) return 0;
        if (!chunk.empty()) dispatch(effect, plugOpSetChunk, 0, int32_t(chunk.size()), chunk.data());
        effect->changed = false;
        return 1;
    }
    // Every program is parsed before the first is applied; applying inside this loop would leave a
    // bank that breaks off at its fifth program half loaded.
    std::vector<ParsedProgram> programs;
    for (int32_t i = 0; i < r->programCount; ++i) {
        ParsedProgram p;
        if (!take_program(s, *r, &p)) return 0;
        programs.push_back(std::move(p));
    }
    const int32_t current = currentProgram(effect);
    for (size_t i = 0; i < programs.size(); ++i) {
        // The name and the parameters go to the selected program, so this selection comes first.
        dispatch(effect, plugOpSetProgram, 0, int32_t(i));
        dispatch(effect, plugOpSetProgramName, 0, 0, programs[i].name);
        for (size_t k = 0; k < programs[i].values.size(); ++k) setParameter(effect, int32_t(k), programs[i].values[k]);
    }
    dispatch(effect, plugOpSetProgram, 0, current);
    effect->changed = false;
    return 1;
}

// Builds the complete image just to measure it, so it costs as much as a write and, for a values
// bank, selects each program in turn.
int32_t ANEffectHost::bankByteSize(ANEffect* effect)
{
    if (!live(effect)) return 0;
    FMemoryStream s;
    return writeBank(s, effect) == 1 ? s.size() : 0;
}

// room may exceed the image, and the length used is not reported; an image larger than room copies
// nothing.
int32_t ANEffectHost::writeBankToBlock(ANEffect* effect, void* block, int32_t room)
{
    if (!live(effect) || block == nullptr) return 0;
    FMemoryStream s;
    if (writeBank(s, effect) != 1 || s.size() > room) return 0;
    std::memcpy(block, s.data(), size_t(s.size()));
    return 1;
}

int32_t ANEffectHost::readBankFromBlock(ANEffect* effect, const void* block, int32_t size)
{
    if (!live(effect) || block == nullptr || size < 0) return 0;
    FMemoryStream s(const_cast<void*>(block), size);
    return readBank(s, effect);
}

int32_t ANEffectHost::writePresetFile(const char* path, ANEffect* effect, bool bank)
{
    if (!live(effect) || path == nullptr || path[0] == 0) return 0;
    FMemoryStream image;
    int32_t chunkSize = 0;
    if (bank ? writeBank(image, effect) != 1 : !putProgram(image, effect, &chunkSize)) return 0;
    const std::string temporary = std::string(path) + ".partial";
    FFileStream file;
    bool ok = file.open(temporary.c_str(), FFileStream::kWrite, true) &&
              file.writeBytes(image.data(), image.size()) == image.size();
    // close stands first in the expression so that the file is closed after a failed write as
    // well, and a failing close counts as a failed write.
    ok = file.close() && ok;
    ok = ok && plat::fs::move_file(temporary, path, plat::fs::MoveReplaceExisting);
    if (!ok) plat::fs::remove_file(temporary);
    return ok ? 1 : 0;
}

// Answers -1 when the file cannot be opened, 0 when its image is refused and 1 when it was loaded.
int32_t ANEffectHost::readPresetFile(const char* path, ANEffect* effect, bool bank)
{
    if (!live(effect) || path == nullptr) return 0;
    FFileStream file;
    if (!file.open(path, FFileStream::kRead | FFileStream::kShareRead, false)) return -1;
    const int32_t answer = bank ? readBank(file, effect) : readProgram(file, effect);
    file.close();
    return answer;
}

// The file menu's commands: the chooser's title, then the file written or read.
int32_t ANEffectHost::presetFileCommand(ANEffect* effect, bool bank, bool save)
{
    if (!live(effect) || (save && bank && effect->record->programCount < 1)) return 0;
    // For a plug-in named Echo the titles are "Save Echo Bank" and "Save Echo Effect"; the open
    // titles do not name it.
    const std::string title = save ? "Save " + std::string(effect->name) + (bank ? " Bank" : " Effect")
                                   : std::string(bank ? "Open Effect Bank" : "Open Effect Program");
    const std::string path = save ? peers_->chooseFileToSave(title.c_str(), bank) : peers_->chooseFileToOpen(title.c_str(), bank);
    if (path.empty()) return 0;
    return save ? writePresetFile(path.c_str(), effect, bank) : readPresetFile(path.c_str(), effect, bank);
}

int32_t ANEffectHost::saveProgram(ANEffect* effect) { return presetFileCommand(effect, false, true); }

int32_t ANEffectHost::loadProgram(ANEffect* effect) { return presetFileCommand(effect, false, false); }

int32_t ANEffectHost::saveBank(ANEffect* effect) { return presetFileCommand(effect, true, true); }

int32_t ANEffectHost::loadBank(ANEffect* effect) { return presetFileCommand(effect, true, false); }
