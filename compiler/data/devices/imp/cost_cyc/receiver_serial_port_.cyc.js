// signal processing of receiver_serial_port, per vector
function root_evaluate() {
  return 12 + vector_size;
}
