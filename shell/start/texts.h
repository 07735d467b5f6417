#pragma once
// The program's texts. The program carries no texts, dialogs or menus of its own: they live
// in the language module beside it, named after the program file with a language code as
// its extension ("lumiseleng" beside "lumisel"), chosen by the thread locale with English as
// the fallback, and accepted only when its product version's major and minor numbers are the
// program's. Texts are read in numbered blocks: a block is named by its first number and holds
// the texts from there on up to the first number the module has no text for; every accessor
// loads its block at its first use and keeps it until the program ends.
// User-interface thread only.

#include <cstdint>
#include "platform/base/module.h"

// One block of texts, loaded in one piece: the pool holds every text with its terminating
// zero one after the other; texts[i] points at text number first + i.
struct TextBlock {
    char* pool;          // for freeing
    int16_t base;        // the block's first number - 1
    uint16_t count;      // number of texts
    char** texts;        // count pointers into the pool
};

// First numbers of the program's blocks.
enum TextBlockFirst : int32_t {
    kCommonTexts = 1,
    kTrackTexts = 1025,
    kMidiEditorTexts = 2049,
    kSetupTexts = 4097,
    kScoreTexts = 8193,
    kShellTexts = 10241,
    kSongTexts = 15361,
    kTempoTrackTexts = 16385,
    kAudioFileTexts = 20481,
    kAudioSystemTexts = 24577,
};

// The text of a number outside its block.
inline constexpr const char* kMissingText = "*.*.*.*.*.*.*.*";
// Room given to each text when it is read from the module.
inline constexpr int kTextRoom = 510;

// The loaded language module, or null.
plat::ModuleRef language_module();
// The primary language of the thread locale, read at the first load.
int16_t locale_language();
// 4, 17 or 18 when the program title got the suffix of that language, else 0.
int16_t title_suffix_language();

// Finds and loads the language module of the locale, else the English one; on failure shows
// the warning that names the last path tried and answers 0.
int16_t load_language_module();
// Frees the nine blocks other than the tempo-track block and frees the language module.
void release_language_texts();

// The number of consecutive texts from first on and the pool size they need (each text's
// length plus 1).
void count_block_texts(int32_t first, int32_t* count, int32_t* pool_size);
// The block from first on; null without a module, for an empty block or out of memory.
TextBlock* load_text_block(int32_t first);
void free_text_block(TextBlock* block);
// Text n of a block: the empty text for n = 0 or the number before the block's first,
// the marker outside the block, without a module or without a block.
const char* block_text(const TextBlock* block, int32_t n);

// The block accessors: each loads its block at the first use; empty texts when the block
// could not be loaded.
const char* common_text(int32_t n);
const char* track_text(int32_t n);
const char* midi_editor_text(int32_t n);
const char* setup_text(int32_t n);
const char* score_text(int32_t n);
const char* shell_text(int32_t n);
const char* song_text(int32_t n);
const char* tempo_track_text(int32_t n);
const char* audio_file_text(int32_t n);
const char* audio_system_text(int32_t n);
// Frees the block an accessor keeps, named by its first number; the accessor loads it anew
// at its next use.
void free_kept_block(int32_t first);
// Frees the tempo-track block (when its editor is released).
void free_tempo_track_texts();
// Frees the setup block (the dialog items' texts) at shut-down.
void free_setup_texts();
// Frees the score block (8193); score_text loads it again at its next use.
void free_score_texts();

// A block accessor, for resolve_text_ids.
using TextLookup = const char* (*)(int32_t n);
// In a null-terminated table of text pointers, every entry below 0x10000 is a text number
// and is replaced by the text the lookup answers for it.
void resolve_text_ids(TextLookup lookup, const char** table);

// Common text 17, kept at load for the number-text parser and the score editor.
const char* kept_common_text_17();

// The answer of load_versioned_library for a module whose version fits, when it was not to
// be loaded. No module handle has bit 31 set.
inline constexpr plat::ModuleRef kVersionAccepted{0x80000000u};

// The file's product version is checked against the program's (major and minor only): when
// it fits, the module is loaded (as data without code when as_data_file) or, when load is
// false, kVersionAccepted answers; otherwise a system-modal box tells of the mismatch. Null
// when the file is missing, versions cannot be read or do not fit.
plat::ModuleRef load_versioned_library(const char* path, bool load, bool as_data_file);

// The file's version (which 0) or product version (which 1) as most and least significant
// words; false when the file has no version record.
bool file_version_of(const char* file, int which, uint32_t out[2]);
bool program_file_version(uint32_t out[2]);
bool program_product_version(uint32_t out[2]);

// The first character of the locale's decimal separator; ',' when it is empty.
char decimal_separator();
