// The project archive against libzip used directly on the same 1,000 files (100 MB), packing and
// unpacking, in alternating rounds (bench_rounds.h). The direct side does what a plain program
// would: one pass adding every file with default compression and one close; one pass reading
// every entry into its file. The project's unpacking adds its checks, temporary names and renames.
// Also the refusal of a hostile archive with one very deep name, with no reference.
#include "bench_rounds.h"
#include "bench_smoke.h"

#include "ox/archive.h"

#include <sys/resource.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const int file_count = bench::sized(1000, 20);
const std::size_t file_size = bench::sized<std::size_t>(100 * 1000, 10 * 1000);

struct folder_t {
  fs::path path;
  folder_t() {
    char pattern[] = "/tmp/archive_bench-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp");
    path = pattern;
  }
  ~folder_t() { fs::remove_all(path); }
};

// Ten folders of a hundred files each, text-like bytes that compress to about a third.
const folder_t& project() {
  static const folder_t folder = [] {
    folder_t f;
    std::mt19937 random(7);
    const std::string alphabet = "abcdefghijklmnopqrstuvwxyz      ,.;\n0123456789ABCDEF<>=\"/";
    std::string content(file_size, ' ');
    for (int i = 0; i < file_count; ++i) {
      for (char& c : content) c = alphabet[random() % alphabet.size()];
      const fs::path file = f.path / "project" / ("folder" + std::to_string(i / 100)) / ("file" + std::to_string(i) + ".txt");
      fs::create_directories(file.parent_path());
      std::ofstream(file, std::ios::binary) << content;
    }
    return f;
  }();
  return folder;
}

void direct_pack(const fs::path& folder, const std::string& archive) {
  int error = 0;
  zip_t* zip = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!zip) throw std::runtime_error("zip_open");
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    zip_source_t* source = zip_source_file(zip, entry.path().c_str(), 0, -1);
    const std::string name = fs::relative(entry.path(), folder).generic_string();
    if (!source || zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) throw std::runtime_error("add");
  }
  if (zip_close(zip) != 0) throw std::runtime_error("zip_close");
}

void direct_unpack(const std::string& archive, const fs::path& folder) {
  int error = 0;
  zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY, &error);
  if (!zip) throw std::runtime_error("zip_open");
  std::vector<char> buffer(65536);
  for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
    const fs::path file = folder / zip_get_name(zip, static_cast<zip_uint64_t>(i), 0);
    fs::create_directories(file.parent_path());
    zip_file_t* in = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0);
    std::ofstream out(file, std::ios::binary);
    for (zip_int64_t n; (n = zip_fread(in, buffer.data(), buffer.size())) > 0;) out.write(buffer.data(), n);
    zip_fclose(in);
  }
  zip_discard(zip);
}

// A hostile archive of one entry named "d/d/.../d", 32,000 components (some 128 KB of archive:
// the name stands in its local header and in the central directory). Unpacking refuses it by
// its name's length; the figures are one refusal's time and how far the process's peak resident
// memory grew over all of them (this benchmark runs first, so earlier ones hide nothing).
void bm_refuse_deep_name(benchmark::State& state) {
  const folder_t folder;
  const std::string archive = (folder.path / "deep.zip").string();
  std::string name = "d";
  for (int i = 1; i < 32000; ++i) name += "/d";
  int error = 0;
  zip_t* zip = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!zip || zip_file_add(zip, name.c_str(), zip_source_buffer(zip, "x", 1, 0), ZIP_FL_ENC_RAW) < 0 ||
      zip_close(zip) != 0)
    throw std::runtime_error("cannot write the deep archive");
  rusage before{};
  ::getrusage(RUSAGE_SELF, &before);
  for (auto _ : state) {
    try {
      ox::unpack_archive(archive, (folder.path / "out").string() + "/");
      state.SkipWithError("the deep archive was unpacked");
      break;
    } catch (const ox::archive_exception_t&) {
    }
  }
  rusage after{};
  ::getrusage(RUSAGE_SELF, &after);
  state.counters["archive_KB"] = double(fs::file_size(archive)) / 1e3;
  state.counters["peak_growth_MB"] = double(after.ru_maxrss - before.ru_maxrss) / 1024;
}

void bm_pack(benchmark::State& state) {
  const fs::path root = project().path;
  const std::string folder = (root / "project").string() + "/";
  bench::rounds_t rounds;
  auto ours = [&](bench::rounds_t& r) { r.time("archive", [&] { ox::pack_folder(folder, (root / "ours.zip").string()); }); };
  auto direct = [&](bench::rounds_t& r) { r.time("libzip", [&] { direct_pack(root / "project", (root / "direct.zip").string()); }); };
  bench::alternate(state, rounds, "archive", {ours, direct});
  rounds.report_ratio(state, "vs_libzip", "archive", "libzip");
  state.counters["MB"] = double(file_count) * file_size / 1e6;
}

void bm_unpack(benchmark::State& state) {
  const fs::path root = project().path;
  const std::string archive = (root / "source.zip").string();
  direct_pack(root / "project", archive);
  bench::rounds_t rounds;
  auto ours = [&](bench::rounds_t& r) {
    fs::remove_all(root / "ours");
    r.time("archive", [&] { ox::unpack_archive(archive, (root / "ours").string() + "/"); });
  };
  auto direct = [&](bench::rounds_t& r) {
    fs::remove_all(root / "direct");
    r.time("libzip", [&] { direct_unpack(archive, root / "direct"); });
  };
  bench::alternate(state, rounds, "archive", {ours, direct});
  rounds.report_ratio(state, "vs_libzip", "archive", "libzip");
}

}  // namespace

BENCHMARK(bm_refuse_deep_name)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_pack)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(5));
BENCHMARK(bm_unpack)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(7));

BENCHMARK_MAIN();
