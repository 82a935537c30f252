// The one way the codec text streams swap their decoder or encoder. Internal to the text subsystem.
#pragma once

#include "quorin/core/streams.h"

namespace quorin {

// Releases the held codec through its release function, then holds `codec` with `release`. A codec
// that is handed back in again is not released: that would leave the stream holding a destroyed
// object. A null release function is taken as keepStream.
template <typename Codec>
inline void replaceHeldCodec(Codec*& held, ReleaseFn& heldRelease, Codec* codec, ReleaseFn release) {
    Codec* old = held;
    ReleaseFn oldRelease = heldRelease;
    if (old != codec && oldRelease) oldRelease(old);
    held = codec;
    heldRelease = release;
}

}  // namespace quorin
