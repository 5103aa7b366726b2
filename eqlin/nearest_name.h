#pragma once

#include <span>
#include <string>
#include <string_view>

namespace eqlin {

/// The name of `candidates` closest to `name` by edit distance, when it is close enough to be
/// a likely misspelling (at most a third of its letters, at least 2, differ); otherwise "".
std::string nearest_name(std::string_view name, std::span<const std::string_view> candidates);

}  // namespace eqlin
