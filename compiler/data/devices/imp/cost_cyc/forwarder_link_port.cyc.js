// parameter computation of forwarder_link_port, per control frame
function root_evaluate() {
  return 0;
}
