// The texts of WinINet's error codes, as the module's message table. Codes are listed in
// ascending order; runs of consecutive codes become one block of the table.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "quorin/platform/posix/wininet_provider.h"

namespace quorin {
namespace posix {

namespace {

// Turns a static list of error codes and texts into one binary message table held in a single heap
// block. A first pass over the list measures the table, a second writes a block count, the block
// headers and then the text entries they point to. Both passes split the list at the same gaps
// between codes and take entry sizes from the same helper, so the measured size and the written
// bytes agree. The list must stay in ascending order for this grouping to give one block per run.
struct ErrorText {
    DWORD code;
    const char* text;
};

const ErrorText errorTexts[] = {
    {12001, "No more Internet handles can be allocated"},
    {12002, "The operation timed out"},
    {12003, "The server returned extended information"},
    {12004, "An internal error occurred in the Internet layer"},
    {12005, "The URL is invalid"},
    {12006, "The URL does not use a recognized protocol"},
    {12007, "The server name or address could not be resolved"},
    {12008, "A protocol with the required capabilities was not found"},
    {12009, "The option is invalid"},
    {12010, "The length is incorrect for the option type"},
    {12011, "The option value cannot be set"},
    {12012, "The Internet layer is shutting down"},
    {12013, "The user name was not allowed"},
    {12014, "The password was not allowed"},
    {12015, "The login request was denied"},
    {12016, "The requested operation is invalid"},
    {12017, "The operation has been canceled"},
    {12018, "The type of handle supplied is incorrect for this operation"},
    {12019, "The handle is in the wrong state for the requested operation"},
    {12020, "The request cannot be made on a proxy session"},
    {12021, "A required registry value could not be located"},
    {12022, "A required registry value was located but is an incorrect type or has an invalid value"},
    {12023, "Direct Internet access is not available"},
    {12024, "No context value was supplied"},
    {12025, "No status callback was supplied"},
    {12026, "There are outstanding requests"},
    {12027, "The information format is incorrect"},
    {12028, "The requested item could not be found"},
    {12029, "A connection with the server could not be established"},
    {12030, "The connection with the server was terminated abnormally"},
    {12031, "The connection with the server was reset"},
    {12032, "The request must be made again"},
    {12033, "The request to the proxy was invalid"},
    {12034, "User interaction is required to complete the operation"},
    {12036, "The handle already exists"},
    {12037, "The date in the certificate is invalid or has expired"},
    {12038, "The host name in the certificate is invalid or does not match"},
    {12039, "A redirect leads from a non-secure to a secure connection"},
    {12040, "A redirect leads from a secure to a non-secure connection"},
    {12041, "The content is not entirely secure"},
    {12042, "Data is being submitted on a non-secure connection"},
    {12043, "Data is being submitted on a non-secure connection"},
    {12044, "The server requests client authentication"},
    {12045, "The certificate authority is invalid or incorrect"},
    {12046, "Client authentication has not been correctly installed"},
    {12055, "The certificate contains errors"},
    {12150, "The requested header could not be located"},
    {12151, "The server did not return any headers"},
    {12152, "The server response could not be parsed"},
    {12153, "The supplied header is invalid"},
    {12154, "The request made to HttpQueryInfo is invalid"},
    {12155, "The header could not be added because it already exists"},
    {12156, "The redirection failed"},
    {12157, "An error occurred in the secure channel support"},
    {12160, "The HTTP request was not redirected"},
    {12163, "The Internet connection has been lost"},
    {12164, "The Web site or server indicated is unreachable"},
    {12165, "The designated proxy server cannot be reached"},
    {12166, "There was an error in the automatic proxy configuration script"},
    {12167, "The automatic proxy configuration script could not be downloaded"},
    {12168, "The redirection requires user confirmation"},
    {12169, "The security certificate is invalid"},
    {12170, "The security certificate has been revoked"},
};

// Taken from the array itself, so a text added to the list is counted without further edits.
const size_t ErrorTextCount = sizeof errorTexts / sizeof errorTexts[0];

// Bytes one entry takes: a 4-byte header, the text, its terminating zero, then padding up to a
// multiple of 4. "The URL is invalid" has 18 characters, so 4 + 18 + 1 = 23 is rounded up to 24.
size_t entrySize(const char* text) {
    return (4 + strlen(text) + 1 + 3) & ~static_cast<size_t>(3);
}

// Writes byte by byte, low byte first, so the result depends neither on the host's byte order nor
// on the alignment of p. Bits above the low 16 are dropped.
void put16(unsigned char* p, size_t value) {
    p[0] = static_cast<unsigned char>(value);
    p[1] = static_cast<unsigned char>(value >> 8);
}

void put32(unsigned char* p, DWORD value) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(value >> (8 * i));
}

}  // namespace

bool buildWinInetMessageTable(MessageTableBlob* blob) {
    size_t blocks = 0;
    size_t entries = 0;
    for (size_t i = 0; i < ErrorTextCount; ++i) {
        // A block starts at the first entry and wherever the code is not its predecessor plus 1:
        // 12036 after 12034 opens a second one. The i == 0 test must come first, as it keeps i - 1
        // inside the array.
        if (i == 0 || errorTexts[i].code != errorTexts[i - 1].code + 1) ++blocks;
        entries += entrySize(errorTexts[i].text);
    }
    // The block count takes 4 bytes and each block header 12: first code, last code and entry
    // offset. The list's six runs put the first text entry at 4 + 12 * 6 = 76.
    size_t size = 4 + 12 * blocks + entries;
    // The zero fill matters: it supplies each text's terminator and padding, which are not written
    // below.
    unsigned char* data = static_cast<unsigned char*>(calloc(1, size));
    if (!data) return false;
    put32(data, static_cast<DWORD>(blocks));
    unsigned char* block = data + 4;
    size_t offset = 4 + 12 * blocks;
    for (size_t i = 0; i < ErrorTextCount;) {
        size_t last = i;
        while (last + 1 < ErrorTextCount && errorTexts[last + 1].code == errorTexts[last].code + 1) ++last;
        put32(block, errorTexts[i].code);
        put32(block + 4, errorTexts[last].code);
        // The offset counts from the start of the table, not from this header.
        put32(block + 8, static_cast<DWORD>(offset));
        block += 12;
        // Advances the outer loop's index too, leaving it at last + 1, the start of the next run.
        for (; i <= last; ++i) {
            size_t length = entrySize(errorTexts[i].text);
            put16(data + offset, length);
            put16(data + offset + 2, 0);  // ANSI
            memcpy(data + offset + 4, errorTexts[i].text, strlen(errorTexts[i].text));
            offset += length;
        }
    }
    // The blob is filled in only here, so a failed allocation leaves the caller's struct
    // untouched.
    blob->language = 0x0409;
    blob->data = data;
    blob->size = size;
    return true;
}

}  // namespace posix
}  // namespace quorin
