/* ---- kernel variables */
.var _sample_rate = 44100.000000;
.global _sample_rate;
.var _serial_sample_rate = 123456.000000;
.global _serial_sample_rate;
.var _brick_size = 16;
.global _brick_size;
.var _frame_rate = 30.000000;
.global _frame_rate;
.var _algo_count = 1;
.global _algo_count;

.var _external_port_transmitter_init = 0;
.global _external_port_transmitter_init;

.var _external_port_transmitter_next = 0;
.global _external_port_transmitter_next;

.var _cycle_instrumentation = 0;
.global _cycle_instrumentation;

/* ---- DMA tcb pointers */
  .global _serial_port_transmitter_0_tcb_ptr;
  .var    _serial_port_transmitter_0_tcb_ptr[ 2 ] = 
    0, /* bank 0 */
    0; /* bank 1 */

  .global _serial_port_transmitter_1_tcb_ptr;
  .var    _serial_port_transmitter_1_tcb_ptr[ 2 ] = 
    0, /* bank 0 */
    0; /* bank 1 */

  .global _serial_port_transmitter_2_tcb_ptr;
  .var    _serial_port_transmitter_2_tcb_ptr[ 2 ] = 
    0, /* bank 0 */
    0; /* bank 1 */

  .global _serial_port_transmitter_3_tcb_ptr;
  .var    _serial_port_transmitter_3_tcb_ptr[ 2 ] = 
    0, /* bank 0 */
    0; /* bank 1 */

  .global _serial_port_receiver_0_tcb_ptr;
  .var    _serial_port_receiver_0_tcb_ptr[ 2 ] = 
    0, /* bank 0 */
    0; /* bank 1 */

  .global _serial_port_receiver_1_tcb_ptr;
  .var    _serial_port_receiver_1_tcb_ptr[ 2 ] = 
    0, /* bank 0 */
    0; /* bank 1 */

  .global _serial_port_receiver_2_tcb_ptr;
  .var    _serial_port_receiver_2_tcb_ptr[ 2 ] = 
    0, /* bank 0 */
    0; /* bank 1 */

  .global _serial_port_receiver_3_tcb_ptr;
  .var    _serial_port_receiver_3_tcb_ptr[ 2 ] = 
    0, /* bank 0 */
    0; /* bank 1 */

  .global _link_port_0_tcb_ptr;
  .var    _link_port_0_tcb_ptr[ 2 ] = 
    0, /* bank 0 */
    0; /* bank 1 */

  .global _link_port_1_tcb_ptr;
  .var    _link_port_1_tcb_ptr[ 2 ] = 
    0, /* bank 0 */
    0; /* bank 1 */

  .global _external_port_transmitter_tcb_ptr;
  .var    _external_port_transmitter_tcb_ptr[ 2 ] = 
    0, /* bank 0 */
    0; /* bank 1 */

  .global _external_port_receiver_tcb_ptr;
  .var    _external_port_receiver_tcb_ptr[ 2 ] = 
    0, /* bank 0 */
    0; /* bank 1 */

  .global _external_memory_transmitter_tcb_ptr;
  .var    _external_memory_transmitter_tcb_ptr[ 2 ] = 
    0, /* bank 0 */
    0; /* bank 1 */

  .global _external_memory_receiver_tcb_ptr;
  .var    _external_memory_receiver_tcb_ptr[ 2 ] = 
    0, /* bank 0 */
    0; /* bank 1 */

