#pragma once

#include "keyboard/key_ring.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dorvik {

// One answer as read from the keys.
struct ParsedAnswer;

// The terminal's answers to the program's own questions, taken out of the
// keys before the hot keys look at them, so that none reaches netcat.
//
// The program's questions go out bracketed by two primary device
// attribute requests (DA1), which every terminal answers, in order: what
// comes before the first DA1 answer answers what was asked before it (the
// remote's questions, so it passes), what comes between the two answers
// ours, and a question whose answer has not come by the second will get
// none. The remote's own DA1 requests are counted so that their answers
// pass, exactly once. While nothing is open the keys pass untouched.
//
// No DA1 answer is awaited for ever: each has a bound from the moment it
// was asked, twice the longest round trip this terminal has taken (across
// no stop), at least kLeastWaitMilliseconds, and
// kUnmeasuredWaitMilliseconds while none is known. Past it the answer is
// taken for lost (a shell read it, or it was never written): the group
// closes with what came, and the count forgets it.
class TerminalAnswers {
public:
    // A cut answer's start waits this long for its rest, which the
    // terminal wrote with it (the key stage holds it).
    static constexpr std::int64_t kRestMilliseconds = 100;
    // Longer than any answer to our questions: beyond it, it is no answer.
    static constexpr std::size_t kMostAnswerBytes = 128;
    // A lone ESC's hold in the key path and a cut answer's rest: the least
    // an answer takes to be seen, however near the terminal.
    static constexpr std::int64_t kLeastWaitMilliseconds = kEscapeHoldMilliseconds + kRestMilliseconds;
    // Before any round trip is known: more than a far ssh link takes.
    static constexpr std::int64_t kUnmeasuredWaitMilliseconds = 2000;

    // The look's questions (terminal/look_questions.h) as the bytes that
    // ask the terminal, to be written to it at now; from here on their
    // answers are awaited.
    [[nodiscard]] std::string Ask(std::string_view questions, std::int64_t now);
    // The remote's output, as it goes to the terminal at now, asked for the
    // device attributes (CSI c, CSI 0 c, ESC Z where the terminal answers it).
    void RemoteAsksAttributes(std::int64_t now);
    // The remote switched the terminal's answers to 8-bit controls (S8C1T)
    // or back (S7C1T, a reset). Answers to what was asked before the switch
    // back may still come in C1 form: they are taken so until none is awaited.
    void EightBitAnswers(bool on) noexcept
    {
        eightBit_ = on;
        c1Answers_ = on || (c1Answers_ && !expected_.empty());
    }
    // C1 introducers may start answers now, and the terminal's keys (xterm
    // sends those with C1 controls too).
    [[nodiscard]] bool C1Answers() const noexcept { return c1Answers_; }
    // The terminal's text is UTF-8 (the locale's character set), where a C1
    // byte may continue a character; in any other a C1 byte is never text.
    void Utf8Text(bool utf8) noexcept { utf8_ = utf8; }

    // What the bytes at the start of text, an ESC or a C1 introducer, are
    // to the answers awaited: a key's byte, a whole answer that goes on to
    // netcat or is ours, or the start of one whose rest is still to come
    // (readFilled: text ends where a read that filled the reader's buffer
    // ended, so the terminal's queue may hold the rest).
    struct Verdict {
        enum class Act : std::uint8_t { Key, Pass, Drop, Hold } act;
        std::size_t length; // of the answer passed or dropped
    };
    [[nodiscard]] Verdict Judge(std::string_view text, bool readFilled, std::int64_t now);
    // Where the next answer may start in text, from at: an ESC, or with
    // 8-bit answers a C1 introducer that is not text. In UTF-8 text a C1
    // byte is text where it continues a well-formed character whose lead
    // byte came in the same read, or at the end of the keys before, in a
    // read that filled the buffer (the terminal's queue held the rest; a
    // terminal writes a character whole); reads: where the reads ended
    // that did not. Called over the keys in order, from 0.
    [[nodiscard]] std::size_t NextStart(std::string_view text, std::size_t at, const ReadEnds& reads = {}) noexcept;
    // The keys taken end here, in a read that filled the buffer or not: a
    // character cut there goes on in the next keys only where it did.
    void KeysEnd(std::string_view text, bool readFilled) noexcept;
    // An answer is awaited, once those whose bound has passed are given up.
    [[nodiscard]] bool Awaiting(std::int64_t now)
    {
        Expire(now);
        return !expected_.empty();
    }
    // A held start whose rest did not come goes on as typed keys: a key's
    // start (a lone ESC, Alt-[); an answer's start that may be ours does not.
    [[nodiscard]] bool HeldIsKeys(std::string_view held) const noexcept;
    // The program was stopped and continued: the bounds of the answers
    // still awaited start again, as what the terminal wrote meanwhile waits
    // in its queue unless a shell read it; now: the first look after it.
    void Continued(std::int64_t now) noexcept;

    // The answers to our questions of every group whose fence has come, in
    // the order they came, each whole as the terminal wrote it; what they
    // mean is the look's to read.
    [[nodiscard]] std::vector<std::string> TakeAnswers();
    // Questions of ours are awaiting their answers.
    [[nodiscard]] bool Open() const noexcept { return !groups_.empty(); }
    // When the last open group of ours is given up; none while none is open.
    [[nodiscard]] std::optional<std::int64_t> OpenUntil() const noexcept;
    // Gives up the answers whose bound has passed by now, as a take of keys would.
    void GiveUpLost(std::int64_t now) { Expire(now); }
    // How long a DA1 asked now is awaited.
    [[nodiscard]] std::int64_t Bound() const noexcept;
    // No answer is awaited: the keys pass untouched.
    [[nodiscard]] bool Idle() const noexcept { return expected_.empty(); }

private:
    // Whose DA1 answer comes next.
    enum class Attributes : std::uint8_t { Theirs, OursBefore, OursAfter };
    struct Awaited {
        Attributes whose;
        std::int64_t askedAt;
        std::int64_t until;
        bool timed; // asked since the last stop: its round trip counts
    };
    // Acts on a whole answer; true when it goes on to netcat.
    bool Take(const ParsedAnswer& answer, std::string_view bytes, std::int64_t now);
    void CloseGroup();
    // Gives up, oldest first, the DA1 answers whose bound has passed.
    void Expire(std::int64_t now);
    // The bound of a DA1 asked now.
    [[nodiscard]] std::int64_t Until(std::int64_t now) const noexcept;
    [[nodiscard]] bool MaybeOurs() const noexcept;

    std::deque<Awaited> expected_;
    bool inside_ = false; // between our first and second DA1 answer
    // The answers come so far to each open ask, oldest first.
    std::deque<std::vector<std::string>> groups_;
    std::vector<std::string> answered_;
    std::int64_t longestRoundTrip_ = -1; // none measured yet
    // A UTF-8 character begun: how many continuation bytes it still needs,
    // and the range of the next one.
    struct Utf8Claim {
        std::uint8_t owed = 0;
        std::uint8_t low = 0x80;
        std::uint8_t high = 0xbf;
    };
    // What a byte begins: a lead byte's character, or nothing.
    [[nodiscard]] static Utf8Claim LeadClaim(std::uint8_t byte) noexcept;
    void Settle() noexcept
    {
        if (expected_.empty()) {
            c1Answers_ = eightBit_;
        }
    }

    bool eightBit_ = false;  // the terminal answers in C1 form from now on
    bool c1Answers_ = false; // or did when something still awaited was asked
    bool utf8_ = true;
    Utf8Claim claim_;   // of the last byte scanned
    Utf8Claim carried_; // of the keys' end, where a full read cut a character
};

} // namespace dorvik
