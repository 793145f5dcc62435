// parameter computation of spectrum_analyser, per control frame
function root_evaluate() {
  return 80;
}
