// parameter computation of mixer_3x2, per control frame
function root_evaluate() {
  return combiner ? 60 : 36;
}
