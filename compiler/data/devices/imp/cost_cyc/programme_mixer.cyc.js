// parameter computation of programme_mixer, per control frame
function root_evaluate() {
  return combiner ? 70 : 50;
}
