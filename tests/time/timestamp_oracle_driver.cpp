// Answers one request per input line with the library's timestamps, for check_timestamps.py:
//   I <ticks>   the ISO 8601 text of the ticks ("-" for no text)
//   R <ticks>   the RFC 1123 text
//   Q <text>    parseIso8601: the ticks, or "fail"
//   P <text>    parseRfc1123: the ticks, or "fail"
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "quorin/time/timestamp.h"

int main() {
    std::ios::sync_with_stdio(false);
    std::string line;
    std::string out;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() < 2) {
            out += "bad request\n";
            continue;
        }
        const char kind = line[0];
        const std::string argument = line.substr(2);
        quorin::Timestamp time;
        char text[64];
        if (kind == 'I' || kind == 'R') {
            time.ticks = std::strtoull(argument.c_str(), nullptr, 10);
            quorin::u32 length = kind == 'I' ? time.toIso8601(text, sizeof text)
                                             : time.toRfc1123(text, sizeof text);
            out += length ? std::string(text, length) : std::string("-");
        } else if (kind == 'Q' || kind == 'P') {
            bool ok = kind == 'Q' ? time.parseIso8601(argument.c_str())
                                  : time.parseRfc1123(argument.c_str());
            out += ok ? std::to_string(time.ticks) : std::string("fail");
        } else {
            out += "bad request";
        }
        out += '\n';
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}
