#pragma once

namespace dorvik {

// The slots of the connection's one wait: the descriptor each watches, -1
// for one left out this time.
struct WaitSlots {
    int childOutput = -1; // netcat wrote
    int wakeUp = -1;      // a key or a signal arrived; emptied when it fires
    int childEnd = -1;    // netcat ended (a pidfd)
    int childInput = -1;  // netcat's input has room
    int console = -1;     // standard output has room
    int childErrors = -1; // netcat complained
    int peer = -1;        // the remote closed netcat's connection (a copy of its socket)
};

// What the wait found: each slot that fired, or that a signal cut it short.
struct WaitFound {
    bool interrupted = false;
    bool childOutput = false;
    bool childEnd = false;
    bool childInput = false;
    bool console = false;
    bool childErrors = false;
    bool peer = false;
};

// One wait on the slots, at most timeout milliseconds (-1: no bound).
// Throws EInOutError when the system refuses to wait: nothing would ever
// wake the loop again.
WaitFound WaitOn(const WaitSlots& slots, int timeout);

} // namespace dorvik
