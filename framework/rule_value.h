#pragma once
// One pending threshold-rule evaluation, queued by the host. Device code only
// counts the list, hands it to DoBatchCheckThreshold and empties it; it never
// creates an entry or reads a field.

#include <cstdint>
#include <string>

struct rule_value {
    std::int32_t ruleId = 0;
    std::string signalKey;
    std::string expression;
    float value = 0.0f;
    std::int32_t level = 0;
    std::string alarmId;
    std::string message;
    std::int64_t queuedAt = 0;  // host clock, seconds
};
