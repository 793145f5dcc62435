/* ---- C2 */

.segment /dm seg_net_0_dm;

_gain_H_out_0:
_transmitter_serial_port_S_in_1_1:
.global _C2_0;
.var _C2_0[ 8 ];
.endseg;


.segment /dm seg_net_1_dm;

_gain_H_out_1:
_transmitter_serial_port_S_in_1_0:
.global _C2_1;
.var _C2_1[ 8 ];

/* ---- C3 */
.endseg;


.segment /dm seg_net_0_dm;

.var _pte_unique_dummy_variable_0[ 4 ]; /* alignment pad */
_gain_G_out2_0:
_transmitter_link_port_L_input_1_1:
.global _C3_0;
.var _C3_0[ 8 ];
.var _pte_unique_dummy_variable_1[ 2 ]; /* clobber-zone pad */
.endseg;


.segment /dm seg_net_1_dm;

.var _pte_unique_dummy_variable_2[ 4 ]; /* alignment pad */
_gain_G_out2_1:
_transmitter_link_port_L_input_1_0:
.global _C3_1;
.var _C3_1[ 8 ];
.var _pte_unique_dummy_variable_3[ 2 ]; /* clobber-zone pad */

/* ---- C1 */
.endseg;


.segment /dm seg_net_dm;

_gain_G_out_0:
_gain_H_in_0:
_gain_G_out_1:
_gain_H_in_1:
.global _C1;
.var _C1[ 8 ];

.endseg;

