#pragma once
// The meter's facts as the host knows them: the record's 61 value fields
// (variable name, byte offset, whether the ct ratio scales the field) and
// the data id its records are sent under. Written out by hand, apart from
// kinds/power_7kq/, so that a wrong entry there shows.

#include <cstddef>

namespace p7 {

inline constexpr int kExpectedDataId = 5151;
// One frame (the record up to its stamp) and one record, in bytes.
inline constexpr std::size_t kExpectedFrameBytes = 248;
inline constexpr std::size_t kExpectedRecordBytes = 255;

struct ExpectedField {
    const char* name;
    std::size_t offset;
    bool scaled;
};

inline constexpr ExpectedField kExpectedFields[] = {
    {"pa", 4, true},         {"pb", 8, true},         {"pc", 12, true},
    {"pt", 16, true},        {"qa", 20, false},       {"qb", 24, false},
    {"qc", 28, false},       {"qt", 32, false},       {"sa", 36, false},
    {"sb", 40, false},       {"sc", 44, false},       {"st", 48, false},
    {"linePa", 52, false},   {"linePb", 56, false},   {"linePc", 60, false},
    {"linePt", 64, false},   {"lineQa", 68, false},   {"lineQb", 72, false},
    {"lineQc", 76, false},   {"lineQt", 80, false},   {"uaRms", 84, false},
    {"ubRms", 88, false},    {"ucRms", 92, false},    {"iaRms", 96, true},
    {"ibRms", 100, true},    {"icRms", 104, true},    {"itRms", 108, false},
    {"utRms", 112, false},   {"luaRms", 116, false},  {"lubRms", 120, false},
    {"lucRms", 124, false},  {"liaRms", 128, false},  {"libRms", 132, false},
    {"licRms", 136, false},  {"pfa", 140, false},     {"pfb", 144, false},
    {"pfc", 148, false},     {"pft", 152, false},     {"pga", 156, false},
    {"pgb", 160, false},     {"pgc", 164, false},     {"yuaub", 168, false},
    {"yuauc", 172, false},   {"yubuc", 176, false},   {"freq", 180, false},
    {"epa", 184, true},      {"epb", 188, true},      {"epc", 192, true},
    {"ept", 196, true},      {"eqa", 200, false},     {"eqb", 204, false},
    {"eqc", 208, false},     {"eqt", 212, false},     {"esa", 216, false},
    {"esb", 220, false},     {"esc", 224, false},     {"est", 228, false},
    {"lineEpa", 232, false}, {"lineEpb", 236, false}, {"lineEpc", 240, false},
    {"lineEpt", 244, false},
};
static_assert(sizeof kExpectedFields / sizeof kExpectedFields[0] == 61, "61 value fields");

// Offsets of the phase voltages and currents that decide a change.
namespace phase {
inline constexpr std::size_t ua = 84, ub = 88, uc = 92, ia = 96, ib = 100, ic = 104;
inline constexpr std::size_t it = 108, ut = 112;  // totals: never part of the change rule
}  // namespace phase

// The three failure texts of a value query, as UTF-8 bytes.
inline constexpr const char* kNotReady =
    "\xe6\x95\xb0\xe6\x8d\xae\xe6\x9c\xaa\xe5\xb0\xb1\xe7\xbb\xaa";
inline constexpr const char* kTimedOut =
    "\xe6\x95\xb0\xe6\x8d\xae\xe5\xb7\xb2\xe8\xb6\x85\xe6\x97\xb6";
inline constexpr const char* kUnknownName =
    "\xe4\xb8\x8d\xe6\x94\xaf\xe6\x8c\x81\xe5\x8f\x98\xe9\x87\x8f";

}  // namespace p7
