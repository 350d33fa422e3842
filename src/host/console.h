#pragma once

#include <array>
#include <atomic>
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

    // Throws EInOutError when the system refuses a write; the buffered bytes
    // are dropped then. A full non-blocking descriptor is waited for.
    void Write(std::initializer_list<std::string_view> pieces);
    void Flush();
    // From a signal handler on the writing thread, as the program ends: one
    // write of what the buffer holds, if it can go without waiting.
    void Salvage() noexcept;

    [[nodiscard]] bool IsTerminal() const noexcept { return terminal_; }

private:
    void Drain();

    int fd_;
    bool terminal_;
    // Atomic only so that Salvage, interrupting the writer, sees them whole.
    std::atomic<std::size_t> used_{0};
    std::atomic<bool> draining_{false};
    std::array<char, 256> buffer_{};
};

} // namespace dorvik
