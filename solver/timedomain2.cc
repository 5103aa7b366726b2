#include "solver/timedomain2.h"

#include "solver/four2.h"

namespace tavro {
namespace {

// The padded record and its transform, as FOUR2's sequences.
FixedArray<Complex, four2_capacity> XREC;
FixedArray<Complex, four2_capacity> XFT;
// The transfer function over all bins and the filtered spectrum: one entry per bin of the
// longest transform.
FixedArray<Complex, response_capacity> HFT;
FixedArray<Complex, response_capacity> YFT;

Complex conjugate(Complex z) {
  return {z.re, -z.im};
}

}  // namespace

void TIMEDOMAIN2(const int& N, const int& NFFT, const int& NPTS,
                 const FixedArray<float, record_capacity>& ACC,
                 const FixedArray<Complex, frequency_capacity>& TF,
                 FixedArray<Complex, response_capacity>& RESP, std::source_location call) {
  Routine routine("TIMEDOMAIN2", call);

  for (int k = 1; k <= NPTS; ++k) {
    if (k > N) fail_subscript(std::source_location::current());  // N: ACC's declared length
    XREC(k) = {ACC(k), 0.0F};
  }
  // The zero padding. Only a second call in one process can find anything there, but then
  // the padding must not hold an earlier, longer record.
  for (int k = (NPTS > 0 ? NPTS : 0) + 1; k <= NFFT; ++k) XREC(k) = {};

  FOUR2(XREC, XFT, NFFT, forward_transform);
  for (int j = 1; j <= NFFT; ++j) {
    XFT(j) = {static_cast<float>(static_cast<double>(XFT(j).re) / NFFT),
              static_cast<float>(static_cast<double>(XFT(j).im) / NFFT)};
  }

  const int NH = NFFT / 2 + 1;  // at most 16385, TF's capacity, for NFFT up to 32768
  for (int j = 1; j <= NH; ++j) HFT(j) = TF(j);
  // Entry NFFT+2-j mirrors entry j. An even length starts at the Nyquist entry, which is its
  // own mirror and is conjugated in place; an odd length has no Nyquist bin.
  const bool even = NFFT % 2 == 0;
  for (int j = even ? NH : NH + 1; j <= NFFT; ++j) HFT(j) = conjugate(HFT(NFFT + 2 - j));

  for (int j = 1; j <= NFFT; ++j) {
    const double XR = static_cast<double>(XFT(j).re), XI = static_cast<double>(XFT(j).im),
                 HR = static_cast<double>(HFT(j).re), HI = static_cast<double>(HFT(j).im);
    YFT(j) = {static_cast<float>(XR * HR - XI * HI), static_cast<float>(XI * HR + HI * XR)};
  }
  check_fp();  // a product beyond the single-precision range

  YFT(1).im = 0.0F;
  if (even) YFT(NH).im = 0.0F;
  FOUR2(YFT, RESP, NFFT, inverse_transform);
}

}  // namespace tavro
