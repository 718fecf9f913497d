#pragma once
// What the end-to-end tests share: the built programs, devhost's output
// lines, and meter frames.

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/value.h>

#include <fcntl.h>
#include <link.h>
#include <sys/file.h>
#include <unistd.h>

#include "device/device_kind.h"
#include "kinds/power_7kq/kind.h"
#include "kinds/power_7kq/fields.h"
#include "kinds/power_7kq/frame.h"
#include "tests/e2e/process.h"
#include "kinds/power_7kq/test_names.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/parse_json.h"
#include "tests/support/plugin_under_test.h"

// The meter's names, wherever its headers declare them.
using namespace p7;

inline std::string fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Where the last loadable segment's bytes end in `bytes`, an ELF file of
// this program's class.
inline std::size_t loadedEnd(const std::string& bytes)
{
    ElfW(Ehdr) header;
    std::memcpy(&header, bytes.data(), sizeof header);
    std::size_t end = 0;
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        ElfW(Phdr) segment;
        std::memcpy(&segment, bytes.data() + header.e_phoff + i * sizeof segment, sizeof segment);
        if (segment.p_type == PT_LOAD)
            end = std::max<std::size_t>(end, segment.p_offset + segment.p_filesz);
    }
    return end;
}

inline void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::vector<std::string> devhost(const std::vector<std::string>& args)
{
    std::vector<std::string> all = {"--plugin", p7::pluginUnderTest(power_7kq::kType)};
    all.insert(all.end(), args.begin(), args.end());
    return tool(P7_DEVHOST, all);
}

inline std::vector<std::string> meterSim(const std::vector<std::string>& args)
{
    return tool(P7_METER_SIM, args);
}

// Every line of devhost's standard output as JSON; a line that is not fails the test.
inline std::vector<Json::Value> rounds(const std::string& out)
{
    std::vector<Json::Value> parsed;
    for (const auto& line : lines(out))
        parsed.push_back(p7::parseJson(line));
    return parsed;
}

// The queried value called `name` in one output line (NaN if absent or an error).
inline double valueOf(const Json::Value& round, const std::string& name)
{
    for (const auto& entry : round["values"])
        if (entry["name"].asString() == name && entry.isMember("value"))
            return entry["value"].asDouble();
    return std::nan("");
}

using Bytes = std::vector<unsigned char>;

inline std::vector<Bytes> splitRecords(const std::string& bytes, std::size_t size)
{
    std::vector<Bytes> out;
    for (std::size_t at = 0; at + size <= bytes.size(); at += size)
        out.emplace_back(bytes.begin() + static_cast<long>(at),
                         bytes.begin() + static_cast<long>(at + size));
    return out;
}

inline float fieldOf(const Bytes& record, const std::string& name)
{
    const p7::Field* field = power_7kq::Fields::find(name);
    float value = 0.0f;
    if (field && record.size() >= field->offset + 4)
        std::memcpy(&value, record.data() + field->offset, sizeof value);
    return value;
}

// `count` frames of meter-sim with the given extra options, written at once,
// of the meter or of another kind of the build.
inline std::vector<Bytes> simFrames(int count, const std::vector<std::string>& extra = {},
                                    const p7::DeviceKindInfo& kind = p7::kKindInfo<power_7kq::Kind>)
{
    std::vector<std::string> args = {"--kind",        kind.type, "--count", std::to_string(count),
                                     "--interval-ms", "0"};
    args.insert(args.end(), extra.begin(), extra.end());
    const Outcome sim = run(meterSim(args));
    EXPECT_EQ(sim.status, 0) << sim.err;
    EXPECT_EQ(sim.out.size(), static_cast<std::size_t>(count) * kind.frameBytes);
    return splitRecords(sim.out, kind.frameBytes);
}

// Frames end to end, as a file or a pipe holds them.
inline std::string joined(const std::vector<Bytes>& frames)
{
    std::string bytes;
    for (const auto& f : frames)
        bytes.append(f.begin(), f.end());
    return bytes;
}

// A record devhost stored: the meter's data id, a simulated phase voltage
// and a stamp that is a date and a time.
inline ::testing::AssertionResult isMeterRecord(const Bytes& record)
{
    if (record.size() != sizeof(Power7kq_Data_t))
        return ::testing::AssertionFailure() << record.size() << " bytes";
    std::uint32_t id;
    std::memcpy(&id, record.data(), sizeof id);
    const float ua = fieldOf(record, "uaRms");
    const unsigned char* t = record.data() + offsetof(Power7kq_Data_t, stamp);
    const unsigned year = t[0] | (t[1] << 8);
    if (id != power_7kq::kDataId || !(ua > 220.0f && ua < 240.0f) || year < 2000 || t[2] < 1 ||
        t[2] > 12 || t[3] < 1 || t[3] > 31 || t[4] > 23 || t[5] > 59 || t[6] > 60)
        return ::testing::AssertionFailure()
               << "data id " << id << ", uaRms " << ua << ", stamp " << year << "-" << +t[2] << "-"
               << +t[3] << " " << +t[4] << ":" << +t[5] << ":" << +t[6];
    return ::testing::AssertionSuccess();
}

// Every value of an output line equals the field of `record` (float exactly).
inline void expectValuesOf(const Json::Value& round, const Bytes& record)
{
    ASSERT_EQ(round["values"].size(), power_7kq::kFields.size());
    for (const auto& field : power_7kq::kFields)
        EXPECT_EQ(static_cast<float>(valueOf(round, field.name)), fieldOf(record, field.name))
            << field.name;
}

// A record of the meter as devhost stores it: its data id, zeros, and a
// stamp that is a date and a time.
inline std::string meterRecord(std::uint32_t id = power_7kq::kDataId)
{
    std::string record(sizeof(Power7kq_Data_t), '\0');
    std::memcpy(&record[0], &id, sizeof id);
    const unsigned char stamp[7] = {0xea, 0x07, 12, 18, 10, 28, 20};  // 2026-12-18 10:28:20
    std::memcpy(&record[offsetof(Power7kq_Data_t, stamp)], stamp, sizeof stamp);
    return record;
}

// One line "TOOL: error: ..." that holds `message`, nothing on standard output.
inline void expectRefusal(const Outcome& o, const char* tool, int status,
                          const std::string& message)
{
    EXPECT_EQ(o.status, status) << o.err;
    EXPECT_EQ(o.out, "");
    const auto errLines = lines(o.err);
    ASSERT_EQ(errLines.size(), 1u) << o.err;
    EXPECT_EQ(errLines[0].rfind(std::string(tool) + ": error: ", 0), 0u) << errLines[0];
    EXPECT_NE(errLines[0].find(message), std::string::npos) << errLines[0];
}

// The first four bytes are the data id, the last seven the stamp.
inline bool sameReading(const Bytes& record, const Bytes& frame)
{
    return record.size() == sizeof(Power7kq_Data_t) && frame.size() == power_7kq::kFrameBytes &&
           std::equal(frame.begin() + 4, frame.end(), record.begin() + 4);
}

// devhost with `args`, reading frames from a pipe, past its start line: the
// files it names are held. `errBuffer` keeps what it wrote of standard error.
inline Child startedDevhost(const std::vector<std::string>& args, std::string& errBuffer)
{
    Child child = spawn(devhost(args));
    std::string line;
    do
        if (!readLine(child.err, errBuffer, line, std::chrono::seconds(120))) {
            ADD_FAILURE() << "devhost ended before its start line: " << errBuffer;
            break;
        }
    while (line.find("reading") == std::string::npos);
    return child;
}

// Feeds a startedDevhost `frames` and ends its input: a round each, status 0.
inline void endWith(Child& child, const std::vector<Bytes>& frames, const std::string& errBuffer)
{
    const std::string input = joined(frames);
    writeAll(child.in, input.data(), input.size());
    ::close(child.in);
    EXPECT_EQ(rounds(readAll(child.out)).size(), frames.size());
    const std::string err = errBuffer + readAll(child.err);
    EXPECT_EQ(waitFor(child.pid), 0) << err;
}

// `path` opened (created) and held by a lock of another program's: a POSIX
// record lock as lockf and fcntl take one, or else a flock. The descriptor,
// or -1.
inline int heldLocked(const std::string& path, bool posix)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (fd >= 0 && (posix ? ::fcntl(fd, F_SETLK, &whole) : ::flock(fd, LOCK_EX | LOCK_NB)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}
