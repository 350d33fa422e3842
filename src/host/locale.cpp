#include "host/locale.h"

#include <langinfo.h>
#include <locale.h> // NOLINT(modernize-deprecated-headers): newlocale is POSIX, not in <clocale>

#include <cstdlib>
#include <string_view>

namespace dorvik {

namespace {

// The name setlocale(LC_CTYPE, "") would take.
std::string_view NamedLocale()
{
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') {
            return value;
        }
    }
    return "";
}

} // namespace

std::string LocaleCodeset()
{
    if (locale_t named = ::newlocale(LC_CTYPE_MASK, "", nullptr); named != nullptr) {
        std::string codeset = ::nl_langinfo_l(CODESET, named);
        ::freelocale(named);
        return codeset;
    }
    const std::string_view name = NamedLocale();
    const std::size_t dot = name.find('.');
    if (dot == std::string_view::npos) {
        return "";
    }
    const std::string_view codeset = name.substr(dot + 1);
    return std::string(codeset.substr(0, codeset.find('@')));
}

} // namespace dorvik
