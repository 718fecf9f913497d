#include "kinds/power_7kq/device.h"

#include "device/kind_ops.h"
#include "kinds/power_7kq/kind.h"

using power_7kq::Kind;

// setUp gives every member that a row of Kind::settings names its default.
// cppcheck-suppress uninitMemberVar
Power7kq::Power7kq() { p7::setUp<Kind>(*this, *this); }

Power7kq::~Power7kq() {}

bool Power7kq::InitSetting(const Json::Value& config)
{
    return p7::readSettings<Kind>(*this, *this, config);
}

int Power7kq::process(unsigned char* buffer, unsigned int length)
{
    return p7::takeFrame<Kind>(*this, *this, buffer, length);
}

float Power7kq::Get_Value(unsigned int, const std::string& name) const
{
    return p7::valueOf<Kind>(*this, name);
}
