// parameter computation of delay_vector, per control frame
function root_evaluate() {
  return 0;
}
