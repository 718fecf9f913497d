/*
 * Declares devhost's options once and uses them for both parsing and help. describe() ties each
 * option to a field, and parseOptions() and helpText() each hand it a fresh parser, the first to
 * run it and the second just to print it. The two numbers whose default depends on the device kind
 * pass through KindValues and reach Options only when given. queryNames() is a separate, later
 * step, because what 'all' stands for is known only with the kind. Bad input leaves as a Failure
 * with kExitUsage.
 */
#include "tools/devhost/options.h"

#include <sstream>

#include <CLI/CLI.hpp>

#include "tools/common/command_line.h"
#include "tools/common/failure.h"
#include "tools/devhost/device_kinds.h"

namespace p7 {
namespace {

constexpr std::int64_t kMaxFrameBytes = 65536;
constexpr std::int64_t kMaxGapMs = 60000;
constexpr std::int64_t kMaxDataId = INT32_MAX;  // the device keeps it as a signed 32-bit number

const char* const kAbout =
    "Loads a device plug-in as the controller does, feeds it frames and prints\n"
    "one JSON line per round on standard output. The plug-in's own lines and\n"
    "devhost's summary go to standard error.";

// Reads deviceKinds() on every call, so a kind added to that table shows up here without a change
// to the text.
std::string kindsText()
{
    std::string text =
        "\nDevice kinds devhost knows, chosen by the created device's DeviceType(), and\n"
        "the defaults each gives:\n";
    for (const auto& kind : deviceKinds())
        text += "  " + kind.type + ": --frame-size " + std::to_string(kind.frameBytes) +
                ", --data-id " + std::to_string(kind.dataId) + ", --query all its " +
                std::to_string(kind.names.size()) + " names, " + std::to_string(kind.recordBytes) +
                "-byte records\n";
    text +=
        "A device of any other kind runs with --frame-size and --data-id given; 'all'\n"
        "is then unknown, and a history's partial tail cannot be told.\n";
    return text;
}

const char* const kOutput =
    "\nOutput line fields: seq, source (frame|cache), time (the record's stamp),\n"
    "dataId (the record's own field: the id Init gave the device, see --data-id,\n"
    "or the one a restored cache holds), sentDataId (the id the round was sent\n"
    "under: the kind's own, fixed in its code; the two differ with --data-id),\n"
    "length, changed (as the record was sent), values ([{name, value} or\n"
    "{name, error}]). A value that is not finite is the string \"NaN\",\n"
    "\"Infinity\" or \"-Infinity\", with \"bits\" beside it: the float's IEEE 754\n"
    "bits as a hex string (\"0x7fc00000\"). Each byte of a name or message that is\n"
    "not valid UTF-8 is written as U+FFFD.\n"
    "SIGINT, SIGTERM or SIGHUP ends the run after the current frame, also while\n"
    "standard output or error is blocked or a FIFO waits for its writer. A line is\n"
    "begun only once a pipe has room for all of it, a blocked output is waited for\n"
    "about a second more, and a line not begun by then is left out (on a terminal\n"
    "or socket one it does not finish is cut, said, status 5). A signal ignored\n"
    "when devhost starts (nohup) stays ignored.\n";

const char* const kPowerCut =
    "\nWhat a power cut leaves (on each file system the power-cut proof cuts, with\n"
    "what the unit does for it at boot, docs/proofs.md): a round's JSON line is\n"
    "written only once its history records and its cache are on the medium. The\n"
    "cache is one whole record, the last reported one or the one being saved at\n"
    "the cut. The history is whole records in the order written, without a gap:\n"
    "every reported one, and at most the one being appended at the cut besides;\n"
    "what the cut left of that one (its start, or zeros where its bytes never\n"
    "reached the medium) is moved to FILE.torn-tail (or .1, ...) at the next\n"
    "start. Lock files and temporaries a cut leaves never stop the next run.\n";

// The values of --frame-size and --data-id, whose absence leaves the kind's.
struct KindValues {
    // These zeros do not mean "not given": 0 is a data id the user may ask for. parseOptions()
    // therefore asks the parser whether the option was present and never judges by the value.
    std::size_t frameSize = 0;
    std::uint32_t dataId = 0;
};

// The parser keeps references to `o` and `kind` and writes through them while parsing, so both
// must outlive `app`. The two callers declare them before it.
void describe(CLI::App& app, Options& o, KindValues& kind)
{
    app.set_help_flag("-h,--help", "show this text and exit");
    app.add_option("-p,--plugin", o.plugin, "plug-in library to load (required)")
        ->type_name("PATH")
        ->check(kNonEmpty);
    app.add_option("-c,--config", o.config, "JSON configuration for InitSetting (default: {})")
        ->type_name("FILE")
        ->check(kNonEmpty);
    // Kept in a variable because --serial names it in excludes() below. The "-" already in
    // o.frames does not count as given, so --serial alone is accepted, while both options together
    // are a parse error in either order.
    auto* frames = app.add_option(
        "-f,--frames", o.frames,
        "fixed-size frames from a file, a FIFO or '-' for standard input (default -)");
    frames->type_name("FILE|-")->check(kNonEmpty);
    app.add_option("-s,--serial", o.serial,
                   "read frames from a serial device in raw mode instead; what it received "
                   "before devhost opened it is discarded; a frame is a burst of bytes ended by "
                   "a silence; a burst of another length is dropped, said in a line and counted, "
                   "and reading goes on")
        ->type_name("DEVICE")
        ->check(kNonEmpty)
        ->excludes(frames);
    addBaud(app, o.baud, "serial speed", "9600")->type_name("N");
    addNumber(app, "--gap-ms", o.gapMs, 0, kMaxGapMs, "silence that ends a serial burst",
              "0: 4 character times, at least 10 ms")
        ->type_name("MS");
    // Goes into `kind` and not into `o`, so that an absent option can leave Options::frameSize
    // empty. The range starts at 1, which keeps a frame of no bytes out.
    addNumber(app, "--frame-size", kind.frameSize, 1, kMaxFrameBytes, "bytes per frame",
              "from the device kind, see below")
        ->type_name("N");
    app.add_option("-q,--query", o.query,
                   "comma-separated names to read with Get_Value after each round; 'all' is "
                   "the device kind's names in record order")
        ->type_name("NAMES|all")
        ->check(CLI::Validator(
            [](std::string& text) {
                // A validator reports success with an empty string. Text with nothing but commas,
                // such as ",,", has no character to find and is refused; "a,,b" passes here, and
                // queryNames() drops its empty piece.
                return text.find_first_not_of(',') == std::string::npos
                           ? std::string("no names given")
                           : std::string();
            },
            ""));
    app.add_option("--cache", o.cache,
                   "restore the record from FILE at start and save every round's record to it "
                   "atomically; FILE.lock beside it holds the cache for the run (flock and POSIX "
                   "record locks both), and a file the device refuses is moved aside to "
                   "FILE.refused")
        ->type_name("FILE")
        ->check(kNonEmpty);
    app.add_option("--history", o.history,
                   "append every record handed to SaveDeviceHistory to the regular file FILE, "
                   "held for the run (flock and POSIX record locks both); a file that is not a "
                   "history of the kind is refused, and what a kill or a power cut left of the "
                   "record at its end is moved to FILE.torn-tail (FILE.torn-tail.1, ... where "
                   "earlier ones are kept) once the start has passed")
        ->type_name("FILE")
        ->check(kNonEmpty);
    app.add_flag("--log-saves", o.logSaves,
                 "write a line 'devhost: save: STEP' on standard error as each step of a save "
                 "begins: history append, history fsync, cache write, cache fsync, cache "
                 "rename, cache directory fsync");
    addNumber(app, "-n,--count", o.count, 0, INT64_MAX, "stop after N rounds from frames",
              "0: until the input ends")
        ->type_name("N");
    addNumber(app, "--data-id", kind.dataId, 0, kMaxDataId,
              "data id given to the device through Init", "from the device kind, see below")
        ->type_name("ID");
}

}  // namespace

// Nothing is parsed here: `unused` and `kind` exist because describe() needs fields to bind to.
// The parser's own help comes first, then the kinds, the output format, the power-cut notes and
// the exit statuses.
std::string helpText()
{
    Options unused;
    KindValues kind;
    CLI::App app(kAbout, "devhost");
    describe(app, unused, kind);
    return app.help() + kindsText() + kOutput + kPowerCut +
           exitStatusHelp({kExitOk, kExitUsage, kExitPlugin, kExitConfig, kExitIo, kExitDevice,
                           kExitOutputClosed});
}

// The checks run in a fixed order: help first, then syntax errors, then the missing plug-in. A
// result with `help` set has not been checked for a plug-in, so callers must look at `help` before
// using the rest.
Options parseOptions(int argc, char** argv)
{
    Options o;
    KindValues kind;
    CLI::App app(kAbout, "devhost");
    describe(app, o, kind);
    try {
        // CallForHelp derives from ParseError in CLI11, so its handler has to stand first; the
        // other way round, --help would end as a usage error.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        o.help = true;
        return o;
    } catch (const CLI::ParseError& e) {
        throw Failure(kExitUsage, std::string(e.what()) + " (see devhost --help)");
    }
    // Comes after the help return, so that "devhost --help" works without a plug-in.
    if (o.plugin.empty())
        throw Failure(kExitUsage, "--plugin is required (see devhost --help)");
    // Copies only what was really given. With "--data-id 0" o.dataId holds 0, and without the
    // option it stays empty and the device kind's id applies.
    if (app.count("--frame-size") > 0)
        o.frameSize = kind.frameSize;
    if (app.count("--data-id") > 0)
        o.dataId = kind.dataId;
    return o;
}

// Goes through the pieces from left to right and keeps both order and duplicates: with `all`
// holding ua and ub, "ub,all" gives ub, ua, ub. An empty query gives an empty list. `all` may be
// null as long as no piece is the word "all".
std::vector<std::string> queryNames(const std::string& query, const std::vector<std::string>* all)
{
    std::vector<std::string> names;
    std::stringstream in(query);
    for (std::string name; std::getline(in, name, ',');) {
        if (name != "all") {
            // Skips the empty pieces that doubled or leading commas leave, so "a,,b" gives a and
            // b.
            if (!name.empty())
                names.push_back(name);
            continue;
        }
        if (!all)
            throw Failure(kExitUsage,
                          "--query all: devhost does not know the names of this device kind; "
                          "name them (see devhost --help)");
        names.insert(names.end(), all->begin(), all->end());
    }
    return names;
}

}  // namespace p7
