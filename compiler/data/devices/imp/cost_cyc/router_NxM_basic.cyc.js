// parameter computation of router_NxM_basic, per control frame
function root_evaluate() {
  return 20;
}
