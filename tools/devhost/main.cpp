// devhost: the controller's part on a desk. Loads a device plug-in, creates
// one serial-port device, configures it and feeds it frames; one JSON line
// per round on standard output, everything else on standard error.

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <json/reader.h>
#include <json/value.h>
#include <unistd.h>

#include "framework/qtx_sp_device.h"
#include "tools/devhost/devhost_controller.h"
#include "tools/common/durable_file.h"
#include "tools/common/failure.h"
#include "tools/devhost/frame_source.h"
#include "tools/devhost/options.h"
#include "tools/devhost/round_line.h"
#include "host/plugin_loader.h"
#include "power_7kq/meter_fields.h"

namespace p7 {
namespace {

int jsonFd = STDOUT_FILENO;

void writeLine(const std::string& text)
{
    const std::string line = text + "\n";
    if (!writeAll(jsonFd, reinterpret_cast<const unsigned char*>(line.data()), line.size()))
        throw Failure(kExitIo, std::string("cannot write output: ") + std::strerror(errno));
}

// jsoncpp's report spans several lines ("* Line N, Column M\n  Syntax error...");
// they are joined into one, the position kept.
std::string oneLine(const std::string& text)
{
    std::string out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        bool first = true;
        for (std::string word; words >> word; first = false) {
            if (first && word == "*")
                continue;
            if (!out.empty())
                out += ' ';
            out += word;
        }
    }
    return out;
}

Json::Value readConfig(const std::string& path)
{
    if (path.empty())
        return Json::Value(Json::objectValue);
    std::vector<unsigned char> bytes;
    try {
        bytes = readFile(path);
    } catch (const Failure& e) {
        throw Failure(kExitConfig, std::string("configuration: ") + e.what());
    }
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    builder["failIfExtra"] = true;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    const char* begin = reinterpret_cast<const char*>(bytes.data());
    if (!reader->parse(begin, begin + bytes.size(), &root, &errors))
        throw Failure(kExitConfig, "invalid JSON in " + path + ": " + oneLine(errors));
    return root;
}

std::vector<std::string> meterNames()
{
    std::vector<std::string> names;
    for (const auto& field : p7::kMeterFields)
        names.emplace_back(field.name);
    return names;
}

struct Totals {
    std::uint64_t frames = 0, rounds = 0, changed = 0, seq = 0;
    bool restored = false;
    QueryTally queries;
};

class Run {
public:
    explicit Run(const Options& options) : o_(options) {}

    void start()
    {
        const Json::Value config = readConfig(o_.config);
        try {
            library_ = std::make_unique<PluginLibrary>(o_.plugin);
            provider_ = library_->spProvider();
            device_.reset(provider_->create());
        } catch (const PluginError& e) {
            throw Failure(kExitPlugin, e.what());
        }
        if (!device_)
            throw Failure(kExitPlugin, "plug-in " + o_.plugin + " created no device");
        controller_ = std::make_shared<DevhostController>();
        if (!o_.history.empty())
            controller_->history = std::make_unique<RecordLog>(o_.history);
        device_->Init(controller_, o_.dataId, config);
        bool accepted = false;
        try {
            accepted = device_->InitSetting(config);
        } catch (const std::exception& e) {
            throw Failure(kExitConfig, "the plug-in refused the configuration: " +
                                           oneLine(e.what()));
        }
        if (!accepted)
            throw Failure(kExitConfig, "the plug-in refused the configuration");
        source_ = o_.serial.empty() ? openStream(o_.frames, o_.frameSize)
                                    : openSerial(o_.serial, o_.baud, o_.gapMs, o_.frameSize);
        restoreCache();
        std::cerr << "devhost: " << device_->DeviceType() << " device, data id "
                  << device_->DataId() << ", " << source_->describe() << std::endl;
    }

    void loop()
    {
        std::vector<unsigned char> frame;
        while (o_.count == 0 || totals_.rounds < o_.count) {
            if (source_->next(frame) != FrameSource::Next::Frame)
                break;
            ++totals_.frames;
            try {
                device_->process(frame.data(), static_cast<unsigned>(frame.size()));
            } catch (const Failure&) {
                throw;
            } catch (const std::exception& e) {
                throw Failure(kExitDevice, "the device failed on frame " +
                                               std::to_string(totals_.frames) + ": " + e.what());
            }
            report("frame");
        }
    }

    void summary() const
    {
        std::cerr << "devhost: frames " << totals_.frames << ", rounds " << totals_.rounds
                  << ", dropped bursts " << (source_ ? source_->dropped() : 0)
                  << ", changed rounds " << totals_.changed << ", queries refused "
                  << totals_.queries.refused << ", cache " << (totals_.restored ? "restored" : "not restored")
                  << (StopSignal::requested() ? ", stopped by signal" : "") << std::endl;
    }

private:
    void restoreCache()
    {
        if (o_.cache.empty())
            return;
        if (::access(o_.cache.c_str(), F_OK) != 0) {
            std::cerr << "devhost: no cache in " << o_.cache << " yet" << std::endl;
            return;
        }
        try {
            const auto bytes = readFile(o_.cache);
            const std::string text(bytes.begin(), bytes.end());
            if (device_->LoadFromCache(text)) {
                totals_.restored = true;
                report("cache");
            } else {
                std::cerr << "devhost: the device refused the cache " << o_.cache << " ("
                          << bytes.size() << " bytes); starting without it" << std::endl;
            }
        } catch (const Failure& e) {
            std::cerr << "devhost: " << e.what() << "; starting without the cache" << std::endl;
        }
    }

    // Reports every record sent since the last call and keeps the latest in the cache.
    void report(const char* source)
    {
        std::vector<SentRecord> sent;
        sent.swap(controller_->sent);
        for (const auto& record : sent) {
            if (!o_.cache.empty())
                replaceAtomically(o_.cache, record.bytes.data(), record.bytes.size());
            const bool fromFrame = std::strcmp(source, "frame") == 0;
            if (fromFrame) {
                ++totals_.rounds;
                totals_.changed += record.changed ? 1 : 0;
            }
            writeLine(roundLine(++totals_.seq, source, record, *device_, o_.query,
                                totals_.queries));
        }
    }

    const Options& o_;
    std::unique_ptr<PluginLibrary> library_;
    std::shared_ptr<QTXSPDeviceProvider> provider_;
    std::shared_ptr<DevhostController> controller_;
    std::shared_ptr<QTXSPDevice> device_;
    std::unique_ptr<FrameSource> source_;
    Totals totals_;
};

}  // namespace
}  // namespace p7

int main(int argc, char** argv)
{
    using namespace p7;
    // The plug-in writes its diagnostic lines to standard output; the JSON
    // lines keep the original descriptor and everything else goes to stderr.
    jsonFd = ::dup(STDOUT_FILENO);
    if (jsonFd < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        std::cerr << "devhost: error: cannot set up output: " << std::strerror(errno) << std::endl;
        return kExitIo;
    }
    ::signal(SIGPIPE, SIG_IGN);

    try {
        const Options options = parseOptions(argc, argv, meterNames());
        if (options.help) {
            writeLine(helpText());
            return kExitOk;
        }
        StopSignal::install();
        Run run(options);
        run.start();
        run.loop();
        run.summary();
        return kExitOk;
    } catch (const Failure& e) {
        std::cerr << "devhost: error: " << e.what() << std::endl;
        return e.status();
    } catch (const std::exception& e) {
        std::cerr << "devhost: error: " << oneLine(e.what()) << std::endl;
        return kExitDevice;
    }
}
