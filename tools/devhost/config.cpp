/*
 * Reads a size-limited JSON file into a value, turning both ways the parser can fail, a false
 * result and an exception, into one Failure with a one-line message.
 */
#include "tools/devhost/config.h"

#include <memory>

#include <json/reader.h>

#include "tools/common/tool_main.h"
#include "tools/common/failure.h"
#include "tools/common/small_file.h"

namespace p7 {

namespace {
constexpr std::size_t kMaxConfigBytes = 1 << 20;
}

Json::Value readConfig(const std::string& path)
{
    if (path.empty())
        return Json::Value(Json::objectValue);
    const auto bytes = readSmallFile(path, kMaxConfigBytes, kExitConfig, "configuration");
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    // Text after the document is an error, so "{} x" is refused instead of being read as an empty
    // object.
    builder["failIfExtra"] = true;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    const char* begin = reinterpret_cast<const char*>(bytes.data());
    bool parsed = false;
    try {
        parsed = reader->parse(begin, begin + bytes.size(), &root, &errors);
    } catch (const std::exception& e) {  // nesting deeper than the reader's limit
        // `parsed` is still false here, so the exception's text goes out through the same throw as
        // an ordinary syntax error.
        errors = e.what();
    }
    if (!parsed)
        throw Failure(kExitConfig, "invalid JSON in " + path + ": " + oneLine(errors));
    return root;
}

}  // namespace p7
