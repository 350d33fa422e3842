/*
 * Prints the opening screen through the console and decides whether a connection may start. The
 * arguments are checked first, then the child program's presence, so each failure shows the title
 * with one problem line and returns false.
 */
#include "frontend/startup.h"

#include "frontend/child_path.h"
#include "frontend/texts.h"

#include <unistd.h>

namespace dorvik {

namespace {

using namespace text;

void ShowTitle(Console& console)
{
    console.Write({kLineEnd});
    console.Write({kRule, kLineEnd});
    console.Write({kYellow, kName, kReset, kTagline, kGreen, kChildName, kReset, kParagraphEnd});
}

// Takes the place of the connection details: the title, one labelled line with its subject in
// cyan, and a closing rule.
void ShowProblem(Console& console, std::string_view label, std::string_view subject)
{
    ShowTitle(console);
    console.Write({label, kCyan, subject, kReset, kLineEnd});
    console.Write({kRule, kParagraphEnd});
}

// No host or port starts with "-"; netcat would take such an argument as
// one of its options (-l listens, -e runs a program).
bool LooksLikeAnOption(std::string_view argument)
{
    return argument.starts_with('-');
}

} // namespace

bool ShowStartup(Console& console, std::span<const std::string_view> arguments)
{
    if (arguments.size() != 2 || LooksLikeAnOption(arguments[0]) || LooksLikeAnOption(arguments[1])) {
        ShowProblem(console, kUsageLabel, kUsageForm);
        return false;
    }
    // F_OK asks only whether the path exists, not whether it may be run.
    if (::access(kChildExecutable, F_OK) != 0) {
        ShowProblem(console, kMissingLabel, kChildPath);
        return false;
    }
    ShowTitle(console);
    console.Write({kHostLabel, arguments[0], kLineEnd});
    console.Write({kPortLabel, arguments[1], kParagraphEnd});
    console.Write({" ", kReverse, kHint, kReset, kLineEnd});
    console.Write({kRule, kParagraphEnd});
    return true;
}

} // namespace dorvik
