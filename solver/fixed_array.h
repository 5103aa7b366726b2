#pragma once

#include <source_location>
#include <type_traits>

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
/// passed beside it, against which the routine checks its indices. ArrayArg<const T> reads only.
/// Converting a FixedArray declares its whole capacity; a routine that receives the declared
/// length as an argument narrows it with declare().
template <class T>
class ArrayArg {
  using Element = std::remove_const_t<T>;

 public:
  template <int Capacity>
  ArrayArg(FixedArray<Element, Capacity>& array)  // NOLINT: converts like a Fortran argument
      : data_(&array(1)), capacity_(Capacity), declared_(Capacity) {}
  template <int Capacity>
  requires std::is_const_v<T> ArrayArg(const FixedArray<Element, Capacity>& array)  // NOLINT
      : data_(&array(1)), capacity_(Capacity), declared_(Capacity) {}
  template <int Capacity>
  ArrayArg(FixedArray<Element, Capacity>& array, const int& declared,
           std::source_location where = std::source_location::current())
      : ArrayArg(array) {
    declare(declared, where);
  }

  /// The routine's declared length; more than the storage holds ends the run.
  void declare(const int& declared, std::source_location where = std::source_location::current()) {
    if (declared > capacity_) fail_subscript(where);
    declared_ = declared;
  }

  T& operator()(int i, std::source_location where = std::source_location::current()) const {
    if (i < 1 || i > declared_) fail_subscript(where);
    return data_[i - 1];
  }

 private:
  T* data_;
  int capacity_;
  int declared_;
};

}  // namespace tavro
