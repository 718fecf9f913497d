#pragma once
// devhost's command line.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace p7 {

struct Options {
    std::string plugin;
    std::string config;        // empty: an empty configuration object
    std::string frames = "-";  // file of fixed-size frames, "-" for standard input
    std::string serial;        // serial device; replaces --frames when set
    unsigned baud = 9600;
    unsigned gapMs = 0;  // silence that ends a serial burst; 0: from the baud rate
    std::optional<std::size_t> frameSize;  // not given: the device kind's
    std::optional<std::uint32_t> dataId;   // not given: the device kind's
    std::string query;                     // --query as given; names are known once the kind is
    std::string cache;
    std::string history;
    std::uint64_t count = 0;  // stop after this many frame rounds; 0: until input ends
    bool logSaves = false;    // a line on standard error as each step of a save begins
    bool help = false;
};

// The full --help text.
std::string helpText();

// Parses argv; throws Failure(kExitUsage) on any bad option.
Options parseOptions(int argc, char** argv);

// The names --query asks for: "all" is the kind's names (`all`, or nullptr
// for a kind devhost does not know, which is a usage error).
std::vector<std::string> queryNames(const std::string& query, const std::vector<std::string>* all);

}  // namespace p7
