// parameter computation of gain, per control frame
function root_evaluate() {
  return 40;
}
