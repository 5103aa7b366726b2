#pragma once

#include <initializer_list>
#include <source_location>

#include "solver/output_file.h"

namespace tavro {

/// One item of a free-format record: an integer or a single-precision real.
struct FreeItem {
  FreeItem(int value) : is_real(false), integer(value) {}  // NOLINT: items convert as written
  FreeItem(float value) : is_real(true), real(value) {}    // NOLINT
  bool is_real;
  union {
    int integer;
    float real;
  };
};

/// Writes one free-format record: a blank, then each item right-aligned (integers in 11
/// characters, reals in 15), every item after the first with one more blank in front.
void WRITE(OutputFile& file, std::initializer_list<FreeItem> items,
           std::source_location where = std::source_location::current());

}  // namespace tavro
