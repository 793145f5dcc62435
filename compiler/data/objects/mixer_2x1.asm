/* mixer_2x1: parameter computation, once per control frame. */

.segment /pm seg_pmco;
.global _mixer_2x1_crunch;
_mixer_2x1_crunch:
  i5 = i4;
  m6 = 1;
  r0 = dm(i4, m6);
  f1 = float r0;
  f2 = f1 * f5;
  dm(i5, m6) = f2;
  r3 = r3 - 1;
  if ne jump (pc, -4);
  f6 = recips f2;
  f7 = f6 * f2;
  r0 = dm(i4, m6);
  f1 = float r0;
  f2 = f1 * f5;
  dm(i5, m6) = f2;
  r3 = r3 - 1;
  if ne jump (pc, -4);
  f6 = recips f2;
  f7 = f6 * f2;
  r0 = dm(i4, m6);
  f1 = float r0;
  f2 = f1 * f5;
  dm(i5, m6) = f2;
  r3 = r3 - 1;
  if ne jump (pc, -4);
  f6 = recips f2;
  f7 = f6 * f2;
  r0 = dm(i4, m6);
  f1 = float r0;
  f2 = f1 * f5;
  rts (db);
  nop;
  nop;
.endseg;
