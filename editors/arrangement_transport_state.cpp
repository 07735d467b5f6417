// The transport state the arrangement commands read, kept apart because the transport's
// header names redraw bits of its own.

#include "editors/arrangement_commands.h"
#include "sequencer/transport.h"

bool transport_solo_mode() { return transport_state.soloMode != 0; }

bool transport_tempo_track_on() { return transport_state.tempoTrack != 0; }
