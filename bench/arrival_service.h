#pragma once

#include "host/fd.h"

#include <cstdint>
#include <optional>
#include <string>
#include <thread>

namespace dorvik::bench {

// Nanoseconds of the monotonic clock, the one every figure is read on.
[[nodiscard]] std::int64_t NowNs();

// An echo service on 127.0.0.1 inside the benchmark, for one connection,
// that tells the moment each piece arrived: a key's latency ends there. Its
// peer must be gone before it is.
class ArrivalService {
public:
    ArrivalService();
    ArrivalService(const ArrivalService&) = delete;
    ArrivalService& operator=(const ArrivalService&) = delete;
    ~ArrivalService();

    [[nodiscard]] std::string Port() const { return std::to_string(port_); }
    // Waits for the next piece received; the time it arrived.
    [[nodiscard]] std::optional<std::int64_t> NextArrival(int timeoutMs) const;

private:
    void Serve();

    Fd listener_;
    Fd notifyRead_;
    Fd notifyWrite_;
    int port_ = 0;
    std::thread thread_;
};

} // namespace dorvik::bench
