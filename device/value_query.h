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

// Throws std::out_of_range(why); a query returns its result, `return
// p7::refuse(...)`. As a call of a function not known never to return, it
// stays ahead of the query's own return, so unwinding the refusal reads only
// the query's register saves, not the state remembered and restored past
// that return: on MIPS each of those copies the rule of every register, some
// 4,800 instructions of a refusal's 42,000 (bench/goals' unknown-name row).
#if defined(__clang__)
#define P7_OPAQUE_CALL gnu::noinline
#else
#define P7_OPAQUE_CALL gnu::noipa  // with noinline alone GCC learns that it never returns
#endif
[[P7_OPAQUE_CALL]] inline float refuse(const char* why) { throw std::out_of_range(why); }
#undef P7_OPAQUE_CALL

template <typename Fields>
float fieldValue(const typename Fields::Record& record, const std::string& name)
{
    const Field* field = Fields::find(name);
    if (!field)
        return refuse(refusals::kNoSuchName);
    return Fields::value(record, *field);
}

}  // namespace p7
