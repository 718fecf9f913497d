#include "tools/devhost/round_line.h"

#include <cstring>
#include <exception>

#include <json/writer.h>

#include "framework/ttime.h"
#include "framework/vdevice_interface.h"
#include "tools/devhost/ttime_text.h"

namespace p7 {

namespace {

// The stamp sits in the last seven bytes of every record built on ttime.
Json::Value stampOf(const std::vector<unsigned char>& bytes)
{
    if (bytes.size() < sizeof(ttime))
        return Json::Value();
    ttime stamp;
    std::memcpy(&stamp, bytes.data() + bytes.size() - sizeof stamp, sizeof stamp);
    const std::string text = ttimeText(stamp);
    return text.empty() ? Json::Value() : Json::Value(text);
}

const Json::StreamWriterBuilder& writer()
{
    static const Json::StreamWriterBuilder builder = [] {
        Json::StreamWriterBuilder b;
        b["indentation"] = "";
        b["precision"] = 9;  // enough to give back every float exactly
        b["emitUTF8"] = true;
        return b;
    }();
    return builder;
}

}  // namespace

std::string roundLine(std::uint64_t seq, const char* source, const SentRecord& record,
                      const VDeviceInterface& device, const std::vector<std::string>& names,
                      QueryTally& tally)
{
    Json::Value line(Json::objectValue);
    line["seq"] = Json::UInt64(seq);
    line["source"] = source;
    line["time"] = stampOf(record.bytes);
    line["dataId"] = record.dataId;
    line["length"] = Json::UInt64(record.bytes.size());
    line["changed"] = record.changed;
    Json::Value& values = line["values"] = Json::Value(Json::arrayValue);
    for (const auto& name : names) {
        Json::Value entry(Json::objectValue);
        entry["name"] = name;
        try {
            entry["value"] = static_cast<double>(device.Get_Value(0, name));
        } catch (const std::exception& e) {
            entry["error"] = e.what();
            ++tally.refused;
        }
        values.append(entry);
    }
    return Json::writeString(writer(), line);
}

}  // namespace p7
