#pragma once
// A device kind as tables. A kind's kind.h states what is its own in one
// struct, derived from p7::KindTable<Fields> for the defaults:
//
//   struct Kind : p7::KindTable<Fields> {
//       static constexpr auto& type = kType;    // DeviceType() of its devices
//       static constexpr int dataId = kDataId;  // its records' data id
//       static constexpr std::array settings = {
//           p7::SettingRow<Settings>{"ct", 1.0f, &Settings::ct}};
//       static constexpr std::array shown = {p7::FieldGroup{"voltage (V)", "u"}};
//       // and where the defaults below do not fit: Frame, changeRule,
//       // maxAgeSeconds, templateSettings, presetValue, spOption
//   };
//
// Every name a row gives is checked against the kind's fields and settings
// at compile time (kindChecked).

#include <array>
#include <cstddef>
#include <optional>
#include <tuple>
#include <utility>

#include "device/field_table.h"
#include "device/record_frame.h"

namespace p7 {

// One key of appSetting that a kind reads, as a number, and its value when
// the key is not given: what a desk learns of a setting.
struct Setting {
    const char* key;
    float byDefault;
};

// A setting row: the key, its default and the member of Owner it sets
// (the device itself, or the settings struct a generic device holds).
template <typename OwnerT>
struct SettingRow {
    using Owner = OwnerT;
    const char* key;
    float byDefault;
    float Owner::*member;
};

// A round is changed when `field` moved by at least the value of the
// setting `setting` since the round before.
struct ChangeRow {
    const char* field;
    const char* setting;
};

// A few fields a desk shows or plots together, under one label (with its
// unit): `fields` holds their names, separated by single spaces.
struct FieldGroup {
    const char* label;
    const char* fields;
};

template <typename FieldsT>
struct KindTable {
    using Fields = FieldsT;
    using Record = typename Fields::Record;
    using Frame = RecordFrame<Record>;  // a frame is the record up to its stamp
    // No rows: every round is changed.
    static constexpr std::array<ChangeRow, 0> changeRule{};
    // The age past which a value query is refused as timed out; 0: never.
    static constexpr int maxAgeSeconds = 0;
    // Whether UniDataDevice's own InitSetting (b_mode, alarm mappings, the
    // host's settings) runs after the kind's keys.
    static constexpr bool templateSettings = true;
    // What the constructor sets, where the kind says so.
    static constexpr std::optional<int> presetValue{};
    static constexpr std::optional<int> spOption{};
};

namespace kind_table_detail {

constexpr bool sameText(const char* a, const char* b)
{
    for (; *a != '\0' && *a == *b; ++a, ++b) {
    }
    return *a == *b;
}

constexpr std::size_t textLength(const char* text)
{
    std::size_t n = 0;
    while (text[n] != '\0')
        ++n;
    return n;
}

}  // namespace kind_table_detail

inline constexpr std::size_t kNoRow = static_cast<std::size_t>(-1);

// The row of `rows` whose key is `key`, or kNoRow.
template <typename Rows>
constexpr std::size_t settingRow(const Rows& rows, const char* key)
{
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (kind_table_detail::sameText(rows[i].key, key))
            return i;
    return kNoRow;
}

// The row of the field table called `name`, or kNoRow.
template <std::size_t N>
constexpr std::size_t fieldRow(const std::array<Field, N>& rows, const char* name)
{
    const std::size_t length = kind_table_detail::textLength(name);
    for (std::size_t i = 0; i < N; ++i) {
        bool same = rows[i].length == length;
        for (std::size_t c = 0; same && c < length; ++c)
            same = rows[i].name[c] == name[c];
        if (same)
            return i;
    }
    return kNoRow;
}

template <typename Rows>
constexpr bool keysDistinct(const Rows& rows)
{
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (settingRow(rows, rows[i].key) != i)
            return false;
    return true;
}

// Every change-rule row names a field of the kind and one of its settings.
template <typename Kind>
constexpr bool ruleNamesKnown()
{
    for (const ChangeRow& row : Kind::changeRule)
        if (fieldRow(Kind::Fields::rows, row.field) == kNoRow ||
            settingRow(Kind::settings, row.setting) == kNoRow)
            return false;
    return true;
}

// What the generic device reads from the table, checked once.
template <typename Kind>
constexpr bool kindChecked()
{
    static_assert(keysDistinct(Kind::settings), "every setting key is one row's");
    static_assert(ruleNamesKnown<Kind>(),
                  "every change-rule row names a field and a setting of the kind");
    static_assert(Kind::Fields::kScaledCount == 0 || settingRow(Kind::settings, "ct") != kNoRow,
                  "a kind with scaled fields has a ct setting");
    static_assert(Kind::maxAgeSeconds >= 0, "an age limit is not negative");
    return true;
}

// The keys and defaults of a kind's setting rows, for its description.
template <typename Kind, std::size_t... Row>
constexpr std::array<Setting, sizeof...(Row)> settingKeys(std::index_sequence<Row...>)
{
    return {Setting{Kind::settings[Row].key, Kind::settings[Row].byDefault}...};
}
template <typename Kind>
inline constexpr auto kSettingKeys =
    settingKeys<Kind>(std::make_index_sequence<std::tuple_size_v<decltype(Kind::settings)>>());

}  // namespace p7
