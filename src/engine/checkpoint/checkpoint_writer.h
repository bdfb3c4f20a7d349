// The checkpoint sink a front-end hands the fit: writes the state to one
// file at the end of an iteration once enough time has passed since the
// last write, so a long run loses at most that much work when stopped.
#ifndef TARNIX_ENGINE_CHECKPOINT_WRITER_H
#define TARNIX_ENGINE_CHECKPOINT_WRITER_H

#include <chrono>
#include <string>

#include "fit_state.h"
#include "run_identity.h"

namespace tarnix {

class TimedCheckpointWriter : public CheckpointSink {
  public:
    // Writes `path` at the end of the first iteration that ends at least
    // `every_seconds` after the writer was made or last wrote (0: every
    // iteration).
    TimedCheckpointWriter(std::string path, double every_seconds, RunIdentity identity);

    // Writes when due; a failed write is returned (and stops the fit: the
    // previous checkpoint, renamed into place whole, stays usable).
    Status iteration_end(const FitState &state) override;

    int written() const { return written_; }

  private:
    std::string path_;
    double every_;
    RunIdentity identity_;
    std::chrono::steady_clock::time_point last_;
    int written_ = 0;
};

}  // namespace tarnix

#endif
