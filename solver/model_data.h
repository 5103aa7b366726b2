#pragma once

#include "solver/capacities.h"
#include "solver/complex.h"
#include "solver/fixed_array.h"

namespace tavro {

using LayerReals = FixedArray<float, layer_capacity>;
using LayerComplex = FixedArray<Complex, layer_capacity>;
using FrequencyReals = FixedArray<float, frequency_capacity>;
using FrequencyComplex = FixedArray<Complex, frequency_capacity>;
using RecordReals = FixedArray<float, record_capacity>;
using ResponseComplex = FixedArray<Complex, response_capacity>;

/// A flag of the site model is on only when it equals 1.
inline constexpr int flag_on = 1;

}  // namespace tavro
