#pragma once
// Raw serial lines for the desk tools: no byte translation, no flow control,
// so a frame's bytes cross unchanged.

#include <optional>

#include <termios.h>

namespace p7 {

// The termios speed for `baud`, or nothing for a speed the tools do not offer.
std::optional<speed_t> serialSpeed(unsigned baud);

// The speeds serialSpeed accepts, for messages.
inline constexpr const char* kSerialSpeeds =
    "1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400";

// Puts the terminal `fd` in raw mode at `speed` and discards what it had
// received so far; a read returns what has arrived at once (VMIN 0, VTIME 0).
// False, with errno set, on failure.
bool setRawMode(int fd, speed_t speed);

}  // namespace p7
