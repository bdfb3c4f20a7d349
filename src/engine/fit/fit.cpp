#include "fit.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "fit_passes.h"
#include "hard_calls.h"
#include "one_copy_calls.h"
#include "q_given_p.h"
#include "pair_moves.h"
#include "sketch_start.h"
#include "thread_pool.h"

namespace tarnix {

namespace {

// What only the data can tell about the options; validate() did the rest.
Status check_against_data(const Observations &obs, const FitOptions &o, size_t m_end)
{
    auto bad = [](const std::string &m) { return Status::error(StatusCode::usage, m); };
    const size_t I = obs.n_individuals();
    if (!o.fixed_component.empty() && o.fixed_component.size() != I)
        return bad("the population labels do not cover every individual");
    if (o.marker_begin > m_end || m_end > obs.n_markers())
        return bad("the marker range lies outside the data");
    if (I == 0) return Status::error(StatusCode::invalid_input, "the data hold no individual");
    return Status();
}

using Point = FitPoint;

class Fitter {
  public:
    Fitter(const Observations &obs, const FitOptions &o, ProgressSink *progress, const FitHooks &hooks,
           size_t m_end)
        : o_(o), progress_(progress), hooks_(hooks), own_pool_(o.pool == nullptr ? new ThreadPool(o.threads) : nullptr),
          pool_(o.pool != nullptr ? o.pool : own_pool_.get()),
          pass_(obs, o.marker_begin, m_end, o.K, o.eps, o.block_markers, pool_, o.combiner),
          K_(static_cast<size_t>(o.K))
    {
        const int stride = o.curvature_stride > 0 ? o.curvature_stride : default_curvature_stride(o.K);
        pass_.newton().set_curvature_stride(static_cast<size_t>(stride), o.store_marker_offset);
        pass_.newton().set_individual_window(o.individual_window);
    }

    Status run(const StartValues *start, FitResult *result);

  private:
    // With P given: every row solved by itself (q_given_p.h).
    Status run_given_p(const StartValues *start, FitResult *result);
    void fill_result(const Point &x, double ll, bool converged, FitResult *result) const;
    Point make_point() const { return Point{std::vector<double>(K_ * ip_), std::vector<double>(M_ * K_)}; }
    // The map the iteration accelerates: EM, or Newton block relaxation.
    Status update(const Point &from, Point *to, double *ll)
    {
        if (o_.update == FitOptions::Update::em) return em(from, to, ll);
        st_.updates++;
        TARNIX_RETURN_IF_ERROR(pass_.newton_q(from.Q.data(), from.P.data(), to->Q.data(), o_.fixed_component, ll));
        if (o_.fix_p) {
            to->P = from.P;
            return Status();
        }
        return pass_.newton_p(to->Q.data(), from.P.data(), to->P.data());
    }
    Status em(const Point &from, Point *to, double *ll)
    {
        st_.updates++;
        if (o_.fix_p) to->P = from.P;  // P does not move; every point carries it
        return pass_.step(from.Q.data(), from.P.data(), to->Q.data(), to->P.data(), !o_.fix_p, o_.fixed_component,
                          ll);
    }
    void apply_fixed(Point *x) const
    {
        for (size_t i = 0; i < o_.fixed_component.size(); i++)
            if (o_.fixed_component[i] >= 0) fix_row(o_.K, ip_, i, o_.fixed_component[i], o_.eps, x->Q.data());
        // A given P is the caller's, every value of it; only estimated
        // P holds its one-allele markers at the bound.
        for (size_t j = 0; j < M_ && !o_.fix_p; j++)
            if (pass_.kinds()[j] != MarkerKind::polymorphic)
                for (size_t k = 0; k < K_; k++) x->P[j * K_ + k] = pass_.held_frequency(pass_.kinds()[j]);
    }
    Status start_point(const StartValues *start, Point *x);
    // The loop's state for a new climb from x (no secants, no step limit),
    // the iteration count kept.
    void begin_at(Point x)
    {
        const double inf = std::numeric_limits<double>::infinity();
        st_.cur = std::move(x);
        st_.p0 = make_point();
        st_.p2 = make_point();
        st_.prev_loglik = -inf;
        st_.have_prev = false;
        st_.prev_gain = inf;
        st_.step_limit = inf;
        st_.last_step = 0.0;
        st_.secants = 0;
        st_.slot = 0;
    }
    // Accelerated iterations from st_ until convergence (*converged) or
    // max_iter; *ll is the log-likelihood of st_.cur. With `report` each
    // iteration is reported and checkpointed; without, only interrupts
    // are honoured (a climb that is tried, not yet kept).
    Status iterate(bool report, double *ll, bool *converged);
    // Successive halving over `points`: each left takes `updates`
    // updates a round, then the better half (ties to the earlier) goes on,
    // until one is left or all are within race_same_hill of the leader.
    // *won is the winner's index, *score its log-likelihood and *runner_up
    // the best of the others' last. Each round's standings go to the log
    // as "`what` after N updates: ...".
    // `done` updates were taken before (they count in the log's rounds),
    // and labels[s] (null: s + 1) names point s in the log.
    Status race(std::vector<Point> *points, int updates, int done, const std::vector<size_t> *labels,
                const std::string &what, size_t *won, double *score, double *runner_up);
    // Pair moves (pair_moves.h) from the converged st_.cur, whose
    // log-likelihood is *ll; st_ and *ll end at the best point found, and
    // *converged is false when a climb was stopped by max_iter.
    Status pair_moves(double *ll, bool *converged);
    // Sketch starts raced (FitOptions::start); *made is false when the
    // observations or the options allow none, and x is then untouched.
    Status sketch_point(Point *x, bool *made);
    // Takes over a saved state after checking its sizes against the data.
    Status resume(FitState *saved);
    // <a, b> over Q's estimated coordinates, summed in one fixed order (the
    // P part comes from exact per-block marker sums).
    double dot_q(const Point &a, const Point &b) const;
    // The quasi-Newton point from x0, x1 = EM(x0), x2 = EM(x1), brought
    // inside the bounds; x2 itself when the secant system is singular.
    Status qn_point(const Point &x0, const Point &x1, const Point &x2, Point *out);
    // Clamps Q into [eps, 1 - eps], renormalises its rows to the simplex
    // and puts back the rows EM never moves (taken from x0); P's share of
    // the projection is done block by block where P is formed.
    void project_q(const Point &x0, Point *out) const;
    // Bounds P of markers [j0, j1) (or copies x0's when P is fixed) and
    // puts back the held markers' frequencies.
    void project_p(const Point &x0, size_t j0, size_t j1, Point *out) const;
    // Three secant pairs, as ADMIXTURE: with Newton updates 1, 2, 3 and 6
    // pairs were measured and 3 needed the fewest iterations on HapMap 3.
    static constexpr int kSecants = kSecantPairs;
    double elapsed() const
    {
        return seconds_before_ + std::chrono::duration<double>(std::chrono::steady_clock::now() - t0_).count();
    }

    const FitOptions &o_;
    ProgressSink *progress_;
    FitHooks hooks_;
    std::unique_ptr<ThreadPool> own_pool_;
    ThreadPool *pool_;
    FitPasses pass_;
    size_t K_, I_ = 0, ip_ = 0, M_ = 0;
    // Everything the loop carries between iterations (the secant ring
    // included); what a checkpoint saves.
    FitState st_;
    double seconds_before_ = 0.0;  // fit time of the runs this one continues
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
    if (o_.start == FitOptions::Start::sketch) {
        bool made = false;
        TARNIX_RETURN_IF_ERROR(sketch_point(x, &made));
        if (made) return Status();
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

Status Fitter::sketch_point(Point *x, bool *made)
{
    *made = false;
    // A supervised fit's components are named by its labels, which a start
    // from the data's own directions knows nothing of.
    if (!o_.fixed_component.empty()) return Status();
    SketchSettings ss;
    ss.K = o_.K;
    ss.eps = o_.eps;
    ss.seed = o_.seed;
    ss.sketches = o_.sketch_starts;
    ss.power_iterations = o_.sketch_power_iterations;
    ss.first_global_marker = o_.store_marker_offset + o_.marker_begin;
    ss.individual_window = o_.individual_window;
    ss.gram_individuals = o_.sketch_gram_individuals;
    std::vector<Point> starts;
    bool available = false;
    TARNIX_RETURN_IF_ERROR(sketch_starts(pass_, ss, &starts, &available));
    if (!available) return Status();
    for (Point &p : starts) apply_fixed(&p);
    size_t won = 0;
    double score = 0.0, runner_up = 0.0;
    TARNIX_RETURN_IF_ERROR(race(&starts, o_.race_updates, 0, nullptr, "sketch starts", &won, &score, &runner_up));
    const size_t n = starts.size();
    if (progress_ != nullptr)
        progress_->note("start: sketch " + std::to_string(won + 1) + " of " + std::to_string(n) +
                        (n > 1 ? ", log-likelihood " + std::to_string(score) + ", " +
                                     std::to_string(score - runner_up) + " above the runner-up"
                               : std::string()));
    *x = std::move(starts[won]);
    *made = true;
    return Status();
}

Status Fitter::race(std::vector<Point> *points, int updates, int done, const std::vector<size_t> *labels,
                    const std::string &what, size_t *won, double *best, double *runner_up)
{
    std::vector<Point> &pts = *points;
    const size_t n = pts.size();
    std::vector<size_t> alive(n);
    for (size_t s = 0; s < n; s++) alive[s] = s;
    std::vector<double> score(n, -std::numeric_limits<double>::infinity());
    Point next = make_point();
    *runner_up = -std::numeric_limits<double>::infinity();
    while (alive.size() > 1) {
        for (size_t s : alive) {
            for (int t = 0; t < updates; t++) {
                TARNIX_RETURN_IF_ERROR(update(pts[s], &next, nullptr));
                std::swap(pts[s], next);
            }
            TARNIX_RETURN_IF_ERROR(pass_.loglik(pts[s].Q.data(), pts[s].P.data(), &score[s]));
        }
        if (progress_ != nullptr) TARNIX_RETURN_IF_ERROR(progress_->keep_going());
        done += updates;
        std::stable_sort(alive.begin(), alive.end(), [&](size_t a, size_t b) { return score[a] > score[b]; });
        std::string line = what + " after " + std::to_string(done) + " updates:";
        for (size_t s : alive)
            line += " " + std::to_string(labels != nullptr ? (*labels)[s] : s + 1) + " " + std::to_string(score[s]);
        const bool one_hill = score[alive.back()] >= score[alive[0]] - o_.race_same_hill;
        if (alive.size() == 2 || updates == 0 || one_hill) *runner_up = score[alive[1]];
        // Without updates the start values alone decide.
        alive.resize(updates == 0 || one_hill ? 1 : (alive.size() + 1) / 2);
        if (progress_ != nullptr) progress_->note(line + "; kept " + std::to_string(alive.size()));
    }
    *won = alive[0];
    *best = score[*won];
    return Status();
}

Status Fitter::pair_moves(double *ll, bool *converged)
{
    // A supervised fit's components carry names the moves would scramble;
    // the random start is the earlier search, kept as it was.
    if (o_.pair_move_rounds == 0 || o_.start != FitOptions::Start::sketch || !o_.fixed_component.empty())
        return Status();
    auto say = [this](const std::string &line) {
        if (progress_ != nullptr) progress_->note(line);
    };
    double smallest = std::numeric_limits<double>::infinity();
    for (size_t k = 0; k < K_; k++) {
        double mass = 0.0;
        for (size_t i = 0; i < I_; i++) mass += st_.cur.Q[k * ip_ + i];
        smallest = std::min(smallest, mass / static_cast<double>(I_));
    }
    if (!(smallest < o_.pair_move_small_share)) {
        say("pair moves: none tried (every component holds at least " + std::to_string(o_.pair_move_small_share) +
            " of the ancestry)");
        return Status();
    }
    for (int round = 0; round < o_.pair_move_rounds; round++) {
        std::vector<IndividualPair> pairs;
        bool available = false;
        TARNIX_RETURN_IF_ERROR(residual_pairs(pass_, st_.cur, o_.eps, static_cast<size_t>(o_.pair_move_pairs),
                                              o_.pair_move_shared, o_.sketch_gram_individuals, &pairs, &available));
        if (!available || pairs.empty()) {
            if (round == 0)
                say(std::string("pair moves: none tried (") +
                    (!available ? "more individuals than the residuals' Gram matrix is made for, or no counts"
                                : "no two individuals' residuals correlate outside a shared component") +
                    ")");
            return Status();
        }
        std::string tried = "pair moves: round " + std::to_string(round + 1) + ", individuals";
        for (const IndividualPair &pr : pairs)
            tried += (&pr == &pairs[0] ? " " : ", ") + std::to_string(pr.a + 1) + " and " + std::to_string(pr.b + 1) +
                     " (residual correlation " + std::to_string(pr.correlation) + ")";
        say(tried + ", each into each component");
        // Every pair into every component, one at a time, each taking the
        // race's first updates; only the better half is held for the rest
        // of the race (as successive halving keeps it), so that the moves
        // hold K points, not 2K (each is Q and P: at a million markers and
        // K = 10, 80 MB; the fit itself holds eleven). Scoring the moves
        // where they put the fit, before any update, picks the wrong
        // component (HapMap 3, K = 10: the move that gains 313 ranks second
        // of ten there).
        const size_t n_moves = pairs.size() * K_, field = (n_moves + 1) / 2;
        std::vector<Point> held;
        std::vector<std::pair<double, size_t>> ranked;  // (score, move) of the held, best first
        Point cand = make_point(), next = make_point();
        std::string line = "pair moves after " + std::to_string(o_.pair_move_race_updates) + " updates:";
        for (size_t m = 0; m < n_moves; m++) {
            TARNIX_RETURN_IF_ERROR(move_pair(pass_, st_.cur, pairs[m / K_], m % K_, o_.eps, &cand));
            for (int t = 0; t < o_.pair_move_race_updates; t++) {
                TARNIX_RETURN_IF_ERROR(update(cand, &next, nullptr));
                std::swap(cand, next);
            }
            double score = 0.0;
            TARNIX_RETURN_IF_ERROR(pass_.loglik(cand.Q.data(), cand.P.data(), &score));
            if (progress_ != nullptr) TARNIX_RETURN_IF_ERROR(progress_->keep_going());
            line += " " + std::to_string(m + 1) + " " + std::to_string(score);
            // Ties go to the earlier move.
            size_t at = 0;
            while (at < ranked.size() && ranked[at].first >= score) at++;
            if (at >= field) continue;
            if (held.size() < field) {
                held.push_back(make_point());
                ranked.emplace_back(0.0, 0);
            }
            // The worst held point's storage takes the new one.
            std::rotate(held.begin() + static_cast<std::ptrdiff_t>(at), held.end() - 1, held.end());
            std::rotate(ranked.begin() + static_cast<std::ptrdiff_t>(at), ranked.end() - 1, ranked.end());
            std::swap(held[at], cand);
            ranked[at] = {score, m};
        }
        say(line + "; kept " + std::to_string(held.size()));
        size_t won = 0;
        double score = ranked[0].first, runner_up = 0.0;
        std::vector<size_t> labels;
        for (const auto &r : ranked) labels.push_back(r.second + 1);
        if (held.size() > 1)
            TARNIX_RETURN_IF_ERROR(race(&held, o_.pair_move_race_updates, o_.pair_move_race_updates, &labels,
                                        "pair moves", &won, &score, &runner_up));
        const size_t move = ranked[won].second;
        const IndividualPair &pr = pairs[move / K_];
        const std::string name = "individuals " + std::to_string(pr.a + 1) + " and " + std::to_string(pr.b + 1) +
                                 " into component " + std::to_string(move % K_ + 1);
        const double before = *ll;
        // The climb never loses likelihood, so a move whose race ends
        // above the optimum ends above it, and one that does not is not
        // worth its climb.
        if (!(score > before + o_.tol)) {
            say("pair move: " + name + ": log-likelihood " + std::to_string(score) + " after the race, not above " +
                std::to_string(before) + "; not kept");
            return Status();
        }
        begin_at(std::move(held[won]));
        TARNIX_RETURN_IF_ERROR(iterate(false, ll, converged));
        say("pair move: " + name + ": log-likelihood " + std::to_string(*ll) + ", " +
            std::to_string(*ll - before) + " above; kept");
        if (progress_ != nullptr) {
            IterationReport rep;
            rep.iteration = st_.iteration;
            rep.loglik = *ll;
            rep.change = *ll - before;
            rep.seconds = elapsed();
            progress_->iteration(rep);
        }
        // Stopped by --max-iter, the fit ends where it is, as it would
        // without moves.
        if (!*converged || *ll - before < o_.race_same_hill) return Status();
    }
    return Status();
}

Status Fitter::resume(FitState *from)
{
    const FitState &saved = *from;
    auto fits = [this](const Point &x) { return x.Q.size() == K_ * ip_ && x.P.size() == M_ * K_; };
    bool ok = saved.have_prev && saved.iteration >= 0 && saved.updates >= 0 && fits(saved.cur) &&
              fits(saved.p0) && fits(saved.p2) && saved.secants >= 1 && saved.secants <= kSecants &&
              saved.slot >= 0 && saved.slot < kSecants && saved.U.size() == size_t(kSecants) &&
              saved.V.size() == size_t(kSecants);
    for (int j = 0; ok && j < kSecants; j++) ok = fits(saved.U[j]) && fits(saved.V[j]);
    if (!ok)
        return Status::error(StatusCode::invalid_input,
                             "the saved state does not fit " + std::to_string(I_) + " individuals, " +
                                 std::to_string(M_) + " markers and K = " + std::to_string(K_));
    st_ = std::move(*from);
    seconds_before_ = st_.seconds;
    return Status();
}

double Fitter::dot_q(const Point &a, const Point &b) const
{
    double s = 0.0;
    for (size_t k = 0; k < K_; k++)
        for (size_t i = 0; i < I_; i++) s += a.Q[k * ip_ + i] * b.Q[k * ip_ + i];
    return s;
}

void Fitter::project_q(const Point &x0, Point *out) const
{
    const double eps = o_.eps;
    for (size_t i = 0; i < ip_; i++) {
        double s = 0.0;
        for (size_t k = 0; k < K_; k++) {
            const size_t x = k * ip_ + i;
            double q = i < I_ ? out->Q[x] : x0.Q[x];
            q = std::min(std::max(q, eps), 1.0 - eps);
            out->Q[x] = q;
            s += q;
        }
        for (size_t k = 0; k < K_; k++) out->Q[k * ip_ + i] /= s;
    }
    for (size_t i = 0; i < I_; i++)
        if (pass_.calls()[i] == 0)
            for (size_t k = 0; k < K_; k++) out->Q[k * ip_ + i] = x0.Q[k * ip_ + i];
    for (size_t i = 0; i < o_.fixed_component.size(); i++)
        if (o_.fixed_component[i] >= 0) fix_row(o_.K, ip_, i, o_.fixed_component[i], o_.eps, out->Q.data());
}

void Fitter::project_p(const Point &x0, size_t j0, size_t j1, Point *out) const
{
    const double eps = o_.eps;
    for (size_t j = j0; j < j1; j++) {
        const MarkerKind kind = pass_.kinds()[j];
        for (size_t k = 0; k < K_; k++) {
            double &p = out->P[j * K_ + k];
            if (o_.fix_p)
                p = x0.P[j * K_ + k];
            else if (kind != MarkerKind::polymorphic)
                p = pass_.held_frequency(kind);
            else
                p = std::min(std::max(p, eps), 1.0 - eps);
        }
    }
}

Status Fitter::qn_point(const Point &x0, const Point &x1, const Point &x2, Point *out)
{
    std::vector<Point> &U_ = st_.U, &V_ = st_.V;
    auto &UU_ = st_.UU, &UV_ = st_.UV;
    if (U_.empty()) {
        U_.assign(kSecants, make_point());
        V_.assign(kSecants, make_point());
    }
    const int s = st_.slot;
    Point &u = U_[s], &v = V_[s];
    for (size_t x = 0; x < u.Q.size(); x++) {
        u.Q[x] = x1.Q[x] - x0.Q[x];
        v.Q[x] = x2.Q[x] - x1.Q[x];
    }
    st_.secants = std::min(st_.secants + 1, kSecants);
    st_.slot = (st_.slot + 1) % kSecants;
    const int nq = st_.secants;
    // The new secant pair's P and its inner products with every stored pair
    // in one parallel pass: <u, U_j>, <u, V_j>, <U_j, v> for each j.
    double sums[3 * kSecants] = {};
    const bool with_p = !o_.fix_p;
    auto pair_products = [&](size_t j0, size_t j1, double *part) {
        for (size_t j = j0; j < j1; j++) {
            for (size_t k = 0; k < K_; k++) {
                const size_t x = j * K_ + k;
                u.P[x] = x1.P[x] - x0.P[x];
                v.P[x] = x2.P[x] - x1.P[x];
            }
            if (!with_p) continue;
            for (int q = 0; q < nq; q++) {
                double t0 = 0.0, t1 = 0.0, t2 = 0.0;
                for (size_t k = 0; k < K_; k++) {
                    const size_t x = j * K_ + k;
                    t0 += u.P[x] * U_[q].P[x];
                    t1 += u.P[x] * V_[q].P[x];
                    t2 += U_[q].P[x] * v.P[x];
                }
                part[3 * q] += t0;
                part[3 * q + 1] += t1;
                part[3 * q + 2] += t2;
            }
        }
    };
    TARNIX_RETURN_IF_ERROR(pass_.marker_sums(3 * static_cast<size_t>(nq), pair_products, sums));
    for (int j = 0; j < nq; j++) {
        UU_[s][j] = dot_q(u, U_[j]) + sums[3 * j];
        UU_[j][s] = UU_[s][j];
        UV_[s][j] = dot_q(u, V_[j]) + sums[3 * j + 1];
        UV_[j][s] = dot_q(U_[j], v) + sums[3 * j + 2];
    }
    // Solve (U'U - U'V) c = U'u for the newest u by Gauss-Jordan elimination
    // with partial pivoting (at most 3 x 3; every participant solves the same
    // system from the same exact sums, so all get the same bits).
    const int n = nq;
    double A[kSecants][kSecants + 1];
    for (int r = 0; r < n; r++) {
        for (int c = 0; c < n; c++) A[r][c] = UU_[r][c] - UV_[r][c];
        A[r][n] = UU_[r][s];
    }
    bool ok = true;
    for (int c = 0; c < n && ok; c++) {
        int piv = c;
        for (int r = c + 1; r < n; r++)
            if (std::fabs(A[r][c]) > std::fabs(A[piv][c])) piv = r;
        if (!(std::fabs(A[piv][c]) > 0.0)) {
            ok = false;
            break;
        }
        for (int cc = 0; cc <= n; cc++) std::swap(A[c][cc], A[piv][cc]);
        for (int r = 0; r < n; r++) {
            if (r == c) continue;
            const double f = A[r][c] / A[c][c];
            for (int cc = c; cc <= n; cc++) A[r][cc] -= f * A[c][cc];
        }
    }
    double coef[kSecants];
    for (int j = 0; j < n && ok; j++) {
        coef[j] = A[j][n] / A[j][j];
        ok = std::isfinite(coef[j]);
    }
    if (!ok) {
        st_.last_step = 0.0;
        *out = x2;
        return Status();
    }
    // The step's length in secant units, held to the limit the last
    // outcomes allow (direction kept).
    double length = 0.0;
    for (int j = 0; j < n; j++) length += std::fabs(coef[j]);
    if (o_.adapt_step_limit && length > st_.step_limit)
        for (int j = 0; j < n; j++) coef[j] *= st_.step_limit / length;
    st_.last_step = o_.adapt_step_limit ? std::min(length, st_.step_limit) : length;
    // x = x1 + sum_j c_j V_j, element by element in j order.
    for (size_t x = 0; x < out->Q.size(); x++) {
        double q = x1.Q[x];
        for (int j = 0; j < n; j++) q += coef[j] * V_[j].Q[x];
        out->Q[x] = q;
    }
    project_q(x0, out);
    pass_.for_each_block([&](size_t j0, size_t j1) {
        for (size_t x = j0 * K_; x < j1 * K_; x++) {
            double p = x1.P[x];
            for (int j = 0; j < n; j++) p += coef[j] * V_[j].P[x];
            out->P[x] = p;
        }
        project_p(x0, j0, j1, out);
    });
    return Status();
}

Status Fitter::run(const StartValues *start, FitResult *result)
{
    I_ = pass_.n_individuals();
    ip_ = pass_.i_pad();
    M_ = pass_.n_markers();
    TARNIX_RETURN_IF_ERROR(pass_.prepare(o_.fix_p));
    if (o_.fix_p) return run_given_p(start, result);

    // p0 is the last accepted point, p1 = F(p0), p2 = F(p1) for the update
    // map F; cur is the point under test (the quasi-Newton step from p0)
    // and t1 = F(cur).
    //
    // F is block relaxation as in ADMIXTURE: every Q row moves to the
    // constrained Newton point of its log-likelihood at fixed P, then every
    // P row likewise at the new Q. The step on top is the quasi-Newton
    // acceleration of Zhou, Alexander & Lange (2011): the Jacobian of F is
    // approximated from the last secant pairs and one Newton step is taken
    // towards its fixed point, x = p1 + V (U'U - U'V)^-1 U'u. On HapMap 3
    // K = 3 seeds 1-5 this reaches -3,799,887.1664 in 15-27 iterations,
    // where the same acceleration of EM stopped at -3,799,887.18 to -.22
    // after 230-360 (docs/engine-performance.md).
    //
    // cur, p0, p2 and the rest of st_ are what one iteration hands the next;
    // t1 and p1 are only scratch within an iteration.
    if (hooks_.resume != nullptr) {
        TARNIX_RETURN_IF_ERROR(resume(hooks_.resume));
    } else {
        Point x = make_point();
        TARNIX_RETURN_IF_ERROR(start_point(start, &x));
        begin_at(std::move(x));
    }
    double ll = 0.0;
    bool converged = false;
    TARNIX_RETURN_IF_ERROR(iterate(true, &ll, &converged));
    // Moves belong to the search for an optimum; a fit given its start
    // (--init-q/--init-p, a cross-validation fold or a bootstrap replicate
    // from the point estimate) refines the optimum it was given. A resumed
    // fit is given the start arguments of the run it continues.
    const bool given_start = start != nullptr && (!start->Q.empty() || !start->P.empty());
    if (converged && !given_start) TARNIX_RETURN_IF_ERROR(pair_moves(&ll, &converged));
    fill_result(st_.cur, ll, converged, result);
    return Status();
}

Status Fitter::iterate(bool report, double *ll_out, bool *converged_out)
{
    Point t1 = make_point(), p1 = make_point();
    Point &cur = st_.cur, &p0 = st_.p0, &p2 = st_.p2;
    double &prev_ll = st_.prev_loglik;
    bool &have_prev = st_.have_prev;
    int &iter = st_.iteration;
    double &ll = *ll_out;
    bool &converged = *converged_out;
    ll = -std::numeric_limits<double>::infinity();
    converged = false;
    for (;;) {
        // The first update of an iteration also gives the current point's likelihood.
        TARNIX_RETURN_IF_ERROR(update(cur, &t1, &ll));
        bool undone = false;
        if (have_prev && !(ll >= prev_ll)) {
            // The accelerated point lost likelihood: take the plain update's
            // point p2 instead, and when that lost too (a Newton update
            // can), the EM update of p0, which cannot.
            undone = true;
            if (o_.adapt_step_limit) st_.step_limit = std::max(1.0, std::min(st_.step_limit, st_.last_step) / 4);
            if (o_.restart_secants) {
                st_.secants = 0;
                st_.slot = 0;
            }
            cur = p2;
            TARNIX_RETURN_IF_ERROR(update(cur, &t1, &ll));
            if (!(ll >= prev_ll) && o_.update != FitOptions::Update::em) {
                TARNIX_RETURN_IF_ERROR(em(p0, &cur, nullptr));
                TARNIX_RETURN_IF_ERROR(update(cur, &t1, &ll));
            }
            if (!(ll >= prev_ll)) {
                // Only rounding can get here: keep the last point and stop.
                cur = p0;
                ll = prev_ll;
                converged = true;
                break;
            }
        }
        // A step that used all it was allowed and gained may go further.
        if (o_.adapt_step_limit && have_prev && !undone && st_.last_step >= st_.step_limit) st_.step_limit *= 2;
        if (have_prev) iter++;
        if (progress_ != nullptr && !report) TARNIX_RETURN_IF_ERROR(progress_->keep_going());
        if (progress_ != nullptr && report) {
            IterationReport rep;
            rep.iteration = iter;
            rep.loglik = ll;
            rep.change = have_prev ? ll - prev_ll : 0.0;
            rep.seconds = elapsed();
            rep.undone = undone;
            progress_->iteration(rep);
            TARNIX_RETURN_IF_ERROR(progress_->keep_going());
        }
        const double gain = ll - prev_ll;
        if (have_prev && converged_at_optimum(gain, st_.prev_gain, o_.tol)) {
            converged = true;
            break;
        }
        if (iter >= o_.max_iter) break;
        if (have_prev) st_.prev_gain = gain;
        prev_ll = ll;
        std::swap(p0, cur);
        std::swap(p1, t1);
        have_prev = true;
        TARNIX_RETURN_IF_ERROR(update(p1, &p2, nullptr));
        TARNIX_RETURN_IF_ERROR(qn_point(p0, p1, p2, &cur));
        if (hooks_.checkpoint != nullptr && report) {
            st_.seconds = elapsed();
            TARNIX_RETURN_IF_ERROR(hooks_.checkpoint->iteration_end(st_));
        }
    }
    return Status();
}

Status Fitter::run_given_p(const StartValues *start, FitResult *result)
{
    // The state a checkpoint keeps is the current point and the counters;
    // p0 and p2 only mirror it (a state file holds three points of one size).
    Point &cur = st_.cur;
    int &iter = st_.iteration;
    if (hooks_.resume != nullptr) {
        FitState &saved = *hooks_.resume;
        if (!(saved.cur.Q.size() == K_ * ip_ && saved.cur.P.size() == M_ * K_ && saved.iteration >= 0))
            return Status::error(StatusCode::invalid_input,
                                 "the saved state does not fit " + std::to_string(I_) + " individuals, " +
                                     std::to_string(M_) + " markers and K = " + std::to_string(K_));
        st_ = std::move(saved);
        seconds_before_ = st_.seconds;
    } else {
        cur = make_point();
        TARNIX_RETURN_IF_ERROR(start_point(start, &cur));
        st_.prev_loglik = -std::numeric_limits<double>::infinity();
    }
    QGivenP rows(pass_, o_.eps, o_.fixed_component);
    std::vector<double> before;
    double ll = 0.0;
    bool converged = false;
    for (;;) {
        size_t moving = 0;
        st_.updates++;
        TARNIX_RETURN_IF_ERROR(rows.measure(cur.Q.data(), cur.P.data(), &ll, &moving));
        if (st_.have_prev && !(ll >= st_.prev_loglik)) {
            // Every row's own log-likelihood rose, so only the rounding of
            // a total can get here: keep the previous point and stop.
            std::copy(before.begin(), before.end(), cur.Q.begin());
            ll = st_.prev_loglik;
            converged = true;
            break;
        }
        if (st_.have_prev) iter++;
        if (progress_ != nullptr) {
            IterationReport rep;
            rep.iteration = iter;
            rep.loglik = ll;
            rep.change = st_.have_prev ? ll - st_.prev_loglik : 0.0;
            rep.seconds = elapsed();
            progress_->iteration(rep);
            TARNIX_RETURN_IF_ERROR(progress_->keep_going());
        }
        if (moving == 0 && st_.have_prev && ll - st_.prev_loglik < o_.tol) {
            converged = true;
            break;
        }
        if (iter >= o_.max_iter) break;
        st_.prev_loglik = ll;
        st_.have_prev = true;
        before = cur.Q;
        TARNIX_RETURN_IF_ERROR(rows.advance(cur.Q.data(), cur.P.data()));
        if (hooks_.checkpoint != nullptr) {
            st_.p0 = cur;
            st_.p2 = cur;
            st_.seconds = elapsed();
            TARNIX_RETURN_IF_ERROR(hooks_.checkpoint->iteration_end(st_));
        }
    }
    fill_result(cur, ll, converged, result);
    return Status();
}

void Fitter::fill_result(const Point &x, double ll, bool converged, FitResult *result) const
{
    result->K = o_.K;
    result->Q.assign(I_ * K_, 0.0);
    for (size_t i = 0; i < I_; i++)
        for (size_t k = 0; k < K_; k++) result->Q[i * K_ + k] = x.Q[k * ip_ + i];
    result->P = x.P;
    result->loglik = ll;
    result->iterations = st_.iteration;
    result->updates = st_.updates;
    result->converged = converged;
    result->seconds = elapsed();
    result->constant_markers = pass_.n_constant_markers();
    result->kinds = pass_.kinds();
    result->individuals_without_calls = std::count(pass_.calls().begin(), pass_.calls().end(), int64_t(0));
}

}  // namespace

Status fit(const GenotypeStore &store, const FitOptions &options, const StartValues *start, FitResult *result,
           ProgressSink *progress)
{
    return fit(store, options, start, result, progress, FitHooks());
}

Status fit(const GenotypeStore &store, const FitOptions &options, const StartValues *start, FitResult *result,
           ProgressSink *progress, const FitHooks &hooks)
{
    const StoredCallRows rows(store.genotypes);
    return fit_calls(rows, options, start, result, progress, hooks);
}

Status fit(const Observations &obs, const FitOptions &options, const StartValues *start, FitResult *result,
           ProgressSink *progress)
{
    return fit(obs, options, start, result, progress, FitHooks());
}

Status fit(const Observations &obs, const FitOptions &options, const StartValues *start, FitResult *result,
           ProgressSink *progress, const FitHooks &hooks)
{
    const size_t m_end = options.marker_end == 0 ? obs.n_markers() : options.marker_end;
    TARNIX_RETURN_IF_ERROR(options.validate());
    TARNIX_RETURN_IF_ERROR(check_against_data(obs, options, m_end));
    // The fit's memory is a few copies of Q and P and the per-worker sums;
    // a machine that cannot give them gets a status, not an exception
    // through a caller that may be C or Python.
    try {
        Fitter f(obs, options, progress, hooks, m_end);
        return f.run(start, result);
    } catch (const std::bad_alloc &) {
        return Status::error(StatusCode::out_of_memory,
                             "out of memory for a fit of K = " + std::to_string(options.K) + " on " +
                                 std::to_string(obs.n_individuals()) + " individuals and " +
                                 std::to_string(m_end - options.marker_begin) + " markers");
    }
}

}  // namespace tarnix
