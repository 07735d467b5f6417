#pragma once
// The filter graph manager (class kClsidFilterGraph): holds filters by name, connects pins
// by media-type agreement alone (no converting filter is ever placed between two pins), and
// keeps the events its filters send in arrival order. For a video file it answers the video
// interfaces of platform/media/video/video_graph.h.

#include "platform/media/filters/filter_interfaces.h"

namespace plat::filters {

// A new graph with one reference, asked for `iid` (kIidGraphBuilder, kIidFilterGraph,
// kIidMediaEventSink, kIidMediaEvent, kIidMediaFilter, the video interfaces or IUnknown).
HResult create_filter_graph(const Guid& iid, void** out);
// Graph objects alive in the process (for the server's unload check).
int live_filter_graphs();

}  // namespace plat::filters
