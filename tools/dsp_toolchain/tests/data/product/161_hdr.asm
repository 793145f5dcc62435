/* Interrupt vector table: reset enters the kernel. */
.extern _kernel_start;
.segment /pm seg_rth;
___reset:
  nop;
  jump _kernel_start;
  rti;
  rti;
.endseg;
