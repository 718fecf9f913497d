// The change rule of a kind's table on a record of the test's own: a row
// counts when its field moved by at least its own setting, in either
// direction; a NaN move or threshold never counts; no rows, every round.

#include <array>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "device/kind_ops.h"
#include "framework/ttime.h"

namespace {

// Packed, so the fields follow one another without padding and the stamp starts right after the
// last float, at byte 20.
struct __attribute__((packed)) Record {
    std::uint32_t dataId;
    float ua, ub, ia, other;
    ttime stamp;
};
inline constexpr std::array kRows = {P7_FIELD(Record, ua, false), P7_FIELD(Record, ub, false),
                                     P7_FIELD(Record, ia, true), P7_FIELD(Record, other, false)};

struct Settings {
    float diffV, diffI, ct;
};

// ua and ub share diff_v while ia has diff_i, so a row judged by the wrong setting shows. No row
// names other, so no move of it can mark a round changed.
struct Kind : p7::KindTable<p7::FieldTable<Record, kRows>> {
    static constexpr std::array settings = {
        p7::SettingRow<Settings>{"diff_v", 20.0f, &Settings::diffV},
        p7::SettingRow<Settings>{"diff_i", 20.0f, &Settings::diffI},
        p7::SettingRow<Settings>{"ct", 1.0f, &Settings::ct},
    };
    static constexpr std::array changeRule = {p7::ChangeRow{"ua", "diff_v"},
                                              p7::ChangeRow{"ub", "diff_v"},
                                              p7::ChangeRow{"ia", "diff_i"}};
};

// Declares no changeRule of its own, which is the case of a kind without rows.
struct Unruled : p7::KindTable<p7::FieldTable<Record, kRows>> {
    static constexpr std::array settings = {p7::SettingRow<Settings>{"ct", 1.0f, &Settings::ct}};
};
// Checked at compile time, so a table that fails the check stops the build before a test runs.
static_assert(p7::kindChecked<Kind>() && p7::kindChecked<Unruled>());

}  // namespace

TEST(ChangeRule, EachRowByItsOwnSetting)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // ua and ub start 1 apart so that mixing them up shows: ub at 201 has moved 20 from its own
    // 221 and counts, but would be only 19 from ua's 220.
    const Record base{0, 220, 221, 5, 7, {}};
    struct Case {
        const char* what;
        float Record::*field;
        float now;
        float diffV, diffI;
        bool changed;
    };
    // The two "judged by" cases move their field by 15, between the thresholds 10 and 20, so the
    // wrong setting would turn the result to true. With a zero threshold a move of 0 is already
    // enough, since the comparison includes equality.
    const Case cases[] = {
        {"ua up exactly diff_v", &Record::ua, 240, 20, 20, true},
        {"ua up 19.5", &Record::ua, 239.5f, 20, 20, false},
        {"ub down exactly diff_v", &Record::ub, 201, 20, 20, true},
        {"ia down exactly diff_i", &Record::ia, -15, 20, 20, true},
        {"ia up 19.5", &Record::ia, 24.5f, 20, 20, false},
        {"voltage judged by diff_v, not diff_i", &Record::ua, 235, 20, 10, false},
        {"current judged by diff_i, not diff_v", &Record::ia, 20, 10, 20, false},
        {"a field of no row", &Record::other, 1000, 1, 1, false},
        {"NaN voltage", &Record::ua, nan, 20, 20, false},
        {"infinite voltage", &Record::ua, inf, 20, 20, true},
        {"NaN diff_v", &Record::ua, 1000, nan, 20, false},
        {"zero threshold, no movement", &Record::ua, 220, 0, 20, true},
    };
    for (const Case& c : cases) {
        // Only one field differs from base, so the outcome belongs to the row under test.
        Record after = base;
        after.*c.field = c.now;
        const Settings settings{c.diffV, c.diffI, 1};
        EXPECT_EQ(p7::ruleChanged<Kind>(settings, p7::ruleSample<Kind>(base), after), c.changed)
            << c.what;
    }

    // A NaN in one row leaves the others to decide.
    Record after = base;
    after.ua = nan;
    // ia moves from 5 to 30, which is 25 against a diff_i of 20.
    after.ia = 30;
    EXPECT_TRUE(p7::ruleChanged<Kind>(Settings{20, 20, 1}, p7::ruleSample<Kind>(base), after));
}

TEST(ChangeRule, NoRowsMarkEveryRoundChanged)
{
    const Record record{0, 220, 221, 5, 7, {}};
    // The same record stands on both sides, so the result cannot come from a move.
    EXPECT_TRUE(p7::ruleChanged<Unruled>(Settings{}, p7::ruleSample<Unruled>(record), record));
}
