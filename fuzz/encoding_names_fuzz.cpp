// Encoding names as a document or a server states them: normalised, then looked up.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "quorin/core/streams.h"
#include "quorin/errors/sync_error.h"
#include "quorin/text/encoding_names.h"

using namespace quorin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The input carries no terminating zero, so the copy supplies one; a zero byte inside the
    // input ends the name early for the calls taking c_str().
    std::string name(reinterpret_cast<const char*>(data), size);
    char key[EncodingKeyCapacity];
    char letters[EncodingLettersCapacity];
    try {
        i32 number = normaliseEncodingName(name.c_str(), key, letters);
        // Needs the key, letters and number from the normalising call above.
        encodingIdForName(key, letters, number);
        // A SyncError raised here skips the encoder lookup for this input.
        destroyStream(decoderForName(name.c_str(), EncodingNone));
        destroyStream(encoderForName(name.c_str(), EncodingNone));
    } catch (const SyncError&) {
    }
    return 0;
}
