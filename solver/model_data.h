#pragma once

#include "solver/complex.h"
#include "solver/complex_arithmetic.h"
#include "solver/fixed_array.h"
#include "solver/timedomain2.h"

namespace tavro {

/// Capacity of the layer arrays: the layers from the surface down and the base after them.
inline constexpr int layer_capacity = 50;

using LayerReals = FixedArray<float, layer_capacity>;
using LayerComplex = FixedArray<Complex, layer_capacity>;
using FrequencyReals = FixedArray<float, frequency_capacity>;
using FrequencyComplex = FixedArray<Complex, frequency_capacity>;
using RecordReals = FixedArray<float, record_capacity>;
using ResponseComplex = FixedArray<Complex, response_capacity>;

/// A flag of the site model is on only when it equals 1.
inline constexpr int flag_on = 1;

}  // namespace tavro
