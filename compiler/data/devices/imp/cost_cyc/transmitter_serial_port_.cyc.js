// signal processing of transmitter_serial_port, per vector
function root_evaluate() {
  return 12 + vector_size;
}
