#pragma once
// Loads a device plug-in the way the controller does: dlopen, then the
// exported get_providers, then the serial-port provider among its providers.

#include <memory>
#include <stdexcept>
#include <string>

#include "framework/provider.h"
#include "host/library_notes.h"

namespace p7 {

// Every failure to load or use a plug-in; what() is one plain line.
class PluginError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class PluginLibrary {
public:
    // Opens the library as the controller does (lazily). The library stays
    // mapped for the life of the process, so devices and providers made by it
    // may outlive this object. Throws PluginError.
    explicit PluginLibrary(const std::string& path);
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    // Calls the library's get_providers. Throws PluginError if it has none.
    ProviderList providers() const;

    // The first provider that is a QTXSPDeviceProvider. Throws PluginError on
    // an empty list or when no provider is of that kind.
    std::shared_ptr<QTXSPDeviceProvider> spProvider() const;

    // The release and build id the library carries.
    LibraryNotes notes() const { return libraryNotes(handle_); }

    const std::string& path() const { return path_; }

private:
    std::string path_;
    void* handle_ = nullptr;
    GetProvidersFn getProviders_ = nullptr;
};

}  // namespace p7
