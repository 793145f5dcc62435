// Loading a generated 20 MB XML file (made when a benchmark first reads it and removed at exit)
// into the document model, against the same bytes read by a bare
// expat parse with empty handlers, by libxml2 into its tree and by pugixml into its document, in
// alternating rounds (bench_rounds.h). Counters: median ratios of the load times, the time to free
// each tree, the model's heap held per byte of input and its allocations per element. Then the
// writer, on its own.
#include "ox/lxml/document.h"

#include <benchmark/benchmark.h>
#include <expat.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <malloc.h>
#include <pugixml.hpp>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <unistd.h>

#include "bench_rounds.h"
#include "bench_smoke.h"

namespace {

std::atomic<long> allocations{0};

// A settings- and schema-like document: nested sections of items with a few attributes, some
// text and CDATA, about 20 MB, written on first use and removed at exit by the object that names it.
class sample_t {
public:
  sample_t()
      : path_((std::filesystem::temp_directory_path() / ("lxml_bench_" + std::to_string(::getpid()) + ".xml")).string()) {
    std::string text = "<?xml version=\"1.0\"?>\n<root>\n";
    const std::size_t size = bench::sized<std::size_t>(20u * 1024 * 1024, 200u * 1024);
    for (int s = 0; text.size() < size; ++s) {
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
    std::ofstream(path_, std::ios::binary) << text;
  }
  ~sample_t() { std::remove(path_.c_str()); }
  sample_t(const sample_t&) = delete;
  sample_t& operator=(const sample_t&) = delete;
  const std::string& path() const { return path_; }

private:
  std::string path_;
};

const std::string& sample_path() {
  static const sample_t sample;
  return sample.path();
}

double file_bytes() { return static_cast<double>(std::filesystem::file_size(sample_path())); }

// Bytes the process holds from malloc, small blocks and mapped ones alike.
double heap_in_use() {
  const struct mallinfo2 m = mallinfo2();
  return static_cast<double>(m.uordblks + m.hblkhd);
}

void XMLCALL on_start(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL on_end(void*, const XML_Char*) {}
void XMLCALL on_text(void*, const XML_Char*, int) {}

// The reader's own settings: namespace triplets, 4096-byte pieces read with fread.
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

void expat_side(bench::rounds_t& rounds) { rounds.time("expat", bare_parse); }

void model_side(bench::rounds_t& rounds) {
  auto doc = std::make_unique<ox::lxml::document_t>();
  const double heap_before = heap_in_use();
  const long allocations_before = allocations.load();
  rounds.time("model_load", [&] { benchmark::DoNotOptimize(doc->load_file(sample_path())); });
  rounds.note("model_heap", heap_in_use() - heap_before);
  rounds.note("model_allocations", double(allocations.load() - allocations_before));
  rounds.note("elements", double(doc->element_count()));
  // Freeing includes the allocator's merging of what was freed, wherever glibc defers it.
  rounds.time("model_free", [&] {
    doc.reset();
    bench::settle_allocator();
  });
}

void libxml2_side(bench::rounds_t& rounds) {
  xmlDocPtr doc = nullptr;
  const double heap_before = heap_in_use();
  rounds.time("libxml2_load", [&] { doc = xmlReadFile(sample_path().c_str(), nullptr, XML_PARSE_NONET); });
  if (!doc) std::abort();
  rounds.note("libxml2_heap", heap_in_use() - heap_before);
  rounds.time("libxml2_free", [&] {
    xmlFreeDoc(doc);
    bench::settle_allocator();
  });
}

void pugixml_side(bench::rounds_t& rounds) {
  auto doc = std::make_unique<pugi::xml_document>();
  const double heap_before = heap_in_use();
  rounds.time("pugixml_load", [&] {
    if (!doc->load_file(sample_path().c_str())) std::abort();
  });
  rounds.note("pugixml_heap", heap_in_use() - heap_before);
  rounds.time("pugixml_free", [&] {
    doc.reset();
    bench::settle_allocator();
  });
}

void BM_load_against_peers(benchmark::State& state) {
  bench::rounds_t rounds;
  bench::alternate(state, rounds, "model_load", {model_side, expat_side, libxml2_side, pugixml_side});
  rounds.report_ratio(state, "load_vs_expat", "model_load", "expat");
  rounds.report_ratio(state, "load_vs_libxml2", "model_load", "libxml2_load");
  rounds.report_ratio(state, "load_vs_pugixml", "model_load", "pugixml_load");
  rounds.report_ratio(state, "free_vs_load", "model_free", "model_load");
  for (const char* n : {"model_load", "model_free", "expat", "libxml2_load", "libxml2_free", "pugixml_load", "pugixml_free"})
    rounds.report_ms(state, n);
  state.counters["model_load_cpu_ms"] = rounds.median_ms("model_load", true);
  state.counters["expat_cpu_ms"] = rounds.median_ms("expat", true);
  const double bytes = file_bytes();
  state.counters["sample_mb"] = bytes / (1024.0 * 1024.0);
  state.counters["heap_per_input"] = rounds.median_note("model_heap") / bytes;
  state.counters["libxml2_heap_per_input"] = rounds.median_note("libxml2_heap") / bytes;
  state.counters["pugixml_heap_per_input"] = rounds.median_note("pugixml_heap") / bytes;
  state.counters["allocs_per_element"] = rounds.median_note("model_allocations") / rounds.median_note("elements");
}
BENCHMARK(BM_load_against_peers)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(9));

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

}  // namespace

// Counts the model's allocations; out of line, so that the compiler does not pair the replaced
// operators with the built-in ones.
__attribute__((noinline)) void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { std::free(p); }

BENCHMARK_MAIN();
