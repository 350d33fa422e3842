#pragma once

#include "host/fd.h"

#include <cstddef>
#include <string>
#include <thread>

namespace dorvik::bench {

// What the output measure sends: letters alone, or letters with an escape
// sequence (colours on and off, a cursor move) at the start of every 80 bytes.
enum class OutputText { Plain, Escapes };

// A service on 127.0.0.1 inside the benchmark, for one connection: sends
// bytes of text, then holds the connection until the peer goes.
class OutputSource {
public:
    OutputSource(OutputText text, std::size_t bytes);
    OutputSource(const OutputSource&) = delete;
    OutputSource& operator=(const OutputSource&) = delete;
    ~OutputSource();

    [[nodiscard]] std::string Port() const { return std::to_string(port_); }

private:
    void Serve(OutputText text, std::size_t bytes) const;

    Fd listener_;
    int port_ = 0;
    std::thread thread_;
};

// The first bytes of the text, repeating as the source sends it.
[[nodiscard]] std::string OutputBlock(OutputText text, std::size_t bytes);

} // namespace dorvik::bench
