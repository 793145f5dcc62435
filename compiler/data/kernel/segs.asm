/* The reset and interrupt vector table: 64 vectors of four instructions each. Reset starts
   the kernel; the serial-port and link-port DMA interrupts run the next vector; every other
   vector returns at once. */

.extern _kernel_start;
.extern _kernel_vector;

.segment /pm seg_rth;
.global _kernel_vectors;
_kernel_vectors:
/* vector 0 : reset */
  nop;
  jump _kernel_start;
  nop;
  nop;
/* vector 1 */
  rti;
  nop;
  nop;
  nop;
/* vector 2 */
  rti;
  nop;
  nop;
  nop;
/* vector 3 */
  rti;
  nop;
  nop;
  nop;
/* vector 4 */
  rti;
  nop;
  nop;
  nop;
/* vector 5 */
  rti;
  nop;
  nop;
  nop;
/* vector 6 */
  rti;
  nop;
  nop;
  nop;
/* vector 7 */
  rti;
  nop;
  nop;
  nop;
/* vector 8 */
  rti;
  nop;
  nop;
  nop;
/* vector 9 */
  rti;
  nop;
  nop;
  nop;
/* vector 10 : link port 0 DMA */
  rti;
  nop;
  nop;
  nop;
/* vector 11 : link port 1 DMA */
  rti;
  nop;
  nop;
  nop;
/* vector 12 */
  rti;
  nop;
  nop;
  nop;
/* vector 13 : serial port 0 receive */
  bit set mode1 0x1000;
  jump _kernel_vector (db);
  r0 = 13;
  nop;
/* vector 14 : serial port 1 receive */
  bit set mode1 0x1000;
  jump _kernel_vector (db);
  r0 = 14;
  nop;
/* vector 15 */
  rti;
  nop;
  nop;
  nop;
/* vector 16 */
  rti;
  nop;
  nop;
  nop;
/* vector 17 */
  rti;
  nop;
  nop;
  nop;
/* vector 18 */
  rti;
  nop;
  nop;
  nop;
/* vector 19 */
  rti;
  nop;
  nop;
  nop;
/* vector 20 */
  rti;
  nop;
  nop;
  nop;
/* vector 21 */
  rti;
  nop;
  nop;
  nop;
/* vector 22 */
  rti;
  nop;
  nop;
  nop;
/* vector 23 */
  rti;
  nop;
  nop;
  nop;
/* vector 24 */
  rti;
  nop;
  nop;
  nop;
/* vector 25 */
  rti;
  nop;
  nop;
  nop;
/* vector 26 */
  rti;
  nop;
  nop;
  nop;
/* vector 27 */
  rti;
  nop;
  nop;
  nop;
/* vector 28 */
  rti;
  nop;
  nop;
  nop;
/* vector 29 */
  rti;
  nop;
  nop;
  nop;
/* vector 30 */
  rti;
  nop;
  nop;
  nop;
/* vector 31 */
  rti;
  nop;
  nop;
  nop;
/* vector 32 */
  rti;
  nop;
  nop;
  nop;
/* vector 33 */
  rti;
  nop;
  nop;
  nop;
/* vector 34 */
  rti;
  nop;
  nop;
  nop;
/* vector 35 */
  rti;
  nop;
  nop;
  nop;
/* vector 36 */
  rti;
  nop;
  nop;
  nop;
/* vector 37 */
  rti;
  nop;
  nop;
  nop;
/* vector 38 */
  rti;
  nop;
  nop;
  nop;
/* vector 39 */
  rti;
  nop;
  nop;
  nop;
/* vector 40 */
  rti;
  nop;
  nop;
  nop;
/* vector 41 */
  rti;
  nop;
  nop;
  nop;
/* vector 42 */
  rti;
  nop;
  nop;
  nop;
/* vector 43 */
  rti;
  nop;
  nop;
  nop;
/* vector 44 */
  rti;
  nop;
  nop;
  nop;
/* vector 45 */
  rti;
  nop;
  nop;
  nop;
/* vector 46 */
  rti;
  nop;
  nop;
  nop;
/* vector 47 */
  rti;
  nop;
  nop;
  nop;
/* vector 48 */
  rti;
  nop;
  nop;
  nop;
/* vector 49 */
  rti;
  nop;
  nop;
  nop;
/* vector 50 */
  rti;
  nop;
  nop;
  nop;
/* vector 51 */
  rti;
  nop;
  nop;
  nop;
/* vector 52 */
  rti;
  nop;
  nop;
  nop;
/* vector 53 */
  rti;
  nop;
  nop;
  nop;
/* vector 54 */
  rti;
  nop;
  nop;
  nop;
/* vector 55 */
  rti;
  nop;
  nop;
  nop;
/* vector 56 */
  rti;
  nop;
  nop;
  nop;
/* vector 57 */
  rti;
  nop;
  nop;
  nop;
/* vector 58 */
  rti;
  nop;
  nop;
  nop;
/* vector 59 */
  rti;
  nop;
  nop;
  nop;
/* vector 60 */
  rti;
  nop;
  nop;
  nop;
/* vector 61 */
  rti;
  nop;
  nop;
  nop;
/* vector 62 */
  rti;
  nop;
  nop;
  nop;
/* vector 63 */
  rti;
  nop;
  nop;
  nop;
.endseg;
