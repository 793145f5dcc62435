/* void* memcpy(void* dest in r4, const void* src in r8, size_t n in r12) */
.segment /pm seg_pmco;
.global _memcpy;
_memcpy:
  i4 = r4;
  i5 = r8;
  lcntr = r12, do _memcpy_loop until lce;
  r0 = dm(i5, m6);
_memcpy_loop:
  dm(i4, m6) = r0;
  r0 = r4;
  rts;
.endseg;
