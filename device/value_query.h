#pragma once
// The answer of a value query from a kind's field table: the named field of
// the record, or std::out_of_range "不支持变量" for a name that is no field.
// A device checks first that it has data (and that it is fresh, where its
// kind says so), so that those refusals come before this one.

#include <stdexcept>
#include <string>

#include "device/field_table.h"
#include "framework/vdevice_interface.h"

namespace p7 {

template <typename Fields>
float fieldValue(const typename Fields::Record& record, const std::string& name)
{
    const Field* field = Fields::find(name);
    if (!field)
        throw std::out_of_range(refusals::kNoSuchName);
    return Fields::value(record, *field);
}

}  // namespace p7
