// parameter computation of receiver_serial_port, per control frame
function root_evaluate() {
  return 0;
}
