#pragma once

#include <cmath>
#include <source_location>

#include "solver/complex.h"
#include "solver/complex_arithmetic.h"
#include "solver/fp_flags.h"
#include "solver/run_time.h"

namespace tavro {

// How the solver checks the results of its computing statements. Every result that is not
// finite ends the run with the math report at the statement that formed it (check_value).
//
// The routines of the frequency loop (KKK, LAMD, LAMDB, MATF, TRANSFER, DISTR) run millions of
// times in a run, so they write their statements once, over a `check` that each result passes
// through, and a ResultChecks decides what `check` does:
// - CheckMode::each_result: check_value at the statement, as everywhere else in the solver;
// - CheckMode::summed: the results are added up, one addition each, and the evaluation is
//   marked failed when a sum is not finite (an infinity or a NaN stays in every sum it enters).
// evaluate_frequency runs a frequency summed and, when it failed or raised a flag that ends a
// run, runs it once more with each result checked, from the flags it started with. That second
// evaluation is the same code, from the same flags, as a run that checks each result from the
// start, so it ends the run with the same report at the same statement, or, when only a sum of
// finite results overflowed, completes the frequency with the same values and flags.

/// check_value for both parts.
inline void check_value(const Complex& value,
                        std::source_location where = std::source_location::current()) {
  check_value(value.re, where);
  check_value(value.im, where);
}

/// check_value for all four elements.
inline void check_value(const ComplexMatrix& m,
                        std::source_location where = std::source_location::current()) {
  check_value(m.e11, where);
  check_value(m.e21, where);
  check_value(m.e12, where);
  check_value(m.e22, where);
}

/// Checks each result as it is formed: check_value at the statement that formed it.
struct CheckEachResult {
  void operator()(float value, std::source_location where = std::source_location::current()) const {
    check_value(value, where);
  }
  void operator()(const Complex& value,
                  std::source_location where = std::source_location::current()) const {
    check_value(value, where);
  }
};

/// Adds up the results. The sum is finite only if every result is. A sum of finite results that
/// overflows merely sends the frequency down the checked evaluation.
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
  // From -0, which added to any value gives that value exactly, so the first addition costs
  // nothing.
  Complex sum_{-0.0F, -0.0F};
};

/// The real a over the complex c, with the scaled divisor passed through `check` at the statement
/// of `where`: its overflow would vanish in the quotient (a / inf = 0).
template <class Check>
Complex real_over(float a, Complex c, Check& check,
                  std::source_location where = std::source_location::current()) {
  return real_over_complex(a, c, [&](float divisor) { check(divisor, where); });
}

/// The same with the divisor checked at once.
inline Complex real_over(float a, Complex c,
                         std::source_location where = std::source_location::current()) {
  CheckEachResult each;
  return real_over(a, c, each, where);
}

enum class CheckMode {
  each_result,  ///< each result as it is formed; one that is not finite ends the run there
  summed,       ///< the results added up; a sum that is not finite marks the evaluation failed
};

/// The checks of one evaluation of a frequency's routines, passed down to each of them.
class ResultChecks {
 public:
  explicit ResultChecks(CheckMode mode) : mode_(mode) {}
  ResultChecks(const ResultChecks&) = delete;
  ResultChecks& operator=(const ResultChecks&) = delete;

  /// Checks each result; it holds no state, so every caller outside the frequency loop shares it.
  static ResultChecks& each_result() {
    static ResultChecks checks(CheckMode::each_result);
    return checks;
  }

  CheckMode mode() const { return mode_; }

  /// Whether every result of a summed evaluation so far was finite (always, checking each).
  bool all_finite() const { return all_finite_; }

  /// The value of `statements(check)`: a routine's statements that pass each result to `check`
  /// and have no other effect than their value and the status flags.
  template <class Statements>
  auto evaluate(const Statements& statements) {
    if (mode_ == CheckMode::each_result) [[unlikely]]
      return evaluate_each(statements);
    SumOfResults sum;
    auto value = statements(sum);
    if (!sum.all_finite()) [[unlikely]]
      all_finite_ = false;
    return value;
  }

  /// Kept out of the summed path, whose code then stays as short as the statements.
  template <class Statements>
  [[gnu::noinline]] static auto evaluate_each(const Statements& statements) {
    CheckEachResult each;
    return statements(each);
  }

  /// One result, checked as evaluate checks those of its statements.
  template <class Value>
  void operator()(const Value& value,
                  std::source_location where = std::source_location::current()) {
    if (mode_ == CheckMode::each_result) [[unlikely]] {
      check_value(value, where);
      return;
    }
    SumOfResults sum;
    sum(value);
    if (!sum.all_finite()) [[unlikely]]
      all_finite_ = false;
  }

 private:
  CheckMode mode_;
  bool all_finite_ = true;
};

/// Evaluates `computation(checks)`, which forms a frequency's results from scratch and writes no
/// file, with `first` checks. Summed, the frequency is evaluated again with each result checked,
/// from the flags it started with, when a sum was not finite or a flag that ends a run was raised;
/// so the values and the flags it leaves, and any report, are those of checking each result.
/// A summed evaluation runs to the end of the frequency even past a result that is not finite: no
/// index or count of the loop depends on a computed value, so it meets no other fault on the way.
template <class Computation>
void evaluate_frequency(CheckMode first, const Computation& computation) {
  if (first == CheckMode::summed) {
    const FpFlags at_start = FpFlags::now();
    ResultChecks summed(CheckMode::summed);
    computation(summed);
    if (summed.all_finite() && !FpFlags::now().fault()) [[likely]]
      return;
    at_start.restore();
  }
  ResultChecks each(CheckMode::each_result);
  computation(each);
}

}  // namespace tavro
