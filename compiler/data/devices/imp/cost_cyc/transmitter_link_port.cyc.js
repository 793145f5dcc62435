// parameter computation of transmitter_link_port, per control frame
function root_evaluate() {
  return 0;
}
