/*===========================================================================*/
/* audio 0, coefficients 0 */


.segment /pm seg_run_list_0_0;

  r0 = dm(_algo_count);
  dm(_algos_left) = r0;

/* ---- plate_reverb_R2 */
  r0 = 3;
  dm(_current_algo) = r0;
  push sts;
  mode1 = dm(_algo_mode1);
  r12 = emuclk;
  dm(_cycle_start) = r12;
  i4 = _plate_reverb_R1_state;
  r4 = 0;
  r8 = 0;
  call _plate_reverb_process;
  r12 = emuclk;
  r13 = dm(_cycle_start);
  r12 = r12 - r13;
  dm(_cycle_counts + 3) = r12;
  pop sts;
  r0 = -1;
  dm(_current_algo) = r0;


/* ---- plate_reverb_R1 */
  r0 = 2;
  dm(_current_algo) = r0;
  push sts;
  mode1 = dm(_algo_mode1);
  r12 = emuclk;
  dm(_cycle_start) = r12;
  i4 = _plate_reverb_R1_state;
  r4 = 0;
  r8 = 0;
  call _plate_reverb_process;
  r12 = emuclk;
  r13 = dm(_cycle_start);
  r12 = r12 - r13;
  dm(_cycle_counts + 2) = r12;
  pop sts;
  r0 = -1;
  dm(_current_algo) = r0;


/* ---- gain_G2 */
  r0 = 1;
  dm(_current_algo) = r0;
  push sts;
  mode1 = dm(_algo_mode1);
  r12 = emuclk;
  dm(_cycle_start) = r12;
  i4 = _gain_G2_state;
  r4 = 0;
  r8 = 0;
  call _gain_process;
  r12 = emuclk;
  r13 = dm(_cycle_start);
  r12 = r12 - r13;
  dm(_cycle_counts + 1) = r12;
  pop sts;
  r0 = -1;
  dm(_current_algo) = r0;


/* ---- gain_G1 */
  r0 = 0;
  dm(_current_algo) = r0;
  push sts;
  mode1 = dm(_algo_mode1);
  r12 = emuclk;
  dm(_cycle_start) = r12;
  i4 = _gain_G1_state;
  r4 = 0;
  r8 = 0;
  call _gain_process;
  r12 = emuclk;
  r13 = dm(_cycle_start);
  r12 = r12 - r13;
  dm(_cycle_counts + 0) = r12;
  pop sts;
  r0 = -1;
  dm(_current_algo) = r0;


  rts (db);
  nop;
  nop;

/*===========================================================================*/
/* audio 0, coefficients 1 */

.endseg;


.segment /pm seg_run_list_1_0;

  r0 = dm(_algo_count);
  dm(_algos_left) = r0;

/* ---- plate_reverb_R2 */
  r0 = 3;
  dm(_current_algo) = r0;
  push sts;
  mode1 = dm(_algo_mode1);
  r12 = emuclk;
  dm(_cycle_start) = r12;
  i4 = _plate_reverb_R1_state;
  r4 = 0;
  r8 = 1;
  call _plate_reverb_process;
  r12 = emuclk;
  r13 = dm(_cycle_start);
  r12 = r12 - r13;
  dm(_cycle_counts + 3) = r12;
  pop sts;
  r0 = -1;
  dm(_current_algo) = r0;


/* ---- plate_reverb_R1 */
  r0 = 2;
  dm(_current_algo) = r0;
  push sts;
  mode1 = dm(_algo_mode1);
  r12 = emuclk;
  dm(_cycle_start) = r12;
  i4 = _plate_reverb_R1_state;
  r4 = 0;
  r8 = 1;
  call _plate_reverb_process;
  r12 = emuclk;
  r13 = dm(_cycle_start);
  r12 = r12 - r13;
  dm(_cycle_counts + 2) = r12;
  pop sts;
  r0 = -1;
  dm(_current_algo) = r0;


/* ---- gain_G2 */
  r0 = 1;
  dm(_current_algo) = r0;
  push sts;
  mode1 = dm(_algo_mode1);
  r12 = emuclk;
  dm(_cycle_start) = r12;
  i4 = _gain_G2_state;
  r4 = 0;
  r8 = 1;
  call _gain_process;
  r12 = emuclk;
  r13 = dm(_cycle_start);
  r12 = r12 - r13;
  dm(_cycle_counts + 1) = r12;
  pop sts;
  r0 = -1;
  dm(_current_algo) = r0;


/* ---- gain_G1 */
  r0 = 0;
  dm(_current_algo) = r0;
  push sts;
  mode1 = dm(_algo_mode1);
  r12 = emuclk;
  dm(_cycle_start) = r12;
  i4 = _gain_G1_state;
  r4 = 0;
  r8 = 1;
  call _gain_process;
  r12 = emuclk;
  r13 = dm(_cycle_start);
  r12 = r12 - r13;
  dm(_cycle_counts + 0) = r12;
  pop sts;
  r0 = -1;
  dm(_current_algo) = r0;


  rts (db);
  nop;
  nop;

/*===========================================================================*/
/* audio 1, coefficients 0 */

.endseg;


.segment /pm seg_run_list_0_1;

  r0 = dm(_algo_count);
  dm(_algos_left) = r0;

/* ---- plate_reverb_R2 */
  r0 = 3;
  dm(_current_algo) = r0;
  push sts;
  mode1 = dm(_algo_mode1);
  r12 = emuclk;
  dm(_cycle_start) = r12;
  i4 = _plate_reverb_R1_state;
  r4 = 1;
  r8 = 0;
  call _plate_reverb_process;
  r12 = emuclk;
  r13 = dm(_cycle_start);
  r12 = r12 - r13;
  dm(_cycle_counts + 3) = r12;
  pop sts;
  r0 = -1;
  dm(_current_algo) = r0;


/* ---- plate_reverb_R1 */
  r0 = 2;
  dm(_current_algo) = r0;
  push sts;
  mode1 = dm(_algo_mode1);
  r12 = emuclk;
  dm(_cycle_start) = r12;
  i4 = _plate_reverb_R1_state;
  r4 = 1;
  r8 = 0;
  call _plate_reverb_process;
  r12 = emuclk;
  r13 = dm(_cycle_start);
  r12 = r12 - r13;
  dm(_cycle_counts + 2) = r12;
  pop sts;
  r0 = -1;
  dm(_current_algo) = r0;


/* ---- gain_G2 */
  r0 = 1;
  dm(_current_algo) = r0;
  push sts;
  mode1 = dm(_algo_mode1);
  r12 = emuclk;
  dm(_cycle_start) = r12;
  i4 = _gain_G2_state;
  r4 = 1;
  r8 = 0;
  call _gain_process;
  r12 = emuclk;
  r13 = dm(_cycle_start);
  r12 = r12 - r13;
  dm(_cycle_counts + 1) = r12;
  pop sts;
  r0 = -1;
  dm(_current_algo) = r0;


/* ---- gain_G1 */
  r0 = 0;
  dm(_current_algo) = r0;
  push sts;
  mode1 = dm(_algo_mode1);
  r12 = emuclk;
  dm(_cycle_start) = r12;
  i4 = _gain_G1_state;
  r4 = 1;
  r8 = 0;
  call _gain_process;
  r12 = emuclk;
  r13 = dm(_cycle_start);
  r12 = r12 - r13;
  dm(_cycle_counts + 0) = r12;
  pop sts;
  r0 = -1;
  dm(_current_algo) = r0;


  rts (db);
  nop;
  nop;

/*===========================================================================*/
/* audio 1, coefficients 1 */

.endseg;


.segment /pm seg_run_list_1_1;

  r0 = dm(_algo_count);
  dm(_algos_left) = r0;

/* ---- plate_reverb_R2 */
  r0 = 3;
  dm(_current_algo) = r0;
  push sts;
  mode1 = dm(_algo_mode1);
  r12 = emuclk;
  dm(_cycle_start) = r12;
  i4 = _plate_reverb_R1_state;
  r4 = 1;
  r8 = 1;
  call _plate_reverb_process;
  r12 = emuclk;
  r13 = dm(_cycle_start);
  r12 = r12 - r13;
  dm(_cycle_counts + 3) = r12;
  pop sts;
  r0 = -1;
  dm(_current_algo) = r0;


/* ---- plate_reverb_R1 */
  r0 = 2;
  dm(_current_algo) = r0;
  push sts;
  mode1 = dm(_algo_mode1);
  r12 = emuclk;
  dm(_cycle_start) = r12;
  i4 = _plate_reverb_R1_state;
  r4 = 1;
  r8 = 1;
  call _plate_reverb_process;
  r12 = emuclk;
  r13 = dm(_cycle_start);
  r12 = r12 - r13;
  dm(_cycle_counts + 2) = r12;
  pop sts;
  r0 = -1;
  dm(_current_algo) = r0;


/* ---- gain_G2 */
  r0 = 1;
  dm(_current_algo) = r0;
  push sts;
  mode1 = dm(_algo_mode1);
  r12 = emuclk;
  dm(_cycle_start) = r12;
  i4 = _gain_G2_state;
  r4 = 1;
  r8 = 1;
  call _gain_process;
  r12 = emuclk;
  r13 = dm(_cycle_start);
  r12 = r12 - r13;
  dm(_cycle_counts + 1) = r12;
  pop sts;
  r0 = -1;
  dm(_current_algo) = r0;


/* ---- gain_G1 */
  r0 = 0;
  dm(_current_algo) = r0;
  push sts;
  mode1 = dm(_algo_mode1);
  r12 = emuclk;
  dm(_cycle_start) = r12;
  i4 = _gain_G1_state;
  r4 = 1;
  r8 = 1;
  call _gain_process;
  r12 = emuclk;
  r13 = dm(_cycle_start);
  r12 = r12 - r13;
  dm(_cycle_counts + 0) = r12;
  pop sts;
  r0 = -1;
  dm(_current_algo) = r0;


  rts (db);
  nop;
  nop;

.endseg;

