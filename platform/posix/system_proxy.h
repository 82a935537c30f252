// The system's proxy configuration on POSIX: what "the system's settings" (WinINet's
// INTERNET_OPEN_TYPE_PRECONFIG) mean here, as the route one URL takes.
//
// The settings are read on every call, in this order:
//   1. HKEY_CURRENT_USER "Software\Microsoft\Windows\CurrentVersion\Internet Settings" of the .reg
//      registry (platform/posix/registry.cpp):
//      - "AutoConfigURL" (REG_SZ): a proxy auto-configuration script (http://, https:// or file://
//        URL, or a plain path), evaluated for the URL; its answer decides, its first usable entry
//        first and the later ones as fall-backs. An https:// script is fetched with the server's
//        certificate verified (the system's CA store plus $QUORIN_CA_FILE), never without. A
//        script that cannot be fetched,
//        does not compile, throws, answers nothing usable, or runs past its time or memory budget
//        gives a direct connection, and the reason says why;
//      - "ProxyEnable" (REG_DWORD or a number as text) nonzero with "ProxyServer" (REG_SZ): one
//        proxy for every scheme ("host:port") or per-scheme entries ("http=h:p;https=h:p;socks=h:p",
//        scheme names in any case); a scheme without an entry uses "socks=" if present (SOCKS 4, as
//        WinINet does), else goes direct. "ProxyOverride" (REG_SZ) is the bypass list: entries
//        separated by ';' or white space, '*' and '?' as wildcards, an optional "scheme://" prefix
//        and ":port" suffix, and "<local>" for every host name without a dot;
//      - "ProxyEnable" 0, or set without "ProxyServer": direct.
//   2. Where the Internet Settings hold none of "AutoConfigURL", "ProxyEnable" and "ProxyServer"
//      (or there is no such key): the proxy variables as curl reads
//      them: for http `http_proxy` (lower case only), for https `https_proxy` then `HTTPS_PROXY`,
//      then `all_proxy` / `ALL_PROXY`; `no_proxy` / `NO_PROXY` is the bypass list (entries separated
//      by ',', "*" for every host, a name matching itself and its subdomains, a leading '.'
//      ignored, IPv4 and IPv6 addresses and CIDR ranges matching numeric hosts of their family).
//      A proxy value is "[scheme://][user[:password]@]host[:port]" with scheme http (the
//      default), https, socks4, socks4a, socks5 or socks5h; without a port curl's default 1080
//      applies (443 for https). The user and password go to that proxy (proxyUser below).
//   Without useAutoConfig (see findSystemProxyRoute) step 1 skips "AutoConfigURL".
//   3. Nothing set: direct.
// Loopback hosts are not bypassed unless a list says so (curl's habit, not recent Windows').
//
// Names the script resolves (dnsResolve, isResolvable, isInNet on a name, myIpAddress) go through
// the platform layer's gethostbyname, so setHostAddresses (platform/posix/posix.h) answers them in
// tests; myIpAddress asks the host's own name there and otherwise takes the first non-loopback
// IPv4 interface address, never the DNS.
//
// Nothing here raises, allocates on the library heap or keeps state between calls (beyond the
// script limits below); every call is independent and safe from any thread.
#pragma once

#include <stddef.h>

#include "quorin/platform/win32.h"

namespace quorin {
namespace posix {

enum class ProxyRouteKind {
    Direct,
    HttpProxy,   // a plain HTTP proxy; https goes through it with CONNECT
    HttpsProxy,  // an HTTP proxy reached over TLS (a script's "HTTPS host:port", https:// variables)
    Socks4,      // "socks=" of ProxyServer, a script's "SOCKS"/"SOCKS4", socks4:// and socks4a://
    Socks5,      // a script's "SOCKS5", socks5:// and socks5h://
};

// Which setting decided.
enum class ProxyRouteSource {
    Nothing,      // no setting at all: direct
    ProxyServer,  // "ProxyEnable"/"ProxyServer"/"ProxyOverride" of the Internet Settings
    Script,       // the "AutoConfigURL" script (also when it failed and the route fell back)
    Environment,  // the proxy variables
};

const size_t ProxyRouteHostSize = 256;
const size_t ProxyRouteReasonSize = 640;

// One place a request can go: a proxy, or a direct connection (kind Direct, empty host, port 0).
struct ProxyHop {
    ProxyRouteKind kind;
    char host[ProxyRouteHostSize];
    unsigned short port;
    bool proxyResolvesNames;
};

// A script may answer several entries ("PROXY a:1; PROXY b:2; DIRECT"); at most this many after
// the first are kept.
const unsigned MaxProxyFallbacks = 7;
const size_t ProxyCredentialSize = 128;

struct ProxyRoute {
    ProxyRouteKind kind;
    ProxyRouteSource source;
    // The proxy's host (a name or IPv4 text) and port; empty and 0 for Direct.
    char host[ProxyRouteHostSize];
    unsigned short port;
    // For Socks4 and Socks5: the proxy resolves the URL's host name itself (socks4a://, socks5h://);
    // otherwise the client resolves it.
    bool proxyResolvesNames;
    // True when a script failed (or gave nothing usable) and the route fell back to direct.
    bool fellBack;
    // The script's later entries, in its order: where a request goes when connecting to the one
    // before fails (as browsers and WinINet do). None for the other settings.
    ProxyHop fallbacks[MaxProxyFallbacks];
    unsigned fallbackCount;
    // The user name and password of a proxy variable ("http://user:pw@host:port", percent-decoded
    // as curl decodes them), for the proxy's Basic authentication; empty without them. They are
    // never part of `reason` nor of proxyUrlOf's text.
    char proxyUser[ProxyCredentialSize];
    char proxyPassword[ProxyCredentialSize];
    // Zero-terminated, for people: the setting, the script's answer or the bypass rule that
    // decided, e.g. "ProxyOverride entry \"127.0.0.1\" matches 127.0.0.1: direct".
    char reason[ProxyRouteReasonSize];
};

// Fills `route` for `url`, an absolute URL ("http://host[:port]/path", also https and ftp). Never
// fails: a URL that cannot be read, a missing or damaged setting and a failing script all give a
// route (direct, with the reason). Without `useAutoConfig` (WinINet's
// INTERNET_OPEN_TYPE_PRECONFIG_WITH_NO_AUTOPROXY) "AutoConfigURL" is passed over as if it were not
// there: only the manual settings count (ProxyEnable/ProxyServer, else the proxy variables).
void findSystemProxyRoute(const char* url, ProxyRoute* route, bool useAutoConfig = true);

// Fills `route` for `url` from the auto-configuration script at `scriptUrl` (http://, https://,
// file:// or a plain path), whatever the system's settings say: the script a session was handed
// (INTERNET_PER_CONN_AUTOCONFIG_URL), such as a Firefox profile's network.proxy.autoconfig_url.
// Fails as findSystemProxyRoute does: to a direct route with the reason.
void findScriptProxyRoute(const char* scriptUrl, const char* url, ProxyRoute* route);

// "HTTP proxy 127.0.0.1:3128", "direct": one hop for people (never with credentials).
void describeProxyHop(ProxyRouteKind kind, const char* host, unsigned short port, char* out, size_t size);

// Writes the proxy of `route` as libcurl's CURLOPT_PROXY names it ("http://host:port",
// "https://...", "socks4://", "socks4a://", "socks5://", "socks5h://") into `buffer` (`size`
// bytes, zero-terminated). False, with an empty text, for a direct route or when it does not fit.
bool proxyUrlOf(const ProxyRoute& route, char* buffer, size_t size);
bool proxyUrlOf(const ProxyHop& hop, char* buffer, size_t size);

// The system's settings as one answer for every URL, in WinINet's own forms: what
// InternetQueryOptionA(NULL, INTERNET_OPTION_PROXY) reports under INTERNET_OPEN_TYPE_PRECONFIG.
//   - An "AutoConfigURL" script decides per URL, so the answer is no proxy list (`useProxy`
//     false); findSystemProxyRoute gives each URL's route.
//   - "ProxyEnable"/"ProxyServer"/"ProxyOverride" of the Internet Settings: `useProxy` when
//     enabled with a list; the list and the bypass list as the registry holds them.
//   - The proxy variables: "http=h:p" from http_proxy, "https=h:p" from https_proxy/HTTPS_PROXY,
//     "ftp=h:p" from ftp_proxy, all_proxy's HTTP proxy for the schemes without their own; all_proxy
//     alone as a lone "h:p", or "socks=h:p" for a SOCKS 4 server. SOCKS 5 and HTTPS proxies have
//     no form here and are left out. no_proxy in the ProxyOverride
//     dialect: "name" becomes "name;*.name", "*" stays, an IPv4 address stays, CIDR ranges of
//     /8, /16, /24 and /32 become "a.*", "a.b.*", "a.b.c.*" and the address; other ranges and
//     IPv6 entries are left out (see needsWinInet).
//   - A proxy variable that holds a user name and password, or a no_proxy entry that the
//     ProxyOverride dialect cannot hold (IPv6 addresses and ranges, other IPv4 ranges), sets
//     `needsWinInet`: the lists name the proxy without credentials and the entries that have a
//     form, and InternetQueryOptionA answers INTERNET_OPEN_TYPE_PRECONFIG instead of
//     INTERNET_OPEN_TYPE_PROXY, which tells the library to send through WinINet (this provider,
//     which authenticates to the proxy and applies no_proxy whole) instead of a socket transport
//     that would go without them.
struct SystemProxyInfo {
    bool useProxy;
    bool needsWinInet;
    char proxyList[1024];   // empty without a proxy
    char bypassList[2048];  // empty when none
};
void querySystemProxyInfo(SystemProxyInfo* info);

// InternetQueryOptionA of the WinINet provider for INTERNET_OPTION_PROXY without a handle: an
// INTERNET_PROXY_INFO (INTERNET_OPEN_TYPE_PROXY, or INTERNET_OPEN_TYPE_PRECONFIG for a proxy with
// credentials, the proxy list, the bypass list or null) with its
// texts after it in `buffer`, *bufferLength set to the bytes written; ERROR_INSUFFICIENT_BUFFER
// with the size needed when the buffer is short. It answers only while the system's settings name
// a manual proxy (querySystemProxyInfo's useProxy): otherwise FALSE with
// ERROR_INTERNET_INVALID_OPTION, so that a caller that asks the registry itself or another
// browser next still does. Any other option or a handle also gives ERROR_INTERNET_INVALID_OPTION.
BOOL WINAPI internetQueryProxyOption(HINTERNET handle, DWORD option, LPVOID buffer, DWORD* bufferLength);

// The budget of one script evaluation: compiling and running the script and its
// FindProxyForURL call together. Defaults: 2000 ms of run time and 32 MiB of script memory.
// Settable for tests and tools; 0 keeps the current value.
void setProxyScriptLimits(unsigned milliseconds, size_t memoryBytes);

// The largest script that is fetched and run (a larger one fails).
const size_t MaxProxyScriptSize = 1024 * 1024;

}  // namespace posix
}  // namespace quorin
