#pragma once
// The master's outer face towards the host: the eight send buses' return levels and return
// ports, the chain of external buses (the host's own sample blocks and the submixer channels'
// input buses, addressed as master bus numbers past the output ports), and the load figures.
// All of it is set on the host's threads while the audio thread mixes: every setter stores
// single words, which the audio thread reads once per use.

#include <cstdint>

class SmMasterProcessor;

// Return level of send bus 0..7; every channel and submixer strip then rebuilds its sends.
void setSendReturnLevel(int32_t bus, float level);
// The send effect of bus 0..7 returns into the output pair that holds port (a port below the
// output port count); otherwise nothing changes.
void setSendBusPort(int32_t bus, int32_t port);
// Buses in the external chain (host buses and submixer inputs).
int32_t externalBusCount();
// Every bus SM_addExternalBus made, linked or not, released with the master.
void releaseHostBuses(SmMasterProcessor& master);
