/* Crunch object of the gain type. */
.segment /pm seg_pmco;
.global _gain_crunch;
_gain_crunch:
  call _fir;
  rts;
.endseg;
