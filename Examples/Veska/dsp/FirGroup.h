// One base-rate frame of 2x oversampling for two channels, and the odd terms of four
// oversampling filters at once.
//
// Each window goes through exactly the serial sum of firstep::OddTerms, in its own order, so
// every result is bit-identical to summing it alone. Only the independent sums sit side by side,
// so the processor overlaps them instead of waiting for one chain of additions to finish before
// starting the next.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "OversamplingFir.h"

#if defined(__SSE2__)
// a + b lane by lane with a as the instruction's destination, whose NaN x86 passes on when both
// are NaN (see firstep::AddFirst).
inline __m128d AddFirstPd(__m128d a, __m128d b) {
#if defined(__GNUC__)
  asm("addpd %1, %0" : "+x"(a) : "x"(b));
  return a;
#else
  return _mm_add_pd(a, b);
#endif
}
#endif

// The SSE2 lanes hold two filters each, (a, b) and (c, d); a lane's addition and product are
// those of the scalar instructions, so each sum keeps its own order and its own bits.
inline void OddTermsQuad(const double* __restrict xa, const double* __restrict xb, const double* __restrict xc,
                         const double* __restrict xd, double& a, double& b, double& c, double& d) {
#if defined(__SSE2__)
  __m128d ab = _mm_setzero_pd(), cd = _mm_setzero_pd();
  for (int k = 1; k < 64; k += 2) {
    const __m128d hk = _mm_load_pd(firstep::kOddTapPairs[k / 2]);
    const __m128d nearAB = _mm_loadh_pd(_mm_load_sd(xa + k), xb + k);
    const __m128d farAB = _mm_loadh_pd(_mm_load_sd(xa + 128 - k), xb + 128 - k);
    const __m128d nearCD = _mm_loadh_pd(_mm_load_sd(xc + k), xd + k);
    const __m128d farCD = _mm_loadh_pd(_mm_load_sd(xc + 128 - k), xd + 128 - k);
    ab = AddFirstPd(ab, _mm_mul_pd(hk, AddFirstPd(nearAB, farAB)));
    cd = AddFirstPd(cd, _mm_mul_pd(hk, AddFirstPd(nearCD, farCD)));
  }
  a = _mm_cvtsd_f64(ab);
  b = _mm_cvtsd_f64(_mm_unpackhi_pd(ab, ab));
  c = _mm_cvtsd_f64(cd);
  d = _mm_cvtsd_f64(_mm_unpackhi_pd(cd, cd));
#else
  const double* h = kOversamplingFirTaps;
  double sa = 0.0, sb = 0.0, sc = 0.0, sd = 0.0;
  for (int k = 1; k < 64; k += 2) {
    sa = firstep::AddFirst(sa, h[k] * firstep::AddFirst(xa[k], xa[128 - k]));
    sb = firstep::AddFirst(sb, h[k] * firstep::AddFirst(xb[k], xb[128 - k]));
    sc = firstep::AddFirst(sc, h[k] * firstep::AddFirst(xc[k], xc[128 - k]));
    sd = firstep::AddFirst(sd, h[k] * firstep::AddFirst(xd[k], xd[128 - k]));
  }
  a = sa;
  b = sb;
  c = sc;
  d = sd;
#endif
}

// One frame through the interpolators, the shaper and the decimators of both channels, exactly
// as two passes of upL, upR, shape, downL, downR would run it, with the second pass fed 0.0 and
// its decimator outputs dropped. Only the arithmetic whose results are used is done: the zero
// taps of small windows, the first pass's odd terms once settled (they meet only inserted zeros
// and their offsets) and the dropped outputs are left out. Each filter still sees its own calls
// in order, with its own offsets. shape(u) is called for the left then the right channel of
// the first pass, then of the second.
template <class Shape>
inline void OversampleFrame(OversamplingFir& upL, OversamplingFir& upR, OversamplingFir& downL,
                            OversamplingFir& downR, double inL, double inR, const Shape& shape, double& outL,
                            double& outR) {
  const double u0L = upL.processFirstOfPair(inL);
  const double u0R = upR.processFirstOfPair(inR);
  const double s0L = shape(u0L);
  const double s0R = shape(u0R);
  const double du1L = upL.pushSecondOfPair(), du1R = upR.pushSecondOfPair();
  const double dd0L = downL.push(s0L), dd0R = downR.push(s0R);
  double oddUL, oddUR, oddDL, oddDR;
  OddTermsQuad(upL.window(), upR.window(), downL.window(), downR.window(), oddUL, oddUR, oddDL, oddDR);
  outL = firstep::Finish(oddDL, downL.window(), dd0L, downL.smallWindow());
  outR = firstep::Finish(oddDR, downR.window(), dd0R, downR.smallWindow());
  const double u1L = firstep::Finish(oddUL, upL.window(), du1L, upL.smallWindow());
  const double u1R = firstep::Finish(oddUR, upR.window(), du1R, upR.smallWindow());
  const double s1L = shape(u1L);
  const double s1R = shape(u1R);
  downL.push(s1L);
  downR.push(s1R);
}
