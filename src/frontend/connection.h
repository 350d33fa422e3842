#pragma once

#include "frontend/job_control.h"
#include "frontend/netcat_side.h"
#include "frontend/peer_watch.h"
#include "frontend/remote_modes.h"
#include "frontend/shutdown.h"
#include "frontend/sources.h"
#include "frontend/terminal_kind.h"
#include "frontend/wait_slots.h"
#include "host/clock.h"
#include "host/console.h"
#include "host/signals.h"
#include "keyboard/hot_keys.h"
#include "keyboard/key_ring.h"
#include "keyboard/outgoing_keys.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <string_view>

namespace dorvik {

// What the connection is doing, and so what its one wait waits for.
enum class Phase : std::uint8_t {
    Starting,  // netcat's first moments; keys and its output wait
    Relaying,  // keys to netcat, its output to the console
    Answering, // the terminal's answers to our questions come in before the remote's modes go off
    Stopping,  // before the job stops: the console's last bytes go out
    Resuming,  // continued: the pause before relaying again, or before stopping again in the background
    Reaping,   // the end has begun: netcat is ended, and the pause after it
    Closing,   // the end line goes out within a bound; then the terminal's mode goes back
    Draining,  // the end line waits for a slow reader
    Done,
};

// Whether the terminal is asked for its look: not where standard output
// reaches another terminal or none, nor where the questions would be shown
// as text; the colours not where their answers may come too late.
enum class Asking : std::uint8_t { Nothing, LookButTheColours, Look };

// One connection, as one loop. Each pass waits once, for the soonest
// deadline of its parts or an event on their descriptors, reads the clock
// once and hands that reading to every part it calls, and acts on what the
// wait found before it waits again: first the conditions that end the
// connection, then the phase's step. A phase just entered takes its first
// step in the next pass, before any wait.
class Connection {
public:
    // Where it reads and writes; each is the system's in the program and a
    // fake in the tests.
    struct Sources {
        KeyRing& keys;
        Console& console;
        NetcatSide& netcat;
        JobSignals& signals;
        Terminals& terminals;
        Waiter& waiter;
        MillisecondSource clock = MillisecondClock;
        ContinueSource continues = ContinueCount;
    };

    // aside: where the questions go when standard output is a pipe on to
    // the keys' terminal, or -1 when they go with the output; kind: what
    // the environment tells of the terminal.
    Connection(const Sources& sources, Asking asking, int aside = -1, TerminalKind kind = {});

    // From the start to the end line and the terminal's mode back; the exit
    // status, unless an ending signal's own action is the program's end. A
    // failure while relaying is reported as "!! exception 1", one at the end
    // as "!! exception 2"; the end goes on all the same.
    [[nodiscard]] int Run();

private:
    enum class Reason : std::uint8_t { ShiftF1, ChildEnded, Failure, Signal };
    // What follows once the answers to our questions are in and the
    // remote's modes are off.
    enum class Then : std::uint8_t { Stop, EndLine, FailureLine };

    void ReadClock() noexcept;
    void Enter(Phase phase) noexcept;
    void Pass();
    bool EndConditions();
    void Step(const WaitFound& found, bool waited);
    [[nodiscard]] int Timeout() const noexcept;
    WaitFound Wait();

    void Begin();
    void StartChild();
    void TakeTerminal();
    [[nodiscard]] bool ConsoleIdle() const noexcept;
    [[nodiscard]] bool OnTheWayToTheEnd() const noexcept { return phase_ >= Phase::Reaping; }

    // Relaying.
    void RelayStep(const WaitFound& found, bool waited);
    void LookAtConsole();
    [[nodiscard]] bool Showing() const noexcept;
    bool ShowReadyOutput();
    void ShowLastOutput();
    void HandleKeys(KeyBatch batch);
    void JudgeRefusedRead();

    // The answers to our questions, and the remote's modes off and on.
    void SwitchModesOff(Then then);
    [[nodiscard]] bool AnswersAwaited() noexcept;
    [[nodiscard]] std::int64_t AnswersUntil() noexcept;
    void AnswersStep(bool waited);
    void GoOn(Then then);
    void SwitchModesBackOn();

    // Job control (job_control.h) and the end (shutdown.h), as phases.
    void BeginStop(int signal);
    void StopStep();
    void KeepForLater(KeyBatch batch);
    void BeginResume(bool atOnce);
    void ResumeEnds();
    void Fail(const std::exception& failure, std::string_view line);
    void EndBy(Reason reason);

    KeyRing& keys_;
    Console& console_;
    NetcatSide& netcat_;
    JobSignals& signals_;
    Terminals& terminals_;
    Waiter& waiter_;
    MillisecondSource clock_;
    ContinueSource continues_;

    // The parts, each of which says when it is next due.
    OutgoingKeys keysOut_;
    RemoteModes modes_;
    PeerWatch peer_;
    JobControl jobs_;
    Shutdown shutdown_;

    Phase phase_ = Phase::Starting;
    bool entered_ = true;            // the phase has not taken its first step yet
    std::int64_t now_ = 0;           // the clock, read once a pass
    std::uint32_t continuesNow_ = 0; // the continues counted by then
    std::int64_t startEnds_ = 0;     // netcat's first moments
    // Waiting for the answers: in which phase it began, what then.
    Phase beforeAnswers_ = Phase::Relaying;
    Then then_ = Then::Stop;
    bool answersGivenUp_ = false;

    bool busy_ = true; // the last pass did something: look again at once
    bool shiftF1_ = false;
    bool consoleAway_ = false; // another job has standard output's terminal
};

} // namespace dorvik
