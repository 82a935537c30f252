// proxy-discovery: how the library would reach the web now. It reads the stored setting under
// HKEY_CURRENT_USER "Software\Quorin", then Internet Explorer's and Netscape's settings, and
// prints the record it settles on. On POSIX the registry is the .reg file named by
// QUORIN_USER_REG.
#include <cstdio>

#include <quorin/proxy/proxy_setting.h>
#include <quorin/proxy/stored_settings.h>

int main() {
    static const char* const transports[] = {"none", "direct", "http", "socks4", "wininet"};
    static const char* const sources[] = {"built-in", "netscape", "internet-explorer", "?", "stored"};

    char scratch[quorin::ProxyScratchSize];
    quorin::ProxySetting record;
    quorin::readConfiguredProxySetting(&record, scratch, scratch + sizeof scratch);

    unsigned source = quorin::sourceOf(record);
    std::printf("kind 0x%04X\n", static_cast<unsigned>(record.kind));
    std::printf("transport %s%s\n", transports[quorin::transportOf(record)],
                quorin::viaWinInet(record) ? " (through WinINet)" : "");
    std::printf("source %s\n", source < 5 ? sources[source] : "?");
    std::printf("host %s\n", record.host ? record.host : "-");
    std::printf("port %u\n", static_cast<unsigned>(record.port));
    return 0;
}
