// Checks the exponent field's shortcut against the 17-digit expansion for every positive finite
// float (negative ones differ only by the sign). Not a test: it takes minutes.
// Usage: exponent_field_exhaustive [threads]

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "solver/number_fields.h"

int main(int argc, char** argv) {
  unsigned threads = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 4;
  constexpr std::uint32_t end = 0x7F800000;  // +infinity
  std::vector<std::uint64_t> mismatches(threads);
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      for (std::uint32_t bits = t; bits < end; bits += threads) {
        float value = std::bit_cast<float>(bits);
        char fast[16], reference[16];
        tavro::put_exponent_field(fast, value);
        tavro::put_exponent_field_from_17_digits(reference, value);
        if (std::memcmp(fast, reference, 11) != 0) {
          if (mismatches[t]++ < 5) {
            std::printf("bits %08x: %.11s against %.11s\n", bits, fast, reference);
          }
        }
      }
    });
  }
  std::uint64_t total = 0;
  for (unsigned t = 0; t < threads; ++t) {
    workers[t].join();
    total += mismatches[t];
  }
  std::printf("%llu positive finite floats checked, %llu mismatches\n",
              static_cast<unsigned long long>(end), static_cast<unsigned long long>(total));
  return total == 0 ? 0 : 1;
}
