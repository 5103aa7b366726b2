#pragma once

#include <cmath>
#include <filesystem>
#include <source_location>
#include <string_view>

namespace tavro {

/// A run-time error of the solver: its code and message in the report.
struct RunTimeErrorKind {
  char letter;          // 'F' for input, output, index and overflow errors, 'M' for math
  int number;           // four digits
  const char* message;  // after "- " in the report
};

namespace errors {
inline constexpr RunTimeErrorKind file_not_found{'F', 6416, "file not found"};
inline constexpr RunTimeErrorKind file_already_open{'F', 6415, "file already open"};
inline constexpr RunTimeErrorKind cannot_create{'F', 6417, "cannot create or open file"};
inline constexpr RunTimeErrorKind end_of_file{'F', 6501, "end of file encountered"};
inline constexpr RunTimeErrorKind invalid_integer{'F', 6101, "invalid INTEGER"};
inline constexpr RunTimeErrorKind invalid_real{'F', 6103, "invalid REAL"};
inline constexpr RunTimeErrorKind integer_out_of_range{'F', 6102, "INTEGER out of range"};
inline constexpr RunTimeErrorKind real_out_of_range{'F', 6104, "REAL out of range"};
inline constexpr RunTimeErrorKind invalid_repeat{'F', 6105, "invalid repeat count"};
inline constexpr RunTimeErrorKind write_failed{'F', 6421, "write error"};
inline constexpr RunTimeErrorKind read_failed{'F', 6422, "read error"};
inline constexpr RunTimeErrorKind subscript{'F', 6096, "array subscript expression out of range"};
inline constexpr RunTimeErrorKind integer_overflow{'F', 6099, "INTEGER overflow"};
inline constexpr RunTimeErrorKind fp_invalid{'M', 6101, "floating-point error: invalid"};
inline constexpr RunTimeErrorKind fp_divide_by_zero{'M', 6103,
                                                    "floating-point error: divide by zero"};
inline constexpr RunTimeErrorKind fp_overflow{'M', 6104, "floating-point error: overflow"};
}  // namespace errors

/// Ends the run: writes the report (the failing statement's location, the code, `statement`
/// such as "READ(TAVRO.INP)", "$DEBUG" or "MATH", the message and the traceback of the active
/// routines) to the error stream, closes every open file with what was written, exits with 1.
/// On a thread that computes for the main program (set_failure_handoff) the error goes to the
/// thread's handoff instead, which ends the run from the main thread.
[[noreturn]] void fail(const RunTimeErrorKind& kind, std::string_view statement,
                       std::source_location where);

/// What fail() does after its report instead of exiting, when set: a harness that runs the
/// solver many times in one process (the fuzz targets) throws from here.
inline void (*after_failure_report)() = nullptr;

/// What end_run does after its report and before it closes the files, when set: the frequency
/// loop stops its workers from writing there, so that no record lands in a file once it is
/// closed with what the run wrote.
inline void (*before_closing_files_after_error)() = nullptr;

[[noreturn]] void fail_subscript(std::source_location where);

/// Ends the run with the math report if the last computing statements raised invalid,
/// divide-by-zero or overflow. Underflow and inexact are quiet.
void check_fp(std::source_location where = std::source_location::current());

/// The statement at `where` gave a value that is not finite: ends the run with the math report
/// of the status flag that the statement raised.
[[noreturn]] void fail_fp(std::source_location where);

/// A cheap check after a computing statement whose result is `value`: a result that is not
/// finite comes from an invalid operation, a division by zero or an overflow in that statement
/// (every earlier result was finite). An overflow whose infinity vanishes later in a statement
/// leaves the result finite; check_fp at the end of each routine catches it.
inline void check_value(float value, std::source_location where = std::source_location::current()) {
  if (!std::isfinite(value)) [[unlikely]]
    fail_fp(where);
}

/// Clears the floating-point status flags, so that check_fp sees only what follows.
void clear_fp_flags();

/// a + b in 32-bit integers; an overflow ends the run.
/// Inline: the frequency loop adds a boundary index to every layer's.
inline int add_checked(int a, int b, std::source_location where = std::source_location::current()) {
  int sum;
  if (__builtin_add_overflow(a, b, &sum)) [[unlikely]]
    fail(errors::integer_overflow, "$DEBUG", where);
  return sum;
}
int multiply_checked(int a, int b, std::source_location where = std::source_location::current());

namespace traceback {

/// One line of the traceback: a routine and where it stands, that is the call it is making or,
/// for the innermost one, the failing statement (set by the report).
struct Frame {
  const char* name = nullptr;
  std::source_location where;
};

// Deep enough for the solver's call chains (main program, TIMEDOMAIN2, FOUR2, ...).
inline constexpr int max_active_routines = 16;

// The active routines of this thread, outermost first. The main program is always active: a
// thread that computes frequencies does so for it, under the same routines.
inline thread_local Frame active[max_active_routines] = {{"main program", {}}};
inline thread_local int active_count = 1;

/// The active routines of this thread at one moment.
struct Snapshot {
  Frame frames[max_active_routines]{};
  int count = 0;

  static Snapshot now();
};

/// Makes `snapshot` this thread's active routines while it lives, then puts back its own: the
/// main thread writes a worker's records to the files under the routines that formatted them,
/// so that a failing write shows the traceback it shows when those routines write it.
class Replay {
 public:
  explicit Replay(const Snapshot& snapshot);
  ~Replay();
  Replay(const Replay&) = delete;
  Replay& operator=(const Replay&) = delete;

 private:
  Snapshot own_;
};

}  // namespace traceback

/// A run-time error with everything its report shows, kept until the report is written.
struct RunTimeError {
  const RunTimeErrorKind* kind = nullptr;
  char statement[48]{};  // the longest, an output statement: see statement.h
  std::size_t statement_length = 0;
  std::source_location where;
  traceback::Snapshot routines;  // the innermost stands at `where`
};

/// Writes the report of `error` to the error stream, closes every open file with what was
/// written and exits with 1.
[[noreturn]] void end_run(const RunTimeError& error);

/// Where a thread that computes for the main program hands its run-time error; it does not
/// return.
using FailureHandoff = void (*)(const RunTimeError& error);

/// From now on, run-time errors of this thread go to `handoff`.
void set_failure_handoff(FailureHandoff handoff);

/// One active routine in the traceback. Entering a routine records `call`, the location of the
/// call, as where its caller stands; the report then names each routine with its line.
/// A routine takes the location of its call as a defaulted last parameter and opens with
///   void KKK(..., std::source_location call = std::source_location::current()) {
///     Routine routine("KKK", call);
/// Entering and leaving are inline: the layer routines run millions of times in a run.
class Routine {
 public:
  explicit Routine(const char* name, std::source_location call = std::source_location::current()) {
    using namespace traceback;
    if (active_count == max_active_routines) [[unlikely]]
      fail_subscript(call);
    active[active_count - 1].where = call;
    // Its own location is set when it calls a routine or fails, before anything reads it.
    active[active_count].name = name;
    ++active_count;
  }
  ~Routine() { --traceback::active_count; }
  Routine(const Routine&) = delete;
  Routine& operator=(const Routine&) = delete;
};

/// A file that must be flushed and closed, with what was written, when a run-time error ends
/// the run. Files register themselves while they are open, in the one registry of the run.
class OpenFile {
 public:
  virtual void close_after_error() noexcept = 0;
  /// Whether this is the file at `path` (as resolved when it was opened).
  virtual bool is_file(const std::filesystem::path& path) const = 0;

 protected:
  ~OpenFile() = default;
};

/// Adds `file` to the registry; there is always room when open_files_full() was false.
void register_open_file(OpenFile* file);
void unregister_open_file(OpenFile* file);
/// Whether open_file_capacity files are open.
bool open_files_full();
/// The open file at `path`, or nullptr.
OpenFile* find_open_file(const std::filesystem::path& path);

/// The normal end: "Stop - Program terminated." on standard output; the caller then closes its
/// files and returns 0. A stop line that cannot be written ends the run with the write error
/// report at `where`.
void write_stop_line(std::source_location where = std::source_location::current());

/// At the start of the process: /dev/null on any of descriptors 0 to 2 that is closed, and
/// SIGPIPE and SIGXFSZ ignored, so that a failing write is reported like any other; and the
/// working folder listed once for the run (folder_names.h).
void prepare_process();

}  // namespace tavro
