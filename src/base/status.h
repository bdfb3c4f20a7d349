// The outcome of an operation outside the classic program: success, or an
// error kind with a message a user can act on ("study.bim, line 12: expected
// 6 fields, found 5"). Code outside the front-ends and the classic program
// returns a Status instead of printing or ending the process; the front-end
// decides what to print and which exit status to give.
#ifndef TARNIX_STATUS_H
#define TARNIX_STATUS_H

#include <string>
#include <utility>

namespace tarnix {

enum class StatusCode {
    ok = 0,
    usage,          // a bad command-line flag or value (front-ends exit 2)
    invalid_input,  // a malformed or inconsistent input file
    io_error,       // a file that cannot be opened, read or written
    out_of_memory,  // an allocation the machine cannot give
    interrupted,    // a signal asked the run to stop
    internal,       // a broken invariant: a bug, never the user's fault
};

class [[nodiscard]] Status {
  public:
    // Success.
    Status() = default;

    // An error; `message` says what is wrong and where, without a trailing
    // newline or a program-name prefix.
    static Status error(StatusCode code, std::string message) { return Status(code, std::move(message)); }

    bool ok() const { return code_ == StatusCode::ok; }
    StatusCode code() const { return code_; }
    const std::string &message() const { return message_; }

    // The same error with `context` put in front ("hapmap3.bed: " + message);
    // success stays success.
    Status with_context(const std::string &context) const
    {
        return ok() ? *this : Status(code_, context + message_);
    }

  private:
    Status(StatusCode code, std::string message) : code_(code), message_(std::move(message)) {}
    StatusCode code_ = StatusCode::ok;
    std::string message_;
};

// A shorthand for the common early return.
#define TARNIX_RETURN_IF_ERROR(expr)                \
    do {                                            \
        ::tarnix::Status tarnix_status_ = (expr);   \
        if (!tarnix_status_.ok()) return tarnix_status_; \
    } while (0)

}  // namespace tarnix

#endif
