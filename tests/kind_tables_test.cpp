// Every row of every kind's tables, on the kind's own plug-in loaded as the
// controller loads it: each setting key of appSetting reaches the member its
// row names, each field answers by name with the bytes at its offset, each
// change-rule row marks a round changed when its field moves by its
// setting, and not when it moves by less.

#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <json/value.h>

#include "device/kind_device.h"
#include "host/plugin_loader.h"
#include "kinds/all_kinds.h"
#include "kinds/all_kind_tables.h"
#include "tests/support/cout_capture.h"
#include "tests/support/plugin_under_test.h"
#include "tests/support/recording_controller.h"
#include "tests/support/refusal.h"

namespace {

// A device of Kind made by its plug-in, with the test's view of its class.
template <typename Kind>
struct Loaded {
    Loaded() : library(p7::pluginUnderTest(Kind::type)), device(library.spProvider()->create())
    {
        p7::attach(*device, controller, Kind::dataId);
    }
    p7::DeviceOf<Kind>& view() { return static_cast<p7::DeviceOf<Kind>&>(*device); }

    // Completes a round with `record` as the whole record.
    void load(const typename Kind::Record& record)
    {
        ASSERT_TRUE(device->LoadFromCache(reinterpret_cast<const unsigned char*>(&record),
                                          static_cast<int>(sizeof record)));
    }

    p7::PluginLibrary library;
    std::unique_ptr<QTXSPDevice> device;
    std::shared_ptr<p7::RecordingController> controller =
        std::make_shared<p7::RecordingController>();
    p7::CoutCapture out;
};

// A value for row `row` that no other row and no default has.
float distinct(std::size_t row) { return 1000.25f + static_cast<float>(row); }

template <typename Record>
void putFloat(Record& record, std::size_t offset, float value)
{
    std::memcpy(reinterpret_cast<unsigned char*>(&record) + offset, &value, sizeof value);
}

template <typename Kind>
void settingsReachTheDevice()
{
    Loaded<Kind> fresh;
    for (const auto& row : Kind::settings)
        EXPECT_EQ(p7::settingsOf<Kind>(fresh.view()).*row.member, row.byDefault)
            << row.key << " before any setting";

    // Numbers, and numbers as text, as appSetting gives them.
    for (const bool asText : {false, true}) {
        SCOPED_TRACE(asText ? "as text" : "as numbers");
        Loaded<Kind> loaded;
        Json::Value config(Json::objectValue);
        Json::Value& app = config["appSetting"] = Json::Value(Json::objectValue);
        for (std::size_t i = 0; i < Kind::settings.size(); ++i)
            app[Kind::settings[i].key] =
                asText ? Json::Value(std::to_string(distinct(i))) : Json::Value(distinct(i));
        loaded.device->InitSetting(config);
        for (std::size_t i = 0; i < Kind::settings.size(); ++i)
            EXPECT_EQ(p7::settingsOf<Kind>(loaded.view()).*Kind::settings[i].member, distinct(i))
                << Kind::settings[i].key;
    }
}

template <typename Kind>
void fieldsAnswerAtTheirOffsets()
{
    Loaded<Kind> loaded;
    typename Kind::Record record{};
    const auto& rows = Kind::Fields::rows;
    for (std::size_t i = 0; i < rows.size(); ++i)
        putFloat(record, rows[i].offset, distinct(i));
    loaded.load(record);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        float value = 0;
        EXPECT_EQ(p7::refusal(*loaded.device, rows[i].name, 0, &value), "") << rows[i].name;
        EXPECT_EQ(value, distinct(i)) << rows[i].name;
    }
    EXPECT_EQ(p7::refusal(*loaded.device, "nosuch"), p7::refusals::kNoSuchName);
}

// Whether the round after one of `before` is changed when it brings `after`:
// through a frame where the frame is the record, else through the rule.
template <typename Kind>
bool changedBy(Loaded<Kind>& loaded, const typename Kind::Record& before,
               const typename Kind::Record& after)
{
    if constexpr (std::is_same_v<typename Kind::Frame, p7::RecordFrame<typename Kind::Record>>) {
        loaded.load(before);
        loaded.controller->calls.clear();
        std::vector<unsigned char> frame(Kind::Frame::kBytes);
        std::memcpy(frame.data(), &after, frame.size());
        loaded.device->process(frame.data(), static_cast<unsigned int>(frame.size()));
        EXPECT_EQ(loaded.controller->count(p7::HostCall::SendSP), 1u);
        return !loaded.controller->calls.empty() && loaded.controller->calls.front().changedAtCall;
    } else {
        const auto& owner = p7::settingsOf<Kind>(loaded.view());
        return p7::ruleChanged<Kind>(owner, p7::ruleSample<Kind>(before), after);
    }
}

template <typename Kind>
void changeRuleRowsChangeARound()
{
    Loaded<Kind> loaded;
    // ct 1, so that a move's size is the record's own; every other setting a
    // threshold of its own, so that a row judged by another's shows.
    const auto threshold = [](std::size_t row) { return 8.0f + 4.0f * static_cast<float>(row); };
    Json::Value config(Json::objectValue);
    Json::Value& app = config["appSetting"] = Json::Value(Json::objectValue);
    for (std::size_t i = 0; i < Kind::settings.size(); ++i)
        app[Kind::settings[i].key] =
            std::string(Kind::settings[i].key) == "ct" ? 1.0f : threshold(i);
    loaded.device->InitSetting(config);

    typename Kind::Record base{};
    for (const auto& field : Kind::Fields::rows)
        putFloat(base, field.offset, 100.0f);
    if (Kind::changeRule.size() == 0) {
        EXPECT_TRUE(changedBy(loaded, base, base)) << "no rows: every round is changed";
        return;
    }
    EXPECT_FALSE(changedBy(loaded, base, base)) << "nothing moved";
    for (const p7::ChangeRow& row : Kind::changeRule) {
        SCOPED_TRACE(std::string(row.field) + " by " + row.setting);
        const p7::Field& field = Kind::Fields::rows[p7::fieldRow(Kind::Fields::rows, row.field)];
        const float by = threshold(p7::settingRow(Kind::settings, row.setting));
        for (const auto& [move, changed] :
             {std::pair{by, true}, std::pair{-by, true}, std::pair{by - 0.5f, false},
              std::pair{0.5f - by, false}}) {
            auto after = base;
            putFloat(after, field.offset, 100.0f + move);
            EXPECT_EQ(changedBy(loaded, base, after), changed) << "moved by " << move;
        }
    }
}

// Runs Check<Kind> for every kind of the build.
template <template <typename> class Check>
void everyKind()
{
    std::apply([](auto... kinds) { (Check<decltype(kinds)>::run(), ...); }, p7::AllKindTables{});
}

template <typename Kind>
struct Settings {
    static void run()
    {
        SCOPED_TRACE(Kind::type);
        settingsReachTheDevice<Kind>();
    }
};
template <typename Kind>
struct Fields {
    static void run()
    {
        SCOPED_TRACE(Kind::type);
        fieldsAnswerAtTheirOffsets<Kind>();
    }
};
template <typename Kind>
struct Rule {
    static void run()
    {
        SCOPED_TRACE(Kind::type);
        changeRuleRowsChangeARound<Kind>();
    }
};

}  // namespace

TEST(EveryKindTable, EachSettingKeyReachesItsMember) { everyKind<Settings>(); }

TEST(EveryKindTable, EachFieldAnswersByNameAtItsOffset) { everyKind<Fields>(); }

TEST(EveryKindTable, EachChangeRuleRowChangesARound) { everyKind<Rule>(); }

TEST(EveryKindTable, CoversEveryKindOfTheBuild)
{
    EXPECT_EQ(std::tuple_size_v<p7::AllKindTables>, p7::kPluginKindCount);
}
