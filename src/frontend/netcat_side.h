#pragma once

#include "host/process.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dorvik {

// Without a pidfd or an eventfd the wait cannot be told of every event, so
// it looks again this often.
inline constexpr std::int64_t kFallbackWaitMilliseconds = 20;

// netcat's side of the connection: the child, the chunk its output comes
// through, and what is known of its streams and its end.
class NetcatSide {
public:
    static constexpr std::size_t kOutputChunk = 255;

    NetcatSide(std::string_view executable, std::string_view host, std::string_view port);

    TProcess child;
    bool mayHaveEnded = true; // the last wait did not watch its end, or saw it

    [[nodiscard]] bool Started() const noexcept { return child.ProcessId() > 0; }
    // Its output pipe has no writer left and is empty.
    [[nodiscard]] bool OutputEnded() const noexcept { return outputEnded_; }
    [[nodiscard]] bool ErrorsEnded() const noexcept { return errorsEnded_; }
    // One read of at most most bytes of its output, into the chunk; empty at
    // the end or on failure. Valid until the next read.
    std::string_view ReadOutput(std::size_t most = kOutputChunk) noexcept;
    // The same, for when the wait said the pipe is readable: nothing then
    // means the pipe has ended.
    std::string_view ReadReadyOutput() noexcept;
    // netcat's complaints are nobody's to read, but a full pipe would stop it.
    void DropErrors() noexcept;
    // The program's status for netcat's own end: its exit status, or
    // 128 + n for signal n.
    [[nodiscard]] int Status() const noexcept;
    // Without a pidfd only a look tells of its end.
    [[nodiscard]] std::optional<std::int64_t> Deadline(std::int64_t now) const noexcept
    {
        return child.EndNotifier() < 0 ? std::optional(now + kFallbackWaitMilliseconds) : std::nullopt;
    }

private:
    bool outputEnded_ = false;
    bool errorsEnded_ = false;
    std::array<char, kOutputChunk> OutputChunk{};
};

} // namespace dorvik
