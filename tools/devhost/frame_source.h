#pragma once
// Where devhost's frames come from: a byte stream cut into fixed-size frames,
// or a serial line where a frame is one burst of bytes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace p7 {

class FrameSource {
public:
    enum class Next { Frame, End, Stopped };
    virtual ~FrameSource() = default;

    // Waits for the next frame of exactly the frame size.
    virtual Next next(std::vector<unsigned char>& frame) = 0;

    // Bursts of the wrong length (serial) or trailing bytes short of a frame (stream).
    std::uint64_t dropped() const { return dropped_; }

    // A one-line description for standard error once the source is ready.
    virtual std::string describe() const = 0;

protected:
    std::uint64_t dropped_ = 0;
};

// "-" is standard input. Throws Failure(kExitIo).
std::unique_ptr<FrameSource> openStream(const std::string& path, std::size_t frameSize);

// Opens the device in raw mode at `baud`. A burst ends after `gapMs` of
// silence; 0 chooses four character times, at least 10 ms. Throws
// Failure(kExitIo), or Failure(kExitUsage) for an unsupported speed.
std::unique_ptr<FrameSource> openSerial(const std::string& device, unsigned baud, unsigned gapMs,
                                        std::size_t frameSize);

}  // namespace p7
