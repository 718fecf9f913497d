/*
 * Turns the command line into an Options value, or into a Failure carrying kExitUsage. One option
 * table, built by describe, serves both the parser and the help text. It holds pointers into the
 * Options it was built from, and parsing writes through them at po::notify; the checks on
 * required, conflicting and zero values follow. Query names take another way: they are read from
 * the variables map and expanded with the caller's name list.
 */
#include "host/devhost/options.h"

#include <sstream>

#include <boost/program_options.hpp>

#include "host/devhost/failure.h"

namespace po = boost::program_options;

namespace {

// Binds every option but query to a member of `o` by address, so `o` must outlive any parsing done
// with the result. Apart from the help switch, an absent option leaves its member as it was; the
// defaults quoted in the texts are only words and have to be kept in step by hand.
po::options_description describe(Options& o)
{
    po::options_description d(
        "Usage: devhost --plugin PATH [options]\n"
        "Loads a device plug-in as the controller does, feeds it meter frames and\n"
        "prints one JSON line per round on standard output. The plug-in's own\n"
        "lines and devhost's summary go to standard error.\n\nOptions");
    d.add_options()
        ("help,h", po::bool_switch(&o.help), "show this text and exit")
        ("plugin,p", po::value(&o.plugin)->value_name("PATH"),
         "plug-in library to load (required)")
        ("config,c", po::value(&o.config)->value_name("FILE"),
         "JSON configuration for InitSetting (default: {})")
        ("frames,f", po::value(&o.frames)->value_name("FILE|-"),
         "fixed-size frames from a file or '-' for standard input (default -)")
        ("serial,s", po::value(&o.serial)->value_name("DEVICE"),
         "read frames from a serial device in raw mode instead; a frame is a burst "
         "of bytes ended by a silence, bursts of another length are dropped")
        ("baud,b", po::value(&o.baud)->value_name("N"), "serial speed (default 9600)")
        ("gap-ms", po::value(&o.gapMs)->value_name("MS"),
         "silence that ends a serial burst (default: 4 character times, at least 10 ms)")
        ("frame-size", po::value(&o.frameSize)->value_name("N"), "bytes per frame (default 248)")
        ("query,q", po::value<std::string>()->value_name("NAMES|all"),
         "comma-separated names to read with Get_Value after each round; 'all' is the "
         "meter's 61 names in record order")
        ("cache", po::value(&o.cache)->value_name("FILE"),
         "restore the record from FILE at start, and save every round's record to it "
         "atomically")
        ("history", po::value(&o.history)->value_name("FILE"),
         "append every record handed to SaveDeviceHistory to FILE")
        ("count,n", po::value(&o.count)->value_name("N"),
         "stop after N rounds from frames (default 0: until the input ends)")
        ("data-id", po::value(&o.dataId)->value_name("ID"),
         "data id given to the device through Init (default 5151)");
    return d;
}

const char* const kTail =
    "\nOutput line fields: seq, source (frame|cache), time (the record's stamp),\n"
    "dataId, length, changed (as the record was sent), values ([{name, value} or\n"
    "{name, error}]).\n"
    "SIGINT or SIGTERM ends the run after the current frame.\n"
    "Exit status: 0 done, 2 bad options, 3 plug-in unusable, 4 configuration\n"
    "unreadable, invalid or refused, 5 frames/serial/cache/history unusable,\n"
    "6 the device failed on a frame.\n";

// Keeps order and duplicates, drops empty pieces and does not trim spaces. `all` expands where it
// stands: with the list A, B the text "x,,all" gives x, A, B.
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
    std::ostringstream text;
    text << describe(unused) << kTail;
    return text.str();
}

Options parseOptions(int argc, char** argv, const std::vector<std::string>& allNames)
{
    Options o;
    const auto description = describe(o);
    po::variables_map vm;
    try {
        po::store(po::command_line_parser(argc, argv).options(description).run(), vm);
        // store only fills `vm`; the bound members of `o` change here.
        po::notify(vm);
    } catch (const po::error& e) {
        throw Failure(kExitUsage, std::string(e.what()) + " (see devhost --help)");
    }
    // Returns ahead of the checks, so --help works without --plugin; the caller then gets an
    // Options whose plugin may be empty.
    if (o.help)
        return o;
    if (o.plugin.empty())
        throw Failure(kExitUsage, "--plugin is required (see devhost --help)");
    // `vm` counts only what was given, as neither option has a default value. An explicit
    // "--frames -" therefore conflicts with --serial, while the implied standard input does not.
    if (vm.count("serial") && vm.count("frames"))
        throw Failure(kExitUsage, "--frames and --serial exclude each other");
    if (o.frameSize == 0)
        throw Failure(kExitUsage, "--frame-size must be at least 1");
    if (vm.count("query"))
        o.query = splitNames(vm["query"].as<std::string>(), allNames);
    return o;
}
