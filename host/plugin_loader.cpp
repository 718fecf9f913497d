#include "host/plugin_loader.h"

#include <dlfcn.h>

#include "host/library_file.h"

namespace p7 {

PluginLibrary::PluginLibrary(const std::string& path) : path_(path)
{
    // Before the loader maps it: a cut file maps, then dies of a bus error.
    // A name without a slash is one the loader looks for on its own path.
    const std::string damage =
        path.find('/') == std::string::npos ? std::string() : libraryDamage(path);
    if (!damage.empty())
        throw PluginError("cannot load plug-in " + path + ": damaged ELF file (" + damage + ")");
    // Lazily, as the controller's loader does: the plug-in's own binding
    // (bound now) is what makes a missing host operation fail here.
    // RTLD_NODELETE: code of devices that outlive this object stays mapped.
    handle_ = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle_) {
        const char* why = dlerror();
        throw PluginError("cannot load plug-in " + path + ": " + (why ? why : "unknown error"));
    }
    dlerror();
    void* symbol = dlsym(handle_, "get_providers");
    if (!symbol) {
        dlclose(handle_);
        throw PluginError("plug-in " + path + " has no get_providers");
    }
    getProviders_ = reinterpret_cast<GetProvidersFn>(symbol);
}

PluginLibrary::~PluginLibrary() { dlclose(handle_); }

ProviderList PluginLibrary::providers() const { return getProviders_(); }

std::shared_ptr<QTXSPDeviceProvider> PluginLibrary::spProvider() const
{
    const ProviderList list = providers();
    if (list.empty())
        throw PluginError("plug-in " + path_ + " returned no providers");
    for (const auto& provider : list)
        if (auto sp = std::dynamic_pointer_cast<QTXSPDeviceProvider>(provider))
            return sp;
    throw PluginError("plug-in " + path_ + " has no serial-port device provider");
}

}  // namespace p7
