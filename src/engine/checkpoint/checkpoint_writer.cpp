#include "checkpoint_writer.h"

#include <utility>

#include "checkpoint_file.h"

namespace tarnix {

TimedCheckpointWriter::TimedCheckpointWriter(std::string path, double every_seconds, RunIdentity identity)
    : path_(std::move(path)), every_(every_seconds), identity_(std::move(identity)),
      last_(std::chrono::steady_clock::now())
{
}

Status TimedCheckpointWriter::iteration_end(const FitState &state)
{
    const auto now = std::chrono::steady_clock::now();
    if (std::chrono::duration<double>(now - last_).count() < every_) return Status();
    TARNIX_RETURN_IF_ERROR(write_checkpoint(path_, identity_, state));
    // The interval runs from the end of the write, so a slow disk cannot
    // make the run spend most of its time writing.
    last_ = std::chrono::steady_clock::now();
    written_++;
    return Status();
}

}  // namespace tarnix
