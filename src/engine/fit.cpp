#include "fit.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>

#include "thread_pool.h"

namespace tarnix {

namespace {

Status check_options(const GenotypeStore &store, const FitOptions &o, size_t m_end)
{
    auto bad = [](const std::string &m) { return Status::error(StatusCode::usage, m); };
    if (o.K < 1 || o.K > kMaxK) return bad("K must be between 1 and " + std::to_string(kMaxK));
    if (o.threads < 1) return bad("threads must be at least 1");
    if (!(o.tol >= 0.0)) return bad("tol must be zero or positive");
    if (o.max_iter < 0) return bad("max-iter must be zero or positive");
    if (!(o.eps > 0.0 && o.eps * o.K < 1.0)) return bad("eps must be positive and below 1/K");
    if (o.block_markers < 1) return bad("the block size must be at least 1");
    if (o.n_starts < 1 || o.start_steps < 0) return bad("at least one start is needed");
    const size_t I = store.genotypes.n_individuals();
    if (!o.fixed_component.empty()) {
        if (o.fixed_component.size() != I) return bad("the population labels do not cover every individual");
        for (int c : o.fixed_component)
            if (c >= o.K) return bad("a fixed population is not among the K components");
    }
    if (o.marker_begin > m_end || m_end > store.genotypes.n_markers())
        return bad("the marker range lies outside the data");
    if (I == 0) return Status::error(StatusCode::invalid_input, "the data hold no individual");
    return Status();
}

// The estimate of one point of the iteration: Q (K x i_pad) and P (M x K).
struct Point {
    std::vector<double> Q, P;
};

class Fitter {
  public:
    Fitter(const GenotypeStore &store, const FitOptions &o, ProgressSink *progress, size_t m_end)
        : o_(o), progress_(progress), pool_(o.threads),
          pass_(store.genotypes, o.marker_begin, m_end, o.K, o.eps, o.block_markers, &pool_, o.combiner),
          K_(static_cast<size_t>(o.K))
    {
    }

    Status run(const StartValues *start, FitResult *result);

  private:
    Point make_point() const { return Point{std::vector<double>(K_ * ip_), std::vector<double>(M_ * K_)}; }
    Status em(const Point &from, Point *to, double *ll)
    {
        em_updates_++;
        if (o_.fix_p) to->P = from.P;  // P does not move; every point carries it
        return pass_.step(from.Q.data(), from.P.data(), to->Q.data(), to->P.data(), !o_.fix_p, o_.fixed_component,
                          ll);
    }
    void apply_fixed(Point *x) const
    {
        for (size_t i = 0; i < o_.fixed_component.size(); i++)
            if (o_.fixed_component[i] >= 0) fix_row(o_.K, ip_, i, o_.fixed_component[i], o_.eps, x->Q.data());
        for (size_t j = 0; j < M_; j++)
            if (pass_.kinds()[j] != MarkerKind::polymorphic)
                for (size_t k = 0; k < K_; k++) x->P[j * K_ + k] = pass_.held_frequency(pass_.kinds()[j]);
    }
    Status start_point(const StartValues *start, Point *x);
    Status step_length(const Point &x0, const Point &x1, const Point &x2, double *alpha);
    void place(const Point &x0, const Point &x1, const Point &x2, double alpha, Point *out) const;
    // The point tested next for the step alpha: the extrapolated point and
    // one EM update from it (scratch is overwritten). That stabilising update
    // pulls the clamped, renormalised point back toward the EM path. On
    // HapMap 3 seeds 1-5 it costs passes (4,368 against 3,977 in all) but
    // without it the gains per iteration are ragged and seed 3 stopped early
    // at -3,799,887.36; with it every seed ends at or above -3,799,887.25.
    Status candidate(const Point &x0, const Point &x1, const Point &x2, double alpha, Point *out, Point *scratch)
    {
        place(x0, x1, x2, alpha, out);
        if (alpha >= -1.0) return Status();
        TARNIX_RETURN_IF_ERROR(em(*out, scratch, nullptr));
        std::swap(*out, *scratch);
        return Status();
    }
    double elapsed() const
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0_).count();
    }

    const FitOptions &o_;
    ProgressSink *progress_;
    ThreadPool pool_;
    EmPass pass_;
    size_t K_, I_ = 0, ip_ = 0, M_ = 0;
    int64_t em_updates_ = 0;
    std::chrono::steady_clock::time_point t0_ = std::chrono::steady_clock::now();
};

Status Fitter::start_point(const StartValues *start, Point *x)
{
    const bool have_q = start != nullptr && !start->Q.empty();
    const bool have_p = start != nullptr && !start->P.empty();
    if (have_q && start->Q.size() != I_ * K_)
        return Status::error(StatusCode::invalid_input, "the start Q does not have one row of K values per individual");
    if (have_p && start->P.size() != M_ * K_)
        return Status::error(StatusCode::invalid_input, "the start P does not have one row of K values per marker");
    if (o_.fix_p && !have_p) return Status::error(StatusCode::usage, "a fixed P needs start values for P");
    const double eps = o_.eps;
    auto bound = [eps](double v) { return std::min(std::max(v, eps), 1.0 - eps); };
    if (have_q || have_p) {
        for (size_t i = 0; i < ip_; i++) {
            double s = 0.0;
            for (size_t k = 0; k < K_; k++) {
                const double q = have_q && i < I_ ? bound(start->Q[i * K_ + k]) : 1.0 / o_.K;
                x->Q[k * ip_ + i] = q;
                s += q;
            }
            for (size_t k = 0; k < K_; k++) x->Q[k * ip_ + i] /= s;
        }
        // Without P, 1/2 everywhere: the first EM update then sets P to the
        // Q-weighted allele frequencies and leaves Q as given.
        for (size_t x2 = 0; x2 < M_ * K_; x2++) x->P[x2] = have_p ? bound(start->P[x2]) : 0.5;
        apply_fixed(x);
        return Status();
    }
    // Random starts, each refined by a few EM updates; the best is kept.
    Point cand = make_point(), next = make_point();
    double best = -std::numeric_limits<double>::infinity();
    for (int s = 0; s < o_.n_starts; s++) {
        StartRandom r(o_.seed, static_cast<uint64_t>(s));
        random_q(r, o_.K, I_, ip_, cand.Q.data());
        // A store holding only a shard's rows starts at marker store_marker_offset.
        random_p(o_.seed, static_cast<uint64_t>(s), o_.K, o_.store_marker_offset + o_.marker_begin, M_, cand.P.data());
        apply_fixed(&cand);
        double ll = -std::numeric_limits<double>::infinity();
        for (int t = 0; t < o_.start_steps; t++) {
            // The log-likelihood of the last refined point but one comes with
            // the last update at no extra pass.
            TARNIX_RETURN_IF_ERROR(em(cand, &next, t + 1 == o_.start_steps ? &ll : nullptr));
            std::swap(cand, next);
        }
        if (progress_ != nullptr && o_.n_starts > 1)
            progress_->note("start " + std::to_string(s + 1) + " of " + std::to_string(o_.n_starts) +
                            ": log-likelihood " + std::to_string(ll) + " after " + std::to_string(o_.start_steps) +
                            " EM updates");
        if (s == 0 || ll > best) {
            best = ll;
            *x = cand;
        }
    }
    return Status();
}

// SQUAREM's "S3" step length: r = x1 - x0, v = x2 - x1 - r,
// alpha = -|r| / |v| (unclamped; the caller bounds it).
Status Fitter::step_length(const Point &x0, const Point &x1, const Point &x2, double *alpha)
{
    double rr = 0.0, vv = 0.0;
    // Q is whole on every participant: its part is summed locally in a fixed order.
    for (size_t x = 0; x < K_ * ip_; x++) {
        const double r = x1.Q[x] - x0.Q[x], v = x2.Q[x] - 2.0 * x1.Q[x] + x0.Q[x];
        rr += r * r;
        vv += v * v;
    }
    if (!o_.fix_p) {
        double prr = 0.0, pvv = 0.0;
        TARNIX_RETURN_IF_ERROR(pass_.marker_sum(
            [&](size_t j) {
                double s = 0.0;
                for (size_t k = 0; k < K_; k++) {
                    const size_t x = j * K_ + k;
                    const double r = x1.P[x] - x0.P[x];
                    s += r * r;
                }
                return s;
            },
            &prr));
        TARNIX_RETURN_IF_ERROR(pass_.marker_sum(
            [&](size_t j) {
                double s = 0.0;
                for (size_t k = 0; k < K_; k++) {
                    const size_t x = j * K_ + k;
                    const double v = x2.P[x] - 2.0 * x1.P[x] + x0.P[x];
                    s += v * v;
                }
                return s;
            },
            &pvv));
        rr += prr;
        vv += pvv;
    }
    *alpha = vv > 0.0 ? -std::sqrt(rr / vv) : -1.0;
    return Status();
}

// The point x0 - 2 alpha r + alpha^2 v, brought back inside the bounds: each
// coordinate clamped to [eps, 1 - eps], each Q row renormalised to the simplex.
// alpha = -1 is the plain double EM update x2 and is copied as it is.
void Fitter::place(const Point &x0, const Point &x1, const Point &x2, double alpha, Point *out) const
{
    if (alpha >= -1.0) {
        *out = x2;
        return;
    }
    const double c1 = -2.0 * alpha, c2 = alpha * alpha;
    const double eps = o_.eps;
    auto at = [&](double a0, double a1, double a2) { return a0 + c1 * (a1 - a0) + c2 * (a2 - 2.0 * a1 + a0); };
    for (size_t i = 0; i < ip_; i++) {
        double s = 0.0;
        for (size_t k = 0; k < K_; k++) {
            const size_t x = k * ip_ + i;
            double q = i < I_ ? at(x0.Q[x], x1.Q[x], x2.Q[x]) : x0.Q[x];
            q = std::min(std::max(q, eps), 1.0 - eps);
            out->Q[x] = q;
            s += q;
        }
        for (size_t k = 0; k < K_; k++) out->Q[k * ip_ + i] /= s;
    }
    if (o_.fix_p)
        out->P = x0.P;
    else
        for (size_t x = 0; x < M_ * K_; x++) out->P[x] = std::min(std::max(at(x0.P[x], x1.P[x], x2.P[x]), eps), 1.0 - eps);
    // Fixed rows, individuals without calls and held markers do not move
    // under EM, so the step leaves them where they were (up to the bounds).
    for (size_t i = 0; i < I_; i++)
        if (pass_.calls()[i] == 0)
            for (size_t k = 0; k < K_; k++) out->Q[k * ip_ + i] = x0.Q[k * ip_ + i];
    apply_fixed(out);
}

Status Fitter::run(const StartValues *start, FitResult *result)
{
    I_ = pass_.n_individuals();
    ip_ = pass_.i_pad();
    M_ = pass_.n_markers();
    TARNIX_RETURN_IF_ERROR(pass_.prepare());

    // p0 is the last accepted point, p1 = EM(p0), p2 = EM(p1); cur is the
    // point under test (extrapolated from p0, p1, p2) and t1 = EM(cur).
    Point cur = make_point(), t1 = make_point(), p0 = make_point(), p1 = make_point(), p2 = make_point();
    TARNIX_RETURN_IF_ERROR(start_point(start, &cur));

    // Step-length bounds of SQUAREM (Varadhan & Roland 2008, SqS3 with the
    // adaptive upper bound of their squarem code): alpha lies in
    // [-step_max, -1]; step_max starts at 1 (a plain double EM update),
    // grows fourfold each time a step of the full allowed length is
    // accepted and shrinks fourfold (not below 1) after a failed step. An
    // unbounded alpha overshoots far outside the bounds once the iteration
    // is slow, and nearly every step is then undone.
    constexpr double kStepGrowth = 4.0;
    double step_max = 1.0, alpha = -1.0;

    const double inf = std::numeric_limits<double>::infinity();
    double prev_ll = -inf, ll = -inf;
    bool have_prev = false, converged = false;
    int iter = 0;
    for (;;) {
        // The first update of an iteration also gives the current point's likelihood.
        TARNIX_RETURN_IF_ERROR(em(cur, &t1, &ll));
        bool undone = false;
        if (have_prev && !(ll >= prev_ll)) {
            // The extrapolated point lost likelihood: take the plain EM point
            // p2, which cannot have, and shorten the steps allowed. Halving
            // alpha toward -1 first (two tries) cost more passes than it
            // saved on HapMap 3 (4,464 against 4,368 over seeds 1-5): steps
            // are rarely undone once alpha is bounded.
            undone = true;
            step_max = std::max(1.0, step_max / kStepGrowth);
            alpha = -1.0;
            cur = p2;
            TARNIX_RETURN_IF_ERROR(em(cur, &t1, &ll));
            if (!(ll >= prev_ll)) {
                // Only rounding can get here: keep the last point and stop.
                cur = p0;
                ll = prev_ll;
                converged = true;
                break;
            }
        } else if (have_prev && alpha <= -step_max) {
            step_max *= kStepGrowth;
        }
        if (have_prev) iter++;
        if (progress_ != nullptr) {
            IterationReport rep;
            rep.iteration = iter;
            rep.loglik = ll;
            rep.change = have_prev ? ll - prev_ll : 0.0;
            rep.seconds = elapsed();
            rep.undone = undone;
            progress_->iteration(rep);
        }
        if (have_prev && ll - prev_ll < o_.tol) {
            converged = true;
            break;
        }
        if (iter >= o_.max_iter) break;
        prev_ll = ll;
        std::swap(p0, cur);
        std::swap(p1, t1);
        have_prev = true;
        TARNIX_RETURN_IF_ERROR(em(p1, &p2, nullptr));
        TARNIX_RETURN_IF_ERROR(step_length(p0, p1, p2, &alpha));
        alpha = std::min(-1.0, std::max(alpha, -step_max));
        if (!(alpha == alpha)) alpha = -1.0;
        TARNIX_RETURN_IF_ERROR(candidate(p0, p1, p2, alpha, &cur, &t1));
    }

    result->K = o_.K;
    result->Q.assign(I_ * K_, 0.0);
    for (size_t i = 0; i < I_; i++)
        for (size_t k = 0; k < K_; k++) result->Q[i * K_ + k] = cur.Q[k * ip_ + i];
    result->P = cur.P;
    result->loglik = ll;
    result->iterations = iter;
    result->em_updates = em_updates_;
    result->converged = converged;
    result->seconds = elapsed();
    result->constant_markers = pass_.n_constant_markers();
    result->kinds = pass_.kinds();
    result->individuals_without_calls = std::count(pass_.calls().begin(), pass_.calls().end(), int64_t(0));
    return Status();
}

}  // namespace

Status fit(const GenotypeStore &store, const FitOptions &options, const StartValues *start, FitResult *result,
           ProgressSink *progress)
{
    const size_t m_end = options.marker_end == 0 ? store.genotypes.n_markers() : options.marker_end;
    TARNIX_RETURN_IF_ERROR(check_options(store, options, m_end));
    Fitter f(store, options, progress, m_end);
    return f.run(start, result);
}

}  // namespace tarnix
