// The line reader must cut a file into exactly the pieces that repeated
// fgets() calls with the same bound cut it into, zero bytes included.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "harness.h"
#include "linereader.h"

namespace {

TEST(LineReader, CutsLikeFgets)
{
    // Lines from empty to several times the bound, some bytes zero, the
    // last line without newline; over 1 MiB so the read-ahead refills.
    std::mt19937 rng(99);
    std::string text;
    while (text.size() < (size_t(5) << 18)) {
        size_t n = rng() % 8 == 0 ? rng() % 20000 : rng() % 60;
        for (size_t k = 0; k < n; ++k) text += rng() % 50 == 0 ? '\0' : char('a' + rng() % 26);
        text += '\n';
    }
    text += "tail";
    TempDir d;
    d.write("t.txt", text);
    for (int64_t cap : {1, 2, 7, 255, 4099, 300000}) {
        SCOPED_TRACE(cap);
        FILE *ref = fopen(d.file("t.txt").c_str(), "r");
        FILE *f = fopen(d.file("t.txt").c_str(), "r");
        ASSERT_TRUE(ref != nullptr && f != nullptr);
        std::string buf(static_cast<size_t>(cap) + 1, '\0');
        LineReader rd;
        ASSERT_TRUE(rd.reserve(cap));
        rd.attach(f);
        int64_t at = 0, pieces = 0;
        char *line;
        int64_t len;
        while (fgets(&buf[0], static_cast<int>(cap + 1), ref) != nullptr) {
            // The piece's extent: through the next newline, at most cap bytes.
            size_t nl = text.find('\n', static_cast<size_t>(at));
            int64_t stop = nl == std::string::npos ? int64_t(text.size()) : int64_t(nl) + 1;
            int64_t want = std::min<int64_t>(cap, stop - at);
            bool got = rd.next(&line, &len);
            if (!got || len != want || line[len] != '\0' || strcmp(line, buf.c_str()) != 0)
                FAIL() << "piece " << pieces << " differs";
            at += len;
            ++pieces;
        }
        EXPECT_FALSE(rd.next(&line, &len));
        EXPECT_EQ(at, int64_t(text.size()));
        fclose(ref);
        fclose(f);
    }
}

} // namespace
