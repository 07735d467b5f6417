#pragma once
// The mixer device and the plug-in host as the audio song chunks reach them.

// Installs them as the chunks' peers (once the mixer library is loaded).
void install_song_chunk_peers();
