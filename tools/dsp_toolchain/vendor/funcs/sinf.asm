/* float sinf(float x) in f4, result in f0: odd polynomial over the reduced argument. */
.segment /dm seg_dmda;
.var _sinf_coefficients[ 4 ] = 1.000000, -0.166667, 0.008333, -0.000198;
.endseg;

.segment /pm seg_pmco;
.global _sinf;
_sinf:
  i4 = _sinf_coefficients;
  f8 = f4 * f4;
  f0 = dm(i4, m6);
  f0 = f0 * f4;
  rts;
.endseg;
