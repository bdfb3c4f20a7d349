/*
 * Turns a fit's options, start values and data into an ordered list of named text facts, and
 * compares two such lists by name. Small settings are kept as readable text and bulk content as a
 * digest, which decides how a difference is worded. The order in which fit_identity adds facts is
 * also the order in which identity_difference looks for a mismatch, so it decides which one the
 * user sees. compare_identity turns that text into a Status.
 */
#include "run_identity.h"

#include <cstdio>
#include <cstdlib>

#include "content_hash.h"
#include "hard_calls.h"

namespace tarnix {

std::string exact_text(double v)
{
    // The short form when it reads back exactly (0.05, not 0.050000000000000003),
    // so that messages show the value as the user typed it.
    char b[40];
    std::snprintf(b, sizeof b, "%.15g", v);
    // 17 significant digits identify any double. For 0.1 + 0.2 the short form is 0.3, which reads
    // back as another double, so 0.30000000000000004 is written instead.
    if (std::strtod(b, nullptr) != v) std::snprintf(b, sizeof b, "%.17g", v);
    return b;
}

namespace {

std::string digest_of(const std::vector<double> &v)
{
    // The same text as for absent start values, so giving only P leaves the Q fact equal to that
    // of a run without any. identity_difference tests for this exact word.
    if (v.empty()) return "none";
    ContentHash h;
    for (double x : v) h.add_double(x);
    return hex_digest(h.digest());
}

}  // namespace

RunIdentity fit_identity(const GenotypeStore &store, const FitOptions &o, const StartValues *start)
{
    // `rows` is a named local so that it outlives the HardCalls built on it.
    const StoredCallRows rows(store.genotypes);
    return fit_identity(store, HardCalls(rows), o, start);
}

RunIdentity fit_identity(const GenotypeStore &store, const Observations &obs, const FitOptions &o,
                         const StartValues *start)
{
    // Options first: when a filter or a start file changed the data, the
    // message then names the option rather than the data it changed.
    RunIdentity id;
    // Facts are matched by these names: changing one makes checkpoints that hold the old name
    // compare as different.
    id.add("K", std::to_string(o.K));
    id.add("--seed", std::to_string(o.seed));
    id.add("--tol", exact_text(o.tol));
    id.add("--max-iter", std::to_string(o.max_iter));
    id.add("bound eps", exact_text(o.eps));
    id.add("markers per block", std::to_string(o.block_markers));
    id.add("--start", o.start == FitOptions::Start::sketch ? "sketch" : "random");
    id.add("sketch starts", std::to_string(o.sketch_starts));
    id.add("sketch power iterations", std::to_string(o.sketch_power_iterations));
    id.add("race updates", std::to_string(o.race_updates));
    id.add("race ends within", exact_text(o.race_same_hill));
    id.add("sketch Gram matrix up to", std::to_string(o.sketch_gram_individuals));
    id.add("pair-move rounds", std::to_string(o.pair_move_rounds));
    id.add("pair moves a round", std::to_string(o.pair_move_pairs));
    id.add("pair moves skip ancestry overlap", exact_text(o.pair_move_shared));
    id.add("pair-move race updates", std::to_string(o.pair_move_race_updates));
    id.add("pair moves below component share", exact_text(o.pair_move_small_share));
    id.add("random starts", std::to_string(o.n_starts));
    id.add("EM updates per start", std::to_string(o.start_steps));
    id.add("update", o.update == FitOptions::Update::newton ? "Newton" : "EM");
    id.add("secant restarts", o.restart_secants ? "yes" : "no");
    id.add("step limit", o.adapt_step_limit ? "yes" : "no");
    // The stride in effect is recorded, not the setting: leaving it at 0 and giving the default
    // for this K explicitly yield the same fact.
    id.add("curvature stride", std::to_string(o.curvature_stride > 0 ? o.curvature_stride : default_curvature_stride(o.K)));
    id.add("individuals per window", std::to_string(o.individual_window));
    const bool all = o.store_marker_offset == 0 && o.marker_begin == 0 && o.marker_end == 0;
    // Positions count from the whole data's first marker: a shard at offset 1000 with local range
    // 0 to 500 gives "1000-1500", the end being exclusive.
    id.add("marker range", all ? std::string("all") : std::to_string(o.store_marker_offset + o.marker_begin) + "-" +
                                                          std::to_string(o.store_marker_offset + o.marker_end));
    if (o.fixed_component.empty()) {
        id.add_digest("--supervised populations", "none");
    } else {
        ContentHash f;
        // Negative labels, which leave an individual free, are hashed too: -1 goes in as 2^64 - 1,
        // distinct from component 0.
        for (int c : o.fixed_component) f.add_u64(static_cast<uint64_t>(static_cast<int64_t>(c)));
        id.add_digest("--supervised populations", hex_digest(f.digest()));
    }
    id.add("P fixed (--project)", o.fix_p ? "yes" : "no");
    if (o.marker_one_copy.empty()) {
        id.add_digest("calls of one copy (--haploid)", "none");
    } else {
        ContentHash h;
        h.add(o.marker_one_copy.data(), o.marker_one_copy.size());
        h.add(o.individual_one_copy.data(), o.individual_one_copy.size());
        id.add_digest("calls of one copy (--haploid)", hex_digest(h.digest()));
    }
    id.add_digest("start Q (--init-q)", start == nullptr ? "none" : digest_of(start->Q));
    // The name depends on fix_p, but a run that differs in fix_p is reported by the "P fixed" fact
    // above, which comes first.
    id.add_digest(o.fix_p ? "projected P (--project)" : "start P (--init-p)",
                  start == nullptr ? "none" : digest_of(start->P));
    // Dimensions precede the digests, so data of another size are reported with both counts and
    // not just as different content.
    id.add("individuals", std::to_string(obs.n_individuals()));
    id.add("markers", std::to_string(obs.n_markers()));
    ContentHash g;
    obs.add_content(&g);
    id.add_digest("genotypes", hex_digest(g.digest()));
    ContentHash ind;
    // IDs are hashed in stored order, so the same individuals in another order count as different
    // data.
    for (const Individual &x : store.individuals) {
        ind.add_string(x.fid);
        ind.add_string(x.iid);
    }
    id.add_digest("individual IDs", hex_digest(ind.digest()));
    // The alleles belong here too: swapping them flips what P means.
    ContentHash mk;
    for (const Marker &x : store.markers) {
        mk.add_string(x.chrom);
        mk.add_string(x.name);
        mk.add_u64(static_cast<uint64_t>(x.pos));
        mk.add_string(x.allele1);
        mk.add_string(x.allele2);
    }
    id.add_digest("marker IDs", hex_digest(mk.digest()));
    return id;
}

std::string identity_difference(const RunIdentity &saved, const RunIdentity &now, const std::string &there)
{
    for (size_t i = 0; i < now.facts.size(); i++) {
        const RunFact &b = now.facts[i];
        const RunFact *a = nullptr;
        // No early exit: if a name occurred twice in `saved`, the last one would count.
        for (const RunFact &f : saved.facts)
            if (f.name == b.name) a = &f;
        if (a == nullptr) return b.name + ": not recorded " + there;
        if (a->value == b.value) continue;
        // Plain facts show both values, as in "K: 3 there, 4 here". Digests would tell the user
        // nothing, so the lines below only say whether content was given or differs.
        if (!b.digest) return b.name + ": " + a->value + " " + there + ", " + b.value + " here";
        if (a->value == "none") return b.name + ": none " + there + ", given here";
        if (b.value == "none") return b.name + ": given " + there + ", none here";
        return b.name + ": different content";
    }
    // Reached only when every fact of `now` has an equal in `saved`; what can remain is a fact
    // that `saved` alone holds.
    for (const RunFact &a : saved.facts) {
        bool found = false;
        for (const RunFact &b : now.facts) found = found || b.name == a.name;
        if (!found) return a.name + ": " + a.value + " " + there + ", not recorded here";
    }
    return std::string();
}

Status compare_identity(const RunIdentity &saved, const RunIdentity &now)
{
    const std::string difference = identity_difference(saved, now);
    if (difference.empty()) return Status();
    return Status::error(StatusCode::invalid_input, "checkpoint of another run (" + difference + ")");
}

}  // namespace tarnix
