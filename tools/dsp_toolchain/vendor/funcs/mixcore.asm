/* The mixing core the mixers share: one weighted sum of three inputs per output sample, with
   its weights table. */

.segment /pm seg_pmco;
.global _ox_mixcore;
_ox_mixcore:
  i8 = _ox_mixcore_weights;
  m8 = 1;
  f4 = pm(i8, m8);
  f5 = pm(i8, m8);
  f6 = pm(i8, m8);
  r2 = r2 - 1;
  f8 = dm(i0, m6);
  f9 = dm(i1, m6);
  f10 = dm(i2, m6);
  f12 = f8 * f4;
  f13 = f9 * f5;
  f12 = f12 + f13;
  f13 = f10 * f6;
  f12 = f12 + f13;
  dm(i3, m6) = f12;
  r2 = r2 - 1;
  if ne jump (pc, -10);
  nop;
  nop;
  nop;
  nop;
  rts (db);
  nop;
  nop;
.endseg;

.segment /pm seg_adpm;
.global _ox_mixcore_weights;
.var _ox_mixcore_weights[ 8 ] = 0, 0, 0, 0, 0, 0, 0, 0;
.endseg;
