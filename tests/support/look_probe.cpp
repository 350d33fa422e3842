// Asks the terminal it runs in for its look and writes the answers to a
// file, one "name=answer" a line: the cursor style (DECRQSS SP q), a
// private mode (DECRQM, ?12 is the cursor's blinking), the default colours
// and the cursor colour (OSC 10/11/12), palette entries (OSC 4), the colour
// stack (XTREPORTCOLORS), the cursor's place (CPR), and last
// the primary device attributes, which every terminal answers, so an
// answer that has not come before that one is "none".
// usage: look_probe FILE QUESTION... where QUESTION is style, fg, bg,
// cursor, stack, position, mode:N or palette:N; "steady" writes a steady
// block's CSI 2 SP q before the questions, in the same write, and "late"
// reads on for a while after the DA1 answer. An answer that came twice is
// named in "twice=", bytes after the DA1 answer in "late=", and "form=8-bit"
// says answers came in C1 form (after S8C1T). The file appears whole (renamed into place)
// once the terminal has answered, or after ten seconds.

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Question {
    std::string name;
    std::string bytes;
};

Question Ask(const std::string& name)
{
    const std::string osc = "\x1b]";
    if (name == "style") {
        return {name, "\x1bP$q q\x1b\\"};
    }
    // Colours asked with BEL: rxvt-unicode ends its answer to a question
    // ended by ST with a lone ESC.
    if (name == "fg" || name == "bg" || name == "cursor") {
        const char* number = name == "fg" ? "10" : name == "bg" ? "11" : "12";
        return {name, osc + number + ";?\a"};
    }
    if (name == "position") {
        return {name, "\x1b[6n"};
    }
    if (name == "stack") {
        return {name, "\x1b[#R"};
    }
    if (name == "steady") {
        return {name, "\x1b[2 q"};
    }
    if (name == "late") {
        return {name, ""};
    }
    if (name == "unknown") {
        return {name, "\x1bP$qx\x1b\\"};
    }
    if (name.starts_with("mode:")) {
        return {name, "\x1b[?" + name.substr(5) + "$p"};
    }
    if (name.starts_with("palette:")) {
        return {name, osc + "4;" + name.substr(8) + ";?\a"};
    }
    return {name, ""};
}

// The name an answer belongs to, and its value, from the answer's text
// without its introducer and terminator.
std::pair<std::string, std::string> Named(char kind, const std::string& body)
{
    if (kind == 'P') {
        return {body.ends_with(" q") ? "style" : "unknown", body};
    }
    if (kind == ']') {
        const std::size_t semi = body.find(';');
        const std::string number = body.substr(0, semi);
        const std::string value = semi == std::string::npos ? "" : body.substr(semi + 1);
        if (number == "10" || number == "11" || number == "12") {
            return {number == "10" ? "fg" : number == "11" ? "bg" : "cursor", value};
        }
        if (number == "4") {
            const std::size_t index = value.find(';');
            return {"palette:" + value.substr(0, index), index == std::string::npos ? "" : value.substr(index + 1)};
        }
        return {"osc:" + number, value};
    }
    if (body.ends_with("$y") && body.starts_with("?")) {
        const std::size_t semi = body.find(';');
        return {"mode:" + body.substr(1, semi - 1), body.substr(semi + 1, body.size() - semi - 3)};
    }
    if (body.ends_with("c") && body.starts_with("?")) {
        return {"da1", body};
    }
    if (body.ends_with("R") && !body.starts_with("?")) {
        return {"position", body.substr(0, body.size() - 1)};
    }
    if (body.ends_with("#Q")) {
        return {"stack", body};
    }
    return {"csi", body};
}

// Takes whole answers off the front of input into answers; true once the
// DA1 answer was among them.
bool TakeAnswers(std::string& input, std::map<std::string, std::string>& answers)
{
    for (;;) {
        // ESC and a byte, or after S8C1T their C1 form (CSI, DCS, OSC).
        const std::size_t esc = input.find_first_of("\x1b\x9b\x90\x9d");
        if (esc == std::string::npos || (input[esc] == '\x1b' && esc + 1 >= input.size())) {
            return false;
        }
        const bool c1 = input[esc] != '\x1b';
        const char kind = !c1 ? input[esc + 1] : input[esc] == '\x9b' ? '[' : input[esc] == '\x90' ? 'P' : ']';
        const std::size_t body = esc + (c1 ? 1 : 2);
        std::size_t end = std::string::npos;
        std::size_t bodyEnd = 0;
        if (kind == '[') {
            for (std::size_t i = body; i < input.size(); ++i) {
                const auto c = static_cast<unsigned char>(input[i]);
                if (c >= 0x40 && c <= 0x7e) {
                    end = i + 1;
                    bodyEnd = i + 1;
                    break;
                }
            }
        } else {
            for (std::size_t i = body; i < input.size(); ++i) {
                if (input[i] == '\a' || input[i] == '\x9c') {
                    end = i + 1;
                    bodyEnd = i;
                    break;
                }
                if (input[i] == '\x1b' && i + 1 < input.size() && input[i + 1] == '\\') {
                    end = i + 2;
                    bodyEnd = i;
                    break;
                }
            }
        }
        if (end == std::string::npos) {
            return false;
        }
        const auto [name, value] = Named(kind, input.substr(body, bodyEnd - body));
        input.erase(0, end);
        if (c1) {
            answers["form"] = "8-bit";
        }
        if (answers.contains(name)) {
            answers["twice"] += name + " ";
        }
        answers[name] = value;
        if (name == "da1") {
            return true;
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        (void)std::fputs("usage: look_probe FILE QUESTION...\n", stderr);
        return 2;
    }
    const std::string file = argv[1];
    std::vector<Question> questions;
    for (int i = 2; i < argc; ++i) {
        questions.push_back(Ask(argv[i]));
    }
    const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0) {
        return 1;
    }
    termios saved{};
    ::tcgetattr(tty, &saved);
    termios raw = saved;
    ::cfmakeraw(&raw);
    ::tcsetattr(tty, TCSANOW, &raw);

    std::string out;
    for (const Question& q : questions) {
        out += q.bytes;
    }
    out += "\x1b[c";
    (void)!::write(tty, out.data(), out.size());

    std::map<std::string, std::string> answers;
    std::string input;
    bool done = false;
    for (int waited = 0; !done && waited < 100; ++waited) {
        pollfd p{tty, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) {
            continue;
        }
        char buffer[256];
        const ssize_t n = ::read(tty, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        input.append(buffer, static_cast<std::size_t>(n));
        done = TakeAnswers(input, answers);
    }
    const bool late = std::ranges::any_of(questions, [](const Question& q) { return q.name == "late"; });
    for (int waited = 0; done && late && waited < 5; ++waited) {
        pollfd p{tty, POLLIN, 0};
        char buffer[256];
        const ssize_t n = ::poll(&p, 1, 100) == 1 ? ::read(tty, buffer, sizeof buffer) : 0;
        if (n > 0) {
            input.append(buffer, static_cast<std::size_t>(n));
        }
    }
    if (late && !input.empty()) {
        for (const char c : input) {
            answers["late"] += c == '\x1b' ? std::string("^[") : std::string(1, c);
        }
    }
    ::tcsetattr(tty, TCSANOW, &saved);

    std::string text;
    for (const Question& q : questions) {
        if (q.name == "steady" || q.name == "late") {
            continue;
        }
        const auto found = answers.find(q.name);
        text += q.name + "=" + (found == answers.end() ? "none" : found->second) + "\n";
    }
    for (const char* extra : {"twice", "late", "form"}) {
        if (answers.contains(extra)) {
            text += std::string(extra) + "=" + answers[extra] + "\n";
        }
    }
    const auto da1 = answers.find("da1");
    text += "da1=" + (da1 == answers.end() ? std::string("none") : da1->second) + "\n";
    const std::string temporary = file + ".part";
    FILE* f = std::fopen(temporary.c_str(), "w");
    if (f == nullptr) {
        return 1;
    }
    (void)std::fputs(text.c_str(), f);
    (void)std::fclose(f);
    return std::rename(temporary.c_str(), file.c_str()) == 0 ? 0 : 1;
}
