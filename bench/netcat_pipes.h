#pragma once

#include <termios.h>

namespace dorvik::bench {

// What both anchor relays share: the terminal raw and /bin/netcat on two
// pipes while the object lives; then netcat is ended and the mode put back.
class NetcatOnPipes {
public:
    NetcatOnPipes(const char* host, const char* port);
    NetcatOnPipes(const NetcatOnPipes&) = delete;
    NetcatOnPipes& operator=(const NetcatOnPipes&) = delete;
    ~NetcatOnPipes();

    [[nodiscard]] bool Started() const { return child_ > 0; }
    // netcat's standard input, to write keys to; its output, to read.
    [[nodiscard]] int Input() const { return input_; }
    [[nodiscard]] int Output() const { return output_; }

private:
    termios savedMode_{};
    bool terminal_ = false;
    int child_ = -1;
    int input_ = -1;
    int output_ = -1;
};

// One read of up to 255 bytes from one descriptor, written to another;
// false at the end of the input.
bool MoveChunk(int from, int to);

} // namespace dorvik::bench
