#pragma once
// The program's side of the edition library: loading "EDKIT32.DLL" at start-up and the
// edition's exports as ordinary functions. Until the library is loaded (and after a failed
// load) each answers as an edition without anything would: 0, false, null, no text.

#include "edition/edition_exports.h"
#include "platform/base/module.h"

// The library's instance; the shell takes the edition's dialog and about picture from it.
extern plat::ModuleRef edition_instance;

// Start-up step 1: loads the library and takes its exports. 1, or 0 when it cannot be
// loaded or lacks an export (the start-up sequence then stops at once).
int load_edition_library();
// Shut-down: frees the library; the exports answer their defaults again.
void free_edition_library();

long edkit32me(long id, char* text);
long edkit32nac();
bool edkit32rfc();
bool edkit32sus();
bool edkit32nais();
bool edkit32faib();
bool edkit32sch();
bool edkit32sngmp();
bool edkit32srfi();
bool edkit32stfi();
bool edkit32ssap();
void edkit32gpn(char* out);
char* edkit32gwmu(int id);
void edkit32bwm(void* menu, unsigned long position);
void* edkit32bsm(char** names, unsigned long* ids, unsigned long count);
