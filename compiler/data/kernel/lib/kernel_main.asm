/* The kernel's main loop and vector handler. Start-up reads the rates and sizes the code generator
   writes, points the serial, link-port and external-port DMA engines at the chains of bank 0 and
   waits; every vector interrupt swaps the audio bank. */

.extern _sample_rate;
.extern _serial_sample_rate;
.extern _brick_size;
.extern _frame_rate;
.extern _algo_count;
.extern _cycle_instrumentation;
.extern _external_port_transmitter_init;
.extern _external_port_transmitter_next;
.extern _serial_port_receiver_0_tcb_ptr;
.extern _serial_port_transmitter_0_tcb_ptr;
.extern _link_port_0_tcb_ptr;
.extern _link_port_1_tcb_ptr;
.extern _external_port_transmitter_tcb_ptr;
.extern _external_port_receiver_tcb_ptr;
.extern _external_memory_transmitter_tcb_ptr;
.extern _external_memory_receiver_tcb_ptr;
.extern _kernel_bank;

.segment /pm seg_pmda;
.global _kernel_constants;
.var _kernel_constants[ 8 ] = 0, 1, 2, 4, 8, 16, 32, 64;
.endseg;

.segment /pm seg_pmco;
.global _kernel_main;
_kernel_main:
  r0 = dm(_brick_size);
  r1 = dm(_sample_rate);
  r2 = dm(_serial_sample_rate);
  r3 = dm(_frame_rate);
  r4 = dm(_algo_count);
  r5 = dm(_cycle_instrumentation);
  r6 = dm(_external_port_transmitter_init);
  i0 = _kernel_constants;
  r8 = dm(_serial_port_receiver_0_tcb_ptr);
  cpr0a = r8;
  r8 = dm(_serial_port_transmitter_0_tcb_ptr);
  cpt0a = r8;
  r8 = dm(_link_port_0_tcb_ptr);
  cplb0 = r8;
  r8 = dm(_link_port_1_tcb_ptr);
  cplb1 = r8;
  r8 = dm(_external_port_transmitter_tcb_ptr);
  cpep0 = r8;
  r8 = dm(_external_port_receiver_tcb_ptr);
  cpep1 = r8;
  r8 = dm(_external_memory_transmitter_tcb_ptr);
  cpep2 = r8;
  r8 = dm(_external_memory_receiver_tcb_ptr);
  cpep3 = r8;
  bit set imask 0x6000;
  bit set mode1 0x1000;
_kernel_idle:
  idle;
  jump _kernel_idle;

.global _kernel_vector;
_kernel_vector:
  r0 = dm(_kernel_bank);
  r0 = not r0;
  dm(_kernel_bank) = r0;
  r1 = dm(_external_port_transmitter_next);
  r4 = dm(_algo_count);
  rti;
.endseg;
