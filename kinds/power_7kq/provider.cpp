/*
 * Creates independent meter devices and hands the host a list holding the one provider that makes
 * them.
 */
#include <memory>

#include "kinds/power_7kq/device.h"

QTXSPDevice* Power7kqProvider::create() const { return new Power7kq(); }

// The library's one exported symbol.
extern "C" ProviderList get_providers()
{
    ProviderList providers;
    std::shared_ptr<Provider> provider = std::make_shared<Power7kqProvider>();
    providers.push_back(std::move(provider));
    return providers;
}
