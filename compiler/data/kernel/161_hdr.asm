/* Processor start-up: registers, stack and heap, then the kernel's main loop. Runs once after
   reset, from seg_init. */

.extern _kernel_main;
.extern _kernel_stack;
.extern _kernel_heap;

.segment /pm seg_init;
.global _kernel_start;
_kernel_start:
  bit clr mode1 0x1000;
  bit set mode2 0x20;
  ustat1 = 0;
  dm(0x0) = ustat1;
  i7 = _kernel_stack;
  m7 = -1;
  b7 = i7;
  l7 = 1024;
  i6 = i7;
  r0 = _kernel_heap;
  dm(0x1) = r0;
  l0 = 0;
  l1 = 0;
  l2 = 0;
  l3 = 0;
  l4 = 0;
  l5 = 0;
  l8 = 0;
  l9 = 0;
  l10 = 0;
  l11 = 0;
  l12 = 0;
  l13 = 0;
  l14 = 0;
  l15 = 0;
  m5 = 0;
  m6 = 1;
  m13 = 0;
  m14 = 1;
  jump _kernel_main (db);
  nop;
  nop;
.endseg;
