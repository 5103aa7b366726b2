#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace spectrum {

/// What DULM.inp asks for. Rodeda writes, for a period P:
///   line 1: "histor2.th  DULMout.sp"   the history file and the spectrum file
///   line 2: "P P 0.01 0.05"            longest period, the same again, period step, damping
///   line 3: "12000 4 1.0000"           largest number of samples, header lines, scale factor
struct DulmInput {
  std::string history_file;
  std::string spectrum_file;
  double longest_period = 0;  // s; both period fields of line 2, which must agree
  double period_step = 0;     // s
  double damping = 0;         // ratio of critical damping
  // Line 3's count: the buffer size the format once needed. The history's own NPTS decides,
  // up to sample_limit; this is only checked to be a count.
  std::int64_t max_samples = 0;
  int header_lines = 0;
  double scale = 1;  // multiplies every sample of the history
};

/// Ranges that keep a run finite and the oscillator underdamped. sample_limit is DULM's own
/// capacity: the most samples a history may hold.
inline constexpr std::int64_t sample_limit = 10'000'000;
inline constexpr int header_line_limit = 1000;
inline constexpr std::int64_t period_limit = 100'000;

/// Reads and checks DULM.inp at `path`; messages call the file `name`. Throws DulmError.
DulmInput read_dulm_input(const std::filesystem::path& path, const std::string& name);

/// The number of periods of the spectrum: whole steps from the step up to the longest period,
/// the last one included when it falls on a step within rounding; count_beyond_range when the
/// quotient is beyond 2^62, infinite or not a number.
inline constexpr std::int64_t count_beyond_range = std::int64_t{1} << 62;
std::int64_t period_count(double longest_period, double period_step);

}  // namespace spectrum
