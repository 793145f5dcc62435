/* void fir(const float* in, float* out, const float* coeffs, float* state, int n, int taps) */
.segment /pm seg_pmco;
.global _fir;
_fir:
  lcntr = r12, do _fir_sample until lce;
  f8 = dm(i0, m6);
  f12 = f8 * f4;
_fir_sample:
  dm(i1, m6) = f12;
  rts;
.endseg;
