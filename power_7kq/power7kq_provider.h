#pragma once
// The meter's provider: each create() makes a new, independent Power7kq.

#include "framework/provider.h"

class Power7kqProvider : public QTXSPDeviceProvider {
public:
    QTXSPDevice* create() const override;
};
