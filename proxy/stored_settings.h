// The user's choice of how the library reaches the network, stored under HKEY_CURRENT_USER
// "Software\Quorin" (read, never written), and the fallbacks it defers to: Internet Explorer's
// settings, then Netscape's, then a direct connection.
//
// Values of the key, all optional:
//   "ProxySettings" (REG_SZ)  its first character selects the mode: D direct, H "HttpProxy",
//                             S "SocksProxy", E/I/M Internet Explorer, W Internet Explorer through
//                             WinINet, N Netscape only (letters in either case); anything else, or
//                             no usable value, the default chain;
//   "HttpProxy", "SocksProxy" (REG_SZ) host, optionally followed by ':' and a port;
//   "NetscapeUser" (REG_SZ)   the Netscape profile to read; absent means the current one;
//   "NetscapeFlags"           the Netscape sources (REG_DWORD or a number as text), default 15.
#pragma once

#include "quorin/core/streams.h"
#include "quorin/core/types.h"
#include "quorin/http/connection_factory.h"
#include "quorin/http/http_request.h"
#include "quorin/http/http_response.h"
#include "quorin/http/progress_listener.h"
#include "quorin/proxy/proxy_setting.h"

namespace quorin {

// The key of the library's own settings under HKEY_CURRENT_USER.
extern const char StoredSettingsKeyPath[];

// What the Netscape step of readConfiguredProxySetting saw, for the per-URL decision and reports.
// Texts point into the same scratch area as the record.
struct ConfiguredProxyDetails {
    bool netscapeAsked;          // the Netscape sources were read
    bool netscapeFound;          // ... and had data
    const char* netscapeUser;    // the stored "NetscapeUser" they were asked with; null: the current one
    const char* netscapeBypass;  // network.proxy.no_proxies_on of the profile's manual proxy, or null
};

// Fills `setting` from the stored mode and its fallbacks, writing its texts into the scratch area
// [scratch, scratchEnd) (ProxyScratchSize bytes in the configured connection). The results:
//   0x0001 direct (letter D, or the end of the chain); 0x0402 / 0x0403 the stored HTTP proxy or
//   SOCKS server, port 80 / 1080 unless the value names one, host null when the value is missing;
//   Internet Explorer's record (0x02xx), with ProxyViaWinInet set for W; Netscape's record (0x01xx);
//   0x0100 for N when Netscape has no data at all. Netscape data that holds no usable proxy (a
//   browser that connects directly, or whose proxy fields are empty) goes on to 0x0001, direct,
//   rather than to a record that makes every connection fail. Raises nothing: a missing key,
//   value or type falls through. `details`, when not null, receives what the Netscape step saw.
void readConfiguredProxySetting(ProxySetting* setting, char* scratch, char* scratchEnd,
                                ConfiguredProxyDetails* details = nullptr);

// Sends `request` the way the stored settings say for its URL (decideProxyRoute of
// proxy/proxy_decision.h: readConfiguredProxySetting, then the bypass list of the browser whose
// proxy it is) through sendHttpRequest (http/connection_factory.h), with `body`, `length`, `listener`
// and `skipOnlineCheck` as given, and returns its result: the response, owned by the caller, or
// null when the setting names no usable transport (N without Netscape data, WinINet asked for but
// unavailable). An https URL takes WinINet whenever it is available, whatever the setting (see
// sendHttpRequest). Raises what sendHttpRequest raises.
HttpResponse* openConfiguredConnection(const HttpRequest& request, ByteSource* body, u64 length,
                                       HttpProgressListener* listener, bool skipOnlineCheck);

// openConfiguredConnection with the redirects handled as `redirects` says (connection_factory.h;
// the one above is this with RedirectsByTransport).
HttpResponse* openConfiguredConnection(const HttpRequest& request, ByteSource* body, u64 length,
                                       HttpProgressListener* listener, bool skipOnlineCheck,
                                       RedirectHandling redirects);

}  // namespace quorin
