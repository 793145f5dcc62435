// parameter computation of converter_fix_to_float, per control frame
function root_evaluate() {
  return 0;
}
