// signal processing of forwarder_link_port, per vector
function root_evaluate() {
  return 14 + channel_count * 2;
}
