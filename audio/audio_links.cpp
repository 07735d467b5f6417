/*
 * Holds the shared link table; resetting assigns a new record, which restores every entry's
 * default.
 */
#include "audio/audio_links.h"

AudioLinks audio_links;

void reset_audio_links() { audio_links = AudioLinks{}; }
