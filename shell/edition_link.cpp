/*
 * Binds a fixed set of functions from a library loaded at run time and forwards calls to them.
 * load_edition_library resolves every name before it publishes the table and the module handle,
 * and free_edition_library takes both back. While nothing is loaded the forwarders answer 0,
 * false, null or an empty text, so callers need no check of their own.
 */
#include "shell/edition_link.h"

plat::ModuleRef edition_instance;

namespace {

// The shared table is replaced as a whole, so its entries are either all null or all set.
struct EditionEntries {
    Edkit32me me = nullptr;
    Edkit32nac nac = nullptr;
    EditionSwitch rfc = nullptr, sus = nullptr, nais = nullptr, faib = nullptr, sch = nullptr, sngmp = nullptr,
                  srfi = nullptr, stfi = nullptr, ssap = nullptr;
    Edkit32gpn gpn = nullptr;
    Edkit32gwmu gwmu = nullptr;
    Edkit32bwm bwm = nullptr;
    Edkit32bsm bsm = nullptr;
};
EditionEntries entries;

// The destination's type decides how the symbol will be called; a signature that differs from the
// library's goes unnoticed here.
template <class F>
bool take(plat::ModuleRef library, const char* name, F* out)
{
    *out = reinterpret_cast<F>(plat::module_symbol(library, name));
    return *out != nullptr;
}

bool switch_of(EditionSwitch f) { return f != nullptr && f(); }

} // namespace

int load_edition_library()
{
    // A repeated call takes no second reference, so one free is enough however often this ran.
    if (edition_instance) return 1;
    const plat::ModuleRef library = plat::load_module(kEditionLibraryName);
    if (!library) return 0;
    // Filled locally, and the chain stops at the first missing name, so a failure leaves the
    // shared table untouched.
    EditionEntries e;
    const bool complete = take(library, "edkit32me", &e.me) && take(library, "edkit32nac", &e.nac) &&
                          take(library, "edkit32rfc", &e.rfc) && take(library, "edkit32sus", &e.sus) &&
                          take(library, "edkit32nais", &e.nais) && take(library, "edkit32faib", &e.faib) &&
                          take(library, "edkit32sch", &e.sch) && take(library, "edkit32sngmp", &e.sngmp) &&
                          take(library, "edkit32srfi", &e.srfi) && take(library, "edkit32stfi", &e.stfi) &&
                          take(library, "edkit32ssap", &e.ssap) && take(library, "edkit32gpn", &e.gpn) &&
                          take(library, "edkit32gwmu", &e.gwmu) && take(library, "edkit32bwm", &e.bwm) &&
                          take(library, "edkit32bsm", &e.bsm);
    // A library without every export is not this program's edition: calling a missing one
    // later would crash, so the start stops here as for a missing file.
    if (!complete) {
        plat::free_module(library);
        return 0;
    }
    entries = e;
    edition_instance = library;
    return 1;
}

void free_edition_library()
{
    if (!edition_instance) return;
    // Emptied before the module goes, so that no entry points into unloaded code.
    entries = EditionEntries{};
    plat::free_module(edition_instance);
    // An empty handle lets a later load start afresh.
    edition_instance = {};
}

long edkit32me(long id, char* text) { return entries.me != nullptr ? entries.me(id, text) : 0; }
long edkit32nac() { return entries.nac != nullptr ? entries.nac() : 0; }
bool edkit32rfc() { return switch_of(entries.rfc); }
bool edkit32sus() { return switch_of(entries.sus); }
bool edkit32nais() { return switch_of(entries.nais); }
bool edkit32faib() { return switch_of(entries.faib); }
bool edkit32sch() { return switch_of(entries.sch); }
bool edkit32sngmp() { return switch_of(entries.sngmp); }
bool edkit32srfi() { return switch_of(entries.srfi); }
bool edkit32stfi() { return switch_of(entries.stfi); }
bool edkit32ssap() { return switch_of(entries.ssap); }

void edkit32gpn(char* out)
{
    // Without the library the caller's buffer still ends up as a terminated, empty text.
    if (entries.gpn != nullptr) entries.gpn(out);
    else if (out != nullptr) out[0] = 0;
}

char* edkit32gwmu(int id) { return entries.gwmu != nullptr ? entries.gwmu(id) : nullptr; }

void edkit32bwm(void* menu, unsigned long position)
{
    if (entries.bwm != nullptr) entries.bwm(menu, position);
}

void* edkit32bsm(char** names, unsigned long* ids, unsigned long count)
{
    return entries.bsm != nullptr ? entries.bsm(names, ids, count) : nullptr;
}
