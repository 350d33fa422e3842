#pragma once

#include "host/failure.h"
#include "host/fd.h"

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace dorvik {

class EProcess final : public Failure {
public:
    using Failure::Failure;
    [[nodiscard]] const char* Kind() const noexcept override { return "EProcess"; }
};

// Our reading end of one of the child's output pipes.
class TInputPipeStream {
public:
    TInputPipeStream() = default;
    explicit TInputPipeStream(Fd fd) noexcept : fd_(std::move(fd)) {}

    // Bytes that can be read without waiting; 0 when the query fails.
    [[nodiscard]] std::size_t NumBytesAvailable() const noexcept;
    // One read; 0 at end of file or on failure.
    std::size_t Read(char* into, std::size_t count) noexcept;
    [[nodiscard]] int Handle() const noexcept { return fd_.Get(); }
    void Close() noexcept { fd_.Reset(); }

private:
    Fd fd_;
};

// Our writing end of the child's standard input. It never blocks: a pipe
// takes what fits, a full one nothing, and Full() says so, so the caller
// keeps the rest and the child's output moving while it waits for room.
class TOutputPipeStream {
public:
    TOutputPipeStream() = default;
    explicit TOutputPipeStream(Fd fd) noexcept : fd_(std::move(fd)) {}

    // One write; the count written, 0 on failure or when the pipe is full.
    std::size_t Write(std::string_view bytes) noexcept;
    [[nodiscard]] bool Full() const noexcept { return full_; }
    [[nodiscard]] int Handle() const noexcept { return fd_.Get(); }
    void Close() noexcept { fd_.Reset(); }

private:
    Fd fd_;
    bool full_ = false;
};

enum TProcessOption : unsigned {
    poUsePipes = 1U << 0U,
};

// One child process: started once, collected once, freed by the destructor.
class TProcess {
public:
    std::string Executable;
    std::vector<std::string> Parameters;
    unsigned Options = 0;

    TProcess() = default;
    TProcess(const TProcess&) = delete;
    TProcess& operator=(const TProcess&) = delete;
    // Free: closes the streams. A child still running here is on a path that
    // never ended it (a failure); it is killed and collected so none outlives us.
    ~TProcess();

    // Forks and executes Executable with Parameters; does not wait. A child
    // that cannot execute ends with status 127. The child gets the signal
    // dispositions and mask we were started with, ignores the job's stops
    // (it is the connection, which runs on while we sleep) and is killed
    // if we die.
    void Execute();
    // True until a wait has collected the child.
    [[nodiscard]] bool Running() noexcept;
    // SIGTERM, then SIGKILL if it still runs, then waits for it.
    void Terminate() noexcept;
    [[nodiscard]] int ExitCode() const noexcept { return exitCode_; }
    // The signal that ended the child, when a Running test collected it so;
    // 0 otherwise.
    [[nodiscard]] int ExitSignal() const noexcept { return exitSignal_; }

    [[nodiscard]] TOutputPipeStream& Input() noexcept { return input_; }
    [[nodiscard]] TInputPipeStream& Output() noexcept { return output_; }
    [[nodiscard]] TInputPipeStream& Stderr() noexcept { return stderr_; }

    [[nodiscard]] pid_t ProcessId() const noexcept { return pid_; }
    // Readable once the child has ended (a pidfd); -1 where the kernel has none.
    [[nodiscard]] int EndNotifier() const noexcept { return pidfd_.Get(); }

private:
    void Collect(int status) noexcept;
    void WaitBlocking() noexcept;

    pid_t pid_ = 0;
    bool collected_ = false;
    int exitCode_ = 0;
    int exitSignal_ = 0;
    Fd pidfd_;
    TOutputPipeStream input_;
    TInputPipeStream output_;
    TInputPipeStream stderr_;
};

} // namespace dorvik
