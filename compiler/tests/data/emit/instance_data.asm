/* ---- receiver_serial_port_S */

/* external declarations */
.extern _receiver_serial_port_process;


.segment /dm seg_algo_info;

  .var _receiver_serial_port_S_info_process[ 2 ] =
    _receiver_serial_port_process, /* _process */
    0;         /* _index */
.endseg;


.segment /dm seg_algo_data_dm;

  .var _receiver_serial_port_S_state[ 2 ];
  .var _receiver_serial_port_S_buffer[ 32 ];
.endseg;


.segment /dm seg_tcb_dm;

_receiver_serial_port_S_tcb_0:
  .var _receiver_serial_port_S_tcb_0_cp[ 4 ] =
    _receiver_serial_port_S_tcb_1+3,  /* _cp */
    16, /* _c */
    1,  /* _im */
    _receiver_serial_port_S_buffer+0; /* _ii */
_receiver_serial_port_S_tcb_1:
  .var _receiver_serial_port_S_tcb_1_cp[ 4 ] =
    _receiver_serial_port_S_tcb_0+3,   /* _cp */
    16,  /* _c */
    1,   /* _im */
    _receiver_serial_port_S_buffer+16; /* _ii */

/* ---- gain_G */
.global _gain_G_level;
.global _gain_G_peak;
.global _gain_G_clip;

/* external declarations */
.extern _gain_process;

.endseg;


.segment /dm seg_algo_info;

  .var _gain_G_info_process[ 2 ] =
    _gain_process, /* _process */
    0;   /* _index */
.endseg;


.segment /dm seg_algo_data_dm;

  .var _gain_G_state[ 4 ];
.endseg;


.segment /dm seg_algo_params_wr_1;

  .var _gain_G_level =
    1.000000; /* _level */
.endseg;


.segment /dm seg_algo_params_rd_0;

  .var _gain_G_peak =
    0.000000; /* _peak */
  .var _gain_G_clip =
    0; /* _clip */

/* ---- mixer_3x2_M */
.global _mixer_3x2_M_balance;

/* external declarations */
.extern _mixer_3x2_process;
.extern _ox_mixcore;

.endseg;


.segment /dm seg_algo_info;

  .var _mixer_3x2_M_info_process[ 2 ] =
    _mixer_3x2_process, /* _process */
    0;        /* _index */
.endseg;


.segment /dm seg_algo_data_dm;

  .var _mixer_3x2_M_state[ 6 ];
.endseg;


.segment /dm seg_algo_params_wr_0;

_mixer_3x2_M_row_0:
  .var _mixer_3x2_M_row_0_gain_0[ 3 ] =
    0.500000, /* _gain_0 */
    0.500000, /* _gain_1 */
    0.500000; /* _gain_2 */
.endseg;


.segment /dm seg_algo_params_wr_1;

_mixer_3x2_M_row_1:
  .var _mixer_3x2_M_row_1_gain_0[ 3 ] =
    0.500000, /* _gain_0 */
    0.500000, /* _gain_1 */
    0.500000; /* _gain_2 */
.endseg;


.segment /dm seg_algo_params_wr_0;

  .var _mixer_3x2_M_balance =
    0.000000; /* _balance */
.endseg;


.segment /dm seg_algo_data_dm;

  .var _pte_unique_dummy_variable_0[ 4 ];
  .var _mixer_3x2_M_history[ 5 ];
  .var _mixer_3x2_M_core =
    _ox_mixcore; /* _core */

/* ---- plate_reverb_R1 */

/* external declarations */
.extern _plate_reverb_process;

.endseg;


.segment /dm seg_algo_info;

  .var _plate_reverb_R1_info_process[ 2 ] =
    _plate_reverb_process, /* _process */
    0; /* _index */
.endseg;


.segment /dm seg_algo_data_dm;

  .var _plate_reverb_R1_state[ 64 ];
.endseg;


.segment /dm seg_dram;

  .var _plate_reverb_R1_lines[ 8192 ];

/* ---- plate_reverb_R2 */

/* external declarations */
.extern _plate_reverb_process;

.endseg;


.segment /dm seg_algo_info;

  .var _plate_reverb_R2_info_process[ 2 ] =
    _plate_reverb_process, /* _process */
    0; /* _index */

/* ---- transmitter_external_port_T1 */
.global _transmitter_external_port_T1_tcb_0_ii;
.global _transmitter_external_port_T1_tcb_0_cp;
.global _transmitter_external_port_T1_tcb_1_ii;
.global _transmitter_external_port_T1_tcb_1_cp;

/* external declarations */
.extern _transmitter_external_port_process;

  .var _transmitter_external_port_T1_info_process[ 2 ] =
    _transmitter_external_port_process, /* _process */
    0;    /* _index */
.endseg;


.segment /dm seg_algo_data_dm;

  .var _transmitter_external_port_T1_state[ 2 ];
  .var _transmitter_external_port_T1_buffer[ 16 ];
.endseg;


.segment /dm seg_tcb_dm;

_transmitter_external_port_T1_tcb_0:
  .var _transmitter_external_port_T1_tcb_0_ii[ 3 ] =
    _transmitter_external_port_T1_buffer+0, /* _ii */
    1,        /* _im */
    8;        /* _c */
  .var _transmitter_external_port_T1_tcb_0_cp[ 5 ] =
    0, /* _cp */
    0, /* _gp */
    0, /* _ei */
    1, /* _em */
    8; /* _ec */
_transmitter_external_port_T1_tcb_1:
  .var _transmitter_external_port_T1_tcb_1_ii[ 3 ] =
    _transmitter_external_port_T1_buffer+8, /* _ii */
    1,        /* _im */
    8;        /* _c */
  .var _transmitter_external_port_T1_tcb_1_cp[ 5 ] =
    0, /* _cp */
    0, /* _gp */
    0, /* _ei */
    1, /* _em */
    8; /* _ec */

/* ---- transmitter_external_port_T2 */
.global _transmitter_external_port_T2_tcb_0_ii;
.global _transmitter_external_port_T2_tcb_0_cp;
.global _transmitter_external_port_T2_tcb_1_ii;
.global _transmitter_external_port_T2_tcb_1_cp;

/* external declarations */
.extern _transmitter_external_port_process;

.endseg;


.segment /dm seg_algo_info;

  .var _transmitter_external_port_T2_info_process[ 2 ] =
    _transmitter_external_port_process, /* _process */
    0;    /* _index */
.endseg;


.segment /dm seg_algo_data_dm;

  .var _transmitter_external_port_T2_state[ 2 ];
  .var _transmitter_external_port_T2_buffer[ 32 ];
.endseg;


.segment /dm seg_tcb_dm;

_transmitter_external_port_T2_tcb_0:
  .var _transmitter_external_port_T2_tcb_0_ii[ 3 ] =
    _transmitter_external_port_T2_buffer+0, /* _ii */
    1,        /* _im */
    16;       /* _c */
  .var _transmitter_external_port_T2_tcb_0_cp[ 5 ] =
    _transmitter_external_port_T1_tcb_0_ii, /* _cp */
    0,        /* _gp */
    0,        /* _ei */
    1,        /* _em */
    16;       /* _ec */
_transmitter_external_port_T2_tcb_1:
  .var _transmitter_external_port_T2_tcb_1_ii[ 3 ] =
    _transmitter_external_port_T2_buffer+16, /* _ii */
    1,         /* _im */
    16;        /* _c */
  .var _transmitter_external_port_T2_tcb_1_cp[ 5 ] =
    _transmitter_external_port_T1_tcb_1_ii, /* _cp */
    0,        /* _gp */
    0,        /* _ei */
    1,        /* _em */
    16;       /* _ec */

/* ---- receiver_link_port_L */
.global _receiver_link_port_L_tcb_0_ii;
.global _receiver_link_port_L_tcb_0_cp;
.global _receiver_link_port_L_tcb_1_ii;
.global _receiver_link_port_L_tcb_1_cp;

/* external declarations */
.extern _receiver_link_port_process;

.endseg;


.segment /dm seg_algo_info;

  .var _receiver_link_port_L_info_process[ 2 ] =
    _receiver_link_port_process, /* _process */
    0;       /* _index */
.endseg;


.segment /dm seg_algo_data_dm;

  .var _receiver_link_port_L_state[ 2 ];
  .var _receiver_link_port_L_buffer[ 16 ];
.endseg;


.segment /dm seg_tcb_dm;

_receiver_link_port_L_tcb_0:
  .var _receiver_link_port_L_tcb_0_ii[ 3 ] =
    _receiver_link_port_L_buffer+0, /* _ii */
    1,/* _im */
    8;/* _c */
  .var _receiver_link_port_L_tcb_0_cp =
    0; /* _cp */
_receiver_link_port_L_tcb_1:
  .var _receiver_link_port_L_tcb_1_ii[ 3 ] =
    _receiver_link_port_L_buffer+8, /* _ii */
    1,/* _im */
    8;/* _c */
  .var _receiver_link_port_L_tcb_1_cp =
    0; /* _cp */

/* ---- stream_recorder_W */

/* external declarations */
.extern _stream_recorder_process;

.endseg;


.segment /dm seg_algo_info;

  .var _stream_recorder_W_info_process[ 2 ] =
    _stream_recorder_process, /* _process */
    0;    /* _index */
.endseg;


.segment /dm seg_algo_data_dm;

  .var _stream_recorder_W_state[ 8 ];
.endseg;


.segment /dm seg_dram;

  .var _stream_recorder_W_buffer[ 4096 ];
.endseg;


.segment /dm seg_tcb_dm;

_stream_recorder_W_tcb_0:
  .var _stream_recorder_W_tcb_0_ii[ 8 ] =
    _stream_recorder_W_buffer+0, /* _ii */
    1,       /* _im */
    16,      /* _c */
    0,       /* _cp */
    0,       /* _gp */
    0,       /* _ei */
    1,       /* _em */
    16;      /* _ec */
_stream_recorder_W_tcb_1:
  .var _stream_recorder_W_tcb_1_ii[ 8 ] =
    _stream_recorder_W_buffer+16, /* _ii */
    1,        /* _im */
    16,       /* _c */
    0,        /* _cp */
    0,        /* _gp */
    0,        /* _ei */
    1,        /* _em */
    16;       /* _ec */

/* ---- router_NxM_basic_X */
.global _router_NxM_basic_X_mute;

/* external declarations */
.extern _router_NxM_basic_process;

.endseg;


.segment /dm seg_algo_info;

  .var _router_NxM_basic_X_info_process[ 2 ] =
    _router_NxM_basic_process, /* _process */
    0;     /* _index */
.endseg;


.segment /dm seg_algo_data_dm;

  .var _router_NxM_basic_X_state[ 2 ];
.endseg;


.segment /dm seg_algo_params_wr_0;

  .var _router_NxM_basic_X_mute =
    0; /* _mute */
  .var _router_NxM_basic_X_output_select_0 =
    0; /* _output_select_0 */
  .var _router_NxM_basic_X_output_select_1 =
    1; /* _output_select_1 */
  .var _router_NxM_basic_X_output_mute_0 =
    0; /* _output_mute_0 */
  .var _router_NxM_basic_X_output_mute_1 =
    0; /* _output_mute_1 */

.endseg;


.segment /dm seg_dmda;

/* ---- kernel variables */
.var _sample_rate = 48000.000000;
.global _sample_rate;
.var _serial_sample_rate = 44100.000000;
.global _serial_sample_rate;
.var _brick_size = 8;
.global _brick_size;
.var _frame_rate = 30.000000;
.global _frame_rate;
.var _algo_count = 10;
.global _algo_count;

.var _external_port_transmitter_init = 1;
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
    _receiver_serial_port_S_tcb_0+3, /* bank 0 */
    _receiver_serial_port_S_tcb_1+3; /* bank 1 */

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
    _receiver_link_port_L_tcb_0_ii, /* bank 0 */
    _receiver_link_port_L_tcb_1_ii; /* bank 1 */

  .global _external_port_transmitter_tcb_ptr;
  .var    _external_port_transmitter_tcb_ptr[ 2 ] = 
    _transmitter_external_port_T2_tcb_0_ii, /* bank 0 */
    _transmitter_external_port_T2_tcb_1_ii; /* bank 1 */

  .global _external_port_receiver_tcb_ptr;
  .var    _external_port_receiver_tcb_ptr[ 2 ] = 
    0, /* bank 0 */
    0; /* bank 1 */

  .global _external_memory_transmitter_tcb_ptr;
  .var    _external_memory_transmitter_tcb_ptr[ 2 ] = 
    _stream_recorder_W_tcb_0+7, /* bank 0 */
    _stream_recorder_W_tcb_1+7; /* bank 1 */

  .global _external_memory_receiver_tcb_ptr;
  .var    _external_memory_receiver_tcb_ptr[ 2 ] = 
    0, /* bank 0 */
    0; /* bank 1 */

.endseg;

