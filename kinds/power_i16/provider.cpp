/*
 * Gives out a list of one provider, whose create() returns a raw pointer nothing here deletes.
 */
#include <memory>

#include "kinds/power_i16/device.h"

namespace power_i16 {

QTXSPDevice* PowerI16Provider::create() const { return new PowerI16(); }

}  // namespace power_i16

extern "C" ProviderList get_providers()
{
    ProviderList providers;
    providers.push_back(std::make_shared<power_i16::PowerI16Provider>());
    return providers;
}
