// The system's proxy settings: the input's lines are the Internet Settings' "ProxyServer" and
// "ProxyOverride", the URL asked about and the proxy variables http_proxy, https_proxy and
// no_proxy; the route of the URL is decided from the registry, then from the variables, and the
// three bypass-list dialects are matched against the URL's host. Nothing is fetched or resolved.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "quorin/platform/posix/faults.h"
#include "quorin/platform/posix/posix.h"
#include "quorin/platform/posix/system_proxy.h"
#include "quorin/proxy/proxy_bypass.h"

using namespace quorin;

namespace {

std::vector<std::string> lines(const uint8_t* data, size_t size, size_t count) {
    std::vector<std::string> parts(count);
    size_t part = 0;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\n' && part + 1 < count) {
            ++part;
        } else if (data[i] != 0) {
            parts[part] += static_cast<char>(data[i]);
        }
    }
    return parts;
}

std::string regText(const std::string& value) {
    std::string escaped;
    for (char c : value) {
        if (c == '\\' || c == '"') escaped += '\\';
        if (c != '\r') escaped += c;
    }
    return escaped;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        // A name that is not a number is never looked up.
        posix::injectFault(posix::FaultPoint::Resolve, win32::WSAHOST_NOT_FOUND, 0, posix::FaultForever);
        return true;
    }();
    (void)ready;
    std::vector<std::string> part = lines(data, size, 6);
    std::string url = part[2].find("://") == std::string::npos ? "http://" + part[2] : part[2];

    std::string reg = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet "
                      "Settings]\r\n\"ProxyEnable\"=dword:00000001\r\n\"ProxyServer\"=\"" +
                      regText(part[0]) + "\"\r\n\"ProxyOverride\"=\"" + regText(part[1]) + "\"\r\n";
    posix::setRegistryText(HKEY_CURRENT_USER, reg.c_str());
    posix::ProxyRoute route;
    posix::findSystemProxyRoute(url.c_str(), &route);
    char proxy[512];
    posix::proxyUrlOf(route, proxy, sizeof proxy);

    posix::setRegistryText(HKEY_CURRENT_USER, "REGEDIT4\r\n");
    setenv("http_proxy", part[3].c_str(), 1);
    setenv("https_proxy", part[4].c_str(), 1);
    setenv("no_proxy", part[5].c_str(), 1);
    posix::findSystemProxyRoute(url.c_str(), &route);
    posix::findSystemProxyRoute(("https" + url.substr(url.find(':'))).c_str(), &route);
    posix::SystemProxyInfo info;
    posix::querySystemProxyInfo(&info);

    const char* host = part[2].c_str();
    for (BypassListStyle style : {BypassInternetExplorer, BypassFirefox, BypassCurl}) {
        char rule[64];
        matchBypassList(part[1].data(), static_cast<u32>(part[1].size()), style, BypassTarget{"http", host, 80}, rule,
                        sizeof rule);
    }
    return 0;
}
