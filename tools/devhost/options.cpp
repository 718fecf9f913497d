#include "tools/devhost/options.h"

#include <sstream>

#include <CLI/CLI.hpp>

#include "tools/common/failure.h"

namespace p7 {
namespace {

const char* const kAbout =
    "Loads a device plug-in as the controller does, feeds it meter frames and\n"
    "prints one JSON line per round on standard output. The plug-in's own\n"
    "lines and devhost's summary go to standard error.";

const char* const kTail =
    "\nOutput line fields: seq, source (frame|cache), time (the record's stamp),\n"
    "dataId, length, changed (as the record was sent), values ([{name, value} or\n"
    "{name, error}]).\n"
    "SIGINT or SIGTERM ends the run after the current frame.\n"
    "Exit status: 0 done, 2 bad options, 3 plug-in unusable, 4 configuration\n"
    "unreadable, invalid or refused, 5 frames/serial/cache/history unusable,\n"
    "6 the device failed on a frame.\n";

// The option table; `query` receives --query's text unsplit.
void describe(CLI::App& app, Options& o, std::string& query)
{
        app.set_help_flag("-h,--help", "show this text and exit");
    app.add_option("-p,--plugin", o.plugin, "plug-in library to load (required)")
        ->type_name("PATH");
    auto* config = app.add_option("-c,--config", o.config,
                                  "JSON configuration for InitSetting (default: {})");
    config->type_name("FILE");
    auto* frames = app.add_option(
        "-f,--frames", o.frames,
        "fixed-size frames from a file or '-' for standard input (default -)");
    frames->type_name("FILE|-");
    app.add_option("-s,--serial", o.serial,
                   "read frames from a serial device in raw mode instead; a frame is a burst "
                   "of bytes ended by a silence, bursts of another length are dropped")
        ->type_name("DEVICE")
        ->excludes(frames);
    app.add_option("-b,--baud", o.baud, "serial speed (default 9600)")->type_name("N");
    app.add_option("--gap-ms", o.gapMs,
                   "silence that ends a serial burst (default: 4 character times, at least "
                   "10 ms)")
        ->type_name("MS");
    app.add_option("--frame-size", o.frameSize, "bytes per frame (default 248)")->type_name("N");
    app.add_option("-q,--query", query,
                   "comma-separated names to read with Get_Value after each round; 'all' is "
                   "the meter's 61 names in record order")
        ->type_name("NAMES|all");
    app.add_option("--cache", o.cache,
                   "restore the record from FILE at start, and save every round's record to "
                   "it atomically")
        ->type_name("FILE");
    app.add_option("--history", o.history,
                   "append every record handed to SaveDeviceHistory to FILE")
        ->type_name("FILE");
    app.add_option("-n,--count", o.count,
                   "stop after N rounds from frames (default 0: until the input ends)")
        ->type_name("N");
    app.add_option("--data-id", o.dataId,
                   "data id given to the device through Init (default 5151)")
        ->type_name("ID");
}

std::vector<std::string> splitNames(const std::string& text, const std::vector<std::string>& all)
{
    std::vector<std::string> names;
    std::stringstream in(text);
    for (std::string name; std::getline(in, name, ',');) {
        if (name == "all")
            names.insert(names.end(), all.begin(), all.end());
        else if (!name.empty())
            names.push_back(name);
    }
    return names;
}

}  // namespace

std::string helpText()
{
    Options unused;
    std::string query;
    CLI::App app(kAbout, "devhost");
    describe(app, unused, query);
    return app.help() + kTail;
}

Options parseOptions(int argc, char** argv, const std::vector<std::string>& allNames)
{
    Options o;
    std::string query;
    CLI::App app(kAbout, "devhost");
    describe(app, o, query);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        o.help = true;
        return o;
    } catch (const CLI::ParseError& e) {
        throw Failure(kExitUsage, std::string(e.what()) + " (see devhost --help)");
    }
    if (o.plugin.empty())
        throw Failure(kExitUsage, "--plugin is required (see devhost --help)");
    if (o.frameSize == 0)
        throw Failure(kExitUsage, "--frame-size must be at least 1");
    o.query = splitNames(query, allNames);
    return o;
}

}  // namespace p7
