// The individual file: labels and their storage, the layouts it accepts,
// every stop with its condition and place, and the not-found message.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "input_testutil.h"
#include "tarnixSNP.h"

namespace {

// ID strings as the genotype reader makes them.
const std::vector<std::string> IDS = {"F1 I1 ", "F2 I2 ", "F3 I3 "};

// Writes small individual files and calls LoadIndiInfo on them directly, with three fixed ID
// strings and K = 3. Accepted files run in the test process, where the filled label array and an
// empty standard output are checked. Refused files end the process, so those calls run as death
// tests, judged by exit code and message: 2 for a bad line, 255 for a file that cannot be found.
TEST(IndiFile, LabelsAndLayouts)
{
    struct Case {
        const char *what;
        std::string text;
        // Expected result: label n is stored as n - 1, and both 0 and no label as -1, so labels 3,
        // 1, 0 give 2, 0, -1. Its size also sets how many lines are requested; the 255-byte case
        // asks for one, so its incomplete later lines do no harm.
        std::vector<int32_t> pure;
    };
    const Case cases[] = {
        {"labels 3, 1, 0", "F1 I1 3\nF2 I2 1\nF3 I3 0\n", {2, 0, -1}},
        {"no label, with and without a blank", "F1 I1 \nF2 I2\t\nF3 I3 2\n", {-1, -1, 1}},
        {"leading zeros, trailing text", "F1 I1 003\nF2 I2 2 and more text\nF3 I3 1\tx\n", {2, 1, 0}},
        {"tabs, several blanks, leading blanks", "  F1\t\tI1   2\n\tF2 \t I2 1\nF3 I3\t3\n", {1, 0, 2}},
        {"lines after the I-th are not read", "F1 I1 1\nF2 I2 1\nF3 I3 1\ngarbage\n", {0, 0, 0}},
        {"a line of 255 bytes", "F1 I1 1" + std::string(247, ' ') + "\nF2 I2\nF3", {0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir d;
        d.write("ind.txt", c.text);
        CStrings ids(IDS);
        const int64_t I = static_cast<int64_t>(c.pure.size());
        // 77 is in none of the expected arrays, so an entry the loader leaves unwritten shows up
        // as a mismatch.
        std::vector<int32_t> pure(c.pure.size(), 77);
        testing::internal::CaptureStdout();
        LoadIndiInfo(d.file("ind.txt").c_str(), pure.data(), ids.data(), 3, I);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // silent on success
        EXPECT_EQ(pure, c.pure);
    }
}

TEST(IndiFileDeathTest, EveryMismatchStopsWithItsConditionAndPlace)
{
    struct Case {
        const char *what;
        std::string text;
        // Source text of the condition that fails, compared as a literal substring, so its spacing
        // matters.
        const char *cond;
        const char *where;
    };
    // The ID strings end in a blank that must match too, which is why a line "F2 I2" fails at
    // column 6, on its newline. RANGE tests the label as read, before it is lowered by one: 0 to 3
    // pass here and 4 stops. For NL the column is one past the text read: fgets takes at most 255
    // bytes, so a 256-byte line is reported at column 256.
    const char *IDC = "*pID ++ == *pbuff ++", *DIG = "*pbuff >= '0' && *pbuff <= '9'",
               *RANGE = "pure[row] >= 0 && pure[row] <= K", *NL = "buff[len - 1] == '\\n'";
    const Case cases[] = {
        {"fewer than I lines", "F1 I1 1\nF2 I2 1\n", "fgets(buff, 256, f) != ((void *)0)", "line 3"},
        {"a line begins with a zero byte", "F1 I1 1\n" + std::string(1, '\0') + "F2 I2 1\nF3 I3 1\n", "len > 0",
         "line 2, column 1"},
        {"a line of 256 bytes", "F1 I1 1\nF2 I2 1" + std::string(248, ' ') + "\nF3 I3 1\n", NL, "line 2, column 256"},
        {"last needed line without newline", "F1 I1 1\nF2 I2 1\nF3 I3 1", NL, "line 3, column 8"},
        {"only the two fields and the newline", "F1 I1 1\nF2 I2\nF3 I3 1\n", IDC, "line 2, column 6"},
        {"two lines swapped", "F2 I2 1\nF1 I1 1\nF3 I3 1\n", IDC, "line 1, column 2"},
        {"second field differs in case", "F1 I1 1\nF2 i2 1\nF3 I3 1\n", IDC, "line 2, column 4"},
        {"second field longer", "F1 I1 1\nF2 I22 1\nF3 I3 1\n", IDC, "line 2, column 6"},
        {"CR LF line ends", "F1 I1\r\nF2 I2\r\nF3 I3\r\n", IDC, "line 1, column 6"},
        {"label 4 with K = 3", "F1 I1 1\nF2 I2 4\nF3 I3 1\n", RANGE, "line 2, column 7"},
        {"label 007 is 7", "F1 I1 1\nF2 I2 1\nF3 I3 007\n", RANGE, "line 3, column 7"},
        {"label beyond 32 bits", "F1 I1 99999999999999999999\nF2 I2 1\nF3 I3 1\n", RANGE, "line 1, column 7"},
        {"negative label", "F1 I1 -1\nF2 I2 1\nF3 I3 1\n", DIG, "line 1, column 7"},
        {"label 1.5", "F1 I1 1\nF2 I2 1.5\nF3 I3 1\n", DIG, "line 2, column 8"},
        {"label 2a", "F1 I1 1\nF2 I2 2a\nF3 I3 1\n", DIG, "line 2, column 8"},
        {"label ends in CR", "F1 I1 1\r\nF2 I2 1\nF3 I3 1\n", DIG, "line 1, column 8"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir d;
        d.write("ind.txt", c.text);
        const std::string fn = d.file("ind.txt");
        CStrings ids(IDS);
        std::vector<int32_t> pure(3);
        // The exit happens in a child process, so the loop goes on to the next case. Both the
        // condition and the place must appear in the child's standard error.
        EXPECT_EXIT(LoadIndiInfo(fn.c_str(), pure.data(), ids.data(), 3, 3), testing::ExitedWithCode(2),
                    HasAll({stop_head("LoadIndiInfo", c.cond), "in file " + fn + ", " + c.where + ": "}));
    }
}

// The whole name, however long, then the empty line that the message's own
// newline makes.
TEST(IndiFileDeathTest, NotFoundMessageHoldsTheWholeName)
{
    TempDir d;
    // Each path component stays under the usual 255-byte limit while the whole exceeds it, so a
    // message cut to a 256-byte buffer would fail. The parent directory is never created, so
    // opening the file cannot succeed.
    const std::string fn = d.file(std::string(240, 'n') + "/" + std::string(200, 'm') + ".txt");
    CStrings ids(IDS);
    std::vector<int32_t> pure(3);
    // Death tests match standard error only, so standard output is redirected into it first. Eq
    // compares the entire text, so any extra or lost character fails.
    EXPECT_EXIT(
        {
            stdout_to_stderr();
            LoadIndiInfo(fn.c_str(), pure.data(), ids.data(), 3, 3);
        },
        testing::ExitedWithCode(255), testing::Eq("ERROR: File " + fn + " was not found\n\n"));
}

} // namespace
