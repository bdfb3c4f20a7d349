// The conversion tools the readers' tests compare against (plink1.9,
// plink2, bcftools), found on PATH. scripts/setup.sh installs them, so a
// missing tool fails the test that needs it instead of skipping it.
#ifndef TARNIX_EXTERNAL_TOOLS_H
#define TARNIX_EXTERNAL_TOOLS_H

#include <string>
#include <vector>

#include "harness.h"

// The full path of `name` on PATH, or "" when it is not there.
std::string find_tool(const std::string &name);

// Runs `name` (looked up on PATH) with `args` in `dir`. A tool that is not
// installed gives status 127 and says so in err.
RunResult run_tool(const TempDir &dir, const std::string &name, const std::vector<std::string> &args);

#endif
