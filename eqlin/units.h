#pragma once

#include "records/gravity.h"

namespace eqlin {

inline constexpr double gravity = records::standard_gravity;  // m/s^2 in one g
inline constexpr double water_unit_weight = 9.81;             // kN/m^3
inline constexpr double atmospheric_pressure = 101.325;       // kPa, the curves' reference stress

}  // namespace eqlin
