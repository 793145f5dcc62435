// parameter computation of probe_signal, per control frame
function root_evaluate() {
  return 16;
}
