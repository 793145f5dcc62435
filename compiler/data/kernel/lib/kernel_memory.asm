/* The C run time's heap and the kernel's stack. */

.segment /dm seg_heap;
.global _kernel_heap;
.var _kernel_heap[ 2048 ];
.endseg;

.segment /dm seg_stak;
.global _kernel_stack;
.var _kernel_stack[ 1024 ];
.endseg;
