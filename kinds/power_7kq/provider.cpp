#include "device/kind_ops.h"
#include "kinds/power_7kq/device.h"

QTXSPDevice* Power7kqProvider::create() const { return new Power7kq(); }

// The library's one exported symbol.
extern "C" ProviderList get_providers() { return p7::providerList<Power7kqProvider>(); }
