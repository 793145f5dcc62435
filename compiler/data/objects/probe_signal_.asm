/* probe_signal: signal processing, one call per vector. */

.extern _brick_size;
.segment /pm seg_pmco;
.global _probe_signal_process;
_probe_signal_process:
  i0 = i4;
  m6 = 1;
  r2 = dm(_brick_size);
  f8 = dm(i0, m6);
  f12 = f8 * f4;
  f0 = f0 + f12;
  dm(i1, m6) = f0;
  r2 = r2 - 1;
  if ne jump (pc, -5);
  f4 = dm(i4, m6);
  f1 = abs f0;
  comp(f1, f3);
  if gt f3 = pass f1;
  f8 = dm(i0, m6);
  f12 = f8 * f4;
  f0 = f0 + f12;
  dm(i1, m6) = f0;
  r2 = r2 - 1;
  if ne jump (pc, -5);
  f4 = dm(i4, m6);
  f1 = abs f0;
  comp(f1, f3);
  if gt f3 = pass f1;
  f8 = dm(i0, m6);
  f12 = f8 * f4;
  rts (db);
  nop;
  nop;
.endseg;
