/* Process object of the gain type. */
.segment /pm seg_pmco;
.global _gain_process;
_gain_process:
  f4 = dm(i4, m6);
  call _sqrtf;
  rts;
.endseg;
