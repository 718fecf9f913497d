// Every line the plug-in writes (the round's rvSize line, the template's
// settings lines, the short-frame line), written for a host that has set
// std::cout up for its own output: hex, showbase, showpos, uppercase, fixed
// with precision 2, a width with a fill, and a locale that groups thousands
// with '.' and writes ',' for the decimal point. The lines must read as in
// the classic locale with the default flags, each flushed as it is written,
// and the host's settings must be as it left them.

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <cstdint>
#include <ios>
#include <iostream>
#include <limits>
#include <locale>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "device/log_line.h"
#include "kinds/power_7kq/frame.h"
#include "kinds/power_7kq/device.h"
#include "tests/support/cout_capture.h"
#include "tests/support/meter_base.h"
#include "tests/support/parse_json.h"
#include "tests/support/recording_controller.h"
#include "tests/support/scratch_dir.h"

using namespace p7;

namespace {

// German-style numbers, made in-process: no installed locale needed.
class Grouping : public std::numpunct<char> {
protected:
    char do_thousands_sep() const override { return '.'; }
    char do_decimal_point() const override { return ','; }
    std::string do_grouping() const override { return "\3"; }
};

class HostileHost : public ::testing::Test {
protected:
    static constexpr std::ios::fmtflags kHostFlags = std::ios::hex | std::ios::showbase |
                                                     std::ios::showpos | std::ios::uppercase |
                                                     std::ios::fixed | std::ios::left;

    void SetUp() override
    {
        savedFlags_ = std::cout.flags();
        savedPrecision_ = std::cout.precision();
        savedFill_ = std::cout.fill();
        savedLocale_ = std::cout.imbue(hostLocale_);
        std::cout.flags(kHostFlags);
        std::cout.precision(2);
        std::cout.fill('*');
        std::cout.width(10);
    }

    void TearDown() override
    {
        EXPECT_EQ(std::cout.flags(), kHostFlags);
        EXPECT_EQ(std::cout.precision(), 2);
        EXPECT_EQ(std::cout.width(), 10) << "a formatted write used up the host's width";
        EXPECT_EQ(std::cout.fill(), '*');
        EXPECT_TRUE(std::cout.getloc() == hostLocale_) << "the host's locale was replaced";
        std::cout.width(0);
        std::cout.fill(savedFill_);
        std::cout.precision(savedPrecision_);
        std::cout.flags(savedFlags_);
        std::cout.imbue(savedLocale_);
    }

    const std::locale hostLocale_{std::locale::classic(), new Grouping};

private:
    std::ios::fmtflags savedFlags_{};
    std::streamsize savedPrecision_ = 0;
    char savedFill_ = ' ';
    std::locale savedLocale_;
};

// What a fresh stream in the classic locale makes of a value.
template <typename T>
std::string classic(T value)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << value;
    return out.str();
}

}  // namespace

TEST_F(HostileHost, NumbersReadAsTheClassicDefaultsWrite)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float floats[] = {0.0f,
                            -0.0f,
                            12.5f,
                            0.1f,
                            1234567.0f,
                            123456.7f,
                            100000,
                            1e6f,
                            0.0001f,
                            0.00001f,
                            -2.5e-7f,
                            1e38f,
                            -inf,
                            inf,
                            std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::denorm_min(),
                            5151.0f};
    for (float value : floats) {
        CoutCapture out;
        logLine("value:", value);
        EXPECT_EQ(out.finish(), "value:" + classic(value) + "\n");
    }

    struct Integers {
        std::int32_t i32;
        std::uint32_t u32;
        std::size_t size;
        std::int64_t i64;
    };
    for (const Integers& n :
         {Integers{0, 0, 0, 0}, Integers{5151, 5151, 1234567, -1234567},
          Integers{
              std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::uint32_t>::max(),
              std::numeric_limits<std::size_t>::max(), std::numeric_limits<std::int64_t>::min()}}) {
        CoutCapture out;
        logLine(n.i32, ' ', n.u32, ' ', n.size, ' ', n.i64);
        EXPECT_EQ(out.finish(), classic(n.i32) + ' ' + classic(n.u32) + ' ' + classic(n.size) +
                                    ' ' + classic(n.i64) + '\n');
    }
}

TEST_F(HostileHost, LongPiecesAreWrittenWholeInOneLine)
{
    const std::string key(300, 'k');  // longer than the line's buffer
    CoutCapture out;
    logLine("here ", key, ' ', 5151, ' ', std::string(100, 'v'), 12.5f);
    EXPECT_EQ(out.finish(), "here " + key + " 5151 " + std::string(100, 'v') + "12.5\n");
    EXPECT_EQ(out.flushed().size(), 1u);
}

TEST_F(HostileHost, RoundLine)
{
    MeterBase device;
    device.pendingRules.resize(12345);
    CoutCapture out;
    device.RoundDone();
    EXPECT_EQ(out.finish(), "rvSize is 12345\n");
}

TEST_F(HostileHost, SettingsLines)
{
    auto controller = std::make_shared<RecordingController>();
    MeterBase device;
    attach(device, controller, 5151);
    device.alarmLevels = {{"ua", 12}, {"ub", 1234}};
    device.alarmThresholds = {{"ua", 12.5f}, {"ub", 1234567.0f}};
    const Json::Value config = parseJson(R"({"appSetting": {"b_mode": "3"}, "thresholdSetting": {
        "ua": {"SignalName": "Phase A voltage", "NMAlarmID": "A17", "ID": 5, "SignalNumber": "2"},
        "ub": {"ID": 9}}})");

    CoutCapture out;
    ASSERT_TRUE(device.InitSetting(config));
    EXPECT_EQ(out.finish(),
              "InitSetting 5151 b_mode_:3\n"
              "here 1\n"
              "here 2\n"
              "here ua\n"
              "mobile:ua:A17;5;2; level:12 value:12.5\n"
              "here ub\n"
              "5151 NMAlarmID is missing\n"
              "5151 SignalNumber is missing\n"
              "mobile:ub:;9;; level:1234 value:1.23457e+06\n");
    EXPECT_EQ(out.flushed().size(), 9u) << "one flush per line";

    device.dataId = -2;  // unsigned in the lines, the mode signed
    CoutCapture negative;
    ASSERT_TRUE(device.InitSetting(parseJson(R"({"appSetting": {"b_mode": "-12"}})")));
    EXPECT_EQ(negative.finish(), "InitSetting 4294967294 b_mode_:-12\n");
}

TEST_F(HostileHost, MeterLines)
{
    Power7kq meter;
    std::vector<unsigned char> frame(power_7kq::kFrameBytes - 1, 0);
    CoutCapture out;
    meter.process(frame.data(), static_cast<unsigned int>(frame.size()));
    frame.resize(power_7kq::kFrameBytes);
    meter.process(frame.data(), static_cast<unsigned int>(frame.size()));
    EXPECT_EQ(out.finish(), "ignored a frame of " + std::to_string(power_7kq::kFrameBytes - 1) +
                                " bytes, " + std::to_string(power_7kq::kFrameBytes) +
                                " needed\nrvSize is 0\n");
    EXPECT_EQ(out.flushed().size(), 2u);
}

// Every capture in the suite fails a test whose code leaves a line
// unflushed or flushes two lines at once; here, that it does, and that
// logLine's line is out by the time it returns.
TEST(LineFlush, EachLineIsDeliveredByItsOwnFlush)
{
    EXPECT_NONFATAL_FAILURE(
        {
            CoutCapture out;
            std::cout << "never flushed\n";
        },
        "never flushed");
    EXPECT_NONFATAL_FAILURE(
        {
            CoutCapture out;
            std::cout << "first\n";
            std::cout << "second" << std::endl;
        },
        "more or less than one line");

    CoutCapture out;
    logLine("first ", 1);
    EXPECT_EQ(out.flushed(), (std::vector<std::string>{"first 1\n"}));
    logLine("second ", 2.5f);
    EXPECT_EQ(out.flushed(), (std::vector<std::string>{"first 1\n", "second 2.5\n"}));
}

// LOCPATH for the life of a test, then as it was.
class LocalePath {
public:
    explicit LocalePath(const std::string& path)
    {
        if (const char* old = std::getenv("LOCPATH"))
            saved_ = old;
        ::setenv("LOCPATH", path.c_str(), 1);
    }
    ~LocalePath()
    {
        std::setlocale(LC_NUMERIC, "C");
        if (saved_)
            ::setenv("LOCPATH", saved_->c_str(), 1);
        else
            ::unsetenv("LOCPATH");
    }

private:
    std::optional<std::string> saved_;
};

// A host that set the C library's numeric locale (setlocale, LC_NUMERIC) to
// one whose decimal point is a comma, or a character of several bytes
// (U+066B, as in ps_AF): floats still read with a point. Each locale is made
// by localedef from a source of the test's own, LC_NUMERIC alone.
TEST(CNumericLocale, FloatsKeepTheirPoint)
{
    ScratchDir dir;
    const LocalePath path(dir.path());
    struct Case {
        const char* name;
        const char* symbol;  // in the charmap's terms
        const char* point;   // in UTF-8
    };
    for (const Case& c : {Case{"comma", "<U002C>", ","}, Case{"momayyez", "<U066B>", "\xd9\xab"}}) {
        SCOPED_TRACE(c.name);
        std::ofstream(dir / "source") << "LC_NUMERIC\ndecimal_point \"" << c.symbol
                                      << "\"\nthousands_sep \"\"\ngrouping -1\nEND LC_NUMERIC\n";
        // -c: written although the other categories are missing.
        const std::string make = "localedef -c -i '" + (dir / "source") + "' -f UTF-8 '" +
                                 (dir / c.name) + "' >/dev/null 2>&1";
        if (std::system(make.c_str()) == -1 || !std::setlocale(LC_NUMERIC, c.name))
            GTEST_SKIP() << "localedef made no locale (its UTF-8 charmap is in Debian's locales)";
#ifndef __GLIBC__
        // musl takes any locale name and keeps the point in all of them.
        if (std::string(std::localeconv()->decimal_point) == ".")
            GTEST_SKIP() << "the C library keeps the point in every locale";
#endif
        ASSERT_STREQ(std::localeconv()->decimal_point, c.point);
        CoutCapture out;
        logLine("value:", 12.5f, ' ', -2.5e-7f, ' ', 1234567.0f, ' ', 0.1f);
        EXPECT_EQ(out.finish(), "value:12.5 -2.5e-07 1.23457e+06 0.1\n");
    }
}
