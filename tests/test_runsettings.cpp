// Screening and reconciliation of the run settings, the strict Seed key and
// the banner's frame.
#include <climits>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "runsettings.h"

namespace {

RunSettings settings(int64_t MaxIter, int32_t K, int64_t M, int64_t I, int32_t Nout, int32_t step)
{
    RunSettings s;
    s.MaxIter = MaxIter;
    s.K = K;
    s.M = M;
    s.I = I;
    s.Nout = Nout;
    s.step = step;
    return s;
}

TEST(RunSettings, Reconciliation)
{
    // A positive Nout wins and step becomes MaxIter / Nout in whole numbers, so 1000 / 3 gives
    // 333. With Nout zero or negative, a positive step gives Nout instead: 1000 / 250 = 4.
    struct {
        int64_t MaxIter;
        int32_t Nout, step, wantNout, wantStep;
    } cases[] = {
        {10000, 10, 7, 10, 1000},  // Nout overrides the file's step
        {1000, 3, 0, 3, 333},
        {1000, 0, 250, 4, 250},     // step derives Nout
        {1000, -5, 100, 10, 100},
        {1000, 1, 0, 1, 1000},      // step == MaxIter: no output point
        {0, 1, 0, 1, 0},            // no iteration: step 0 is harmless
        {1, 5, 0, 5, 0},
    };
    for (const auto &c : cases) {
        RunSettings s = settings(c.MaxIter, 2, 10, 10, c.Nout, c.step);
        // The input check has to pass before reconcile, which divides by whichever of Nout and
        // step is positive.
        ASSERT_EQ(check_schedule_input(s), "");
        reconcile(&s);
        EXPECT_EQ(s.Nout, c.wantNout) << c.MaxIter << " " << c.Nout << " " << c.step;
        EXPECT_EQ(s.step, c.wantStep) << c.MaxIter << " " << c.Nout << " " << c.step;
        // Step 0 passes here only because those rows have MaxIter 0 or 1; the next test shows it
        // refused at MaxIter 5.
        EXPECT_EQ(check_schedule_result(s), "");
    }
}

TEST(RunSettings, UnusableSchedulesNameTheSetting)
{
    // Nout <= 0 with step <= 0 is refused before any division.
    for (int32_t step : {0, -3}) {
        std::string m = check_schedule_input(settings(100, 2, 10, 10, 0, step));
        // Both keys must be named, because a positive value for either one would make the schedule
        // usable.
        EXPECT_NE(m.find("Nout"), std::string::npos) << m;
        EXPECT_NE(m.find("step"), std::string::npos) << m;
        EXPECT_EQ(m.back(), '\n');
    }
    // Nout above MaxIter leaves step 0, which MaxIter >= 2 cannot use.
    RunSettings s = settings(5, 2, 10, 10, 10, 0);
    // The input check accepts this, as Nout is positive; the trouble shows only after the
    // division, 5 / 10 = 0.
    ASSERT_EQ(check_schedule_input(s), "");
    reconcile(&s);
    std::string m = check_schedule_result(s);
    EXPECT_NE(m.find("Nout = 10 exceeds MaxIter = 5"), std::string::npos) << m;
    // The advised limit is MaxIter itself: Nout 5 still gives step 1, while 6 would already give
    // 0.
    EXPECT_NE(m.find("at most 5"), std::string::npos) << m;
}

TEST(RunSettings, RangeChecks)
{
    struct {
        int64_t MaxIter;
        int32_t K;
        int64_t M, I;
        const char *expect;  // null: accepted
    } cases[] = {
        {0, 1, 1, 1, nullptr},
        {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, nullptr},
        {-1, 2, 10, 10, "Setting MaxIter = -1 is out of range (allowed: 0 to 2147483647).\n"},
        {2147483648LL, 2, 10, 10, "Setting MaxIter = 2147483648 is out of range (allowed: 0 to 2147483647).\n"},
        {10, 0, 10, 10, "Setting K = 0 is out of range (allowed: 1 to 2147483647).\n"},
        {10, INT32_MIN, 10, 10, "Setting K = -2147483648 is out of range (allowed: 1 to 2147483647).\n"},
        {10, 2, 0, 10, "Setting M = 0 is out of range (allowed: 1 to 2147483647).\n"},
        {10, 2, 2147483648LL, 10, "Setting M = 2147483648 is out of range (allowed: 1 to 2147483647).\n"},
        {10, 2, 10, -4, "Setting I = -4 is out of range (allowed: 1 to 2147483647).\n"},
        {10, 2, 10, INT64_MAX, "Setting I = 9223372036854775807 is out of range (allowed: 1 to 2147483647).\n"},
    };
    for (const auto &c : cases) {
        // Nout 1 and step 0 stay fixed, so a row's outcome depends on its four ranged values
        // alone.
        std::string m = check_ranges(settings(c.MaxIter, c.K, c.M, c.I, 1, 0));
        EXPECT_EQ(m, c.expect == nullptr ? "" : c.expect);
    }
}

TEST(RunSettings, SeedIsStrict)
{
    // Trailing blanks, tabs and a carriage return are tolerated; leading space, signs and other
    // characters are not. The largest accepted value is ULONG_MAX with a 64-bit unsigned long, and
    // one more is refused rather than clamped.
    struct {
        const char *text;
        bool ok;
        unsigned long value;
    } cases[] = {
        {"0", true, 0},
        {"12345", true, 12345},
        {"007", true, 7},
        {"42\r", true, 42},
        {"42 \t", true, 42},
        {"18446744073709551615", true, ULONG_MAX},
        {"18446744073709551616", false, 0},
        {"99999999999999999999999", false, 0},
        {"-5", false, 0},
        {"+5", false, 0},
        {"12x", false, 0},
        {"1 2", false, 0},
        {"", false, 0},
        {" 5", false, 0},
        {"0x10", false, 0},
    };
    for (const auto &c : cases) {
        // 999 is no row's expected value, so finding it afterwards proves that a refused text
        // leaves the output untouched.
        unsigned long v = 999;
        EXPECT_EQ(parse_seed(c.text, &v), c.ok) << "<" << c.text << ">";
        EXPECT_EQ(v, c.ok ? c.value : 999ul) << "<" << c.text << ">";
    }
}

TEST(RunSettings, MissingKeysInListOrder)
{
    EXPECT_EQ(missing_keys(REQUIRED_KEYS), "");
    // The seed is optional: its bit is neither demanded when absent nor reported when present.
    EXPECT_EQ(missing_keys(REQUIRED_KEYS | SEED_KEY), "");
    // Bit positions follow the list order, counted from 0: clearing bits 1 and 6 reports K and
    // GenotypeFile.
    EXPECT_EQ(missing_keys(REQUIRED_KEYS & ~(1u << 1) & ~(1u << 6)), "K GenotypeFile");
    EXPECT_EQ(missing_keys(0), "MaxIter K M I Nout step GenotypeFile IndividualFile printP");
}

TEST(RunSettings, BannerFrameRule)
{
    const std::string full = "\t\t" + std::string(49, '*');
    EXPECT_EQ(BANNER[0], full);
    EXPECT_EQ(BANNER[6], full);
    EXPECT_EQ(BANNER[1], "\t\t*" + std::string(47, ' ') + "*");
    EXPECT_STREQ(BANNER[2], "\t\t*   tarnix v.1.0                                *");
    for (int j = 1; j <= 5; j++) {
        std::string line = BANNER[j];
        SCOPED_TRACE(line);
        // Two tabs plus 49 columns make 51 characters. This must hold before the fixed-position
        // substr calls below mean anything.
        ASSERT_EQ(line.size(), 2u + 49u);
        EXPECT_EQ(line.substr(0, 2), "\t\t");
        std::string body = line.substr(2);
        EXPECT_EQ(body.front(), '*');
        EXPECT_EQ(body.back(), '*');
        std::string inner = body.substr(1, 47);
        // A tab inside the frame would count as one character yet print wider, pushing the right
        // border out of line.
        EXPECT_EQ(inner.find_first_of("*\t"), std::string::npos);
        if (j >= 2) {
            // Text starts after "*   " (a continuation may start further right).
            EXPECT_EQ(inner.substr(0, 3), "   ");
            EXPECT_NE(inner.find_first_not_of(' '), std::string::npos);
            // The last inner column stays blank so that text never touches the right border.
            EXPECT_EQ(inner.back(), ' ');
        }
    }
}

}  // namespace
