#pragma once

#include <filesystem>
#include <vector>

namespace eqlin {

/// An acceleration record at equal intervals, in g, as the file holds it (not yet scaled).
struct MotionRecord {
  double dt = 0;  // s
  std::vector<double> acceleration_g;
};

/// The most samples a record may hold: far beyond any record, short of exhausting memory.
inline constexpr std::size_t max_record_samples = 10'000'000;

/// Reads a record in either layout, told apart by content:
/// - PEER AT2: header lines of text, then a line with the count and the interval
///   ("NPTS=  4000, DT= .01000 SEC" or "4000   0.0100   NPTS, DT"), then the samples, several
///   to a line;
/// - the solver's EXTERN.TH: a first line "NPTS DT", then one sample a line (its first value).
/// Throws InputError naming the file and line: no count line, a number that does not parse,
/// fewer or more samples than the count.
MotionRecord read_motion_record(const std::filesystem::path& path);

}  // namespace eqlin
