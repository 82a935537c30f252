// Runs a proxy auto-configuration script: JavaScript that defines FindProxyForURL(url, host) and
// may call the usual helper functions (isPlainHostName, dnsDomainIs, localHostOrDomainIs,
// isResolvable, isInNet, dnsResolve, myIpAddress, dnsDomainLevels, shExpMatch, weekdayRange,
// dateRange, timeRange, alert). The script is outside input: each evaluation runs in a heap of its
// own that is destroyed afterwards, within a time and a memory budget, and at most
// MaxScriptLookups name look-ups are made (later ones answer null).
//
// Names are resolved through the platform layer's gethostbyname (its hosts seam first).
// Safe from any thread; nothing is kept between calls.
#pragma once

#include <stddef.h>

namespace quorin {
namespace posix {

enum class ScriptOutcome {
    Answered,       // `answer` holds FindProxyForURL's result
    CompileFailed,  // the script is not valid JavaScript
    Threw,          // running the script or FindProxyForURL threw
    NoFunction,     // the script defines no FindProxyForURL
    NotText,        // FindProxyForURL returned something other than a string
    TimedOut,       // the time budget ran out
    OutOfMemory,    // the memory budget ran out
};

const unsigned MaxScriptLookups = 32;

// Evaluates `script` (`length` bytes, UTF-8 or Latin-1 text) and calls FindProxyForURL(url, host).
// The answer (zero-terminated, cut to `answerSize`) is written on Answered; on any other outcome
// `detail` (zero-terminated, cut to `detailSize`) says what happened, e.g. the error's message.
ScriptOutcome evaluateProxyScript(const char* script, size_t length, const char* url, const char* host,
                                  unsigned milliseconds, size_t memoryBytes, char* answer, size_t answerSize,
                                  char* detail, size_t detailSize);

// A short text for an outcome ("did not compile", "timed out", ...).
const char* scriptOutcomeText(ScriptOutcome outcome);

}  // namespace posix
}  // namespace quorin
