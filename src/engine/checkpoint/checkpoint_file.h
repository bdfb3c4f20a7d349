// The checkpoint file, PREFIX.K.ckpt: a fit's state after one iteration and
// the identity of the run it belongs to, so that a stopped fit can go on
// where it was and end with the bits the uninterrupted fit ends with.
//
// It lives in the engine, not in src/io, because it serialises the engine's
// own FitState (io cannot include the engine). Layout, all integers
// little-endian and every double as its 64 bits (read back exactly):
//
//   "TARNIXCK"  u32 version
//   u32 facts, each: string name, string value, u8 digest   (strings: u64 length, bytes)
//   i64 iteration, u8 have_prev, f64 prev_loglik, f64 prev_gain, i64 updates, f64 seconds
//   u64 Q values per point, u64 P values per point
//   points cur, p0, p2; u32 ring slots; points U[0..], V[0..]   (a point: Q values, P values)
//   f64 UU[3][3], f64 UV[3][3], i32 secants, i32 slot, f64 step_limit, f64 last_step
//   u64 checksum of every byte before it
#ifndef TARNIX_ENGINE_CHECKPOINT_FILE_H
#define TARNIX_ENGINE_CHECKPOINT_FILE_H

#include <string>

#include "fit_state.h"
#include "run_identity.h"
#include "status.h"

namespace tarnix {

constexpr unsigned kCheckpointVersion = 2;

struct Checkpoint {
    RunIdentity identity;
    FitState state;
};

// Writes the checkpoint atomically (under a temporary name, then renamed),
// streaming the state rather than assembling a copy in memory. An io_error
// names the file.
Status write_checkpoint(const std::string &path, const RunIdentity &identity, const FitState &state);

// Reads a checkpoint from bytes in memory; `name` (the file's) opens every
// error message. Errors as read_checkpoint's.
Status parse_checkpoint(const std::string &name, const std::string &data, Checkpoint *out);

// Reads a checkpoint. An io_error when the file cannot be read; an
// invalid_input error naming the file when it is not a checkpoint, of
// another format version, truncated or damaged (checksum).
Status read_checkpoint(const std::string &path, Checkpoint *out);

}  // namespace tarnix

#endif
