// parameter computation of delay_alignment, per control frame
function root_evaluate() {
  return 0;
}
