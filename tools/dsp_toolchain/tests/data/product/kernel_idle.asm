/* Idle loop; nothing in these tests calls it. */
.segment /pm seg_pmco;
.global _kernel_idle;
_kernel_idle:
  idle;
  jump _kernel_idle;
.endseg;
