#pragma once
// One round as devhost reports it: a single JSON line.

#include <cstdint>
#include <string>
#include <vector>

#include "tools/devhost/devhost_controller.h"

class VDeviceInterface;

namespace p7 {

struct QueryTally {
    std::uint64_t refused = 0;
};

// Builds the line (without its newline) for one sent record and asks the
// device for every name in `names`; refusals are counted in `tally`.
std::string roundLine(std::uint64_t seq, const char* source, const SentRecord& record,
                      const VDeviceInterface& device, const std::vector<std::string>& names,
                      QueryTally& tally);

}  // namespace p7
