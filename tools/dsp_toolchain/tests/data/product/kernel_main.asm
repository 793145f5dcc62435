/* Kernel start-up: constructors, heap cleared, then the run-list loop. */
.segment /pm seg_pmco;
.global _kernel_start;
_kernel_start:
  call _cpp_ctors_run;
  r4 = _heap_start;
  r8 = 0;
  r12 = 256;
  call _memset;
  r0 = dm(_algo_count);
  r1 = dm(_link_port_0_tcb_ptr);
  jump _kernel_start;
.endseg;
