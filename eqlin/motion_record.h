#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace eqlin {

/// An acceleration record at equal intervals, in g, as the file holds it (not yet scaled).
struct MotionRecord {
  MotionRecord() = default;
  MotionRecord(double interval, std::vector<double> samples_g, std::string source = {})
      : dt(interval), acceleration_g(std::move(samples_g)), file(std::move(source)) {}

  double dt = 0;  // s
  std::vector<double> acceleration_g;
  std::string file;  // where it was read, for the messages that name the motion
};

/// The most samples a record may hold: far beyond any record, short of exhausting memory.
inline constexpr std::size_t max_record_samples = 10'000'000;
/// The intervals a record may have, s: beyond any record, within every integer the engine
/// derives from them.
inline constexpr double min_record_dt = 1e-6, max_record_dt = 10;
/// The largest |sample| a record may hold (in its own unit, before the scale).
inline constexpr double max_record_sample = 1e6;

/// Reads a record with records::read_record, its layout told apart by content:
/// - PEER AT2: header lines of text, then a line with the count and the interval
///   ("NPTS=  4000, DT= .01000 SEC" or "4000   0.0100   NPTS, DT"), then the samples, several
///   to a line;
/// - the solver's EXTERN.TH: a first line "NPTS DT", then one sample a line (its first value).
/// Throws InputError naming the file and line: no count line, a count line whose NPTS or DT is
/// not a count or a number, a DT outside [min_record_dt, max_record_dt], a sample that does not
/// parse or passes max_record_sample, fewer or more samples than the count; and naming the
/// file: every sample zero (no response to compute, the spectral ratios undefined).
MotionRecord read_motion_record(const std::filesystem::path& path);

}  // namespace eqlin
