// parameter computation of transmitter_serial_port, per control frame
function root_evaluate() {
  return 0;
}
