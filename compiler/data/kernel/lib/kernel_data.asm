/* What the run lists and the cycle instrumentation share with the kernel: the algorithm that runs,
   the mode it runs in, how many are left in the current run list and the measured cycles. */

.segment /dm seg_dmda;
.global _current_algo;
.var _current_algo = -1;
.global _algo_mode1;
.var _algo_mode1 = 0;
.global _algos_left;
.var _algos_left = 0;
.global _cycle_start;
.var _cycle_start = 0;
.global _cycle_counts;
.var _cycle_counts[ 128 ];
.global _kernel_bank;
.var _kernel_bank = 0;
.endseg;
