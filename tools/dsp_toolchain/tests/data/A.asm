/*=============================================================================
  configuration for processor 'A'

  vorn_compiler DSP code generator 03/14/24 09:26:53
  unit: rack_1
  generated file, do not edit

=============================================================================*/
/* segment macros to work around 8 character name limitations */
#define seg_algo_data_dm  seg_addm
#define seg_algo_data_pm  seg_adpm
#define seg_algo_info  seg_ainf
#define seg_algo_params_rd_0  seg_apr0
#define seg_algo_params_rd_1  seg_apr1
#define seg_algo_params_wr_0  seg_apw0
#define seg_algo_params_wr_1  seg_apw1
#define seg_buffer_dm  seg_dbuf
#define seg_buffer_pm  seg_pbuf
#define seg_net_0_dm  seg_n0dm
#define seg_net_1_dm  seg_n1dm
#define seg_net_dm  seg_ndm
#define seg_run_list_0_0  seg_rl00
#define seg_run_list_0_1  seg_rl01
#define seg_run_list_1_0  seg_rl10
#define seg_run_list_1_1  seg_rl11
#define seg_tcb_dm  seg_dtcb
#define seg_tcb_pm  seg_ptcb
#define single_AEC_type_allowed_per_DSP  seg_aec


/*===========================================================================*/
/* audio buffers */

/* ---- feed */

.segment /dm seg_net_0_dm;

_src_out_0:
_gain1_in_1:
.global _feed_0;
.var _feed_0[ 4 ];
.endseg;


.segment /dm seg_net_1_dm;

_src_out_1:
_gain1_in_0:
.global _feed_1;
.var _feed_1[ 4 ];

/*===========================================================================*/
/* instance data */

/* ---- gain1 */
.global _gain1_data_level;

/* external declarations */
.extern _sample_rate;

.endseg;


.segment /dm seg_algo_data_dm;

  .var _gain1_data_level[ 2 ] =
    0.500000,     /* _level */
    _sample_rate; /* _rate */
_gain1_data_state:
  .var _gain1_data_state_0[ 3 ];
  .var _pte_unique_dummy_variable_0[ 1 ]; 

.endseg;


.segment /dm seg_dmda;

/* ---- kernel variables */
.var _sample_rate = 48000.000000;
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
    _gain1_data_level+3, /* bank 0 */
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

/*===========================================================================*/
/* signal processing code */

/*===========================================================================*/
/* audio 0, coefficients 0 */

.endseg;


.segment /pm seg_run_list_0_0;

  r2 = 0;

/* ---- gain1 */
  i4 = _gain1_data_level;
  i0 = _feed_0;
  call _gain_process;
  r2 = r2 + 1;

  rts;

/*===========================================================================*/
/* audio 0, coefficients 1 */

.endseg;


.segment /pm seg_run_list_1_0;

  r2 = 0;

/* ---- gain1 */
  i4 = _gain1_data_level;
  i0 = _feed_0;
  call _gain_process;
  r2 = r2 + 1;

  rts;

/*===========================================================================*/
/* audio 1, coefficients 0 */

.endseg;


.segment /pm seg_run_list_0_1;

  r2 = 0;

/* ---- gain1 */
  i4 = _gain1_data_level;
  i0 = _feed_1;
  call _gain_process;
  r2 = r2 + 1;

  rts;

/*===========================================================================*/
/* audio 1, coefficients 1 */

.endseg;


.segment /pm seg_run_list_1_1;

  r2 = 0;

/* ---- gain1 */
  i4 = _gain1_data_level;
  i0 = _feed_1;
  call _gain_process;
  r2 = r2 + 1;

  rts;

.endseg;

/*===========================================================================*/
/* end */
