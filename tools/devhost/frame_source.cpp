#include "tools/devhost/frame_source.h"

#include <cerrno>
#include <cstring>
#include <iostream>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "tools/common/descriptors.h"
#include "tools/common/failure.h"
#include "tools/common/serial_line.h"
#include "tools/common/stop_signal.h"

namespace p7 {

namespace {

[[noreturn]] void ioFailure(const std::string& what)
{
    throw Failure(kExitIo, what + ": " + std::strerror(errno));
}

// Waits until `fd` is readable (or hung up). -1 is no time limit.
Ready waitReadable(int fd, int timeoutMs) { return waitReady(fd, POLLIN, timeoutMs); }

class StreamSource : public FrameSource {
public:
    StreamSource(int fd, std::string name, std::size_t frameSize, bool owned)
        : fd_(fd), name_(std::move(name)), frameSize_(frameSize), owned_(owned)
    {
    }
    ~StreamSource() override
    {
        if (owned_)
            ::close(fd_);
    }

    Next next(std::vector<unsigned char>& frame) override
    {
        // A stop is taken between frames, however fast they come.
        if (StopSignal::requested())
            return Next::Stopped;
        frame.resize(frameSize_);
        std::size_t have = 0;
        while (have < frameSize_) {
            if (waitReadable(fd_, -1) == Ready::Stopped)
                return Next::Stopped;
            const ssize_t n = ::read(fd_, frame.data() + have, frameSize_ - have);
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (n < 0)
                ioFailure("cannot read frames from " + name_);
            if (n == 0) {
                if (have > 0)
                    ++dropped_;  // a partial frame at the end is no reading
                return Next::End;
            }
            have += static_cast<std::size_t>(n);
        }
        return Next::Frame;
    }

    std::string describe() const override
    {
        return "reading " + std::to_string(frameSize_) + "-byte frames from " + name_;
    }

private:
    int fd_;
    std::string name_;
    std::size_t frameSize_;
    bool owned_;
};

class SerialSource : public FrameSource {
public:
    SerialSource(const std::string& device, unsigned baud, unsigned gapMs, std::size_t frameSize)
        : device_(device), baud_(baud), frameSize_(frameSize)
    {
        const auto speed = serialSpeed(baud);  // the options let only these speeds through
        if (!speed)
            throw Failure(kExitUsage, "unsupported --baud " + std::to_string(baud));
        // A character is ten bit times (start, eight data, stop).
        const unsigned fourChars = (4u * 10u * 1000u + baud - 1) / baud;
        gapMs_ = gapMs != 0 ? gapMs : (fourChars < 10 ? 10 : fourChars);
        fd_ = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0)
            ioFailure("cannot open serial device " + device);
        if (!::isatty(fd_)) {
            const int saved = errno;
            ::close(fd_);
            errno = saved;
            ioFailure(device + " is not a serial device");
        }
        if (!setRawMode(fd_, *speed)) {
            const int saved = errno;
            ::close(fd_);
            errno = saved;
            ioFailure("cannot set raw mode on " + device);
        }
        burst_.reserve(frameSize_ + 1);
    }
    ~SerialSource() override { ::close(fd_); }

    Next next(std::vector<unsigned char>& frame) override
    {
        for (;;) {
            if (hungUp_)
                return Next::End;
            if (StopSignal::requested())
                return Next::Stopped;
            const Ready ready = waitReadable(fd_, burstLength_ > 0 ? static_cast<int>(gapMs_) : -1);
            if (ready == Ready::Stopped)
                return Next::Stopped;
            if (ready == Ready::TimedOut || !readChunk()) {
                if (endBurst(frame))
                    return Next::Frame;
            }
        }
    }

    std::string describe() const override
    {
        return "reading " + std::to_string(frameSize_) + "-byte bursts from " + device_ + " at " +
               std::to_string(baud_) + " baud, burst gap " + std::to_string(gapMs_) + " ms";
    }

private:
    // Reads what is there. False once the line has hung up.
    bool readChunk()
    {
        unsigned char chunk[512];
        const ssize_t n = ::read(fd_, chunk, sizeof chunk);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            return true;
        if (n <= 0) {  // 0 or EIO: the other end has gone
            hungUp_ = true;
            return false;
        }
        burstLength_ += static_cast<std::size_t>(n);
        // Only a burst of exactly the frame size is kept, so more is never stored.
        for (ssize_t i = 0; i < n && burst_.size() <= frameSize_; ++i)
            burst_.push_back(chunk[i]);
        return true;
    }

    // Closes the current burst; true when it was a frame.
    bool endBurst(std::vector<unsigned char>& frame)
    {
        if (burstLength_ == 0)
            return false;
        const bool whole = burstLength_ == frameSize_;
        if (whole) {
            frame.assign(burst_.begin(), burst_.end());
        } else {
            ++dropped_;
            std::cerr << "devhost: dropped a burst of " << burstLength_ << " bytes from " << device_
                      << " (frames are " << frameSize_ << ")" << std::endl;
        }
        burst_.clear();
        burstLength_ = 0;
        return whole;
    }

    std::string device_;
    unsigned baud_;
    unsigned gapMs_ = 10;
    std::size_t frameSize_;
    int fd_ = -1;
    std::vector<unsigned char> burst_;
    std::size_t burstLength_ = 0;
    bool hungUp_ = false;
};

}  // namespace

std::unique_ptr<FrameSource> openStream(const std::string& path, std::size_t frameSize)
{
    if (path == "-")
        return std::make_unique<StreamSource>(STDIN_FILENO, "standard input", frameSize, false);
    // Non-blocking: a FIFO is opened at once and its writer waited for in
    // poll, where a stop signal ends the wait. A FIFO reader opened before any
    // writer sees no hang-up until a writer has come and gone.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        ioFailure("cannot open frames " + path);
    return std::make_unique<StreamSource>(fd, path, frameSize, true);
}

std::unique_ptr<FrameSource> openSerial(const std::string& device, unsigned baud, unsigned gapMs,
                                        std::size_t frameSize)
{
    return std::make_unique<SerialSource>(device, baud, gapMs, frameSize);
}

}  // namespace p7
