// parameter computation of receiver_external_port, per control frame
function root_evaluate() {
  return 0;
}
