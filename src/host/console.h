#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace dorvik {

// The one way the program writes to its standard output. A statement's
// pieces go byte for byte into a buffer; on a terminal each statement goes
// out before the program goes on, elsewhere the bytes go out 256 at a time
// and when the program waits or ends.
//
// Standard output is shared with whoever started us, so it is never made
// non-blocking. Outside the relay loop a statement waits for room; inside
// it (Defer) the loop sends only when poll says the descriptor takes bytes,
// so a reader that stopped reading never holds the loop.
class Console {
public:
    explicit Console(int fd) noexcept;
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;
    ~Console();

    // Throws EInOutError when the system refuses a write; the buffered bytes
    // are dropped then, and so is everything written afterwards: the
    // refusal is reported once. Where hang-ups are taken as the terminal's
    // going, a terminal that has hung up is no failure: it is gone, and
    // nothing more is written to it.
    void Write(std::initializer_list<std::string_view> pieces);
    // Sends everything, waiting for room.
    void Flush();

    // While deferred, Write only buffers.
    void Defer(bool deferred) noexcept { deferred_ = deferred; }
    // Bytes that should go out now; idle: the program is about to wait.
    [[nodiscard]] bool Due(bool idle) const noexcept;
    // One write of what is due, for when poll said the descriptor takes
    // bytes. An interrupted or refused-for-now write keeps its bytes.
    void Send(bool idle);
    // On the way out: what the descriptor takes without waiting, and the
    // rest is dropped.
    void SendWhatFits() noexcept;
    void Drop() noexcept
    {
        buffer_.clear();
        statementEnds_.clear();
    }

    // Whether a write that finds the terminal hung up means it is gone (the
    // program's own terminal) rather than refused.
    void TakeHangUpsAsGone(bool gone) noexcept { hangUpIsGone_ = gone; }
    // The terminal hung up, as a write found or as the caller says.
    void HangUp() noexcept
    {
        Drop();
        gone_ = true;
        refused_ = true;
    }
    [[nodiscard]] bool Gone() const noexcept { return gone_; }

    [[nodiscard]] std::size_t Pending() const noexcept { return buffer_.size(); }
    [[nodiscard]] int Handle() const noexcept { return fd_; }
    [[nodiscard]] bool IsTerminal() const noexcept { return terminal_; }

private:
    [[nodiscard]] std::size_t DueBytes(bool idle) const noexcept;
    // One write of at most count bytes; false when it must be tried again.
    bool WriteOnce(std::size_t count);

    int fd_;
    bool terminal_;
    bool deferred_ = false;
    bool refused_ = false;
    bool gone_ = false;
    bool hangUpIsGone_ = false;
    std::string buffer_;
    // On a terminal, where each deferred statement ends in buffer_: one
    // write never joins two of them, even after the terminal made them wait.
    std::vector<std::size_t> statementEnds_;
};

} // namespace dorvik
