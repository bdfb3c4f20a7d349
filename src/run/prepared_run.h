// Everything a run needs before its first fit: the genotypes read and
// filtered, start values, supervision, the projection's checks. The same
// steps for every front-end; only how the genotypes are read differs (the
// whole input, or one MPI process's share of the markers).
#ifndef TARNIX_RUN_PREPARED_RUN_H
#define TARNIX_RUN_PREPARED_RUN_H

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "exact_sum.h"
#include "reference_markers.h"
#include "fit_options.h"
#include "genotype_store.h"
#include "fit.h"
#include "observed_data.h"
#include "run_identity.h"
#include "run_console.h"
#include "run_spec.h"
#include "start_values.h"
#include "status.h"

namespace tarnix {

// The genotypes a run works on and what reading them found.
struct LoadedData {
    // This participant's markers, every kept individual, of the kind the
    // input holds; the loader decides the kind, and nothing after it asks.
    std::unique_ptr<ObservedData> observed;
    size_t individuals_read = 0;       // individuals of the input
    size_t markers_read = 0;           // markers of the input
    size_t markers_total = 0;          // markers kept in the whole data, every participant's
    size_t marker_offset = 0;          // index in the whole kept data of the store's first marker
    std::vector<std::string> notes;    // reader's notes, one line each
    std::vector<std::string> filters;  // filters' report lines, one line each
    // The input positions of the individuals kept (the .pop follows the
    // input's .fam), and what the filters removed.
    std::vector<size_t> kept_individuals;
    std::vector<Individual> removed_individuals;
    std::vector<Marker> removed_markers;
    // A sharded loader matches the markers against --project's or
    // --init-p's reference .bim before dealing them out (one process
    // matches after reading, dropping what it cannot use): then
    // reference_matched is set, whole_reference is that match over the
    // whole data's filtered markers, their count is markers_filtered, and
    // the markers it dropped are already in removed_markers (last).
    bool reference_matched = false;
    ReferenceMatch whole_reference;
    size_t markers_filtered = 0;
};

// Reads the genotypes of a run and sets data->observed. Errors name the
// file and line.
class DataLoader {
  public:
    virtual ~DataLoader() = default;
    virtual Status load(const RunSpec &spec, LoadedData *data) = 0;
};

// The whole input in this process, then the filters.
class WholeInputLoader final : public DataLoader {
  public:
    Status load(const RunSpec &spec, LoadedData *data) override;
};

struct PreparedRun {
    LoadedData data;
    FitOptions fit;               // the spec's, with projection, supervision and the shard's offset set
    StartValues start;
    bool have_start = false;
    std::vector<std::string> supervised_names;  // the .pop's populations, component 1, 2, ...
    std::string reference_bim;    // the .bim the P file's rows were matched by, or ""
    ReferenceMatch reference;     // how they matched
    // Where the .bim of a P file's rows was looked for in vain (its rows
    // then taken as the input's markers, and checked), or "".
    std::string unverified_p_bim;
    std::string log;              // the lines prepare_run printed ("data: ...", notes, filters, supervision)
    const StartValues *start_values() const { return have_start ? &start : nullptr; }
};

// Loads the data and everything the fits start from, printing what it
// found on `console` as it goes (so the data lines precede a start value's
// error). `peers` makes every participant of a sharded run end with the
// same status (the local combiner for one process). A .pop naming more
// populations than K is a usage error.
Status prepare_run(const RunSpec &spec, DataLoader &loader, Combiner &peers, RunConsole *console, PreparedRun *run);

}  // namespace tarnix

#endif
