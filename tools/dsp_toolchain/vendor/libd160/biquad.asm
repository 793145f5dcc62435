/* void biquad(const float* in, float* out, const float* coeffs, float* state, int n) */
.segment /pm seg_pmco;
.global _biquad;
_biquad:
  lcntr = r12, do _biquad_sample until lce;
  f8 = dm(i0, m6);
  f12 = f8 * f4;
  f12 = f12 + f0;
_biquad_sample:
  dm(i1, m6) = f12;
  rts;
.endseg;
