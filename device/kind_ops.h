#pragma once
// What every device does with its kind's table (device/kind_table.h): set
// up, read its settings, take a frame, answer a value query, list its
// provider. A device is UniDataDevice<Kind::Record, QTXSPDevice,
// Kind::dataId>; `owner` is what the kind's setting rows name members of
// (the device itself, or the settings it holds). p7::KindDevice is a device
// made of these alone; a device whose class the controller knows by name
// (the meter's) calls them from its own overrides.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <utility>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <json/value.h>

#include "device/kind_table.h"
#include "device/log_line.h"
#include "device/uni_data_device.h"
#include "device/value_query.h"
#include "framework/provider.h"
#include "framework/qtx_sp_device.h"

namespace p7 {

template <typename Kind>
using KindBase = UniDataDevice<typename Kind::Record, QTXSPDevice, Kind::dataId>;

// The constructor's part: every setting at its default, the type, and what
// the kind presets of the serial device.
template <typename Kind, typename Owner>
void setUp(KindBase<Kind>& device, Owner& owner)
{
    static_assert(kindChecked<Kind>());
    for (const auto& row : Kind::settings)
        owner.*row.member = row.byDefault;
    device.deviceType = Kind::type;
    if constexpr (Kind::presetValue.has_value())
        device.presetValue = *Kind::presetValue;
    if constexpr (Kind::spOption.has_value())
        device.spOption = *Kind::spOption;
}

// Each key of appSetting is read as text and converted like atof; a missing
// or null key, or an appSetting that is not an object, leaves the member as
// it is. Then the template's own settings where the kind says so; true
// otherwise.
template <typename Kind, typename Owner>
bool readSettings(KindBase<Kind>& device, Owner& owner, const Json::Value& config)
{
    const Json::Value& app = config["appSetting"];
    if (!app.isNull() && app.type() == Json::objectValue) {
        for (const auto& row : Kind::settings) {
            const Json::Value& value = app[row.key];
            if (!value.isNull())
                owner.*row.member = static_cast<float>(std::atof(value.asString().c_str()));
        }
    }
    if constexpr (Kind::templateSettings)
        return device.KindBase<Kind>::InitSetting(config);
    else
        return true;
}

// Where a change-rule row's field lies in the record and which setting row
// is its threshold, resolved once at compile time.
struct RuleStep {
    std::size_t offset;
    std::size_t setting;
};

template <typename Kind>
constexpr RuleStep ruleStep(const ChangeRow& row)
{
    const std::size_t field = fieldRow(Kind::Fields::rows, row.field);
    const std::size_t setting = settingRow(Kind::settings, row.setting);
    return {field == kNoRow ? 0 : Kind::Fields::rows[field].offset,
            setting == kNoRow ? 0 : setting};
}

template <typename Kind, std::size_t... Row>
constexpr std::array<RuleStep, sizeof...(Row)> ruleSteps(std::index_sequence<Row...>)
{
    return {ruleStep<Kind>(Kind::changeRule[Row])...};
}

template <typename Kind>
using RuleRows = std::make_index_sequence<std::tuple_size_v<decltype(Kind::changeRule)>>;

template <typename Kind>
inline constexpr auto kRuleSteps = ruleSteps<Kind>(RuleRows<Kind>());

template <std::size_t Offset, typename Record>
float floatAt(const Record& record)
{
    float value;
    std::memcpy(&value, reinterpret_cast<const unsigned char*>(&record) + Offset, sizeof value);
    return value;
}

namespace kind_ops_detail {

// The setting of row Row, its member known at compile time (a member
// pointer read from the table at run time would cost a load a use).
template <typename Kind, std::size_t Row, typename Owner>
float settingOf(const Owner& owner)
{
    constexpr auto member = Kind::settings[Row].member;
    return owner.*member;
}

template <typename Kind, std::size_t... Row>
std::array<float, sizeof...(Row)> ruleSample(const typename Kind::Record& record,
                                             std::index_sequence<Row...>)
{
    return {floatAt<kRuleSteps<Kind>[Row].offset>(record)...};
}

template <typename Kind, typename Owner, typename Sample, std::size_t... Row>
bool ruleChanged(const Owner& owner, const Sample& before, const typename Kind::Record& now,
                 std::index_sequence<Row...>)
{
    if constexpr (sizeof...(Row) == 0)
        return true;
    else  // false for any NaN
        return ((std::fabs(floatAt<kRuleSteps<Kind>[Row].offset>(now) - before[Row]) >=
                 settingOf<Kind, kRuleSteps<Kind>[Row].setting>(owner)) ||
                ...);
}

}  // namespace kind_ops_detail

// The values of the change rule's fields in `record`, in the rule's order:
// row by row at compile time, each a load at a fixed offset.
template <typename Kind>
auto ruleSample(const typename Kind::Record& record)
{
    return kind_ops_detail::ruleSample<Kind>(record, RuleRows<Kind>());
}

// Whether the round of record `now` is changed against the one sampled as
// `before`: no rows, or a row's field moved by at least its setting. A NaN
// difference or threshold never counts.
template <typename Kind, typename Owner, typename Sample>
bool ruleChanged(const Owner& owner, const Sample& before, const typename Kind::Record& now)
{
    return kind_ops_detail::ruleChanged<Kind>(owner, before, now, RuleRows<Kind>());
}

template <typename Kind, typename Owner>
float ctOf(const Owner& owner)
{
    constexpr std::size_t row = settingRow(Kind::settings, "ct");
    if constexpr (row == kNoRow)
        return 1.0f;
    else
        return kind_ops_detail::settingOf<Kind, row>(owner);
}

// One frame of `length` bytes; always 0. A partial frame is never taken for
// a reading: it is ignored with a line saying so.
template <typename Kind, typename Owner>
int takeFrame(KindBase<Kind>& device, const Owner& owner, const unsigned char* buffer,
              unsigned int length)
{
    using Frame = typename Kind::Frame;
    if (length < Frame::kBytes) {
        logLine("ignored a frame of ", length, " bytes, ", Frame::kBytes, " needed");
        return 0;
    }
    device.lastDataTime = boost::posix_time::second_clock::local_time();
    const auto before = ruleSample<Kind>(device.data);
    decodeFrame<typename Kind::Fields, Frame>(
        device.data, buffer, static_cast<std::uint32_t>(device.dataId), ctOf<Kind>(owner));
    if (!device.dataReady || ruleChanged<Kind>(owner, before, device.data))
        device.changed = true;
    device.RoundDone();
    return 0;
}

// The named record field. Refuses "数据未就绪" before the first round,
// "数据已超时" when the kind has an age limit and the last round is older,
// and "不支持变量" for a name that is no field.
template <typename Kind>
float valueOf(const KindBase<Kind>& device, const std::string& name)
{
    if (!device.dataReady)
        return refuse(refusals::kNotReady);
    if constexpr (Kind::maxAgeSeconds > 0) {
        const auto age = boost::posix_time::second_clock::local_time() - device.lastDataTime;
        if (age.total_seconds() > Kind::maxAgeSeconds)
            return refuse(refusals::kTimedOut);
    }
    return fieldValue<typename Kind::Fields>(device.data, name);
}

// What get_providers returns: one Provider of its own.
template <typename Provider>
ProviderList providerList()
{
    ProviderList providers;
    std::shared_ptr<::Provider> provider = std::make_shared<Provider>();
    providers.push_back(std::move(provider));
    return providers;
}

}  // namespace p7
