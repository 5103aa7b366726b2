#pragma once

#include <source_location>

#include "solver/run_time.h"

namespace tavro {

/// Storage of a fixed capacity, indexed from 1 like the arrays of the model data; every index
/// is checked against the capacity before memory is touched, and a bad one ends the run with
/// the subscript report at the indexing expression.
template <class T, int Capacity>
class FixedArray {
 public:
  static constexpr int capacity = Capacity;

  T& operator()(int i, std::source_location where = std::source_location::current()) {
    if (i < 1 || i > Capacity) fail_subscript(where);
    return data_[i - 1];
  }
  const T& operator()(int i, std::source_location where = std::source_location::current()) const {
    if (i < 1 || i > Capacity) fail_subscript(where);
    return data_[i - 1];
  }

 private:
  T data_[Capacity]{};
};

/// An array argument as a routine receives it: the caller's storage with the declared length
/// passed beside it, against which the routine checks its indices.
template <class T>
class ArrayArg {
 public:
  template <int Capacity>
  ArrayArg(FixedArray<T, Capacity>& array, const int& declared,
           std::source_location where = std::source_location::current())
      : data_(&array(1)), declared_(declared) {
    if (declared > Capacity) fail_subscript(where);
  }

  T& operator()(int i, std::source_location where = std::source_location::current()) const {
    if (i < 1 || i > declared_) fail_subscript(where);
    return data_[i - 1];
  }
  int declared() const { return declared_; }

 private:
  T* data_;
  int declared_;
};

}  // namespace tavro
