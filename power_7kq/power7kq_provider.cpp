/*
 * Each get_providers call builds a new list holding one provider; the device from create() is a
 * raw pointer.
 */
#include "power_7kq/power7kq_provider.h"

#include "power_7kq/power7kq.h"

QTXSPDevice* Power7kqProvider::create() const { return new Power7kq(); }

// The library's one exported symbol (see exports.map).
extern "C" ProviderList get_providers()
{
    ProviderList providers;
    std::shared_ptr<Provider> provider = std::make_shared<Power7kqProvider>();
    providers.push_back(std::move(provider));
    return providers;
}
