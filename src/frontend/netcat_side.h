#pragma once

#include "frontend/peer_watch.h"
#include "frontend/wait_slots.h"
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

// netcat's side of the connection: its process and its three pipes, the
// chunk its output comes through, what is known of its streams and its
// end, and its slots in the one wait. The process is the program's netcat
// (NetcatProcess) or a test's fake.
class NetcatSide {
public:
    static constexpr std::size_t kOutputChunk = 255;

    NetcatSide() = default;
    NetcatSide(const NetcatSide&) = delete;
    NetcatSide& operator=(const NetcatSide&) = delete;
    virtual ~NetcatSide() = default;

    // Starts it; does not wait for it.
    virtual void Start() = 0;
    [[nodiscard]] virtual bool Started() const noexcept = 0;
    // True until a look has collected it.
    [[nodiscard]] virtual bool Running() noexcept = 0;
    // Ends it and collects it.
    virtual void Terminate() noexcept = 0;
    [[nodiscard]] virtual int ExitCode() const noexcept = 0;
    [[nodiscard]] virtual int ExitSignal() const noexcept = 0;
    // Readable once it has ended; -1 where the kernel cannot tell.
    [[nodiscard]] virtual int EndNotifier() const noexcept = 0;
    [[nodiscard]] virtual TOutputPipeStream& Input() noexcept = 0;
    [[nodiscard]] virtual TInputPipeStream& Output() noexcept = 0;
    [[nodiscard]] virtual TInputPipeStream& Errors() noexcept = 0;
    // A copy of its connected socket, once it has connected.
    [[nodiscard]] virtual PeerLook FindConnection() = 0;

    // Its output pipe has no writer left and is empty.
    [[nodiscard]] bool OutputEnded() const noexcept { return outputEnded_; }
    // One read of at most most bytes of its output, into the chunk; empty at
    // the end or on failure. Valid until the next read.
    std::string_view ReadOutput(std::size_t most = kOutputChunk) noexcept;
    // The same, for when the wait said the pipe is readable: nothing then
    // means the pipe has ended.
    std::string_view ReadReadyOutput() noexcept;
    // The program's status for netcat's own end: its exit status, or
    // 128 + n for signal n.
    [[nodiscard]] int Status() const noexcept;

    // Its slots in the wait: its output while it is shown, its end while
    // relaying, its input while keys wait for room, its complaints always.
    void Watch(WaitSlots& slots, bool showing, bool relaying, bool sending) noexcept;
    // What the wait found of it: its complaints are read and dropped.
    void Found(const WaitSlots& slots, const WaitFound& found) noexcept;
    // It may have ended: the last wait did not watch its end, or saw it.
    [[nodiscard]] bool MayHaveEnded() const noexcept { return mayHaveEnded_; }
    // Without a pidfd only a look tells of its end.
    [[nodiscard]] std::optional<std::int64_t> Deadline(std::int64_t now) const noexcept
    {
        return EndNotifier() < 0 ? std::optional(now + kFallbackWaitMilliseconds) : std::nullopt;
    }

private:
    bool mayHaveEnded_ = true;
    bool outputEnded_ = false;
    bool errorsEnded_ = false;
    std::array<char, kOutputChunk> OutputChunk{};
};

// The program's netcat: a child process run from executable with host and port.
class NetcatProcess final : public NetcatSide {
public:
    NetcatProcess(std::string_view executable, std::string_view host, std::string_view port);

    void Start() override { child_.Execute(); }
    [[nodiscard]] bool Started() const noexcept override { return child_.ProcessId() > 0; }
    [[nodiscard]] bool Running() noexcept override { return child_.Running(); }
    void Terminate() noexcept override { child_.Terminate(); }
    [[nodiscard]] int ExitCode() const noexcept override { return child_.ExitCode(); }
    [[nodiscard]] int ExitSignal() const noexcept override { return child_.ExitSignal(); }
    [[nodiscard]] int EndNotifier() const noexcept override { return child_.EndNotifier(); }
    [[nodiscard]] TOutputPipeStream& Input() noexcept override { return child_.Input(); }
    [[nodiscard]] TInputPipeStream& Output() noexcept override { return child_.Output(); }
    [[nodiscard]] TInputPipeStream& Errors() noexcept override { return child_.Stderr(); }
    [[nodiscard]] PeerLook FindConnection() override
    {
        return LookForConnection(child_.ProcessId(), child_.EndNotifier());
    }

private:
    TProcess child_;
};

} // namespace dorvik
