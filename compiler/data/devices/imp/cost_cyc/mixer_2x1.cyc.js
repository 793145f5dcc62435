// parameter computation of mixer_2x1, per control frame
function root_evaluate() {
  return 24;
}
