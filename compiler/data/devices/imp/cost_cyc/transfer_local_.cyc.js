// signal processing of transfer_local, per vector
function root_evaluate() {
  return 4 + channel_count * vector_size;
}
