// Loading a generated 20 MB XML file into the document model, against a bare expat parse of the
// same file with empty handlers; and writing the document back.
#include "ox/lxml/document.h"

#include <benchmark/benchmark.h>
#include <expat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

// A settings- and schema-like document: nested sections of items with a few attributes, some
// text and CDATA, about 20 MB.
const std::string& sample_path() {
  static const std::string path = [] {
    std::string file = (std::filesystem::temp_directory_path() /
                        ("lxml_bench_" + std::to_string(::getpid()) + ".xml"))
                           .string();
    std::string text = "<?xml version=\"1.0\"?>\n<root>\n";
    for (int s = 0; text.size() < 20u * 1024 * 1024; ++s) {
      text += "  <section name=\"section_" + std::to_string(s) + "\" kind=\"k" + std::to_string(s % 7) + "\">\n";
      for (int i = 0; i < 20; ++i) {
        text += "    <item name=\"item_" + std::to_string(i) + "\" value=\"" + std::to_string(s * 31 + i) +
                "\" type=\"int\" flags=\"0x" + std::to_string(i % 16) + "\"/>\n";
      }
      text += "    <note>some text &amp; more &#233;</note>\n";
      text += "    <script><![CDATA[if (a < b) { c(); }]]></script>\n";
      text += "  </section>\n";
    }
    text += "</root>\n";
    std::ofstream(file, std::ios::binary) << text;
    return file;
  }();
  return path;
}

double file_megabytes() {
  return static_cast<double>(std::filesystem::file_size(sample_path())) / (1024.0 * 1024.0);
}

void XMLCALL on_start(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL on_end(void*, const XML_Char*) {}
void XMLCALL on_text(void*, const XML_Char*, int) {}

void bare_parse() {
  XML_Parser parser = XML_ParserCreateNS(nullptr, '|');
  XML_SetReturnNSTriplet(parser, 1);
  XML_SetElementHandler(parser, on_start, on_end);
  XML_SetCharacterDataHandler(parser, on_text);
  std::FILE* f = std::fopen(sample_path().c_str(), "rb");
  for (;;) {
    void* buffer = XML_GetBuffer(parser, 4096);
    std::size_t got = std::fread(buffer, 1, 4096, f);
    if (XML_ParseBuffer(parser, static_cast<int>(got), got == 0) == XML_STATUS_ERROR) std::abort();
    if (got == 0) break;
  }
  std::fclose(f);
  XML_ParserFree(parser);
}

// The document is destroyed outside the timed part: the figure is the cost of loading.
std::unique_ptr<ox::lxml::document_t> model_load() {
  auto doc = std::make_unique<ox::lxml::document_t>();
  benchmark::DoNotOptimize(doc->load_file(sample_path()));
  return doc;
}

template <class F>
double seconds_of(F&& f) {
  auto start = std::chrono::steady_clock::now();
  auto keep = f();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return seconds;
}

void BM_bare_expat_parse(benchmark::State& state) {
  for (auto _ : state) bare_parse();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * std::filesystem::file_size(sample_path())));
}
BENCHMARK(BM_bare_expat_parse)->Unit(benchmark::kMillisecond);

void BM_model_load(benchmark::State& state) {
  for (auto _ : state) {
    auto doc = model_load();
    state.PauseTiming();
    doc.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * std::filesystem::file_size(sample_path())));
}
BENCHMARK(BM_model_load)->Unit(benchmark::kMillisecond);

// Both in one iteration, so the ratio compares the same conditions.
void BM_model_to_bare_ratio(benchmark::State& state) {
  double bare = 0, model = 0;
  for (auto _ : state) {
    bare += seconds_of([] {
      bare_parse();
      return 0;
    });
    model += seconds_of(model_load);
  }
  state.counters["bare_ms"] = 1000 * bare / static_cast<double>(state.iterations());
  state.counters["model_ms"] = 1000 * model / static_cast<double>(state.iterations());
  state.counters["ratio"] = model / bare;
}
BENCHMARK(BM_model_to_bare_ratio)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_model_write(benchmark::State& state) {
  ox::lxml::document_t doc;
  doc.load_file(sample_path());
  const std::string out = sample_path() + ".out";
  for (auto _ : state) doc.write_file(out, false, true);
  const auto written = std::filesystem::file_size(out);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * written));
  state.counters["MB_written"] = static_cast<double>(written) / (1024.0 * 1024.0);
  std::remove(out.c_str());
}
BENCHMARK(BM_model_write)->Unit(benchmark::kMillisecond);

struct cleanup_t {
  ~cleanup_t() { std::remove(sample_path().c_str()); }
} cleanup;

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::printf("sample: %.1f MB\n", file_megabytes());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
