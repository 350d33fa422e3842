#pragma once

#include "host/clock.h"
#include "host/thread.h"
#include "keyboard/key_ring.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace dorvik {

// Why the reader handed out nothing.
enum class InputEnding {
    None,
    EndOfInput,
    Failed,  // a read failed for good: no more input will come
    Refused, // the terminal gave no byte, by EIO or a read of nothing: the loop judges
};

// Reads one descriptor in pieces of up to 256 bytes and hands the bytes out
// one at a time, unchanged. Whether it is a terminal is asked once, here: a
// terminal that hung up no longer answers as one.
class InputReader {
public:
    explicit InputReader(int fd) noexcept;

    // The next byte; nothing when no byte can come now, and Ending() says
    // why. EINTR is tried again; EAGAIN waits until the descriptor is
    // readable.
    std::optional<std::uint8_t> Take();
    // Every byte of the last read has been handed out.
    [[nodiscard]] bool Drained() const noexcept { return position_ >= end_; }
    // The byte last handed out is the first of a read.
    [[nodiscard]] bool StartedARead() const noexcept { return position_ == 1; }
    // The last read took all the buffer holds: more may wait behind it.
    [[nodiscard]] bool Filled() const noexcept { return end_ == buffer_.size(); }
    [[nodiscard]] InputEnding Ending() const noexcept { return ending_; }

private:
    int fd_;
    bool terminal_;
    InputEnding ending_ = InputEnding::None;
    std::size_t position_ = 0;
    std::size_t end_ = 0;
    std::array<std::uint8_t, 256> buffer_{};
};

// The capture thread: stores every byte of its descriptor, with the time of
// the read that took it and where that read ended, in a key ring, and wakes
// the consumer once per read. It ends at the end of its input or when a
// read fails for good, marking the end in the ring either way. A read the
// terminal refused, or that gave nothing, is the relay loop's to judge; the
// thread waits at the ring's gate meanwhile.
class TCheckThread final : public TThread {
public:
    static constexpr std::size_t kStackSize = std::size_t{4} * 1024 * 1024;

    // The capture's stamps round up, so a key's age as the consumer's
    // truncating clock tells it is never more than the time it has waited.
    TCheckThread(KeyRing& ring, int fd, MillisecondSource clock = MillisecondClockRoundedUp);

protected:
    void Execute() override;

private:
    KeyRing& ring_;
    InputReader reader_;
    MillisecondSource clock_;
};

// Starts the one capture thread of the program on descriptor 0 and the
// process's key ring; returns the ring once the thread exists. Nothing ever
// stops or frees it. The thread keeps the signal mask of its creator, so
// signals meant for the main thread are blocked around this call.
KeyRing& StartKeyCapture();

} // namespace dorvik
