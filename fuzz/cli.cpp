// The engine's command line: the input, split at zero bytes, is the
// argument vector after the program name (at most 40 arguments). Parsing
// must return a Status, never end the process; an accepted command names
// exactly one input and a K in range.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine_cli.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<std::string> args{"tarnix"};
    std::string cur;
    for (size_t i = 0; i < size && args.size() <= 40; ++i) {
        if (data[i] == 0) {
            args.push_back(cur);
            cur.clear();
        } else {
            cur += static_cast<char>(data[i]);
        }
    }
    if (args.size() <= 40) args.push_back(cur);
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    tarnix::EngineCommand cmd;
    std::string help;
    const tarnix::Status st = tarnix::parse_engine_command(static_cast<int>(args.size()), argv.data(), &cmd, &help);
    if (!st.ok()) {
        if (st.message().empty()) abort();
        return 0;
    }
    if (!cmd.help && !cmd.version) {
        if (cmd.run.input.path.empty()) abort();
        if (cmd.run.fit.K < 1 || cmd.run.fit.K > tarnix::kMaxK) abort();
    }
    return 0;
}
