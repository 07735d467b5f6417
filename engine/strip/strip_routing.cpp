// The routing exports: a channel's or submixer channel's output pair and send targets.
// Refusals are silent: the export answers 0 and changes nothing.

#include "engine/api/engine_state.h"
#include "engine/master/master_processor.h"
#include "engine/strip/track_manager.h"

namespace {

// A hardware port the master has a bus for, or an extra bus (a submixer input or an external bus).
bool portValid(int32_t port) {
    const SmMasterProcessor* master = smEngine.master;
    return master != nullptr && port >= 0 && port < master->outputPorts + master->extraBusCount;
}

bool outputPairValid(int32_t port) { return (port & 1) == 0 && portValid(port); }

bool sendTargetValid(int32_t send, int32_t target) {
    return send >= 0 && send < kSmStripSends && target >= -kSmSendBuses && (target < 0 || portValid(target));
}

}  // namespace

int32_t SM_setChannelBus(int32_t channel, int32_t port) {
    SmTrack* track = openChannelTrack(channel);
    if (track == nullptr || !outputPairValid(port)) return 0;
    track->outputLatency = smEngine.outputLatency;
    track->strip.setOutputPorts(port, port + 1);
    return 1;
}

int32_t SM_getChannelBus(int32_t channel) {
    const SmTrack* track = openChannelTrack(channel);
    return track != nullptr ? track->strip.portLeft : 0;
}

int32_t SM_setChannelFxBus(int32_t channel, int32_t send, int32_t target) {
    SmTrack* track = openChannelTrack(channel);
    if (track == nullptr || !sendTargetValid(send, target)) return 0;
    track->strip.setSendTarget(send, target);
    return 1;
}

int32_t SM_getChannelFxBus(int32_t channel, int32_t send) {
    const SmTrack* track = openChannelTrack(channel);
    return track != nullptr && send >= 0 && send < kSmStripSends ? track->strip.sendTarget[send] : 0;
}

int32_t SM_setSubmixerChannelBus(int32_t index, int32_t port) {
    SmChannelStrip* strip = openSubmixerStrip(index);
    if (strip == nullptr || !outputPairValid(port)) return 0;
    strip->setOutputPorts(port, port + 1);
    return 1;
}

int32_t SM_setSubmixerChannelFxBus(int32_t index, int32_t send, int32_t target) {
    SmChannelStrip* strip = openSubmixerStrip(index);
    if (strip == nullptr || !sendTargetValid(send, target)) return 0;
    strip->setSendTarget(send, target);
    return 1;
}
