/*
 * Checks the COM support layer from values up to objects: variant conversions, the string wrapper,
 * error texts, initialisation per thread, and creating and querying XML documents. Plain calls
 * report failure as an HRESULT, while the wrappers' casts and a null smart pointer raise
 * _com_error with such a code, so both styles are tested. Creating an object needs an initialised
 * thread; the initialisation test therefore counts on a fresh thread, and the class test holds a
 * com_scope_t.
 */
#include <gtest/gtest.h>

#include <thread>

#include "plat/com.h"
#include "plat/msxml.h"

namespace {

// out is set even when the conversion fails, so callers must look at the HRESULT before using it.
HRESULT to_i4(const _variant_t& v, LONG& out) {
  _variant_t result;
  HRESULT hr = VariantChangeType(&result, &v, 0, VT_I4);
  out = result.lVal;
  return hr;
}

TEST(com_variant, text_to_integer_conversions) {
  struct case_t { const char* text; HRESULT hr; LONG value; };
  // Halves round to the even neighbour, 2.5 to 2 and 3.5 to 4, and blanks around a number are
  // skipped. The 0 in failing rows is a filler that is not compared.
  const case_t cases[] = {
      {"12", S_OK, 12},           {" 7 ", S_OK, 7},           {"-3", S_OK, -3},
      {"+4", S_OK, 4},            {"2.5", S_OK, 2},           {"3.5", S_OK, 4},
      {"1e3", S_OK, 1000},        {"abc", DISP_E_TYPEMISMATCH, 0}, {"", DISP_E_TYPEMISMATCH, 0},
      {"12x", DISP_E_TYPEMISMATCH, 0}, {"99999999999", DISP_E_OVERFLOW, 0},
  };
  for (const auto& c : cases) {
    LONG value = 0;
    EXPECT_EQ(to_i4(_variant_t(c.text), value), c.hr) << c.text;
    if (c.hr == S_OK) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

TEST(com_variant, null_converts_to_nothing_and_wrappers_raise) {
  _variant_t null = variant_null();
  LONG value;
  EXPECT_EQ(to_i4(null, value), DISP_E_TYPEMISMATCH);
  try {
    (void)static_cast<_bstr_t>(null);
    FAIL() << "conversion of null succeeded";
  } catch (const _com_error& e) {
    EXPECT_EQ(e.Error(), DISP_E_TYPEMISMATCH);
  }
  EXPECT_THROW((void)static_cast<long>(_variant_t("not a number")), _com_error);
}

TEST(com_variant, numbers_to_text_in_c_form) {
  EXPECT_STREQ(static_cast<_bstr_t>(_variant_t(42)), "42");
  EXPECT_STREQ(static_cast<_bstr_t>(_variant_t(1.5)), "1.5");
  EXPECT_STREQ(static_cast<_bstr_t>(_variant_t(-0.25f)), "-0.25");
  EXPECT_DOUBLE_EQ(static_cast<double>(_variant_t("0.125")), 0.125);
  // Sizes and 64-bit longs keep their value.
  EXPECT_STREQ(static_cast<_bstr_t>(_variant_t(std::string("abc").size())), "3");
  EXPECT_STREQ(static_cast<_bstr_t>(_variant_t(5000000000L)), "5000000000");
  EXPECT_STREQ(static_cast<_bstr_t>(_variant_t(7u)), "7");
  // The cast is held to 32 bits even where long is wider: 5000000000 is above 2147483647.
  EXPECT_THROW((void)static_cast<long>(_variant_t(5000000000L)), _com_error);
  // Empty is the empty text but the number 0.
  EXPECT_STREQ(static_cast<_bstr_t>(_variant_t()), "");
  EXPECT_EQ(static_cast<long>(_variant_t()), 0);
}

TEST(com_variant, copies_own_their_text) {
  _variant_t a("hello");
  _variant_t b = a;
  a = _variant_t(3);
  EXPECT_STREQ(static_cast<_bstr_t>(b), "hello");
  _variant_t moved = std::move(b);
  // The text changed hands, so b must be empty or both would free the same BSTR.
  EXPECT_EQ(b.vt, VT_EMPTY);
  EXPECT_EQ(moved.vt, VT_BSTR);
}

TEST(com_bstr, null_reads_as_empty_text_and_keeps_length) {
  _bstr_t empty;
  EXPECT_STREQ(static_cast<const char*>(empty), "");
  // The wrapper holds a null BSTR, yet the cast above still gives a readable empty string.
  EXPECT_EQ(empty.GetBSTR(), nullptr);
  _bstr_t with_nul(std::string("a\0b", 3));
  EXPECT_EQ(with_nul.length(), 3u);
  EXPECT_EQ(with_nul.str(), std::string("a\0b", 3));
  EXPECT_TRUE(_bstr_t("x") + _bstr_t("y") == "xy");
}

TEST(com_error, messages_of_codes) {
  EXPECT_STREQ(_com_error(E_POINTER).ErrorMessage(), "Invalid pointer");
  EXPECT_STREQ(_com_error(DISP_E_TYPEMISMATCH).ErrorMessage(), "Type mismatch.");
  // These codes are numbered from 0x80040200, so 0x80040201 is #1; the next one has no text and is
  // shown in hex.
  EXPECT_STREQ(_com_error(static_cast<HRESULT>(0x80040201u)).ErrorMessage(), "IDispatch error #1");
  EXPECT_STREQ(_com_error(static_cast<HRESULT>(0x80001234u)).ErrorMessage(), "Unknown error 0x80001234");
  EXPECT_STREQ(_com_error(E_FAIL, "why").Description(), "why");
}

TEST(com_init, counts_per_thread_and_modes) {
  std::thread([] {
    IXMLDOMDocument2Ptr doc;
    EXPECT_EQ(doc.CreateInstance(CLSID_DOMDocument30), CO_E_NOTINITIALIZED);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
    // The refused call does not count: S_OK and S_FALSE made two, so after one CoUninitialize
    // objects can still be created, and after the second they cannot.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    CoUninitialize();
    EXPECT_EQ(doc.CreateInstance(CLSID_DOMDocument30), S_OK);
    CoUninitialize();
    IXMLDOMDocument2Ptr second;
    EXPECT_EQ(second.CreateInstance("Msxml2.DOMDocument.3.0"), CO_E_NOTINITIALIZED);
  }).join();
}

TEST(com_create, class_table_and_interfaces) {
  // Declared first and so destroyed last, after the pointers below have released their objects.
  com_scope_t com;
  IUnknownPtr unknown;
  const CLSID unknown_class = {0x12345678, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
  EXPECT_EQ(unknown.CreateInstance(unknown_class), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(unknown.CreateInstance(CLSID_DOMDocument30), S_OK);
  EXPECT_EQ(OleRun(unknown), S_OK);

  // A pointer of another interface is asked for; one the object lacks stays null.
  IXMLDOMDocument2Ptr doc = unknown;
  ASSERT_TRUE(doc);
  IXMLDOMTextPtr text = doc->createTextNode("t");
  IXMLDOMElementPtr not_an_element = text;
  EXPECT_FALSE(not_an_element);
  IXMLDOMNodePtr as_node = text;
  EXPECT_TRUE(as_node);
  EXPECT_TRUE(doc != nullptr);
  EXPECT_TRUE(not_an_element == nullptr);
  EXPECT_TRUE(as_node == as_node.GetInterfacePtr());
  // The right side is a pointer made separately from text; the two are equal because they name the
  // same object.
  EXPECT_TRUE(as_node == IXMLDOMNodePtr(text));

  try {
    // The arrow operator checks for null and throws, so the method is not entered.
    not_an_element->GettagName();
    FAIL() << "a null pointer was used";
  } catch (const _com_error& e) {
    EXPECT_EQ(e.Error(), E_POINTER);
  }
}

}  // namespace
