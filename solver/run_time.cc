#include "solver/run_time.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "solver/capacities.h"
#include "solver/folder_names.h"
#include "solver/fp_flags.h"

namespace tavro {
namespace {

using traceback::active;
using traceback::active_count;

OpenFile* open_files[open_file_capacity];
int open_file_count = 0;

// Where this thread's run-time errors go instead of ending the run here.
thread_local FailureHandoff failure_handoff = nullptr;

void put(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
}

void put_location(const std::source_location& where) {
  char line[16];
  int length = std::snprintf(line, sizeof line, "(%u)", static_cast<unsigned>(where.line()));
  put(where.file_name());
  put(std::string_view(line, static_cast<std::size_t>(length)));
}

}  // namespace

traceback::Snapshot traceback::Snapshot::now() {
  Snapshot snapshot;
  snapshot.count = active_count;
  for (int i = 0; i < active_count; ++i) snapshot.frames[i] = active[i];
  return snapshot;
}

traceback::Replay::Replay(const Snapshot& snapshot) : own_(Snapshot::now()) {
  for (int i = 0; i < snapshot.count; ++i) active[i] = snapshot.frames[i];
  active_count = snapshot.count;
}

traceback::Replay::~Replay() {
  for (int i = 0; i < own_.count; ++i) active[i] = own_.frames[i];
  active_count = own_.count;
}

void set_failure_handoff(FailureHandoff handoff) {
  failure_handoff = handoff;
}

void fail(const RunTimeErrorKind& kind, std::string_view statement, std::source_location where) {
  active[active_count - 1].where = where;
  RunTimeError error;
  error.kind = &kind;
  error.statement_length = std::min(statement.size(), sizeof error.statement);
  std::memcpy(error.statement, statement.data(), error.statement_length);
  error.where = where;
  error.routines = traceback::Snapshot::now();
  if (failure_handoff != nullptr) {
    failure_handoff(error);
    std::abort();  // a handoff does not return
  }
  end_run(error);
}

void end_run(const RunTimeError& error) {
  char code[8];
  int length = std::snprintf(code, sizeof code, "%c%04d", error.kind->letter, error.kind->number);

  put("\r\n");
  put_location(error.where);
  put(" : run-time error ");
  put(std::string_view(code, static_cast<std::size_t>(length)));
  put(": ");
  put(std::string_view(error.statement, error.statement_length));
  put("\r\n- ");
  put(error.kind->message);
  put("\r\n\r\nExecution traceback:\r\n");
  for (int i = error.routines.count - 1; i >= 0; --i) {
    put("\t\tfrom ");
    put(error.routines.frames[i].name);
    put(" in ");
    put_location(error.routines.frames[i].where);
    put("\r\n");
  }
  std::fflush(stderr);

  if (before_closing_files_after_error != nullptr) before_closing_files_after_error();
  for (int i = open_file_count - 1; i >= 0; --i) open_files[i]->close_after_error();
  open_file_count = 0;
  std::fflush(stdout);
  if (after_failure_report != nullptr) after_failure_report();
  std::_Exit(1);
}

void fail_subscript(std::source_location where) {
  fail(errors::subscript, "$DEBUG", where);
}

void check_fp(std::source_location where) {
  const FpFlags flags = FpFlags::now();
  if (!flags.fault()) [[likely]]
    return;
  if (flags.invalid()) fail(errors::fp_invalid, "MATH", where);
  if (flags.divide_by_zero()) fail(errors::fp_divide_by_zero, "MATH", where);
  fail(errors::fp_overflow, "MATH", where);
}

void fail_fp(std::source_location where) {
  check_fp(where);
  fail(errors::fp_invalid, "MATH", where);  // no flag: a NaN, which only invalid gives
}

void clear_fp_flags() {
  FpFlags::clear();
}

int multiply_checked(int a, int b, std::source_location where) {
  int product;
  if (__builtin_mul_overflow(a, b, &product)) fail(errors::integer_overflow, "$DEBUG", where);
  return product;
}

void register_open_file(OpenFile* file) {
  if (open_files_full()) std::abort();  // the caller checks first
  open_files[open_file_count++] = file;
}

bool open_files_full() {
  return open_file_count == open_file_capacity;
}

OpenFile* find_open_file(const std::filesystem::path& path) {
  for (int i = 0; i < open_file_count; ++i) {
    if (open_files[i]->is_file(path)) return open_files[i];
  }
  return nullptr;
}

void unregister_open_file(OpenFile* file) {
  for (int i = 0; i < open_file_count; ++i) {
    if (open_files[i] == file) {
      open_files[i] = open_files[--open_file_count];
      return;
    }
  }
}

void prepare_process() {
  // A descriptor of 0 to 2 left closed would be taken by the first file the run opens, and the
  // report written into it: /dev/null takes its place (open gives the lowest free descriptor).
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      int null = ::open("/dev/null", O_RDWR);
      if (null != fd && null >= 0) ::close(null);
    }
  }
  // A closed pipe and a file-size limit are write errors to report, not deaths by a signal.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  list_working_folder_once();
}

void write_stop_line(std::source_location where) {
  std::fputs("Stop - Program terminated.\r\n", stdout);
  // A normal end that could not be announced is a failure: the report goes to standard error.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::clearerr(stdout);
    fail(errors::write_failed, "WRITE(CON)", where);
  }
}

}  // namespace tavro
