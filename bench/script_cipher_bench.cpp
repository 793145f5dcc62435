// The stored form of script texts against Crypto++ used directly on the same bytes, in
// alternating rounds (bench_rounds.h): Blowfish-CBC with its PKCS padding filter and its Base64
// coder in lines of 72, both directions, on a small script and a large one.
#include "bench_rounds.h"
#include "bench_smoke.h"

#include "quorin/brevik/script_cipher.h"

#include <cryptopp/base64.h>
#include <cryptopp/blowfish.h>
#include <cryptopp/filters.h>
#include <cryptopp/modes.h>

#include <random>
#include <stdexcept>
#include <string>

namespace {

using quorin::brevik::script_cipher_key_t;

// The generator has a fixed seed, so a given size gives the same text in bm_encrypt and
// bm_decrypt. The alphabet has 48 characters, 4 of them spaces, so about one character in twelve
// is a space.
std::string script_of(std::size_t size) {
  std::mt19937 random(11);
  const std::string alphabet = "abcdefghijklmnopqrstuvwxyz    ()=:.,_\n0123456789";
  std::string text(size, ' ');
  for (char& c : text) c = alphabet[random() % alphabet.size()];
  return text;
}

// The cipher object is built anew for each call because CBC carries its chaining value on: a
// second text through the same object would not start from key.vector.
std::string direct_encrypt(const std::string& plain, const script_cipher_key_t& key) {
  CryptoPP::CBC_Mode<CryptoPP::Blowfish>::Encryption cipher(key.key.data(), key.key.size(), key.vector.data());
  std::string out;
  // With true the source pumps the whole text and the end-of-message signal inside its
  // constructor, so the last padded block is in out before the return. The source owns the
  // attached filters and deletes them, while cipher and out are only referred to.
  CryptoPP::StringSource(plain, true,
                         new CryptoPP::StreamTransformationFilter(
                             cipher, new CryptoPP::Base64Encoder(new CryptoPP::StringSink(out), true, 72)));
  return out;
}

// The chain runs the other way round: Base64 first, where the decoder skips the line breaks, then
// the cipher. Bad padding throws out of the StringSource line.
std::string direct_decrypt(const std::string& stored, const script_cipher_key_t& key) {
  CryptoPP::CBC_Mode<CryptoPP::Blowfish>::Decryption cipher(key.key.data(), key.key.size(), key.vector.data());
  std::string out;
  CryptoPP::StringSource(stored, true,
                         new CryptoPP::Base64Decoder(new CryptoPP::StreamTransformationFilter(
                             cipher, new CryptoPP::StringSink(out))));
  return out;
}

void compare(benchmark::State& state, bool encrypt) {
  const script_cipher_key_t& key = script_cipher_key_t::defaults();
  const std::string plain = script_of(static_cast<std::size_t>(state.range(0)));
  const std::string stored = quorin::brevik::encrypt_script_text(plain, key);
  // Checked once before timing, so that the ratio compares equal work on equal bytes.
  if (direct_encrypt(plain, key) != stored || direct_decrypt(stored, key) != plain)
    throw std::logic_error("the two sides disagree");
  // The small text is repeated so that a round lasts long enough to measure: 200 x 2000 is 400,000
  // characters, 200,000 x 20 is 4,000,000.
  const int repeat = state.range(0) < 10000 ? 2000 : 20;
  bench::rounds_t rounds;
  auto ours = [&](bench::rounds_t& r) {
    std::string out;
    r.time("ours", [&] {
      for (int i = 0; i < repeat; ++i) {
        out = encrypt ? quorin::brevik::encrypt_script_text(plain, key) : quorin::brevik::decrypt_script_text(stored, key);
        benchmark::DoNotOptimize(out.data());
      }
    });
  };
  auto direct = [&](bench::rounds_t& r) {
    std::string out;
    r.time("cryptopp", [&] {
      for (int i = 0; i < repeat; ++i) {
        out = encrypt ? direct_encrypt(plain, key) : direct_decrypt(stored, key);
        benchmark::DoNotOptimize(out.data());
      }
    });
  };
  bench::alternate(state, rounds, "ours", {ours, direct});
  rounds.report_ratio(state, "vs_cryptopp", "ours", "cryptopp");
}

void bm_encrypt(benchmark::State& state) { compare(state, true); }
void bm_decrypt(benchmark::State& state) { compare(state, false); }

}  // namespace

BENCHMARK(bm_encrypt)->Arg(200)->Arg(200000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(15));
BENCHMARK(bm_decrypt)->Arg(200)->Arg(200000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(15));

BENCHMARK_MAIN();
