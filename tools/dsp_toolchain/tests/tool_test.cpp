/*
 * Exercises the three DSP tools in two ways: by calling their main functions in this process with
 * an argument list and a string stream for errors, and by starting them as separate programs. The
 * in-process way covers refused command lines and failed runs, where a status and the exact
 * message are enough. The full build assembles most objects in process, then runs one source
 * through all three programs and checks the linker's map and image. Files are made in a temporary
 * folder per test, so expected messages are put together from that folder's path. Steps within a
 * test build on files left by earlier steps and cannot be reordered freely.
 */
#include "dsp_tools/tools.h"

#include <spawn.h>
#include <sys/wait.h>

#include <fcntl.h>

#include "tool_fixture.h"

extern char** environ;

namespace {

using dsp_test::read;
using dsp_test::temp_dir_t;
using dsp_test::write;

// Both macros must expand to string literals, because they are joined to the slash by literal
// concatenation. The slash at the end lets file names be appended directly.
const std::string base = DSP_TOOLS_DIR "/";
const std::string data = OX_TEST_SOURCE_DIR "/data/";

struct run_t {
  int status;
  std::string err;
};

// The stream is local to the call, so err holds the messages of this one run only.
run_t run(int (*tool)(const std::vector<std::string>&, std::ostream&), const std::vector<std::string>& args) {
  std::ostringstream err;
  int status = tool(args, err);
  return {status, err.str()};
}

struct child_t {
  // Stays -1 when the program could not be started, and is set to -1 when a signal ended it, so
  // neither can pass for an exit status of 0 or 1.
  int status = -1;
  std::string out;
  std::string err;
};

// Starts program with args in cwd (unless empty), its standard output and error in files of dir.
child_t run_child(const temp_dir_t& dir, const std::string& program, const std::vector<std::string>& args,
                  const std::string& cwd = "") {
  const std::string out = dir / "child.out", err = dir / "child.err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // File actions run in the child in the order they were added, so the output files are opened
  // before the folder changes. The folder of the test process itself is untouched.
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  // The pointers borrow the characters of program and args, which must stay alive until the spawn
  // returns. The first entry is the program's path as given, and the list must end with a null
  // pointer.
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  child_t child;
  pid_t pid;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself. On failure pid is not usable, so waitpid must not
  // be reached.
  if (rc != 0) return child;
  int status = 0;
  // The output files are complete only once the child has ended, so the wait has to come before
  // both reads.
  waitpid(pid, &status, 0);
  child.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  child.out = read(out);
  child.err = read(err);
  return child;
}

TEST(tools, names_choose_the_tool) {
  // The cases fix the rule: folders are dropped, one ".exe" is dropped in either letter case, and
  // the rest must match exactly. So "/x/app21k.EXE" gives "app21k", but "APP21K.EXE" and
  // "ld21k.exe.exe" give an empty name.
  const std::pair<const char*, const char*> cases[] = {
      {"app21k", "app21k"},          {"/opt/dsp/a21000", "a21000"}, {"ld21k.exe", "ld21k"},
      {"base/APP21K.EXE", ""},       {"/x/app21k.EXE", "app21k"},   {"ld21k.exe.exe", ""},
      {"dsp_toolchain", ""},         {"", ""},
  };
  for (const auto& [program, tool] : cases) EXPECT_EQ(dsp_tools::tool_name(program), tool) << program;
}

TEST(tools, command_lines_that_are_refused) {
  using dsp_tools::assembler_main;
  using dsp_tools::linker_main;
  using dsp_tools::preprocessor_main;
  // The last row also lacks -m, -a and -o, yet its message names the repeated -i: a duplicate is
  // reported ahead of missing options.
  const struct {
    int (*tool)(const std::vector<std::string>&, std::ostream&);
    std::vector<std::string> args;
    const char* err;
  } cases[] = {
      {preprocessor_main, {"-o", "x.is", "x.asm"}, "app21k: only -pp (preprocess) is supported; usage: app21k -pp -o OUT IN\n"},
      {preprocessor_main, {"-pp", "x.asm"}, "app21k: missing -o; usage: app21k -pp -o OUT IN\n"},
      {preprocessor_main, {"-pp", "-o", "x.is", "a.asm", "b.asm"}, "app21k: one input file expected; usage: app21k -pp -o OUT IN\n"},
      {assembler_main, {"-adsp21060", "x.is", "-o"}, "a21000: option -o needs a value; usage: a21000 -adsp21060 IN -o OUT [-segs COST]\n"},
      {assembler_main, {"-adsp21161", "x.is", "-o", "x.obj"}, "a21000: unknown option '-adsp21161'; usage: a21000 -adsp21060 IN -o OUT [-segs COST]\n"},
      {linker_main, {"-m", "-i", "A.lnk", "-o", "A.exe"}, "ld21k: missing -a; usage: ld21k -m -i LNK -a ACH -o EXE [-e]\n"},
      {linker_main, {"-i", "A.lnk", "-i", "B.lnk"}, "ld21k: option -i given twice; usage: ld21k -m -i LNK -a ACH -o EXE [-e]\n"},
  };
  for (const auto& c : cases) {
    const auto result = run(c.tool, c.args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, c.err);
  }
}

TEST(tools, failed_runs_leave_outputs_as_they_were) {
  temp_dir_t dir;
  write(dir / "A.obj", "old");
  write(dir / "bad.is", ".segment /dm a;\n.var x\n");
  auto result = run(dsp_tools::assembler_main, {"-adsp21060", dir / "bad.is", "-o", dir / "A.obj", "-segs", dir / "A.segs.xml"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, dir / "bad.is" + ":2: statement not ended by ';'\n");
  EXPECT_EQ(read(dir / "A.obj"), "old");
  EXPECT_FALSE(std::filesystem::exists(dir / "A.segs.xml"));

  result = run(dsp_tools::preprocessor_main, {"-pp", "-o", dir / "none.is", dir / "none.asm"});
  EXPECT_EQ(result.err, dir / "none.asm" + ": cannot read: No such file or directory\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "none.is"));

  // The line end is passed as part of the name, so each operand is a full path followed by a
  // newline, one object per line.
  write(dir / "A.lnk", dir / "A.obj\n" + dir / "gone.obj\n");
  write(dir / "A.exe", "old");
  result = run(dsp_tools::linker_main, {"-m", "-i", dir / "A.lnk", "-a", dir / "A.ach", "-o", dir / "A.exe"});
  // A.obj still holds "old" from the first step, so the linker stops at its first line before it
  // gets to gone.obj.
  EXPECT_EQ(result.err, dir / "A.obj" + ":1: expected 'object'\n");
  write(dir / "A.obj", "");
  result = run(dsp_tools::linker_main, {"-m", "-i", dir / "A.lnk", "-a", dir / "A.ach", "-o", dir / "A.exe"});
  EXPECT_EQ(result.err, dir / "A.lnk" + ":2: cannot read '" + dir / "gone.obj" + "': No such file or directory\n");
  EXPECT_EQ(read(dir / "A.exe"), "old");
  // With no map written, the four entries counted below are bad.is, A.obj, A.lnk and A.exe.
  EXPECT_FALSE(std::filesystem::exists(dir / "A.map"));
  // Nothing but the outputs is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 4);
}

// The generated files of one DSP built the way the compiler builds them: the three tools started
// as programs from the base folder, the linker in the target folder with the link file's paths.
TEST(tools, generated_files_build_through_the_three_programs) {
  temp_dir_t dir;
  for (const char* name : {"segs", "161_hdr", "gain", "gain_", "kernel_main", "kernel_idle"}) {
    const auto result = run(dsp_tools::assembler_main,
                            {"-adsp21060", data + "product/" + name + ".asm", "-o", dir / (std::string(name) + ".obj")});
    // Stops the test at once, since the library and the link below need each of these objects.
    ASSERT_EQ(result.status, 0) << result.err;
  }
  // A library here is just the text of its objects one after another. kernel_idle is included
  // although nothing should pull it in; its absence from the map is checked below.
  write(dir / "kernel.lib", read(dir / "kernel_main.obj") + read(dir / "kernel_idle.obj"));
  write(dir / "A.ach", read(data + "A.ach"));
  // The order of entries decides the addresses expected in the map. A.obj is listed before it
  // exists; the assembler run below makes it.
  write(dir / "A.lnk", dir / "segs.obj\n" + dir / "A.obj\n" + dir / "gain.obj\n" + dir / "gain_.obj\n" +
                           dir / "161_hdr.obj\n" + base + "dsp/funcs.lib\n" + dir / "kernel.lib\n" + base +
                           "dsp/libcpprt.lib\n" + base + "dsp/libc161.lib\n" + base + "dsp/libd160.lib\n");

  auto child = run_child(dir, base + "app21k", {"-pp", "-o", dir / "A.is", data + "A.asm"});
  EXPECT_EQ(child.status, 0) << child.err;
  child = run_child(dir, base + "a21000", {"-adsp21060", dir / "A.is", "-o", dir / "A.obj"});
  EXPECT_EQ(child.status, 0) << child.err;
  // The file names are relative, so this run works only with the child started in the temporary
  // folder.
  child = run_child(dir, base + "ld21k", {"-m", "-i", "A.lnk", "-a", "A.ach", "-o", "A.exe", "-e"}, dir.path());
  EXPECT_EQ(child.status, 0) << child.err;
  EXPECT_EQ(child.out + child.err, "");

  const std::string map = read(dir / "A.map");
  for (const char* line : {
           "___reset 0x40000 seg_rth\n",
           "_gain_crunch 0x40140 seg_pmco\n",  // objects in link order, then the library members pulled
           "_gain_process 0x40142 seg_pmco\n",
           "_sqrtf 0x40145 seg_pmco\n",
           "_kernel_start 0x4014a seg_pmco\n",
           "_cpp_ctors_run 0x40152 seg_pmco\n",
           "_memset 0x40153 seg_pmco\n",
           "_fir 0x40158 seg_pmco\n",
           "_gain1_data_level 0x50000 seg_addm\n",
           "_pte_unique_dummy_variable_0 0x50005 seg_addm\n",
           "_sample_rate 0x50040 seg_dmda\n",
           "_serial_port_transmitter_0_tcb_ptr 0x50048 seg_dmda\n",
           "_feed_0 0x500c0 seg_n0dm\n",
           "_src_out_1 0x500c8 seg_n1dm\n",
           "_heap_start 0x500d0 seg_heap\n",
       })
    EXPECT_NE(map.find(line), std::string::npos) << line;
  // Library members that nothing refers to must stay out of the map.
  for (const char* unused : {"_sinf", "_memcpy", "_biquad", "_kernel_idle"}) EXPECT_EQ(map.find(unused), std::string::npos);

  const std::string image = read(dir / "A.exe");
  // These lines agree with the map: the jump at 0x40001 goes to _kernel_start (0x4014a), the call
  // at 0x40103 to _gain_process (0x40142), and the word at 0x50001 holds the address of
  // _sample_rate (0x50040).
  for (const char* line : {"option -e\n", "0x40001 code jump 0x4014a;\n", "0x40100 code r2 = 0;\n",
                           "0x40103 code call 0x40142;\n", "0x50001 data 0x50040\n", "0x50048 data 0x50003\n",
                           "segment seg_rl11 pm 48 0x40130 0x4013f 6\n"})
    EXPECT_NE(image.find(line), std::string::npos) << line;

  // A failing run: status 1, the message on standard error only, no output; ".exe" in the name.
  std::filesystem::copy_file(base + "ld21k", dir / "ld21k.exe");
  write(dir / "B.lnk", "B.obj\n");
  child = run_child(dir, dir / "ld21k.exe", {"-m", "-i", "B.lnk", "-a", "A.ach", "-o", "B.exe"}, dir.path());
  EXPECT_EQ(child.status, 1);
  EXPECT_EQ(child.out, "");
  EXPECT_EQ(child.err, "B.lnk:1: cannot read 'B.obj': No such file or directory\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "B.exe"));

  // The same program under a name that is no tool's has to refuse, even without arguments.
  std::filesystem::copy_file(base + "ld21k", dir / "linker");
  child = run_child(dir, dir / "linker", {});
  EXPECT_EQ(child.status, 1);
  EXPECT_EQ(child.err, dir / "linker" + ": run this program as app21k, a21000 or ld21k\n");
}

}  // namespace
