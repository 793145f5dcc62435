/* Runs the table of static constructors at start-up; the table is empty on this target. */
.segment /pm seg_pmco;
.global _cpp_ctors_run;
_cpp_ctors_run:
  rts;
.endseg;
