#pragma once

namespace tavro {

// Every fixed capacity of the solver, and how its size follows.

/// The layer arrays: at most 49 layers above the base, and the base after them.
inline constexpr int layer_capacity = 50;

/// The frequency arrays: the generated grid's 16384 steps and its first point, which is also
/// the half spectrum of the longest record, 32768 / 2 + 1 bins.
inline constexpr int frequency_capacity = 16385;

/// The longest base record, and the surface history of the same length.
inline constexpr int record_capacity = 32768;
inline constexpr int response_capacity = 32768;

/// The sequences that the time-domain step hands to FOUR2: the longest record with room to
/// spare.
inline constexpr int four2_capacity = 33000;

/// The longest transform that is not a power of two: the longest record and response.
inline constexpr int fourier_any_length_capacity = 32768;

/// Bluestein's method turns a transform of length NN into a circular convolution of a power of
/// two M >= 2 NN - 1; for the longest, NN = 32767, M = 65536 (2 * 32767 - 1 = 65533).
inline constexpr int convolution_capacity = 65536;

/// DSRFILE's table of boundary depths in hundredths: the 50 boundaries with room to spare.
inline constexpr int depth_table_capacity = 100;

/// The frequency loop on worker threads: at most 8 workers, the main thread among them, each
/// formatting its block into a text of its own (block_byte_capacity), each computing blocks of
/// 64 frequencies (small enough to keep every worker busy to the end of a grid, large enough that
/// handing a block over costs little beside computing it), and four blocks in flight per worker,
/// so that a worker the system holds up for a while does not hold up the others.
inline constexpr int max_frequency_workers = 8;
inline constexpr int block_frequency_capacity = 64;
inline constexpr int blocks_in_flight_per_worker = 4;
inline constexpr int blocks_in_flight_capacity =
    blocks_in_flight_per_worker * max_frequency_workers;

/// A block's records: per frequency one of TAVRO.OUT (53 characters and the line end) and one
/// in each of up to 50 boundary files (46 characters and the line end).
inline constexpr int block_byte_capacity =
    block_frequency_capacity * ((53 + 2) + layer_capacity * (46 + 2));

/// The files open at once: TAVRO.INP, EXTERN.TH, TAVRO.OUT, TIME.OUT and one boundary file per
/// boundary, 4 + 50 = 54, with room to spare.
inline constexpr int open_file_capacity = 64;

}  // namespace tavro
