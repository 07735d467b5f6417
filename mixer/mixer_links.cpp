/*
 * Defines the shared link table, whose entries start as no-ops.
 */
#include "mixer/mixer_links.h"

MixerLinks mixer_links;
