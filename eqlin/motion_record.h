#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "eqlin/site_input.h"

namespace eqlin {

/// An acceleration record at equal intervals, in g, converted from the file's unit (not yet
/// scaled).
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

/// The largest peak a record may have in g, after its unit's conversion: beyond every motion
/// recorded (the largest, 4.36 g with its three components combined, at IWTH25 in the 2008
/// Iwate-Miyagi earthquake; Aoi, Kunugi and Fujiwara 2008), so that a record in cm/s2 or m/s2
/// read as g is refused, not run.
inline constexpr double max_record_peak_g = 5;

/// How a motion entry says its record is written: the samples' unit, and the interval of a
/// file of one sample a line.
struct RecordFormat {
  RecordUnits units = RecordUnits::g;
  std::optional<double> dt;  // s
};

/// Reads a record with records::read_record, its layout told apart by content:
/// - PEER AT2: header lines of text, then a line with the count and the interval
///   ("NPTS=  4000, DT= .01000 SEC" or "4000   0.0100   NPTS, DT"), then the samples, several
///   to a line;
/// - the solver's EXTERN.TH: a first line "NPTS DT", then one sample a line (its first value);
/// - a table of time and acceleration, two numbers a line (blanks, tabs or a comma between),
///   after header lines of text, its times at a uniform step, which is the interval, the record
///   starting at its first row;
/// - one sample a line after header lines of text, at the interval `format.dt`;
/// lines starting with '#' are comments in the last two (records/record_reader.h has the rules).
/// The samples are converted from `format.units` to g (g = records::standard_gravity).
/// Throws InputError naming the file and line: no count line, a count line whose NPTS or DT is
/// not a count or a number, a DT (a table's step, `format.dt`) outside [min_record_dt,
/// max_record_dt], a sample that does not parse or passes max_record_sample (in the file's
/// unit), fewer or more samples than the count or than max_record_samples, a table's row of
/// other than two numbers or time not at its uniform step, a column's of other than one number,
/// `format.dt` for a file that gives its own interval or none for a column, a peak above
/// max_record_peak_g (the unit's key suggested); and naming the file: every sample zero (no
/// response to compute, the spectral ratios undefined).
MotionRecord read_motion_record(const std::filesystem::path& path, const RecordFormat& format = {});

}  // namespace eqlin
