/*
 * Creates the meter's devices and exports get_providers with C linkage, so dlsym finds the plain
 * name.
 */
#include <memory>

#include "kinds/power_1ph/device.h"

namespace power_1ph {

QTXSPDevice* Power1phProvider::create() const { return new Power1ph(); }

}  // namespace power_1ph

extern "C" ProviderList get_providers()
{
    ProviderList providers;
    providers.push_back(std::make_shared<power_1ph::Power1phProvider>());
    return providers;
}
