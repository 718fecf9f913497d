// kind-info: the build's description of every kind, from the kinds' own
// tables, as JSON for what is not C++ (the scripts, the booted unit's checks):
// type (also the word of its library, TYPE.so), whether the package ships
// it, data id, frame and record sizes, whether a frame is the record up to
// its stamp, the stamp's offset, every field's name, offset and whether ct
// scales it, the setting keys with their defaults, the change rule's rows
// (field, setting; none: every round changed), the age limit of a value
// query in seconds (0: none), and the groups of fields a desk shows first.
//   kind-info          prints it
//   kind-info OUT      writes it to OUT, replacing OUT by rename
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include <json/value.h>
#include <json/writer.h>

#include "kinds/all_kinds.h"

namespace {

// A list of one object a row, each filled by put(object, row).
template <typename Row, typename Put>
Json::Value objects(const Row* rows, std::size_t count, Put put)
{
    Json::Value list(Json::arrayValue);
    for (std::size_t i = 0; i < count; ++i) {
        Json::Value object(Json::objectValue);
        put(object, rows[i]);
        list.append(object);
    }
    return list;
}

Json::Value describe(const p7::DeviceKindInfo& kind, bool shipped)
{
    Json::Value row(Json::objectValue);
    row["type"] = kind.type;
    row["shipped"] = shipped;
    row["dataId"] = kind.dataId;
    row["frameBytes"] = static_cast<Json::UInt64>(kind.frameBytes);
    row["frameIsRecord"] = kind.frameIsRecord;
    row["recordBytes"] = static_cast<Json::UInt64>(kind.recordBytes);
    row["stampOffset"] = static_cast<Json::UInt64>(kind.stampOffset);
    row["fields"] = objects(kind.fields, kind.fieldCount, [](Json::Value& o, const p7::Field& f) {
        o["name"] = f.name;
        o["offset"] = static_cast<Json::UInt64>(f.offset);
        o["scaled"] = f.scaled;
    });
    row["settings"] =
        objects(kind.settings, kind.settingCount, [](Json::Value& o, const p7::Setting& s) {
            o["key"] = s.key;
            o["default"] = s.byDefault;
        });
    row["changeRule"] =
        objects(kind.changeRule, kind.changeRuleCount, [](Json::Value& o, const p7::ChangeRow& r) {
            o["field"] = r.field;
            o["setting"] = r.setting;
        });
    row["maxAgeSeconds"] = kind.maxAgeSeconds;
    row["shown"] =
        objects(kind.shown, kind.shownCount, [](Json::Value& o, const p7::FieldGroup& g) {
            o["label"] = g.label;
            Json::Value& names = o["fields"] = Json::Value(Json::arrayValue);
            std::istringstream words(g.fields);
            for (std::string name; words >> name;)
                names.append(name);
        });
    return row;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
        std::cerr << "usage: kind-info [OUT]\n";
        return 2;
    }
    Json::Value all(Json::objectValue);
    Json::Value& kinds = all["kinds"] = Json::Value(Json::arrayValue);
    for (std::size_t k = 0; k < p7::kPluginKindCount; ++k)
        kinds.append(describe(*p7::kPluginKinds[k], p7::kPluginShipped[k]));
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    const std::string text = Json::writeString(builder, all) + "\n";
    if (argc == 1) {
        std::cout << text << std::flush;
        return std::cout ? 0 : 1;
    }
    const std::string out = argv[1];
    const std::string temporary = out + ".tmp";
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    if (!(file << text).flush() || (file.close(), !file) ||
        std::rename(temporary.c_str(), out.c_str()) != 0) {
        std::perror(("kind-info: " + out).c_str());
        std::remove(temporary.c_str());
        return 1;
    }
    return 0;
}
