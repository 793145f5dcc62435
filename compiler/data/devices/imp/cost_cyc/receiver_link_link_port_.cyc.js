// signal processing of receiver_link_link_port, per vector
function root_evaluate() {
  return 12 + channel_count * 2;
}
