/* void* memset(void* dest in r4, int value in r8, size_t n in r12) */
.segment /pm seg_pmco;
.global _memset;
_memset:
  i4 = r4;
  lcntr = r12, do _memset_loop until lce;
_memset_loop:
  dm(i4, m6) = r8;
  r0 = r4;
  rts;
.endseg;
