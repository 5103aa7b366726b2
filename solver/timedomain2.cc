#include "solver/timedomain2.h"

namespace tavro {

// Placeholder until the transform lands: leaves RESP as it is.
void TIMEDOMAIN2(const int&, const int&, const int&, const FixedArray<float, record_capacity>&,
                 const FixedArray<Complex, frequency_capacity>&,
                 FixedArray<Complex, response_capacity>&, std::source_location call) {
  Routine routine("TIMEDOMAIN2", call);
}

}  // namespace tavro
