#pragma once
// p7::DeviceKindInfo: what a desk must know of a device kind to drive it, as
// the kind's own folder states it once (its kind.h declares `kKind` in the
// kind's namespace): the type string its devices report, one frame's and one
// record's size, whether a frame is the record up to its stamp, where the
// stamp is, its data id, its field table, its setting keys with their
// defaults, the groups of fields a desk shows first and its frame's encode
// and decode on bytes. devhost, meter-sim and the build's description of
// the kinds (kinds.json) read it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "device/field_table.h"
#include "device/record_frame.h"

namespace p7 {

// One key of appSetting that a kind reads, as a number, and its value when
// the key is not given.
struct Setting {
    const char* key;
    float byDefault;
};

// A few fields a desk shows or plots together, under one label (with its
// unit): `fields` holds their names, separated by single spaces.
struct FieldGroup {
    const char* label;
    const char* fields;
};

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
    const FieldGroup* shown;
    std::size_t shownCount;
    bool frameIsRecord;  // a frame is the record's bytes up to the stamp (RecordFrame)
    // The kind's Frame::encode and Frame::decode on recordBytes of record
    // and frameBytes of frame; decode leaves the stamp as it was.
    void (*encode)(const unsigned char* record, unsigned char* frame);
    void (*decode)(unsigned char* record, const unsigned char* frame);
};

// Shown: the kind's groups to show first, checked here against its fields.
template <typename Fields, typename Frame, const auto& Shown, std::size_t Settings>
constexpr DeviceKindInfo describeKind(const char* type, int dataId,
                                      const std::array<Setting, Settings>& settings)
{
    using Record = typename Fields::Record;
    static_assert(kIsRecord<Record>, "the record starts with its data id and ends with its stamp");
    static_assert(device_kind_detail::groupsNameFields(Fields::rows, Shown),
                  "every shown group has a label and names only the kind's fields");
    return {type,
            Frame::kBytes,
            sizeof(Record),
            offsetof(Record, stamp),
            static_cast<std::uint32_t>(dataId),
            Fields::rows.data(),
            Fields::kCount,
            settings.data(),
            Settings,
            Shown.data(),
            Shown.size(),
            std::is_same_v<Frame, RecordFrame<Record>>,
            &device_kind_detail::FrameOnBytes<Frame, Record>::encode,
            &device_kind_detail::FrameOnBytes<Frame, Record>::decode};
}

}  // namespace p7
