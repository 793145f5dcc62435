/*
 * Checks GetAdaptersInfo against fixed adapter tables and against the machine's own. A scope
 * object installs a table for the length of a block, and a shared fetch helper runs the two-call
 * size protocol and flattens the linked result into rows of strings for the tests to compare.
 */
#include "plat/base.h"
#include "plat/iphlp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct table_scope_t {
  explicit table_scope_t(const std::vector<plat::net::adapter_t>& t, DWORD error = 0) {
    plat::net::set_adapter_table(&t, error);
  }
  // Runs also when a failed assertion leaves the test early, so a fixed table cannot carry over
  // into the next test.
  ~table_scope_t() { plat::net::set_adapter_table(nullptr); }
};

// The size protocol, then the list as (description, addresses...).
std::vector<std::vector<std::string>> fetch(DWORD& result) {
  ULONG size = 0;
  result = GetAdaptersInfo(nullptr, &size);
  // Any other code, such as ERROR_NO_DATA, reaches the caller through result together with an
  // empty list.
  if (result != ERROR_BUFFER_OVERFLOW) return {};
  std::vector<unsigned char> buffer(size);
  auto* info = reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data());
  // One byte too few must be refused, with the full size written back.
  ULONG small = size - 1;
  EXPECT_EQ(GetAdaptersInfo(info, &small), ERROR_BUFFER_OVERFLOW);
  EXPECT_EQ(small, size);
  result = GetAdaptersInfo(info, &size);
  std::vector<std::vector<std::string>> out;
  if (result != ERROR_SUCCESS) return out;
  for (IP_ADAPTER_INFO* a = info; a; a = a->Next) {
    out.push_back({a->Description});
    EXPECT_STREQ(a->AdapterName, a->Description);
    // The first address node is embedded in the adapter, so a row holds a description and at least
    // one address.
    for (IP_ADDR_STRING* s = &a->IpAddressList; s; s = s->Next) out.back().push_back(s->IpAddress.String);
  }
  return out;
}

TEST(iphlp_test, fixed_table_through_the_size_protocol) {
  table_scope_t scope({{"eth0", {"10.0.0.5", "192.168.1.2"}}, {"wlan0", {"0.0.0.0"}}, {"eth1", {"9.0.0.1"}}});
  DWORD result = 0;
  const auto list = fetch(result);
  EXPECT_EQ(result, ERROR_SUCCESS);
  const std::vector<std::vector<std::string>> expected{
      {"eth0", "10.0.0.5", "192.168.1.2"}, {"wlan0", "0.0.0.0"}, {"eth1", "9.0.0.1"}};
  EXPECT_EQ(list, expected);
}

TEST(iphlp_test, errors) {
  EXPECT_EQ(GetAdaptersInfo(nullptr, nullptr), ERROR_INVALID_PARAMETER);
  {
    table_scope_t scope({});
    ULONG size = 0;
    EXPECT_EQ(GetAdaptersInfo(nullptr, &size), ERROR_NO_DATA);
  }
  {
    table_scope_t scope({{"eth0", {"10.0.0.5"}}}, ERROR_NOT_SUPPORTED);
    DWORD result = 0;
    fetch(result);
    EXPECT_EQ(result, ERROR_NOT_SUPPORTED);
  }
}

TEST(iphlp_test, system_table_has_no_loopback_and_only_ipv4) {
  DWORD result = 0;
  const auto list = fetch(result);
  if (result == ERROR_NO_DATA) GTEST_SKIP() << "no adapter besides loop-back";
  ASSERT_EQ(result, ERROR_SUCCESS);
  // Index 0 is the description, so addresses start at 1.
  for (const auto& adapter : list)
    for (std::size_t i = 1; i < adapter.size(); ++i) {
      EXPECT_NE(adapter[i], "127.0.0.1");
      EXPECT_EQ(adapter[i].find(':'), std::string::npos);
    }
}

}  // namespace
