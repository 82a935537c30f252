// Text at the tool's edges: the terminal and the command line speak UTF-8, the library speaks
// UTF-16 and, in its messages, the ANSI code page.
#pragma once

#include <cstdio>
#include <string>

struct SyncError;

namespace tool {

// Text in the ANSI code page (as the library's messages are) as UTF-8.
std::string ansiToUtf8(const char* text, size_t length);
std::string ansiToUtf8(const char* text);

// UTF-16 as UTF-8; a lone surrogate becomes U+FFFD.
std::string utf16ToUtf8(const char16_t* text, size_t length);
std::string utf16ToUtf8(const std::u16string& text);

// UTF-8 as UTF-16 (file names for the library's file layer); malformed bytes become U+FFFD.
std::u16string utf8ToUtf16(const std::string& text);

// The XML reader counts lines from 0 in its syntax errors; editors and xmllint count from 1. An
// error of the reader (0xE1050001) raised at `zeroBasedLine` comes back with the line counted from 1;
// any other error comes back as it was.
SyncError withLineFromOne(const SyncError& error, unsigned zeroBasedLine);

// Shows `error` on standard error as "quorin-tool: error 0xCODE: text".
void showSyncError(const SyncError& error);

// The text quoted for JSON (with the quotes), control characters escaped.
std::string jsonQuoted(const std::string& utf8);

}  // namespace tool
