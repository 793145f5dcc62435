// parameter computation of receiver_link_port, per control frame
function root_evaluate() {
  return 0;
}
