// What a checkpoint belongs to: the data and every option the fit's path
// depends on, as named facts. A checkpoint is resumed only by a run whose
// facts are all the same, so that resuming cannot silently continue some
// other fit. The thread count is not a fact: results do not depend on it.
#ifndef TARNIX_ENGINE_RUN_IDENTITY_H
#define TARNIX_ENGINE_RUN_IDENTITY_H

#include <string>
#include <vector>

#include "fit_options.h"
#include "genotype_store.h"
#include "observations.h"
#include "start_values.h"
#include "status.h"

namespace tarnix {

struct RunFact {
    std::string name;   // as the user knows it: "K", "--tol", "genotypes"
    std::string value;  // exact text ("none" when not given); a digest for bulk content
    bool digest = false;
    bool operator==(const RunFact &o) const { return name == o.name && value == o.value && digest == o.digest; }
};

struct RunIdentity {
    std::vector<RunFact> facts;
    void add(const std::string &name, const std::string &value) { facts.push_back({name, value, false}); }
    void add_digest(const std::string &name, const std::string &value) { facts.push_back({name, value, true}); }
};

// The fit's own facts: K, seed, tol, iteration limit, bound, block size and
// start settings; supervised labels, projection and start values (digests,
// or "none"); then the data's dimensions and digests of its genotypes,
// individual IDs and marker IDs. Doubles are written to read back exactly.
RunIdentity fit_identity(const GenotypeStore &store, const FitOptions &options, const StartValues *start);
// The same with the data's dimensions and digest taken from `obs` (the
// observations the fit reads) and only the IDs from `store`. For the store's
// own hard calls the two give the same facts, so checkpoints stay valid.
RunIdentity fit_identity(const GenotypeStore &store, const Observations &obs, const FitOptions &options,
                         const StartValues *start);

// A double as text that reads back to the same bits.
std::string exact_text(double v);

// The first fact in which `saved` and `now` differ, e.g. "K: 3 there, 4
// here" or "genotypes: different content", `there` naming where `saved`
// comes from ("on rank 0" for a job's processes); "" when they hold the
// same facts.
std::string identity_difference(const RunIdentity &saved, const RunIdentity &now,
                                const std::string &there = "there");

// Success when `saved` and `now` hold the same facts; otherwise an
// invalid_input error naming the first that differs, e.g. "checkpoint of
// another run (K: 3 there, 4 here)".
Status compare_identity(const RunIdentity &saved, const RunIdentity &now);

}  // namespace tarnix

#endif
