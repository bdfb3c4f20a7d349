// The parameter reader's syntax rules, one table row per rule, plus cant and
// ferrorf.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "harness.h"
#include "parfileread.h"

namespace {

// Feeds small in-memory texts through a parameter reader and checks the return code, the stored
// values and the mask of keys seen. A table of cases drives most of it: each text goes into a
// temporary stream, the reader fills a fresh set of variables through a variadic wrapper, and the
// results are compared with the row. Variables start at marker values, so a key that was never
// stored can be told from one stored as 0. Separate tests cover the key list, the mask, pointer
// replacement and the two error helpers.
constexpr int64_t L_UNSET = -7;
// No row expects -7 as a parsed value, while 0 is a real result: "MaxIter = abc" stores 0.
constexpr int32_t I_UNSET = -7;

// One variable of each type letter: MaxIter 'l', K 'i', GenotypeFile 'p',
// Label 's'.
struct Vars {
    int64_t MaxIter = L_UNSET;
    int32_t K = I_UNSET;
    // Must be null or heap memory, since the destructor frees it and a 'p' key replaces it with a
    // new copy.
    char *G = nullptr;
    // Lines of 256 characters are refused, so a value copied here by 's' fits with room to spare.
    char S[512] = "unset";
    uint32_t seen = 0;
    ~Vars() { free(G); }
};

FILE *file_with(const std::string &text)
{
    FILE *f = tmpfile();
    fwrite(text.data(), 1, text.size(), f);
    // C requires a repositioning call between writing and reading one stream; this one also puts
    // the reader at the first byte.
    rewind(f);
    return f;
}

// Packs its trailing arguments into a va_list for vinit_globals. The compiler checks none of them:
// each must be a pointer of the type its letter implies, in letter order. A null seen is accepted
// when no mask is wanted.
int32_t read_into(FILE *f, const char *keys, const char *types, uint32_t *seen, ...)
{
    va_list refs;
    va_start(refs, seen);
    int32_t r = vinit_globals(f, keys, types, seen, refs);
    va_end(refs);
    return r;
}

// The order of names, letters and pointers must agree, and it fixes the mask bits: MaxIter 0, K 1,
// GenotypeFile 2, Label 3. After a failure the variables keep whatever was set before the bad
// line.
int32_t read_text(const std::string &text, Vars *v)
{
    FILE *f = file_with(text);
    int32_t r = read_into(f, "MaxIter K GenotypeFile Label", "lips", &v->seen, &v->MaxIter, &v->K, &v->G, v->S);
    fclose(f);
    return r;
}

struct Case {
    const char *what;
    std::string text;
    int32_t rc;
    int64_t MaxIter;
    int32_t K;
    const char *G;  // null: never set
    const char *S;
};

// These strings must be defined before CASES, which reads them during initialization. The limit
// counts the line break: 15 characters of "GenotypeFile = ", 239 of value and 1 break make 255.
const std::string LONG_VALUE(239, 'a');
const std::string LONG_OK = "GenotypeFile = " + LONG_VALUE + "\n";               // 255 characters
const std::string LONG_BAD = "GenotypeFile = " + std::string(240, 'a') + "\n";  // 256 characters

// Each row lists only what its text changes; other fields hold the starting values. For the
// narrowing rows, 4294967299 is 2^32 + 3, so its low 32 bits give 3, and 2^31 wraps to INT32_MIN.
const Case CASES[] = {
    {"no spaces around =", "K=3\n", 0, L_UNSET, 3, nullptr, "unset"},
    {"tabs around =", "K\t=\t3\n", 0, L_UNSET, 3, nullptr, "unset"},
    {"leading white space", "  \t K = 5\n", 0, L_UNSET, 5, nullptr, "unset"},
    {"digits then text", "MaxIter = 12abc\n", 0, 12, I_UNSET, nullptr, "unset"},
    {"no digits gives 0", "MaxIter = abc\n", 0, 0, I_UNSET, nullptr, "unset"},
    {"negative and plus sign", "K = -2\nMaxIter = +9\n", 0, 9, -2, nullptr, "unset"},
    {"case matters", "maxiter = 5\nk = 1\n", 0, L_UNSET, I_UNSET, nullptr, "unset"},
    {"inner space in key", "Max Iter = 5\n", 0, L_UNSET, I_UNSET, nullptr, "unset"},
    {"last occurrence wins", "K = 3\nK = 4\n", 0, L_UNSET, 4, nullptr, "unset"},
    {"second = belongs to value", "K = 2=3\nGenotypeFile = a=b\n", 0, L_UNSET, 2, "a=b", "unset"},
    {"quoted value with space", "GenotypeFile = \"my data.ped\"\n", 0, L_UNSET, I_UNSET, "my data.ped", "unset"},
    {"text after closing quote dropped", "GenotypeFile = \"a.ped\" more\n", 0, L_UNSET, I_UNSET, "a.ped", "unset"},
    {"unclosed quote keeps rest", "GenotypeFile = \"a.ped \n", 0, L_UNSET, I_UNSET, "a.ped ", "unset"},
    {"trailing white space kept", "GenotypeFile = a.ped  \n", 0, L_UNSET, I_UNSET, "a.ped  ", "unset"},
    {"carriage return kept", "GenotypeFile = a.ped\r\nK = 3\r\n", 0, L_UNSET, 3, "a.ped\r", "unset"},
    {"s letter copies unquoted", "Label = \"x y\" z\n", 0, L_UNSET, I_UNSET, nullptr, "x y"},
    {"i keeps low 32 bits", "K = 4294967299\n", 0, L_UNSET, 3, nullptr, "unset"},
    {"i narrows 2^31", "K = 2147483648\n", 0, L_UNSET, INT32_MIN, nullptr, "unset"},
    {"l saturates high", "MaxIter = 99999999999999999999\n", 0, INT64_MAX, I_UNSET, nullptr, "unset"},
    {"l saturates low", "MaxIter = -99999999999999999999\n", 0, INT64_MIN, I_UNSET, nullptr, "unset"},
    {"empty file", "", 0, L_UNSET, I_UNSET, nullptr, "unset"},
    {"blank lines only", "\n  \n\t\r\n", 0, L_UNSET, I_UNSET, nullptr, "unset"},
    {"empty key ignored", "= 5\n", 0, L_UNSET, I_UNSET, nullptr, "unset"},
    {"unknown key with = ignored", "remark = anything\nK = 1\n", 0, L_UNSET, 1, nullptr, "unset"},
    {"blank line longer than a piece", std::string(300, ' ') + "\nK = 1\n", 0, L_UNSET, 1, nullptr, "unset"},
    {"line of 255 characters", LONG_OK, 0, L_UNSET, I_UNSET, LONG_VALUE.c_str(), "unset"},
    {"line of 256 characters", LONG_BAD, -1, L_UNSET, I_UNSET, nullptr, "unset"},
    {"line without =", "no equals here\n", -1, L_UNSET, I_UNSET, nullptr, "unset"},
    {"empty value", "K =\n", -1, L_UNSET, I_UNSET, nullptr, "unset"},
    {"blank value", "K = \t \n", -1, L_UNSET, I_UNSET, nullptr, "unset"},
    {"last line without break", "K = 3\nMaxIter = 10", -1, L_UNSET, 3, nullptr, "unset"},
    {"settings before error stay, after are unread", "K = 3\nnoequals\nMaxIter = 9\n", -1, L_UNSET, 3, nullptr,
     "unset"},
};

TEST(ParfileRead, SyntaxRules)
{
    for (const Case &c : CASES) {
        SCOPED_TRACE(c.what);
        // Built anew for each row, so no value or pointer carries over from the previous text.
        Vars v;
        EXPECT_EQ(read_text(c.text, &v), c.rc);
        EXPECT_EQ(v.MaxIter, c.MaxIter);
        EXPECT_EQ(v.K, c.K);
        if (c.G == nullptr)
            EXPECT_EQ(v.G, nullptr);
        else
            EXPECT_STREQ(v.G, c.G);
        EXPECT_STREQ(v.S, c.S);
    }
}

TEST(ParfileRead, FullFileNeedsFinalLineBreak)
{
    // The missing break after NONE is the only difference between the two reads.
    const std::string body = "MaxIter = 100\nK = 3\nGenotypeFile = study.ped\nLabel = NONE";
    Vars bad, good;
    EXPECT_EQ(read_text(body, &bad), -1);
    EXPECT_EQ(read_text(body + "\n", &good), 0);
    EXPECT_EQ(good.MaxIter, 100);
    EXPECT_EQ(good.K, 3);
    EXPECT_STREQ(good.G, "study.ped");
    EXPECT_STREQ(good.S, "NONE");
}

TEST(ParfileRead, SeenMaskMarksNamedKeys)
{
    Vars v;
    ASSERT_EQ(read_text("K = 1\nLabel = x\nK = 2\nother = 3\n", &v), 0);
    // K is at position 1 and Label at 3, giving 2 | 8 = 10. The repeated K sets the same bit
    // again, and the unknown key "other" sets none.
    EXPECT_EQ(v.seen, (1u << 1) | (1u << 3));
}

TEST(ParfileRead, PCopyReplacesEarlierCopy)
{
    // Two lines for one 'p' key: the first copy is released (the sanitizer
    // build would report it otherwise) and the second one stays.
    Vars v;
    // Allocated with strdup because the pointer is released when the first line replaces it; a
    // string literal could not be freed.
    v.G = strdup("preset");
    ASSERT_EQ(read_text("GenotypeFile = one\nGenotypeFile = two\n", &v), 0);
    EXPECT_STREQ(v.G, "two");
}

TEST(ParfileRead, KeyListAndLettersPairUp)
{
    // Keys separated by several spaces; a key beyond the last letter is never
    // matched; a matched key with an unknown letter is an error.
    int32_t a = I_UNSET, b = I_UNSET;
    FILE *f = file_with("b = 2\na = 1\n");
    // Two keys but one letter: a pairs with 'i', while b has none, so "b = 2" is skipped without
    // an error.
    EXPECT_EQ(read_into(f, "  a    b ", "i", nullptr, &a, &b), 0);
    fclose(f);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, I_UNSET);

    f = file_with("a = 1\nb = 2\n");
    // Here b pairs with 'x', so reaching its line fails the read and leaves the variable
    // untouched.
    EXPECT_EQ(read_into(f, "a b", "ix", nullptr, &a, &b), -1);
    fclose(f);
    EXPECT_EQ(b, I_UNSET);
}

TEST(ParfileRead, InitGlobalsVariadic)
{
    int64_t m = 0;
    int32_t k = 0;
    char *g = nullptr;
    FILE *f = file_with("K = 4\nM = 1000\nG = x.ped\n");
    // The direct variadic entry takes no mask argument; the pointers follow the letters at once.
    EXPECT_EQ(init_globals(f, "M K G", "lip", &m, &k, &g), 0);
    fclose(f);
    EXPECT_EQ(m, 1000);
    EXPECT_EQ(k, 4);
    EXPECT_STREQ(g, "x.ped");
    free(g);
}

TEST(ParfileRead, FerrorfAppendsFixedTextAndCounts)
{
    FILE *f = tmpfile();
    // The count covers both parts: 16 characters of formatted message plus 19 of fixed text with
    // its line break.
    EXPECT_EQ(ferrorf(f, "Can't open %s", "x.par"), 35);
    rewind(f);
    char buf[64] = {0};
    // Reading one byte less than the zeroed buffer keeps a terminator for the string comparison,
    // as fread adds none.
    EXPECT_EQ(fread(buf, 1, sizeof buf - 1, f), 35u);
    fclose(f);
    EXPECT_STREQ(buf, "Can't open x.parSome sort of error\n");

    FILE *r = fopen("/dev/null", "r");
    EXPECT_EQ(ferrorf(r, "x"), -1);  // a stream that cannot be written
    fclose(r);
}

TEST(ParfileReadDeathTest, CantExitsWithStatus1)
{
    TempDir d;
    std::string name = d.file("nope.par");
    // EXPECT_EXIT runs the call in a child process, so the exit does not end the test program. The
    // pattern allows for a directory before the file name.
    EXPECT_EXIT(cant(name.c_str(), "r"), testing::ExitedWithCode(1), "Can't open .*nope\\.parSome sort of error\n$");
    d.write("yes.par", "K = 1\n");
    // On success cant returns an open stream, which the caller must close.
    FILE *f = cant(d.file("yes.par").c_str(), "r");
    EXPECT_NE(f, nullptr);
    fclose(f);
}

}  // namespace
