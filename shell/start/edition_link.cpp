/*
 * Binds the fifteen exports of a library loaded at run time to ordinary functions, so callers need
 * no check that it is present. Loading looks each export up by name into a table of function
 * pointers, and each forwarding function tests its own pointer before calling through it. The
 * table and the module reference are set together on a full success and cleared together on
 * release, so a call before loading or after release falls back to a default.
 */
#include "shell/start/edition_link.h"

// Doubles as the loaded flag: load and free both test it first.
plat::ModuleRef edition_instance;

namespace {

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
EditionEntries edition_entries;

// The cast takes the signature from the type of out; the lookup matches the name alone, so each
// table field's type must agree with the library's own declaration.
template <class F>
bool take_export(plat::ModuleRef library, const char* name, F* out)
{
    *out = reinterpret_cast<F>(plat::module_symbol(library, name));
    return *out != nullptr;
}

bool edition_switch_of(EditionSwitch f) { return f != nullptr && f(); }

} // namespace

int load_edition_library()
{
    // A repeated call succeeds without loading again, so loads are not counted and a single free
    // undoes them all.
    if (edition_instance) return 1;
    const plat::ModuleRef library = plat::load_module(kEditionLibraryName);
    if (!library) return 0;
    // Filled locally first, so a lookup that fails halfway leaves the shared table as it was. The
    // chain below stops at the first missing name.
    EditionEntries e;
    const bool complete = take_export(library, "edkit32me", &e.me) && take_export(library, "edkit32nac", &e.nac) &&
                          take_export(library, "edkit32rfc", &e.rfc) && take_export(library, "edkit32sus", &e.sus) &&
                          take_export(library, "edkit32nais", &e.nais) && take_export(library, "edkit32faib", &e.faib) &&
                          take_export(library, "edkit32sch", &e.sch) && take_export(library, "edkit32sngmp", &e.sngmp) &&
                          take_export(library, "edkit32srfi", &e.srfi) && take_export(library, "edkit32stfi", &e.stfi) &&
                          take_export(library, "edkit32ssap", &e.ssap) && take_export(library, "edkit32gpn", &e.gpn) &&
                          take_export(library, "edkit32gwmu", &e.gwmu) && take_export(library, "edkit32bwm", &e.bwm) &&
                          take_export(library, "edkit32bsm", &e.bsm);
    // A library without every export is not this program's edition: calling a missing one
    // later would crash, so the start stops here as for a missing file.
    if (!complete) {
        plat::free_module(library);
        return 0;
    }
    edition_entries = e;
    edition_instance = library;
    return 1;
}

void free_edition_library()
{
    if (!edition_instance) return;
    // Cleared before the module goes, so that no pointer into unloaded code stays in the table.
    edition_entries = EditionEntries{};
    plat::free_module(edition_instance);
    // Emptying the reference lets a later load start afresh and makes a second free do nothing.
    edition_instance = {};
}

long edkit32me(long id, char* text) { return edition_entries.me != nullptr ? edition_entries.me(id, text) : 0; }
long edkit32nac() { return edition_entries.nac != nullptr ? edition_entries.nac() : 0; }
bool edkit32rfc() { return edition_switch_of(edition_entries.rfc); }
bool edkit32sus() { return edition_switch_of(edition_entries.sus); }
bool edkit32nais() { return edition_switch_of(edition_entries.nais); }
bool edkit32faib() { return edition_switch_of(edition_entries.faib); }
bool edkit32sch() { return edition_switch_of(edition_entries.sch); }
bool edkit32sngmp() { return edition_switch_of(edition_entries.sngmp); }
bool edkit32srfi() { return edition_switch_of(edition_entries.srfi); }
bool edkit32stfi() { return edition_switch_of(edition_entries.stfi); }
bool edkit32ssap() { return edition_switch_of(edition_entries.ssap); }

void edkit32gpn(char* out)
{
    // Without the export the buffer becomes an empty string, so set_help_names reads no document
    // name from it; a null buffer is left alone only on this fallback path, since the export
    // receives it unchecked.
    if (edition_entries.gpn != nullptr) edition_entries.gpn(out);
    else if (out != nullptr) out[0] = 0;
}

char* edkit32gwmu(int id) { return edition_entries.gwmu != nullptr ? edition_entries.gwmu(id) : nullptr; }

void edkit32bwm(void* menu, unsigned long position)
{
    if (edition_entries.bwm != nullptr) edition_entries.bwm(menu, position);
}

void* edkit32bsm(char** names, unsigned long* ids, unsigned long count)
{
    return edition_entries.bsm != nullptr ? edition_entries.bsm(names, ids, count) : nullptr;
}
