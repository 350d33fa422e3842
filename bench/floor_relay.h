#pragma once

namespace dorvik::bench {

// The least a relay of this design does: netcat on pipes, one thread, one
// poll() loop on the terminal and netcat's output, 255 bytes a read. Runs
// until either side ends; the exit status.
int FloorRelay(const char* host, const char* port);

} // namespace dorvik::bench
