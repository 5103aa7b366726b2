#pragma once

#include <cfenv>
#include <cmath>
#include <source_location>

#include "solver/complex.h"
#include "solver/run_time.h"

namespace tavro {

// The layer routines run millions of times in a run, and testing every result of every
// statement as it is formed costs as much as a good part of their arithmetic. So they write
// their statements once, over a `check` that each result passes through, and evaluate them
// with evaluate_checked:
// - outside the frequency loop, each result is checked as it is formed (check_value);
// - in the loop, where every frequency is computed from scratch, evaluate_retrying_with_checks
//   has the routines sum their results instead, one addition each. When a sum is not finite,
//   or a flag that ends the run was raised, it evaluates the frequency once more from the
//   flags it started with, each result checked as it is formed, which ends the run at the same
//   statement, with the same report, as checking every result the first time would have. The
//   flags are read at the start and the end of a frequency, not in every routine: reading them
//   waits for every operation in flight.

/// The floating-point status flags at one moment, to be put back so that statements evaluated
/// again start from the flags they first started from.
class FpFlags {
 public:
  // The compiler knows nothing of the flags and would move arithmetic across a plain read or
  // write of them. Each is a memory barrier too: the statements around it read their operands
  // from memory, so none of their arithmetic, and none of the flags it raises, crosses it.
  static FpFlags now() {
    FpFlags flags;
#if defined(__x86_64__)
    asm volatile("stmxcsr %0" : "=m"(flags.status_) : : "memory");  // as check_fp reads them
#else
    std::fegetexceptflag(&flags.status_, FE_ALL_EXCEPT);
#endif
    return flags;
  }

  /// Whether a flag that ends a run (invalid, divide by zero, overflow) is raised now.
  static bool fault_raised() {
#if defined(__x86_64__)
    unsigned status;
    asm volatile("stmxcsr %0" : "=m"(status) : : "memory");
    constexpr unsigned invalid = 0x01, divide_by_zero = 0x04, overflow = 0x08;
    return (status & (invalid | divide_by_zero | overflow)) != 0;
#else
    return std::fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW) != 0;
#endif
  }

  void restore() const {
#if defined(__x86_64__)
    asm volatile("ldmxcsr %0" : : "m"(status_) : "memory");
#else
    std::fesetexceptflag(&status_, FE_ALL_EXCEPT);
#endif
  }

 private:
#if defined(__x86_64__)
  unsigned status_ = 0;
#else
  std::fexcept_t status_{};
#endif
};

/// Checks each result as it is formed: check_value at the statement that formed it.
struct CheckEachResult {
  void operator()(float value, std::source_location where = std::source_location::current()) const {
    check_value(value, where);
  }
  void operator()(const Complex& value,
                  std::source_location where = std::source_location::current()) const {
    check_value(value.re, where);
    check_value(value.im, where);
  }
};

/// Adds up the results. The sum is finite only if every result is: an infinity or a NaN
/// stays in every sum it enters, even one whose statement later divides it away. A sum of
/// finite results that overflows merely sends the statements down the checked evaluation.
class SumOfResults {
 public:
  void operator()(float value, std::source_location = std::source_location::current()) {
    sum_.re += value;
  }
  void operator()(const Complex& value, std::source_location = std::source_location::current()) {
    sum_.re += value.re;
    sum_.im += value.im;
  }
  bool all_finite() const { return std::isfinite(sum_.re + sum_.im); }

 private:
  Complex sum_;
};

/// `statements` with each result checked as it is formed. A function of its own, compiled as
/// the routine was before its checks were gathered: the flags that a failing statement reports
/// include those of any operation the compiler forms beside it, such as the unused half of a
/// pair of complex products formed together, so this code must form them as that code did.
template <class Statements>
[[gnu::noinline]] auto evaluate_checking_each(const Statements& statements) {
  CheckEachResult each;
  return statements(each);
}

/// Thrown from a routine whose summed results are not finite, to evaluate_retrying_with_checks.
struct ResultsNotFinite {};

/// Whether evaluate_checked checks each result as it is formed.
inline bool check_each_result = true;

/// The value of `statements(check)`, a routine's statements that pass each result to `check`
/// and have no other effect than their value and the status flags.
template <class Statements>
auto evaluate_checked(const Statements& statements) {
  if (check_each_result) return evaluate_checking_each(statements);
  SumOfResults sum;
  auto value = statements(sum);
  if (!sum.all_finite()) [[unlikely]]
    throw ResultsNotFinite{};
  return value;
}

/// Evaluates `computation`, which forms all its results from scratch and writes no file, with
/// the routines' results summed. When a sum is not finite, or the computation raised a flag
/// that ends the run, it evaluates it once more from the flags it started with, each result
/// checked as it is formed: that ends the run as checking each result the first time would
/// have, or, when only a sum of finite results overflowed, simply completes the computation.
/// So the flags the computation leaves are always those of the statements themselves.
template <class Computation>
void evaluate_retrying_with_checks(const Computation& computation) {
  FpFlags at_start = FpFlags::now();
  check_each_result = false;
  bool again = false;
  try {
    computation();
    again = FpFlags::fault_raised();  // an overflow that vanished in a finite result, say
  } catch (const ResultsNotFinite&) {
    again = true;
  }
  check_each_result = true;
  if (again) {
    at_start.restore();
    computation();
  }
}

}  // namespace tavro
