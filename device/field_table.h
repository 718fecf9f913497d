#pragma once
// p7::FieldTable: the value fields of a kind's packed record by variable
// name, in record order. A kind lists its rows once,
//
//   inline constexpr std::array kRows = {P7_FIELD(Record, pa, true), ...};
//   using Fields = p7::FieldTable<Record, kRows>;
//
// and value queries, frame decoding, the desk host and the tests all read
// that one table; every count, offset list and lookup bucket below derives
// from it at compile time. Every value is an IEEE 754 single.

#include <array>
#include <cstddef>
#include <cstring>
#include <string>

namespace p7 {

struct Field {
    const char* name;
    std::size_t length;  // strlen(name): a lookup only compares names of this length
    std::size_t offset;  // byte offset in the record
    bool scaled;         // multiplied by the ct ratio on every frame
};

#define P7_FIELD(Record, field, scaled) \
    ::p7::Field { #field, sizeof(#field) - 1, offsetof(Record, field), scaled }

namespace field_table_detail {

template <std::size_t N>
constexpr std::size_t scaledCount(const std::array<Field, N>& rows)
{
    std::size_t n = 0;
    for (const auto& f : rows)
        n += f.scaled ? 1 : 0;
    return n;
}

template <std::size_t N>
constexpr std::size_t longestName(const std::array<Field, N>& rows)
{
    std::size_t longest = 0;
    for (const auto& f : rows)
        longest = f.length > longest ? f.length : longest;
    return longest;
}

constexpr bool sameName(const Field& a, const Field& b)
{
    if (a.length != b.length)
        return false;
    for (std::size_t i = 0; i < a.length; ++i)
        if (a.name[i] != b.name[i])
            return false;
    return true;
}

template <std::size_t N>
constexpr bool namesDistinct(const std::array<Field, N>& rows)
{
    for (std::size_t i = 0; i < N; ++i)
        for (std::size_t j = i + 1; j < N; ++j)
            if (sameName(rows[i], rows[j]))
                return false;
    return true;
}

template <std::size_t N>
constexpr bool withinRecord(const std::array<Field, N>& rows, std::size_t recordBytes)
{
    for (const auto& f : rows)
        if (f.length == 0 || f.offset + sizeof(float) > recordBytes)
            return false;
    return true;
}

}  // namespace field_table_detail

template <typename RecordT, const auto& Rows>
struct FieldTable {
    using Record = RecordT;
    static constexpr auto& rows = Rows;
    static constexpr std::size_t kCount = Rows.size();
    static_assert(kCount > 0 && kCount < 256, "a bucket holds field indices as bytes");
    static_assert(field_table_detail::withinRecord(Rows, sizeof(Record)),
                  "every field has a name and lies within the record");
    static_assert(field_table_detail::namesDistinct(Rows), "every name is one field's");

    // How many fields carry the ct ratio, and their byte offsets.
    static constexpr std::size_t kScaledCount = field_table_detail::scaledCount(Rows);
    static constexpr std::array<std::size_t, kScaledCount> kScaledOffsets = [] {
        std::array<std::size_t, kScaledCount> offsets{};
        std::size_t n = 0;
        for (const auto& f : Rows)
            if (f.scaled && n < kScaledCount)
                offsets[n++] = f.offset;
        return offsets;
    }();

    // The fields of each name length, in record order, so that a lookup only
    // compares the bytes of names as long as the one asked for.
    struct LengthBucket {
        std::array<unsigned char, kCount> field{};
        std::size_t count = 0;
    };
    static constexpr std::size_t kLongestName = field_table_detail::longestName(Rows);
    static constexpr std::array<LengthBucket, kLongestName + 1> kByLength = [] {
        std::array<LengthBucket, kLongestName + 1> buckets{};
        for (std::size_t i = 0; i < kCount; ++i) {
            auto& bucket = buckets[Rows[i].length];
            bucket.field[bucket.count++] = static_cast<unsigned char>(i);
        }
        return buckets;
    }();

    // The field called exactly `name` (same length, same bytes), or nullptr.
    // Allocates nothing.
    static const Field* find(const std::string& name)
    {
        if (name.empty() || name.size() > kLongestName)
            return nullptr;
        const auto& bucket = kByLength[name.size()];
        for (std::size_t i = 0; i < bucket.count; ++i) {
            const Field& field = Rows[bucket.field[i]];
            // Names of one length mostly differ in their last byte (the
            // phase), so that byte is compared before the rest.
            if (field.name[field.length - 1] == name.back() &&
                std::memcmp(field.name, name.data(), field.length) == 0)
                return &field;
        }
        return nullptr;
    }

    // The field's value as stored, read byte-wise from the packed record.
    static float value(const Record& record, const Field& field)
    {
        float value;
        std::memcpy(&value, reinterpret_cast<const unsigned char*>(&record) + field.offset,
                    sizeof value);
        return value;
    }
};

}  // namespace p7
