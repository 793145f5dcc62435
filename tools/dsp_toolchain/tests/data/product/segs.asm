/* Heap and stack of the run-time. */
.segment /dm seg_heap;
.global _heap_start;
.var _heap_start[ 256 ];
.endseg;

.segment /dm seg_stak;
.global _stack_start;
.var _stack_start[ 256 ];
.endseg;
