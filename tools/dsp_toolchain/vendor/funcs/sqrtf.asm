/* float sqrtf(float x) in f4, result in f0: reciprocal square-root seed and two Newton steps. */
.segment /pm seg_pmco;
.global _sqrtf;
_sqrtf:
  f0 = rsqrts f4;
  f1 = f0 * f0;
  f1 = f1 * f4;
  f0 = f0 * f1;
  rts;
.endseg;
