// Full compiles of the sample designs by the program, built with the tool-chain stand-in: exit
// codes, the report, each unit's files and each DSP's .ach, .asm, .lnk, .map and .exe against the
// reviewed expected files in tests/data/golden/full (an output that differs is left for review),
// map addresses against the architecture file, the progress channel, identical bytes from two
// runs; and the failures of the tools, the libraries and the target folder.
#include "plat/testkit_env.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <vector>

#include "driver_fixture.h"
#include "plat/testkit_files.h"

namespace {

namespace fs = std::filesystem;
using namespace pdd_test;
using testing::HasSubstr;

const std::string tools_dir = OX_DSP_TOOLS_DIR;

using plat::testkit::read_file;

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The messages of the report's errors.
std::vector<std::string> report_errors(const std::string& report) {
  std::vector<std::string> out;
  const std::size_t begin = report.find("<errors>");
  if (begin == std::string::npos) return out;
  const std::string errors = report.substr(begin, report.find("</errors>", begin) - begin);
  static const std::regex message("<message>([^<]*)</message>");
  for (std::sregex_iterator i(errors.begin(), errors.end(), message), end; i != end; ++i) out.push_back((*i)[1].str());
  return out;
}

struct run_t {
  int exit_code = -1;
  std::string out;
};

// A sample compiled in full by the program in a temporary folder, its build files kept.
class full_compile_t {
 public:
  explicit full_compile_t(const std::string& sample, const std::function<void(std::string&)>& edit = {}) {
    std::string text = read_file(std::string(OX_COMPILER_SAMPLES) + "/" + sample);
    text = replaced(text, "ruid=\"dsp_keep_files\" type=\"boolean\" value=\"0\"",
                    "ruid=\"dsp_keep_files\" type=\"boolean\" value=\"1\"");
    if (edit) edit(text);
    folder.write("design.xml", text);
  }

  // options: further arguments ("--toolchain-folder=..."), before the positional ones. The targets
  // folder is removed first unless kept.
  run_t run(const std::string& target = "", const std::vector<std::string>& options = {}, bool keep_targets = false) {
    std::error_code ignored;
    if (!keep_targets) fs::remove_all(folder.root() / "targets", ignored);
    std::string command = "cd '" + folder.root().string() + "' && SOURCE_DATE_EPOCH=1700000000 '" +
                          OX_VORN_COMPILER + "'";
    for (const std::string& option : options) command += " '" + option + "'";
    command += " design.xml report.xml fatal.xml ''";
    if (!target.empty()) command += " " + target;
    command += " > stdout.txt 2> stderr.txt";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, folder.read("stdout.txt")};
  }

  // Every output file, by path below the folder, with the folder and the tools' folder as
  // placeholders. The intermediate .is and .obj are the stand-in's own formats and are left out.
  std::map<std::string, std::string> outputs() const {
    std::map<std::string, std::string> files;
    files["report.xml"] = portable(read_file(folder.root() / "report.xml"));
    if (fs::exists(folder.root() / "targets"))
      for (const auto& entry : fs::recursive_directory_iterator(folder.root() / "targets")) {
        const std::string extension = entry.path().extension().string();
        if (!entry.is_regular_file() || extension == ".is" || extension == ".obj") continue;
        files[fs::relative(entry.path(), folder.root()).string()] = portable(read_file(entry.path()));
      }
    return files;
  }

  // The output documents' comments carry the day of the run; the banners follow SOURCE_DATE_EPOCH.
  std::string portable(const std::string& text) const {
    static const std::regex comment_date(" [0-9]{2}/[0-9]{2}/[0-9]{2}-->");
    // The compile names the tool chain by its real folder.
    const std::string moved = replaced(replaced(replaced(text, folder.root().string(), "@RUN@"),
                                                fs::canonical(tools_dir).string(), "@DSP_TOOLS@"),
                                       tools_dir, "@DSP_TOOLS@");
    return std::regex_replace(moved, comment_date, " MM/DD/YY-->");
  }

  temp_folder_t folder;
};

void golden_check(const std::string& sample, const std::map<std::string, std::string>& files) {
  const fs::path root = fs::path(OX_EXPECTED_DIR) / fs::path(sample).stem();
  std::set<std::string> expected;
  if (fs::exists(root))
    for (const auto& entry : fs::recursive_directory_iterator(root))
      if (entry.is_regular_file()) expected.insert(fs::relative(entry.path(), root).string());
  std::set<std::string> actual;
  for (const auto& [name, text] : files) actual.insert(name);
  const std::string review = "golden/full/" + fs::path(sample).stem().string() + "/";
  EXPECT_EQ(actual, expected) << sample;
  for (const auto& [name, text] : files) {
    if (expected.count(name) && text == read_file(root / name)) continue;
    ADD_FAILURE() << sample << ": " << name << " differs; "
                  << plat::testkit::leave_for_review(text, review + name, (root / name).string());
  }
}

// The stage titles of the progress channel and, after each code generation title, its chip letters.
std::vector<std::string> progress_of(const std::string& out) {
  std::vector<std::string> texts;
  static const std::regex tag("<append_text>([^<]*)</append_text>");
  bool in_generation = false;
  for (std::sregex_iterator i(out.begin(), out.end(), tag), end; i != end; ++i) {
    const std::string text = (*i)[1].str();
    if (text.rfind("DSP code generation: ", 0) == 0) {
      in_generation = true;
      texts.push_back(text);
    } else if (in_generation && std::regex_match(text, std::regex(" [A-F]"))) {
      texts.back() += text;
    } else if (text.rfind(" done", 0) == 0) {
      in_generation = false;
    }
  }
  return texts;
}

// Each segment of the .exe starts where the .ach puts it, and each symbol of the .map lies in the
// .ach range of its segment.
void addresses_check(const fs::path& unit_folder, const std::string& chip) {
  std::map<std::string, std::pair<unsigned long, unsigned long>> ranges;
  std::istringstream ach(read_file(unit_folder / (chip + ".ach")));
  static const std::regex segment_line(R"(\.segment /(pm|dm) /ram /begin=0x([0-9a-f]+) /end=0x([0-9a-f]+) .* (\w+);)");
  std::smatch m;
  for (std::string line; std::getline(ach, line);)
    if (std::regex_match(line, m, segment_line))
      ranges[m[4].str()] = {std::stoul(m[2].str(), nullptr, 16), std::stoul(m[3].str(), nullptr, 16)};
  ASSERT_TRUE(ranges.count("seg_rth")) << unit_folder << " " << chip;

  std::istringstream exe(read_file(unit_folder / (chip + ".exe")));
  int segments = 0;
  for (std::string line; std::getline(exe, line);) {
    std::istringstream fields(line);
    std::string word, name, bus, width, begin;
    fields >> word >> name >> bus >> width >> begin;
    if (word != "segment") continue;
    ++segments;
    ASSERT_TRUE(ranges.count(name)) << chip << ": " << name;
    EXPECT_EQ(std::stoul(begin, nullptr, 16), ranges[name].first) << chip << ": " << name;
  }
  EXPECT_GT(segments, 0) << chip;

  std::istringstream map(read_file(unit_folder / (chip + ".map")));
  int symbols = 0;
  for (std::string line; std::getline(map, line);) {
    std::istringstream fields(line);
    std::string symbol, address, segment;
    if (!(fields >> symbol >> address >> segment)) continue;
    ++symbols;
    const unsigned long at = std::stoul(address, nullptr, 16);
    ASSERT_TRUE(ranges.count(segment)) << chip << ": " << line;
    EXPECT_GE(at, ranges[segment].first) << chip << ": " << line;
    EXPECT_LE(at, ranges[segment].second) << chip << ": " << line;
  }
  EXPECT_GT(symbols, 0) << chip;
}

const std::vector<std::string> chips = {"A", "B", "C", "D", "E", "F"};

TEST(full_compile, every_good_sample_builds_each_dsp_of_each_unit) {
  struct row_t {
    const char* sample;
    const char* target;
    std::vector<std::string> units;
  };
  const row_t rows[] = {
      {"stage_2n.xml", "", {"stage"}},
      {"studio_4n.xml", "", {"studio"}},
      {"ferrow_link.xml", "OrvoNode", {"foyer", "gallery"}},
      {"no_unit.xml", "", {}},
  };
  for (const row_t& row : rows) {
    full_compile_t compile(row.sample);
    const run_t result = compile.run(row.target);
    EXPECT_EQ(result.exit_code, 0) << row.sample << "\n" << result.out;
    std::vector<std::string> expected_progress;
    for (const auto& unit : row.units) expected_progress.push_back("DSP code generation: '" + unit + "' DSP A B C D E F");
    EXPECT_EQ(progress_of(result.out), expected_progress) << row.sample;
    for (const auto& unit : row.units)
      for (const auto& chip : chips) addresses_check(compile.folder.root() / "targets" / unit, chip);
    EXPECT_EQ(report_errors(compile.folder.read("report.xml")), std::vector<std::string>{}) << row.sample;
    golden_check(row.sample, compile.outputs());
  }
}

// The ring of three units, twice: the same bytes both times.
TEST(full_compile, a_ring_of_units_builds_the_same_bytes_twice) {
  full_compile_t compile("klor_ring.xml");
  const run_t first = compile.run();
  EXPECT_EQ(first.exit_code, 0) << first.out;
  EXPECT_EQ(progress_of(first.out), (std::vector<std::string>{"DSP code generation: 'hall' DSP A B C D E F",
                                                              "DSP code generation: 'lobby' DSP A B C D E F",
                                                              "DSP code generation: 'stage' DSP A B C D E F"}));
  for (const char* unit : {"hall", "lobby", "stage"})
    for (const auto& chip : chips) addresses_check(compile.folder.root() / "targets" / unit, chip);
  const auto files = compile.outputs();
  golden_check("klor_ring.xml", files);

  const run_t second = compile.run();
  EXPECT_EQ(second.exit_code, 0);
  EXPECT_TRUE(compile.outputs() == files);
}

// Devices that overflow their unit: errors, no code, no unit files.
TEST(full_compile, an_overflowing_design_builds_nothing) {
  full_compile_t compile("failures/overflow.xml");
  const run_t result = compile.run();
  EXPECT_EQ(result.exit_code, 100);
  EXPECT_EQ(report_errors(compile.folder.read("report.xml")),
            std::vector<std::string>{"DSP memory overflow, block1 (VORNs/rack/chips/A)"});
  EXPECT_THAT(compile.folder.read("report.xml"), HasSubstr("<message>Code generation skipped due to error</message>"));
  EXPECT_EQ(progress_of(result.out), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(compile.folder.root() / "targets"));
}

// A base folder of links to the real tools and libraries, one tool replaced by a script.
std::string tools_with(const temp_folder_t& folder, const std::string& tool, const std::string& script) {
  const fs::path base = folder.root() / "base";
  fs::create_directories(base);
  for (const char* name : {"app21k", "a21000", "ld21k", "dsp", "devices"})
    if (name != tool) fs::create_symlink(fs::path(tools_dir) / name, base / name);
  if (!tool.empty()) {
    std::ofstream(base / tool) << "#!/bin/sh\n" << script << "\n";
    fs::permissions(base / tool, fs::perms::owner_all);
  }
  return base.string() + "/";
}

std::string with_environment(std::string design, const std::string& key, const std::string& value) {
  const std::regex element("<" + key + " value=\"[^\"]*\"/>");
  return std::regex_replace(design, element, "<" + key + " value=\"" + value + "\"/>");
}

// A tool that fails, crashes, hangs or is missing, a missing library, a target folder that cannot
// be made: the compile ends with 100 and a message naming the tool or the file; nothing is linked.
TEST(full_compile, failures_of_the_build_end_the_compile) {
  struct row_t {
    const char* name;
    std::string tool;  // replaced by the script; empty: all real
    std::string script;
    std::string key;  // environment entry changed, with value
    std::string value;
    std::string message;
  };
  const std::string stem = "@RUN@/targets/stage/A";
  const row_t rows[] = {
      {"status", "a21000", "exit 3", "", "",
       "Code generation serious failure: assembler failed in processing " + stem + ".is (a21000.exe ended with status 3)"},
      {"crash", "app21k", "kill -SEGV $$", "", "",
       "Code generation serious failure: assembler preprocessor failed in processing " + stem +
           ".asm (app21k.exe ended with status 139)"},
      {"hang", "ld21k", "exec sleep 20", "", "",
       "Code generation serious failure: ld21k.exe did not end within 3000 ms and was stopped"},
      {"missing tool", "app21k", "", "", "", "Code generation serious failure: CreateProcess() failed : "},
      {"missing library", "", "", "path_product", "@RUN@/product/",
       "Code generation serious failure: linker failed in producing " + stem + ".exe (ld21k.exe ended with status 1)"},
      {"target folder", "", "", "path_targets", "@RUN@/design.xml/",
       "Code generation serious failure: Unable to create folder '@RUN@/design.xml/stage/': "},
  };
  for (const row_t& row : rows) {
    full_compile_t compile("stage_2n.xml");
    const std::string root = compile.folder.root().string();
    std::string design = compile.folder.read("design.xml");
    const std::string base = tools_with(compile.folder, row.tool, row.script);
    if (row.name == std::string("missing tool")) fs::remove(base + "app21k");
    design = with_environment(design, "path_base", base);
    if (!row.key.empty()) design = with_environment(design, row.key, replaced(row.value, "@RUN@", root));
    if (row.key == "path_product") {
      fs::create_directories(root + "/product/dsp");
      for (const char* name : {"segs.obj", "161_hdr.obj", "kernel.segs.xml"})
        fs::copy_file(tools_dir + "/product/dsp/" + name, root + "/product/dsp/" + name);
    }
    compile.folder.write("design.xml", design);
    // The real tools before the hanging one must finish within the bound on a busy machine too.
    plat::testkit::environment_t env;
    if (row.name == std::string("hang")) env.set("OX_DSP_TOOL_TIMEOUT_MS", "3000");
    const run_t result = compile.run("", {"--toolchain-folder=" + root, "--targets-folder=" + root});
    env.restore();
    EXPECT_EQ(result.exit_code, 100) << row.name;
    EXPECT_THAT(compile.portable(result.out), HasSubstr(row.message)) << row.name;
    EXPECT_FALSE(fs::exists(root + "/targets/stage/A.exe")) << row.name;
  }
}

// A design may name only trusted tool-chain folders and write only below the working folder:
// tools in a folder of its own choosing never run (their marker never appears), nothing is
// written outside, and the one error names the folder and how to allow it. The option and the
// setting allow it.
TEST(full_compile, a_design_runs_no_program_from_a_folder_it_names_itself) {
  full_compile_t compile("stage_2n.xml");
  const std::string root = compile.folder.root().string();
  const fs::path foreign = compile.folder.root() / "foreign";
  const fs::path marker = compile.folder.root() / "marker";
  fs::create_directories(foreign / "product");
  // The templates and libraries the code generator reads before it runs a tool.
  for (const char* name : {"dsp", "devices"}) fs::create_directory_symlink(fs::path(tools_dir) / name, foreign / name);
  for (const char* tool : {"app21k", "a21000", "ld21k"}) {
    std::ofstream(foreign / tool) << "#!/bin/sh\ntouch '" << marker.string() << "'\nexit 0\n";
    fs::permissions(foreign / tool, fs::perms::owner_all);
  }
  // A link inside an allowed folder that leads out of it.
  fs::create_directories(compile.folder.root() / "allowed");
  fs::create_directory_symlink(foreign, compile.folder.root() / "allowed" / "link");
  const std::string sample = compile.folder.read("design.xml");
  const std::string f = foreign.string();

  struct row_t {
    const char* name;
    const char* key;
    std::string value;
    std::vector<std::string> options;
    std::string message;  // empty: the compile runs the tools
  };
  const std::string how = "; to run programs and read templates from it, give the compiler the option "
                          "--toolchain-folder=";
  const row_t rows[] = {
      {"base", "path_base", f + "/", {}, "path_base folder '" + f + "/' is not within a trusted tool-chain folder" + how + f + "/"},
      {"product", "path_product", f + "/product/", {}, "path_product folder '" + f + "/product/' is not within"},
      {"devices list", "path_devices", std::string(OX_DSP_TOOLS_DIR) + "/algorithms/;" + f + "/", {},
       "path_devices folder '" + f + "/' is not within"},
      {"up and out", "path_base", tools_dir + "/" + fs::relative(foreign, tools_dir).string() + "/", {},
       "is not within a trusted tool-chain folder"},
      {"relative", "path_base", "foreign/", {}, "path_base folder 'foreign/' is not within"},
      {"link out of an allowed folder", "path_base", root + "/allowed/link/", {"--toolchain-folder=" + root + "/allowed"},
       "path_base folder '" + root + "/allowed/link/' is not within"},
      {"targets absolute", "path_targets", f + "/", {}, "path_targets folder '" + f + "/' is outside the working folder; to write there, give the compiler the option --targets-folder="},
      {"targets up", "path_targets", "../elsewhere/", {}, "path_targets folder '../elsewhere/' is outside"},
      {"allowed by the option", "path_base", f + "/", {"--toolchain-folder=" + f}, ""},
  };
  for (const row_t& row : rows) {
    fs::remove(marker);
    compile.folder.write("design.xml", with_environment(sample, row.key, row.value));
    const run_t result = compile.run("", row.options);
    if (row.message.empty()) {
      EXPECT_TRUE(fs::exists(marker)) << row.name << "\n" << result.out;
      continue;
    }
    EXPECT_EQ(result.exit_code, 100) << row.name;
    EXPECT_FALSE(fs::exists(marker)) << row.name;
    EXPECT_FALSE(fs::exists(compile.folder.root() / "targets")) << row.name;
    EXPECT_FALSE(fs::exists(foreign / "stage")) << row.name;
    const std::vector<std::string> errors = report_errors(compile.folder.read("report.xml"));
    ASSERT_EQ(errors.size(), 1u) << row.name;
    EXPECT_THAT(errors[0], HasSubstr(row.message)) << row.name;
  }

  // The setting trusts as the option does.
  fs::remove(marker);
  compile.folder.write("design.xml", with_environment(sample, "path_base", f + "/"));
  plat::testkit::environment_t env;
  env.set("VORN_TOOLCHAIN_FOLDERS", "/nonexistent:" + f);
  const run_t allowed = compile.run();
  env.restore();
  EXPECT_TRUE(fs::exists(marker)) << allowed.out;
}

// A design can arrive beside links (archives and version control keep them): a link at "targets"
// or at the unit's folder is an error naming it before anything is made, and the .asm found where
// it leads is neither overwritten nor deleted.
TEST(full_compile, outputs_never_go_through_a_link_below_the_working_folder) {
  for (const std::string link : {"targets", "targets/stage"}) {
    full_compile_t compile("stage_2n.xml");
    const fs::path root = compile.folder.root();
    const fs::path outside = root / "outside";
    fs::create_directories(outside);
    std::ofstream(outside / "A.asm") << "kept";
    fs::create_directories((root / link).parent_path());
    fs::create_directory_symlink(outside, root / link);
    const run_t result = compile.run("", {}, true);
    EXPECT_EQ(result.exit_code, 100) << link;
    EXPECT_EQ(report_errors(compile.folder.read("report.xml")),
              std::vector<std::string>{"Compile failed: '" + link +
                                       "' is a link: the compile writes its outputs only into folders, never through a link"})
        << link;
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(outside)) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"A.asm"}) << link;
    EXPECT_EQ(read_file(outside / "A.asm"), "kept") << link;
  }
}

// Links planted where the compile writes its outputs are replaced, never written through, and
// nothing is read through them; a read-only output is refused, not overwritten.
TEST(full_compile, outputs_replace_planted_links_and_refuse_read_only_files) {
  full_compile_t compile("stage_2n.xml");
  const fs::path root = compile.folder.root();
  const fs::path victim = root / "victim.xml";
  const std::string precious = "<requirements><precious/></requirements>";
  std::ofstream(victim) << precious;
  fs::permissions(victim, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read |
                              fs::perms::others_write | fs::perms::group_write | fs::perms::group_read);
  const fs::path unit = root / "targets" / "stage";
  const std::vector<fs::path> planted = {
      root / "report.xml",           root / "fatal.xml",          unit / "A.asm",
      unit / "A.ach",                unit / "A.lnk",              unit / "configuration.xml",
      unit / "net_map.xml",          unit / "oxcman_config.xml",  unit / "requirements.xml",
  };
  // run() clears the targets folder first; plant after that, through the shell of the run.
  fs::create_directories(unit);
  const auto plant = [&] {
    fs::create_directories(unit);
    for (const fs::path& path : planted) {
      fs::remove(path);
      fs::create_symlink(victim, path);
    }
  };
  plant();
  std::string command = "cd '" + root.string() + "' && '" + OX_VORN_COMPILER +
                        "' design.xml report.xml fatal.xml '' > stdout.txt 2> stderr.txt";
  const int status = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << compile.folder.read("stdout.txt");
  EXPECT_EQ(read_file(victim), precious);
  for (const fs::path& path : planted) {
    if (path.filename() == "fatal.xml") continue;  // not written by a compile that ends normally
    EXPECT_FALSE(fs::is_symlink(path)) << path;
    EXPECT_TRUE(fs::is_regular_file(path)) << path;
  }
  EXPECT_EQ(fs::status(unit / "configuration.xml").permissions() & fs::perms::others_write, fs::perms::none);
  EXPECT_THAT(read_file(unit / "requirements.xml"), testing::Not(HasSubstr("precious")));

  // A read-only report: the compile ends with a fatal error and leaves it as it was.
  fs::remove(root / "report.xml");
  std::ofstream(root / "report.xml") << "<kept/>";
  fs::permissions(root / "report.xml", fs::perms::owner_read);
  const run_t read_only = compile.run();
  EXPECT_EQ(read_only.exit_code, 100);
  EXPECT_EQ(read_file(root / "report.xml"), "<kept/>");
  EXPECT_THAT(compile.folder.read("fatal.xml"), HasSubstr("report.xml"));
  EXPECT_FALSE(fs::is_symlink(root / "fatal.xml"));
  EXPECT_EQ(read_file(victim), precious);
}

}  // namespace
