#pragma once

// A TCP server on 127.0.0.1 that the test or the benchmark drives: it
// takes one connection, and sends, closes it or shuts down its sending side
// when told. Without GoogleTest.

#include "host/fd.h"

#include <string>
#include <string_view>

namespace dorvik::test {

class LoopbackPeer {
public:
    LoopbackPeer();

    [[nodiscard]] std::string Port() const { return port_; }
    // Waits for the connection; false if none came within timeoutMs.
    bool Accept(int timeoutMs);
    // Sends all of bytes; what it sends fits the socket's buffers, so the
    // call never waits for a reader.
    [[nodiscard]] bool Send(std::string_view bytes) const;
    // A FIN: the peer reads on.
    void ShutDownSending() const;
    void Close() { connection_.Reset(); }
    // What came in so far, and whether the other side has closed.
    std::string Received();
    [[nodiscard]] bool SawEnd() const { return sawEnd_; }

private:
    Fd listener_;
    Fd connection_;
    std::string port_;
    std::string received_;
    bool sawEnd_ = false;
};

} // namespace dorvik::test
