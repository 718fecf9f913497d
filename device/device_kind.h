#pragma once
// p7::DeviceKindInfo: what a desk must know of a device kind to drive it, as
// the kind's own table states it once (its kind.h's `Kind`, described as
// p7::kKindInfo<Kind>): the type string its devices report, one frame's and
// one record's size, whether a frame is the record up to its stamp, where
// the stamp is, its data id, its field table, its setting keys with their
// defaults, its change rule, the age limit of its value queries, the groups
// of fields a desk shows first and its frame's encode and decode on bytes.
// devhost, meter-sim and the build's description of the kinds (kinds.json)
// read it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "device/field_table.h"
#include "device/kind_table.h"
#include "device/record_frame.h"

namespace p7 {

namespace device_kind_detail {

// Whether `rows` has a field called name[0, length).
template <std::size_t N>
constexpr bool hasField(const std::array<Field, N>& rows, const char* name, std::size_t length)
{
    for (const auto& f : rows) {
        bool same = f.length == length;
        for (std::size_t i = 0; same && i < length; ++i)
            same = f.name[i] == name[i];
        if (same)
            return true;
    }
    return false;
}

// Every group has a label and at least one name, every name one field of
// `rows`, and single spaces between them.
template <std::size_t N, std::size_t G>
constexpr bool groupsNameFields(const std::array<Field, N>& rows,
                                const std::array<FieldGroup, G>& groups)
{
    for (const auto& g : groups) {
        if (g.label[0] == '\0' || g.fields[0] == '\0')
            return false;
        const char* word = g.fields;
        for (const char* c = g.fields;; ++c) {
            if (*c != ' ' && *c != '\0')
                continue;
            if (!hasField(rows, word, static_cast<std::size_t>(c - word)))
                return false;
            if (*c == '\0')
                break;
            word = c + 1;
        }
    }
    return true;
}

// The kind's Frame on a record's bytes, for tools that know no Record type.
template <typename Frame, typename Record>
struct FrameOnBytes {
    static void encode(const unsigned char* record, unsigned char* frame)
    {
        Record values;
        std::memcpy(&values, record, sizeof values);
        Frame::encode(values, frame);
    }
    static void decode(unsigned char* record, const unsigned char* frame)
    {
        Record values;
        std::memcpy(&values, record, sizeof values);
        Frame::decode(values, frame);
        std::memcpy(record, &values, sizeof values);
    }
};

}  // namespace device_kind_detail

struct DeviceKindInfo {
    const char* type;         // DeviceType() of its devices
    std::size_t frameBytes;   // one frame as process() takes it
    std::size_t recordBytes;  // one record as sent, cached and stored as history
    std::size_t stampOffset;  // where the record's ttime stamp starts
    std::uint32_t dataId;     // the data id the controller gives the kind
    const Field* fields;
    std::size_t fieldCount;
    const Setting* settings;
    std::size_t settingCount;
    const ChangeRow* changeRule;  // none: every round is changed
    std::size_t changeRuleCount;
    int maxAgeSeconds;  // a value query refuses older data; 0: no limit
    const FieldGroup* shown;
    std::size_t shownCount;
    bool frameIsRecord;  // a frame is the record's bytes up to the stamp (RecordFrame)
    // The kind's Frame::encode and Frame::decode on recordBytes of record
    // and frameBytes of frame; decode leaves the stamp as it was.
    void (*encode)(const unsigned char* record, unsigned char* frame);
    void (*decode)(unsigned char* record, const unsigned char* frame);
};

template <typename Kind>
constexpr DeviceKindInfo describeKind()
{
    using Record = typename Kind::Record;
    using Frame = typename Kind::Frame;
    static_assert(kIsRecord<Record>, "the record starts with its data id and ends with its stamp");
    static_assert(kindChecked<Kind>());
    static_assert(device_kind_detail::groupsNameFields(Kind::Fields::rows, Kind::shown),
                  "every shown group has a label and names only the kind's fields");
    return {Kind::type,
            Frame::kBytes,
            sizeof(Record),
            offsetof(Record, stamp),
            static_cast<std::uint32_t>(Kind::dataId),
            Kind::Fields::rows.data(),
            Kind::Fields::kCount,
            kSettingKeys<Kind>.data(),
            kSettingKeys<Kind>.size(),
            Kind::changeRule.data(),
            Kind::changeRule.size(),
            Kind::maxAgeSeconds,
            Kind::shown.data(),
            Kind::shown.size(),
            std::is_same_v<Frame, RecordFrame<Record>>,
            &device_kind_detail::FrameOnBytes<Frame, Record>::encode,
            &device_kind_detail::FrameOnBytes<Frame, Record>::decode};
}

template <typename Kind>
inline constexpr DeviceKindInfo kKindInfo = describeKind<Kind>();

}  // namespace p7
