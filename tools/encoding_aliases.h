// The encoding names that users of iconv and writers of HTML charsets type (latin1, shift_jis,
// sjis, gbk, big5, euc-kr, ...), mapped to the names the library's registry knows (iso-8859-1,
// cp932, ...). The registry itself knows only a few fixed names and the cp/windows forms with a
// number; the tool accepts both. A name maps only when the platform converts its code page.
#pragma once

#include <cstdio>
#include <string>

namespace tool {

// The registry's name for `name`: the name itself when the registry knows it, else the name an
// alias stands for ("sjis" -> "cp932"), else "" (an encoding the tool cannot use). A trailing "//"
// (as `iconv -l` writes its names) is ignored.
std::string registryEncodingName(const std::string& name);

// One line for each encoding the tool can use: the registry's name, then the other names that
// select it. The code pages are those the platform converts.
void printEncodingList(FILE* out);

}  // namespace tool
