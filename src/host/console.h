#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <string_view>

namespace dorvik {

// The one way the program writes to its standard output. A statement's
// pieces go byte for byte into a 256-byte buffer; on a terminal each
// statement reaches the screen before the program goes on, elsewhere the
// bytes go out when the buffer is full and when the program ends.
class Console {
public:
    explicit Console(int fd) noexcept;
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;
    ~Console();

    // Throws EInOutError when the system refuses a write or takes only part
    // of it; the buffered bytes are dropped then.
    void Write(std::initializer_list<std::string_view> pieces);
    void Flush();

    [[nodiscard]] bool IsTerminal() const noexcept { return terminal_; }

private:
    void Drain();

    int fd_;
    bool terminal_;
    std::size_t used_ = 0;
    std::array<char, 256> buffer_{};
};

} // namespace dorvik
