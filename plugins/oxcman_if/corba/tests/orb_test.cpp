// The ORB singleton, its argument vector and the system-exception words.
#include "ox/corba/orb.h"
#include "ox/wapi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>

namespace {

using ox::corba::orb_t;

// Checks three things about the ORB wrapper: the life cycle of its singleton, the argument vector
// built from the options, and the words made from CORBA system exceptions. The singleton belongs
// to the whole process: get() throws until init() has succeeded once, and a second init() throws.
// The life-cycle test therefore runs in a child process and reports through stderr, with
// message_of turning each call into the text it threw. object_get_failures works the other way
// round and needs an ORB that already exists in this process. The argument and word tests call
// plain functions and need no ORB.
std::string message_of(void (*call)()) {
  try {
    call();
  } catch (const ox::exception_t& e) {
    return e.what();
  }
  return "no exception";
}

// In a fresh process of its own, since other tests of this program make the ORB.
TEST(orb, singleton_is_made_once) {
  // The threadsafe style runs the test binary anew for the child instead of only forking, so the
  // child has no ORB even when this process already made one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child gathers every outcome in one string, so the expected text also fixes the order. The
  // refused init with 257 characters must leave nothing behind: the get after it still reports no
  // singleton, and the next init succeeds. The second start() has to be harmless.
  EXPECT_EXIT(
      {
        std::string seen = message_of([] { orb_t::get(); }) + ";";
        seen += message_of([] { orb_t::init(std::string(257, 'x'), false, 6); }) + ";";
        seen += message_of([] { orb_t::get(); }) + ";";
        orb_t::init("", false, 0);
        seen += message_of([] { orb_t::init("", false, 0); }) + ";";
        orb_t& orb = orb_t::get();
        seen += orb.started() ? "started;" : "not started;";
        orb.start();
        orb.start();
        seen += orb.started() ? "started;" : "not started;";
        seen += std::to_string(orb.threads().started());  // zero threads: calls drive the ORB
        std::cerr << seen << std::endl;
        std::exit(0);
      },
      ::testing::ExitedWithCode(0),
      "orb_t::get - singleton does not exist;endpoint string too long;orb_t::get - singleton does not exist;"
      "orb_t::init - singleton already exists;not started;started;0");
}

// Looks for the run as neighbours in the given order, so an option counts only when its own value
// follows it directly.
bool has(const std::vector<std::string>& args, const std::vector<std::string>& run) {
  return std::search(args.begin(), args.end(), run.begin(), run.end()) != args.end();
}

TEST(orb, arguments_carry_the_options_over) {
  using ox::corba::orb_arguments;
  auto pool = orb_arguments("iiop://10.1.2.3,127.0.0.1", false, 6);
  EXPECT_TRUE(has(pool, {"-ORBendPoint", "giop:tcp:10.1.2.3:", "-ORBendPoint", "giop:tcp:127.0.0.1:"}));
  EXPECT_TRUE(has(pool, {"-ORBoneCallPerConnection", "1"}));
  EXPECT_TRUE(has(pool, {"-ORBthreadPerConnectionPolicy", "0", "-ORBmaxServerThreadPoolSize", "6"}));
  EXPECT_FALSE(has(pool, {"-ORBtraceLevel"}));

  // With true and 0 the policy turns to 1 and tracing appears, while false and 6 above gave policy
  // 0, a pool of 6 and no tracing.
  auto per_connection = orb_arguments("", true, 0);
  EXPECT_TRUE(has(per_connection, {"-ORBthreadPerConnectionPolicy", "1"}));
  EXPECT_FALSE(has(per_connection, {"-ORBendPoint"}));
  EXPECT_TRUE(has(per_connection, {"-ORBtraceLevel"}));

  EXPECT_TRUE(has(orb_arguments("iiop://127.0.0.1:4711", false, 1), {"-ORBendPoint", "giop:tcp:127.0.0.1:4711"}));
  // The limit is inclusive: 256 characters pass and 257 throw. Only the length matters here, since
  // a text that is no address at all is still accepted.
  EXPECT_NO_THROW(orb_arguments(std::string(256, 'x'), false, 6));
  EXPECT_THROW(orb_arguments(std::string(257, 'x'), false, 6), ox::exception_t);
}

TEST(orb, system_exception_words) {
  using ox::corba::system_exception_text;
  struct row_t {
    const char* name;
    std::uint32_t minor;
    CORBA::CompletionStatus completed;
    const char* text;
  };
  // In the first group the low seven bits do not change the words: 0x580 + 2 and 0xA80 + 0x7F
  // still find the texts of 0x580 and 0xA80. A location without words is printed in decimal, so
  // 0x980 becomes 2432. For the second group the exception's name counts too, and a pair that is
  // not known falls back to the fourth argument, here "the ORB's", behind a fixed prefix.
  const row_t rows[] = {
      {"TIMEOUT", 0x54410000 + 0x580 + 2, CORBA::COMPLETED_NO, "timeout during recv, completed = NO"},
      {"TRANSIENT", 0x54410000 + 0x080, CORBA::COMPLETED_YES, "location forward failed, completed = YES"},
      {"TRANSIENT", 0x54410000 + 0xA80 + 0x7F, CORBA::COMPLETED_MAYBE,
       "Failure in thread creation for RTCORBA thread pool, completed = MAYBE"},
      {"TRANSIENT", 0x54410000 + 0x980, CORBA::COMPLETED_NO, "unknown location (2432), completed = NO"},
      {"TRANSIENT", 0x54410000, CORBA::COMPLETED_NO, "unknown location (0), completed = NO"},
      // omniORB's codes of the same meaning
      {"TRANSIENT", 0x41540008, CORBA::COMPLETED_MAYBE, "timeout during recv, completed = MAYBE"},
      {"TIMEOUT", 0x41540008, CORBA::COMPLETED_NO, "timeout during recv, completed = NO"},
      {"TRANSIENT", 0x41540002, CORBA::COMPLETED_NO, "send request failed, completed = NO"},
      {"COMM_FAILURE", 0x41540007, CORBA::COMPLETED_MAYBE, "failed to recv request response, completed = MAYBE"},
      // the same omniORB number under another exception means something else
      {"BAD_PARAM", 0x41540008, CORBA::COMPLETED_NO, "SystemException (VMCID != TAO_DEFAULT_MINOR_CODE) : the ORB's"},
      {"NO_MEMORY", 0, CORBA::COMPLETED_NO, "SystemException (VMCID != TAO_DEFAULT_MINOR_CODE) : the ORB's"},
  };
  for (const row_t& row : rows)
    EXPECT_EQ(system_exception_text(row.name, row.minor, row.completed, "the ORB's"), row.text) << row.minor;

  // The overload for a caught exception has to take name, minor code and completion status from
  // the object itself and reach the same words as the table form.
  CORBA::TRANSIENT timeout(0x41540008, CORBA::COMPLETED_NO);
  EXPECT_EQ(system_exception_text(timeout), "timeout during recv, completed = NO");
}

TEST(orb, object_get_failures) {
  orb_t& orb = orb_t::get();
  try {
    // The text is well formed but names no object. object_get has to turn that nil result into an
    // exception, or the caller would go on with a reference that cannot be called.
    orb.object_get<CORBA::Object>("IOR:00000000000000010000000000000000");
    ADD_FAILURE() << "a nil reference was accepted";
  } catch (const ox::pos::exception_t& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("orb_t:: could not get object: ")) << e.what();
  }
  // A text that is no reference fails earlier, in the ORB's own parsing, and that CORBA exception
  // reaches the caller untranslated.
  EXPECT_THROW(orb.object_get<CORBA::Object>("no reference at all"), CORBA::BAD_PARAM);
}

}  // namespace
