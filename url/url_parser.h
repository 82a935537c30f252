// Recognition and parsing of URL text into the compact form of url.h, and the resolution of a
// reference against a base URL.
//
// Scheme prefixes, tried in this order and matched without regard to the letter case of ASCII
// letters: "http:", "https:", "ftp:", "aol:", "file:", "mailto:", "socks:". A scheme not among them
// stays part of the text. After the scheme, "//" and then "www." (any case) are folded into header
// bits; the host runs to the first '/', ':' or the end ('?' and '#' do not end it), except that a
// host beginning with '[' runs to its ']' (an IPv6 literal, kept with its brackets) when one comes
// before the first '/'; an ending ".com", ".net" or ".org" (any case, on a host of at least 4
// bytes) is folded into the domain.
//
// Resolution is deliberately simple: it joins texts and removes no dot segments, and a reference
// keeps no part of the base's query or fragment. Nothing here raises or allocates.
#pragma once

#include "quorin/core/types.h"
#include "quorin/url/url.h"

namespace quorin {

// Parses `text` (NUL-terminated; null is taken as "") into four components (starts point into
// `text` or into the base's components, never into new memory) and returns the header bits of the
// result (form bits only; reference count and interned bit 0).
//
// Without a base (`baseStarts` null), `formBits` give the form of a text that names no scheme.
// With a base, `formBits` are the base's header (only its form bits count) and the text is a
// reference resolved against the base's components:
//   - a text with a scheme of the table is absolute: the base plays no part;
//   - "//...": a network path; it keeps only the base's scheme;
//   - "/...": host and port of the base, directory and rest from the text, the base's form;
//   - anything else (the empty text too): host, port and directory of the base, the whole text as
//     rest, the base's form. A base with an empty directory gives the directory "/" when the text
//     is not empty, so the reference never runs into the base's host or port.
// A text with a scheme of its own takes nothing from `formBits`.
u32 parseUrl(u32 formBits, const char* const* baseStarts, const u32* baseLengths, const char* text,
             const char** starts, u32* lengths);

// The prefix of `scheme` as the parser recognises it ("http:", ...), "" for SchemeNone.
const char* schemePrefix(UrlScheme scheme);

// The port a URL of `scheme` uses when it names none: ftp 21, mailto 25, http 80, https 443,
// socks 1080, every other scheme 0.
u16 defaultPortOf(UrlScheme scheme);

}  // namespace quorin
