#pragma once

namespace dorvik::bench {

// The least a relay with a capture thread does: that thread reads the
// terminal into a lock-free 256-slot ring and wakes the relay through an
// eventfd; the relay polls netcat's output and the eventfd, shows 255 bytes
// a read and writes the keys it took in one write. Netcat on pipes as in
// the floor relay. Runs until either side ends; the exit status.
int ThreadedRelay(const char* host, const char* port);

} // namespace dorvik::bench
