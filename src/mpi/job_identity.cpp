/*
 * Turns a run's facts into bytes and back, and uses this to compare each process with rank 0. Rank
 * 0 encodes and broadcasts; every rank, 0 included, decodes the bytes, compares them with its own
 * facts and hands its verdict to the job's agree.
 */
#include "job_identity.h"

#include <cstring>

namespace tarnix {

namespace {

void put(std::vector<char> *out, const std::string &s)
{
    // The length prefix lets s hold any byte, even ':': "a:b" becomes "3:a:b".
    const std::string len = std::to_string(s.size()) + ":";
    out->insert(out->end(), len.begin(), len.end());
    out->insert(out->end(), s.begin(), s.end());
}

bool get(const std::vector<char> &in, size_t *at, std::string *s)
{
    size_t len = 0, i = *at;
    for (; i < in.size() && in[i] != ':'; i++) {
        // Giving up once len exceeds the input keeps a long run of digits from overflowing it.
        if (in[i] < '0' || in[i] > '9' || len > in.size()) return false;
        len = len * 10 + static_cast<size_t>(in[i] - '0');
    }
    if (i >= in.size() || len > in.size() - i - 1) return false;
    s->assign(in.data() + i + 1, len);
    *at = i + 1 + len;
    return true;
}

}  // namespace

std::vector<char> encode_identity(const RunIdentity &id)
{
    std::vector<char> out;
    for (const RunFact &f : id.facts) {
        put(&out, f.name);
        put(&out, f.value);
        out.push_back(f.digest ? 'd' : 'v');
    }
    return out;
}

bool decode_identity(const std::vector<char> &bytes, RunIdentity *id)
{
    *id = RunIdentity();
    size_t at = 0;
    while (at < bytes.size()) {
        RunFact f;
        // The last test makes sure the mark byte is still there to read.
        if (!get(bytes, &at, &f.name) || !get(bytes, &at, &f.value) || at >= bytes.size()) return false;
        f.digest = bytes[at++] == 'd';
        id->facts.push_back(f);
    }
    return true;
}

Status agree_with_root(const MpiJob &job, const RunIdentity &mine)
{
    std::vector<char> bytes;
    if (job.is_root()) bytes = encode_identity(mine);
    TARNIX_RETURN_IF_ERROR(job.broadcast(&bytes));
    RunIdentity root;
    Status st;
    if (!decode_identity(bytes, &root)) {
        st = Status::error(StatusCode::internal, "rank 0's run identity arrived damaged");
    } else {
        const std::string diff = identity_difference(root, mine, "on rank 0");
        if (!diff.empty())
            st = Status::error(StatusCode::invalid_input,
                               "not the run of rank 0 (" + diff +
                                   "); every process must be started with the same options and inputs");
    }
    // A mismatch waits in st until here because agree is collective: a rank that returned earlier
    // would leave the others waiting.
    return job.agree(st);
}

}  // namespace tarnix
