#pragma once
// The start of the mixer chunk fuzz targets: a closed audio system with its bus set, and the
// test's mixer and plug-in host double as the chunks' peers.

#include <string>

#include "audio/fuzz/closed_audio_system.h"
#include "audio/system/host_busses.h"
#include "audio/tracks/song_chunks.h"
#include "audio/tests/chunk_peers_double.h"
#include "shell/dialogs/question_boxes.h"

inline ChunkPeersDouble& start_chunk_fuzz()
{
    static ChunkPeersDouble* peers = nullptr;
    if (peers == nullptr) {
        make_closed_audio_system("");
        set_question_responder([](int16_t, const std::string&, const std::string(&)[3]) { return int16_t{1}; });
        make_host_busses();
        peers = new ChunkPeersDouble();
    }
    *peers = ChunkPeersDouble{};
    set_audio_chunk_peers(peers);
    host_busses->reset();
    return *peers;
}
