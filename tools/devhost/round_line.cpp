#include "tools/devhost/round_line.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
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

// The record's own dataId field, its first four bytes, little-endian.
Json::Value fieldDataId(const std::vector<unsigned char>& bytes)
{
    if (bytes.size() < 4)
        return Json::Value();
    return Json::UInt(bytes[0] | bytes[1] << 8 | bytes[2] << 16 |
                      static_cast<std::uint32_t>(bytes[3]) << 24);
}

// JSON text is Unicode: each byte that does not belong to a well-formed UTF-8
// sequence (no overlong forms, no surrogates, nothing past U+10FFFF) becomes
// U+FFFD, so that a name asked for or a message is always valid JSON.
std::string validUtf8(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char lead = s[i];
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xbf;  // the range of the second byte
        if (lead < 0x80)
            length = 1;
        else if (lead >= 0xc2 && lead <= 0xdf)
            length = 2;
        else if (lead >= 0xe0 && lead <= 0xef) {
            length = 3;
            low = lead == 0xe0 ? 0xa0 : 0x80;
            high = lead == 0xed ? 0x9f : 0xbf;
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            length = 4;
            low = lead == 0xf0 ? 0x90 : 0x80;
            high = lead == 0xf4 ? 0x8f : 0xbf;
        }
        bool whole = length > 0 && i + length <= n;
        for (std::size_t k = 1; whole && k < length; ++k) {
            const unsigned char c = s[i + k];
            whole = k == 1 ? c >= low && c <= high : c >= 0x80 && c <= 0xbf;
        }
        if (whole) {
            out.append(text, i, length);
            i += length;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

// A finite value as a JSON number that gives back the float exactly; any
// other as a string every JSON reader takes, its bits beside it.
void putValue(Json::Value& entry, float value)
{
    if (std::isfinite(value)) {
        entry["value"] = static_cast<double>(value);
        return;
    }
    entry["value"] = std::isnan(value) ? "NaN" : value > 0 ? "Infinity" : "-Infinity";
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08" PRIx32, bits);
    entry["bits"] = hex;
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
    line["dataId"] = fieldDataId(record.bytes);
    line["sentDataId"] = record.dataId;
    line["length"] = Json::UInt64(record.bytes.size());
    line["changed"] = record.changed;
    Json::Value& values = line["values"] = Json::Value(Json::arrayValue);
    for (const auto& name : names) {
        Json::Value entry(Json::objectValue);
        entry["name"] = validUtf8(name);
        try {
            putValue(entry, device.Get_Value(0, name));
        } catch (const std::exception& e) {
            entry["error"] = validUtf8(e.what());
            ++tally.refused;
        } catch (...) {
            entry["error"] = "an exception that is not a std::exception";
            ++tally.refused;
        }
        values.append(entry);
    }
    return Json::writeString(writer(), line);
}

}  // namespace p7
