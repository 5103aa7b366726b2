#pragma once

namespace records {

/// m/s^2 in one g, the standard acceleration of gravity: records are written in g and every
/// program converts with this one value (example/sites.py reads it from here).
inline constexpr double standard_gravity = 9.80665;

}  // namespace records
