#pragma once
// The score editor's place in the program: its start-up (the symbol type table's pool
// indexes), its shut-down, and its window handler for the main commands and the MIDI track
// class. The program calls install_score_editor once before the shell starts.

void install_score_editor();
void load_score_editor();
void free_score_editor();
