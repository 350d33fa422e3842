#pragma once

#include <string>

namespace dorvik {

// The character set of the locale the environment names for LC_CTYPE
// (LC_ALL, LC_CTYPE, LANG), as nl_langinfo(CODESET) gives it ("UTF-8",
// "ISO-8859-1", "ANSI_X3.4-1968" for C); where that locale is not installed,
// the part of its name after the dot ("utf8" of "de_DE.utf8"); empty where
// the name has none. The process's own locale is not changed.
[[nodiscard]] std::string LocaleCodeset();

} // namespace dorvik
