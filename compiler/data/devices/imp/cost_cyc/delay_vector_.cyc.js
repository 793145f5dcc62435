// signal processing of delay_vector, per vector
function root_evaluate() {
  return 6 + channel_count * vector_size;
}
