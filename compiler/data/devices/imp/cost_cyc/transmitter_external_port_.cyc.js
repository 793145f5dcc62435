// signal processing of transmitter_external_port, per vector
function root_evaluate() {
  return 10 + channel_count * 2;
}
