// parameter computation of converter_float_to_fix, per control frame
function root_evaluate() {
  return 0;
}
