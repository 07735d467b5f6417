/*
 * Puts the plug-in's own id over the core's and attaches the editor.
 */
#include "plugins/effects/roomshine/reverb_effect.h"

#include "plugins/effects/roomshine/reverb_editor.h"

ReverbEffect::ReverbEffect(OrbHostCallback host) : ReverbCore(host) {
    setUniqueId(kUniqueId);
    new ReverbEditor(this);  // becomes the plug-in's editor
}
