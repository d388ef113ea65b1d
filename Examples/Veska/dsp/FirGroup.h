// Steps two or four independent oversampling filters at once.
//
// Each record goes through exactly the arithmetic of OversamplingFir::process, with its own order
// of summation, so every output is bit-identical to calling process on it alone. Only the serial
// sums of independent records sit side by side, so the processor overlaps them instead of
// waiting for one chain of additions to finish before starting the next.
#pragma once

#include <cstring>

#include "OversamplingFir.h"

namespace firgroup {

// Negates the offset, shifts the history and stores the input: steps 1 to 3 of a call.
inline double Push(OversamplingFir& f, double in) {
  const double d = -f.denormalOffset;
  f.denormalOffset = d;
  std::memmove(f.history + 1, f.history, 128 * sizeof(double));
  f.history[0] = in + d;
  return d;
}

// The even taps are zero: for finite history their terms are signed zeros that leave the sum
// unchanged (it is never −0), but a non-finite sample in an even slot must still make the output
// non-finite, as the reference sum does. Off the serial chain, so it costs throughput only.
inline double EvenTerms(const double* x) {
  const double* h = kOversamplingFirTaps;
  double e0 = 0.0, e1 = 0.0, e2 = 0.0, e3 = 0.0;
  for (int k = 0; k < 64; k += 8) {
    e0 = e0 + h[k] * (x[k] + x[128 - k]);
    e1 = e1 + h[k + 2] * (x[k + 2] + x[126 - k]);
    e2 = e2 + h[k + 4] * (x[k + 4] + x[124 - k]);
    e3 = e3 + h[k + 6] * (x[k + 6] + x[122 - k]);
  }
  return (e0 + e1) + (e2 + e3);
}

}  // namespace firgroup

inline void ProcessFirPair(OversamplingFir& fa, OversamplingFir& fb, double ina, double inb, double& outa,
                           double& outb) {
  const double da = firgroup::Push(fa, ina), db = firgroup::Push(fb, inb);
  const double* __restrict xa = fa.history;
  const double* __restrict xb = fb.history;
  const double* h = kOversamplingFirTaps;
  double a = 0.0, b = 0.0;
  for (int k = 1; k < 64; k += 2) {
    a = a + h[k] * (xa[k] + xa[128 - k]);
    b = b + h[k] * (xb[k] + xb[128 - k]);
  }
  a = a + 0.5 * xa[64];
  b = b + 0.5 * xb[64];
  a = a + firgroup::EvenTerms(xa);
  b = b + firgroup::EvenTerms(xb);
  outa = a - da;
  outb = b - db;
}

inline void ProcessFirQuad(OversamplingFir& fa, OversamplingFir& fb, OversamplingFir& fc, OversamplingFir& fd,
                           double ina, double inb, double inc, double ind, double& outa, double& outb,
                           double& outc, double& outd) {
  const double da = firgroup::Push(fa, ina), db = firgroup::Push(fb, inb);
  const double dc = firgroup::Push(fc, inc), dd = firgroup::Push(fd, ind);
  const double* __restrict xa = fa.history;
  const double* __restrict xb = fb.history;
  const double* __restrict xc = fc.history;
  const double* __restrict xd = fd.history;
  const double* h = kOversamplingFirTaps;
  double a = 0.0, b = 0.0, c = 0.0, d = 0.0;
  for (int k = 1; k < 64; k += 2) {
    a = a + h[k] * (xa[k] + xa[128 - k]);
    b = b + h[k] * (xb[k] + xb[128 - k]);
    c = c + h[k] * (xc[k] + xc[128 - k]);
    d = d + h[k] * (xd[k] + xd[128 - k]);
  }
  a = a + 0.5 * xa[64];
  b = b + 0.5 * xb[64];
  c = c + 0.5 * xc[64];
  d = d + 0.5 * xd[64];
  a = a + firgroup::EvenTerms(xa);
  b = b + firgroup::EvenTerms(xb);
  c = c + firgroup::EvenTerms(xc);
  d = d + firgroup::EvenTerms(xd);
  outa = a - da;
  outb = b - db;
  outc = c - dc;
  outd = d - dd;
}
