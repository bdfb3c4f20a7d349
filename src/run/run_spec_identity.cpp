/*
 * Turns a RunSpec into pairs of name and text, so that two runs can be compared without knowing
 * the types behind them. Integers go through std::to_string, doubles through exact_text(),
 * switches become words, and unset strings are mostly added as empty text so that set against
 * unset also differs. A setting takes part in the comparison only through an add() here, so a new
 * one that changes results needs its own line.
 */
#include "run_spec_identity.h"

#include "input_formats.h"

namespace tarnix {

RunIdentity run_spec_identity(const RunSpec &spec)
{
    RunIdentity id;
    const FitOptions &o = spec.fit;
    const AnalysisOptions &a = spec.analysis;
    const InputSpec &in = spec.input;
    // The flag is part of the value, so one path read as two formats gives different facts.
    id.add("input", std::string(input_format_row(in).flag) + " " + in.path);
    if (!in.genotypes_file.empty() || !in.individuals_file.empty() || !in.markers_file.empty())
        id.add("files by name", in.genotypes_file + " " + in.individuals_file + " " + in.markers_file);
    id.add("--fam", spec.input.fam);
    id.add("--gl", std::to_string(static_cast<int>(spec.input.vcf_field)));
    std::string ks;
    // k_values {2, 3, 4} gives "2,3,4"; an empty list falls back to fit.K, so it equals a list
    // holding just that K.
    for (int k : a.k_values) ks += (ks.empty() ? "" : ",") + std::to_string(k);
    id.add("--K", ks.empty() ? std::to_string(o.K) : ks);
    id.add("--seed", std::to_string(o.seed));
    // std::to_string would print six decimals and turn both 1e-7 and 2e-7 into 0.000000, hiding
    // the difference.
    id.add("--tol", exact_text(o.tol));
    id.add("--max-iter", std::to_string(o.max_iter));
    id.add("bound eps", exact_text(o.eps));
    id.add("markers per block", std::to_string(o.block_markers));
    id.add("random starts", std::to_string(o.n_starts) + " of " + std::to_string(o.start_steps) + " EM updates");
    id.add("update", o.update == FitOptions::Update::newton ? "Newton" : "EM");
    id.add("secant restarts", o.restart_secants ? "yes" : "no");
    id.add("step limit", o.adapt_step_limit ? "yes" : "no");
    id.add("curvature stride", std::to_string(o.curvature_stride));
    id.add("individuals per window", std::to_string(o.individual_window));
    id.add("--maf", exact_text(spec.filters.maf));
    id.add("--geno", exact_text(spec.filters.geno));
    id.add("--mind", exact_text(spec.filters.mind));
    id.add("--min-ind", std::to_string(spec.filters.min_ind));
    id.add("--out", spec.out_prefix);
    id.add("--init-q", spec.init_q);
    id.add("--init-p", spec.init_p);
    id.add("--supervised", spec.supervised);
    id.add("--project", spec.project);
    id.add("--haploid", spec.haploid);
    id.add("--reps", std::to_string(a.reps));
    id.add("--cv", std::to_string(a.cv_folds));
    id.add("-B", std::to_string(a.bootstrap));
    id.add("mode threshold", exact_text(a.mode_threshold));
    id.add("--labels", a.labels_file);
    id.add("--sort-by", std::to_string(a.sort_k) + ":" + std::to_string(a.sort_component));
    id.add("--report", a.report ? "yes" : "no");
    id.add("--eval", a.eval ? "yes" : "no");
    id.add("--checkpoint-every", exact_text(spec.checkpoint_every));
    id.add("--resume", spec.resume);
    id.add("--ngsadmix-names", spec.ngsadmix_names ? "yes" : "no");
    return id;
}

}  // namespace tarnix
