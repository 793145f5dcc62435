// signal processing of receiver_link_ext_port, per vector
function root_evaluate() {
  return 16 + channel_count * 3;
}
