#pragma once
// Factories through which the host creates devices, and the plug-in's entry
// point that lists them.

#include <memory>
#include <vector>

class QTXSPDevice;

class Provider {
public:
    virtual ~Provider() {}
};

class QTXSPDeviceProvider : public Provider {
public:
    // Returns a new device; the caller owns it and destroys it through its
    // virtual destructor.
    virtual QTXSPDevice* create() const = 0;
};

using ProviderList = std::vector<std::shared_ptr<Provider>>;

// The one symbol a plug-in exports, under this plain unmangled name. It
// returns C++ objects; only C++ hosts built against this header call it.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wreturn-type-c-linkage"
#endif
extern "C" ProviderList get_providers();
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

using GetProvidersFn = ProviderList (*)();
