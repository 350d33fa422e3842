// Translation and ReplaceAll against a model written the slow, obvious way.
#include "keyboard/key_translation.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// Restarts the scan from the front after every replacement, one byte
// comparison at a time.
std::string ModelReplaceAll(std::string_view find, std::string_view replacement, std::string text)
{
    if (find.empty()) {
        return text;
    }
    for (bool changed = true; changed;) {
        changed = false;
        for (std::size_t i = 0; i + find.size() <= text.size(); ++i) {
            bool match = true;
            for (std::size_t j = 0; j < find.size(); ++j) {
                if (text[i + j] != find[j]) {
                    match = false;
                    break;
                }
            }
            if (match) {
                text = text.substr(0, i) + std::string(replacement) + text.substr(i + find.size());
                changed = true;
                break;
            }
        }
    }
    return text;
}

void Check(bool ok)
{
    if (!ok) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);

    std::string translated = input;
    dorvik::TranslateKeys(translated);
    std::string model = input;
    for (const dorvik::KeyTranslation& rule : dorvik::KeyTranslations) {
        model = ModelReplaceAll(rule.find, rule.replacement, model);
    }
    Check(translated == model);

    // The first bytes, split at a NUL, as a find and replacement of their own
    // that cannot grow without end (no replacement holds its find).
    const std::size_t split = input.find('\0');
    if (split != std::string::npos && split > 0 && split < 8) {
        const std::string find = input.substr(0, split);
        const std::string rest = input.substr(split + 1);
        const std::string replacement = rest.substr(0, std::min<std::size_t>(rest.size(), find.size() - 1));
        const std::string text = rest.substr(replacement.size());
        std::string ours = text;
        dorvik::ReplaceAll(find, replacement, ours);
        Check(ours == ModelReplaceAll(find, replacement, text));
    }
    return 0;
}
