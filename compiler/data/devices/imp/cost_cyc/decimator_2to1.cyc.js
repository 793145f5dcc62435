// parameter computation of decimator_2to1, per control frame
function root_evaluate() {
  return 20;
}
