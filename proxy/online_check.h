// Whether the machine is online at all, asked before a connection is opened so that a dial-up user
// is told to connect instead of waiting for a dialler or a time-out.
#pragma once

namespace quorin {

// WinINet's InternetGetConnectedState when the binding holds it. Otherwise: online unless
// Internet Explorer's "EnableAutodial" (HKEY_CURRENT_USER, Internet Settings) is nonzero, in which
// case online only when the local host name resolves to an address whose first byte is neither 0
// nor 127. A missing key means online; a failed host-name look-up with autodial on means offline.
// Never raises.
bool isNetworkAvailable();

}  // namespace quorin
