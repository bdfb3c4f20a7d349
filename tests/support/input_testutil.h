// Small helpers shared by the input readers' tests.
#ifndef TARNIX_INPUT_TESTUTIL_H
#define TARNIX_INPUT_TESTUTIL_H

#include <unistd.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

// Matches a text that contains every one of `parts`.
class HasAllMatcher : public testing::MatcherInterface<const std::string &> {
  public:
    explicit HasAllMatcher(std::vector<std::string> parts) : parts_(std::move(parts)) {}
    bool MatchAndExplain(const std::string &s, testing::MatchResultListener *l) const override
    {
        for (const auto &p : parts_)
            if (s.find(p) == std::string::npos) {
                *l << "which lacks \"" << p << "\"";
                return false;
            }
        return true;
    }
    void DescribeTo(std::ostream *os) const override
    {
        *os << "contains each of";
        for (const auto &p : parts_) *os << " \"" << p << "\"";
    }

  private:
    std::vector<std::string> parts_;
};

inline testing::Matcher<const std::string &> HasAll(std::vector<std::string> parts)
{
    return testing::MakeMatcher(new HasAllMatcher(std::move(parts)));
}

// The first line of a stop's diagnostic.
inline std::string stop_head(const std::string &func, const std::string &cond)
{
    return "tarnix: " + func + ": check failed: " + cond + "\n";
}

// Inside a death test: sends what the statement prints on stdout to stderr,
// where the death test's matcher reads it.
inline void stdout_to_stderr()
{
    fflush(stdout);
    dup2(2, 1);
}

// Mutable C strings for a char ** argument; they live as long as the object.
struct CStrings {
    explicit CStrings(const std::vector<std::string> &v) : store(v.begin(), v.end())
    {
        for (auto &s : store) {
            s.push_back('\0');
            ptrs.push_back(&s[0]);
        }
    }
    char **data() { return ptrs.data(); }
    std::vector<std::string> store;
    std::vector<char *> ptrs;
};

#endif
