// WinINet on POSIX: the module that LoadLibraryA("wininet.dll") gives when no other provider is
// registered under that name. Its entry points (wininet.cpp) carry HTTP and HTTPS over libcurl;
// its message table (wininet_messages.cpp) holds the texts of the ERROR_INTERNET_* and
// ERROR_HTTP_* codes for FormatMessageA with FORMAT_MESSAGE_FROM_HMODULE.
#pragma once

#include <stddef.h>

#include "quorin/platform/posix/posix.h"

namespace quorin {
namespace posix {

// The file name the module is found and shown under.
extern const char WinInetModuleName[];

// GetProcAddress on the module: one of the twelve entry points the library binds, else null.
FARPROC winInetEntryPoint(const char* name);

// The module's message table in the MESSAGETABLE layout (US English), as a new malloc'd blob
// (*blob, the caller frees it). False when memory is short.
bool buildWinInetMessageTable(MessageTableBlob* blob);

// Sets the certificate checks of every transfer of the provider on a curl easy handle (`easy`, a
// CURL*): the peer and its name always verified, against the system's CA store plus the bundle
// $QUORIN_CA_FILE names. Also used for the proxy scripts fetched over https.
void applyCertificateTrust(void* easy);

}  // namespace posix
}  // namespace quorin
