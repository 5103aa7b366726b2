#pragma once

#include <cfenv>

namespace tavro {

/// The floating-point status flags at one moment. The solver reads and writes them only through
/// this class: check_fp reports from them, and the frequency loop puts back those it started
/// from before it evaluates a frequency again.
///
/// Each read and write is a compiler memory barrier as well: every store and call before it is
/// complete when it runs, and every load after it reads memory after it. The routines of the
/// frequency loop read their operands from memory and store each result, or pass it to their
/// checks, whose verdict is kept in memory; so the flags read after a frequency hold those of all
/// of its arithmetic, and the flags put back before it are the ones it starts from, wherever the
/// compiler places the routines' code.
class FpFlags {
 public:
  static FpFlags now() {
    FpFlags flags;
#if defined(__x86_64__)
    // The solver's float and double arithmetic runs on SSE; its status word is far cheaper to
    // read than both units' through fetestexcept.
    asm volatile("stmxcsr %0" : "=m"(flags.status_) : : "memory");
#else
    std::fegetexceptflag(&flags.status_, FE_ALL_EXCEPT);
    flags.raised_ = std::fetestexcept(FE_ALL_EXCEPT);
#endif
    return flags;
  }

  /// Lowers every flag, of both floating-point units.
  static void clear() {
    std::feclearexcept(FE_ALL_EXCEPT);
  }

  void restore() const {
#if defined(__x86_64__)
    asm volatile("ldmxcsr %0" : : "m"(status_) : "memory");
#else
    std::fesetexceptflag(&status_, FE_ALL_EXCEPT);
#endif
  }

  bool invalid() const {
    return raised(sse_invalid, FE_INVALID);
  }
  bool divide_by_zero() const {
    return raised(sse_divide_by_zero, FE_DIVBYZERO);
  }
  bool overflow() const {
    return raised(sse_overflow, FE_OVERFLOW);
  }
  /// Whether a flag that ends a run is raised: invalid, divide by zero or overflow (underflow
  /// and inexact are quiet).
  bool fault() const {
    return invalid() || divide_by_zero() || overflow();
  }

 private:
  static constexpr unsigned sse_invalid = 0x01, sse_divide_by_zero = 0x04, sse_overflow = 0x08;

#if defined(__x86_64__)
  bool raised(unsigned sse_flag, int) const {
    return (status_ & sse_flag) != 0;
  }
  unsigned status_ = 0;
#else
  bool raised(unsigned, int flag) const {
    return (raised_ & flag) != 0;
  }
  std::fexcept_t status_{};
  int raised_ = 0;
#endif
};

}  // namespace tavro
