#pragma once
// devhost's command line.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace p7 {

struct Options {
    std::string plugin;
    std::string config;             // empty: an empty configuration object
    std::string frames = "-";       // file of fixed-size frames, "-" for standard input
    std::string serial;             // serial device; replaces --frames when set
    unsigned baud = 9600;
    unsigned gapMs = 0;             // silence that ends a serial burst; 0: from the baud rate
    std::size_t frameSize = 248;
    std::vector<std::string> query; // names asked after every round
    std::string cache;
    std::string history;
    std::uint64_t count = 0;        // stop after this many frame rounds; 0: until input ends
    unsigned dataId = 5151;
    bool help = false;
};

// The full --help text.
std::string helpText();

// Parses argv; throws Failure(kExitUsage) on any bad option. `all` in
// --query expands to `allNames`.
Options parseOptions(int argc, char** argv, const std::vector<std::string>& allNames);

}  // namespace p7
