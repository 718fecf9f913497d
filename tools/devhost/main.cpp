// devhost: the controller's part on a desk. Loads a device plug-in, creates
// one serial-port device, configures it and feeds it frames; one JSON line
// per round on standard output, everything else on standard error.

#include <cerrno>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <json/value.h>
#include <unistd.h>

#include "framework/qtx_sp_device.h"
#include "host/plugin_loader.h"
#include "tools/common/cache_file.h"
#include "tools/common/descriptors.h"
#include "tools/common/error_lines.h"
#include "tools/common/failure.h"
#include "tools/common/shown_text.h"
#include "tools/common/stop_signal.h"
#include "tools/common/tool_main.h"
#include "tools/devhost/config.h"
#include "tools/devhost/devhost_controller.h"
#include "tools/devhost/device_kinds.h"
#include "tools/devhost/frame_source.h"
#include "tools/devhost/options.h"
#include "tools/devhost/round_line.h"
#include "tools/devhost/same_files.h"

namespace p7 {
namespace {

// What is read of a cache for a kind without a row, whose record size is unknown.
constexpr std::size_t kUnknownKindCacheBytes = 65536;

int jsonFd = STDOUT_FILENO;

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
        createDevice();
        const DeviceKind* kind = findDeviceKind(type_);
        const std::size_t frameSize = o_.frameSize ? *o_.frameSize : kind ? kind->frameBytes : 0;
        if (frameSize == 0 || (!o_.dataId && !kind))
            throw Failure(kExitUsage,
                          "devhost does not know device kind '" + type_ +
                              "': give --frame-size and --data-id (see devhost --help)");
        const std::uint32_t dataId = o_.dataId ? *o_.dataId : kind->dataId;
        names_ = queryNames(o_.query, kind ? &kind->names : nullptr);
        const std::size_t recordBytes = kind ? kind->recordBytes : 0;

        // The cache is checked before anything is written anywhere.
        if (!o_.cache.empty()) {
            cache_ =
                std::make_unique<CacheFile>(o_.cache, kind ? recordBytes : kUnknownKindCacheBytes);
            if (cache_->staleRemoved() > 0)
                std::cerr << "devhost: removed " << cache_->staleRemoved()
                          << " temporary file(s) a killed run left beside " << cache_->path()
                          << std::endl;
        }
        controller_ = std::make_shared<DevhostController>();
        if (!o_.history.empty())
            controller_->history = std::make_unique<History>(
                o_.history, HistoryFormat{recordBytes, kind ? kind->stampOffset : 0, dataId});
        if (o_.logSaves)
            controller_->savePhase = [](const char* phase) {
                std::cerr << "devhost: save: " << phase << std::endl;
            };
        device_->Init(controller_, dataId, config);
        const bool accepted = runStep(kExitConfig, "the plug-in refused the configuration",
                                      [&] { return device_->InitSetting(config); });
        if (!accepted)
            throw Failure(kExitConfig, "the plug-in refused the configuration");
        source_ = o_.serial.empty() ? openStream(o_.frames, frameSize)
                                    : openSerial(o_.serial, o_.baud, o_.gapMs, frameSize);
        // Once every check has passed, so that a run refused at its start
        // changes no history; before the first round, the cache's.
        if (controller_->history) {
            std::string keptIn;
            if (const auto cut = controller_->history->cutTornTail(keptIn))
                std::cerr << "devhost: cut " << cut
                          << " bytes of a partial record off the end of history " << o_.history
                          << "; they are kept in " << keptIn << std::endl;
        }
        restoreCache();
        std::cerr << "devhost: " << type_ << " device, data id " << device_->DataId() << ", "
                  << source_->describe() << std::endl;
        // Which build runs: what a deployer compares with the file installed.
        // The release is the file's text: escaped, so that it stays one line.
        const LibraryNotes notes = library_->notes();
        std::cerr << "devhost: loaded " << o_.plugin << " "
                  << (notes.release.empty() ? "(no release note)" : shownText(notes.release))
                  << ", " << (notes.buildId.empty() ? "no build id" : "build id " + notes.buildId)
                  << std::endl;
    }

    // kExitOk; kExitOutputClosed once the reader of the JSON lines has gone;
    // kExitIo when a stop left a line cut.
    ExitStatus loop()
    {
        std::vector<unsigned char> frame;
        while (output_ == Output::Open && (o_.count == 0 || totals_.rounds < o_.count)) {
            if (source_->next(frame) != FrameSource::Next::Frame)
                break;
            ++totals_.frames;
            runStep(kExitDevice, "the device failed on frame " + std::to_string(totals_.frames),
                    [&] { device_->process(frame.data(), static_cast<unsigned>(frame.size())); });
            report("frame");
        }
        if (output_ == Output::Cut)
            std::cerr << "devhost: error: standard output took no more of a line within a second "
                         "of the stop signal; its last line is cut"
                      << std::endl;
        return output_ == Output::Closed ? kExitOutputClosed
               : output_ == Output::Cut  ? kExitIo
                                         : kExitOk;
    }

    void summary() const
    {
        std::cerr << "devhost: frames " << totals_.frames << ", rounds " << totals_.rounds
                  << ", dropped bursts " << (source_ ? source_->dropped() : 0)
                  << ", changed rounds " << totals_.changed << ", queries refused "
                  << totals_.queries.refused << ", cache "
                  << (totals_.restored ? "restored" : "not restored")
                  << (output_ == Output::Closed ? ", output closed by its reader"
                      : StopSignal::requested() ? ", stopped by signal"
                                                : "")
                  << std::endl;
    }

private:
    enum class Output { Open, Stopped, Cut, Closed };

    // Every failure of the plug-in's entry point or factory, whatever it
    // throws, is the plug-in's: one line and status 3.
    template <typename Step>
    auto plugin(const char* step, Step run) -> decltype(run())
    {
        return runStep(kExitPlugin, "plug-in " + o_.plugin + ": " + step + " threw", [&] {
            try {
                return run();
            } catch (const PluginError& e) {
                throw Failure(kExitPlugin, e.what());
            }
        });
    }

    void createDevice()
    {
        library_ = plugin("loading", [this] { return std::make_unique<PluginLibrary>(o_.plugin); });
        provider_ = plugin("get_providers", [this] { return library_->spProvider(); });
        device_.reset(plugin("create", [this] { return provider_->create(); }));
        if (!device_)
            throw Failure(kExitPlugin, "plug-in " + o_.plugin + " created no device");
        type_ = plugin("DeviceType", [this] { return device_->DeviceType(); });
    }

    void restoreCache()
    {
        if (!cache_)
            return;
        const auto contents = cache_->read();
        if (!contents) {
            std::cerr << "devhost: no cache in " << cache_->path() << " yet" << std::endl;
            return;
        }
        const bool loaded =
            runStep(kExitDevice, "the device failed on the cache " + cache_->path(), [&] {
                return device_->LoadFromCache(
                    std::string(contents->bytes.begin(), contents->bytes.end()));
            });
        if (loaded) {
            totals_.restored = true;
            report("cache");
            return;
        }
        // Never overwritten: it may be something the user still needs.
        const std::string aside = cache_->moveAside();
        std::cerr << "devhost: the device refused the cache " << cache_->path() << " ("
                  << contents->fileSize << " bytes); moved it to " << aside
                  << " and starting without it" << std::endl;
    }

    // Keeps every record sent since the last call in the cache, and reports
    // each while the output takes lines.
    void report(const char* source)
    {
        std::vector<SentRecord> sent;
        sent.swap(controller_->sent);
        const bool fromFrame = std::strcmp(source, "frame") == 0;
        for (const auto& record : sent) {
            if (cache_)
                cache_->replace(record.bytes.data(), record.bytes.size(), controller_->savePhase);
            if (fromFrame) {
                ++totals_.rounds;
                totals_.changed += record.changed ? 1 : 0;
            }
            if (output_ != Output::Open)
                continue;
            const std::string line =
                roundLine(++totals_.seq, source, record, *device_, names_, totals_.queries) + "\n";
            switch (writeWaiting(jsonFd, line.data(), line.size(), "output")) {
                case Written::All:
                    break;
                case Written::Stopped:
                    output_ = Output::Stopped;
                    break;
                case Written::Cut:
                    output_ = Output::Cut;
                    break;
                case Written::Closed:
                    output_ = Output::Closed;
                    break;
            }
        }
    }

    const Options& o_;
    std::unique_ptr<PluginLibrary> library_;
    std::shared_ptr<QTXSPDeviceProvider> provider_;
    std::shared_ptr<DevhostController> controller_;
    std::shared_ptr<QTXSPDevice> device_;
    std::string type_;
    std::vector<std::string> names_;
    std::unique_ptr<CacheFile> cache_;
    std::unique_ptr<FrameSource> source_;
    Output output_ = Output::Open;
    Totals totals_;
};

}  // namespace
}  // namespace p7

int main(int argc, char** argv)
{
    using namespace p7;
    return runTool("devhost", kExitDevice, [argc, argv] {
        // The plug-in writes its diagnostic lines to standard output; the JSON
        // lines keep the original descriptor and everything else goes to stderr.
        jsonFd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
        if (jsonFd < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
            throw Failure(kExitIo, std::string("cannot set up output: ") + std::strerror(errno));
        // The plug-in's lines go out whole, as standard error's own do.
        const ErrorLines pluginLines({&std::cout});
        const Options options = parseOptions(argc, argv);
        if (options.help)
            return writeHelp(jsonFd, helpText());
        refuseSameFiles(options, jsonFd);
        StopSignal::install();
        Run run(options);
        run.start();
        const ExitStatus status = run.loop();
        run.summary();
        return status;
    });
}
