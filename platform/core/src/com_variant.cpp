// VARIANT storage and conversions, and the _variant_t wrapper over them.
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "plat/com.h"

// Flag for VariantChangeType: a VT_BOOL source turns into the text "True" or "False" instead of
// "-1" or "0".
inline constexpr USHORT VARIANT_ALPHABOOL = 0x2;

// Overwrites without releasing, so a variant that still owns a string or an interface must go
// through VariantClear, or have its value moved away, first.
void VariantInit(VARIANT* v) {
  std::memset(v, 0, sizeof *v);
  v->vt = VT_EMPTY;
}

// Trusts the tag to tell which union member is owned, so the variant must have been initialised
// before. It ends as VT_EMPTY, which makes a second clear harmless.
HRESULT VariantClear(VARIANT* v) {
  if (!v) return E_INVALIDARG;
  switch (v->vt) {
    case VT_BSTR: SysFreeString(v->bstrVal); break;
    case VT_UNKNOWN: if (v->punkVal) v->punkVal->Release(); break;
    case VT_DISPATCH: if (v->pdispVal) v->pdispVal->Release(); break;
    default: break;
  }
  VariantInit(v);
  return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
  if (!dest || !src) return E_INVALIDARG;
  if (dest == src) return S_OK;
  // The duplicate is finished before dest is cleared. If both variants hold the same interface,
  // AddRef therefore comes before Release and the object stays alive.
  VARIANT copy = *src;
  switch (src->vt) {
    case VT_BSTR:
      // Copying by stored length rather than up to a terminator keeps zero bytes inside the
      // string.
      copy.bstrVal = src->bstrVal ? SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal)) : nullptr;
      break;
    case VT_UNKNOWN: if (copy.punkVal) copy.punkVal->AddRef(); break;
    case VT_DISPATCH: if (copy.pdispVal) copy.pdispVal->AddRef(); break;
    default: break;
  }
  VariantClear(dest);
  *dest = copy;
  return S_OK;
}

namespace {

// A source value reduced to one of three shapes.
struct scalar_t {
  enum kind_t { integer, real, text } kind = integer;
  LONGLONG i = 0;
  double d = 0;
  std::string s;
};

// Strips spaces and tabs at both ends and one leading plus, because from_chars accepts none of
// them: " +12.5 " gives 12.5. Text that is empty after that is a type mismatch, not zero.
HRESULT read_number(const std::string& text, double& out) {
  std::size_t b = 0, e = text.size();
  while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
  while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
  if (b < e && text[b] == '+') ++b;
  if (b == e) return DISP_E_TYPEMISMATCH;
  auto [end, ec] = std::from_chars(text.data() + b, text.data() + e, out, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) return DISP_E_OVERFLOW;
  // The number must use up the whole text, so "12abc" fails. The finite check turns away "inf" and
  // "nan", which from_chars would accept.
  if (ec != std::errc() || end != text.data() + e || !std::isfinite(out)) return DISP_E_TYPEMISMATCH;
  return S_OK;
}

// Reduces the source so that each target type needs to handle three shapes only. The kind stays
// integer unless a case changes it, and tags without a case are a type mismatch.
HRESULT scalar_of(const VARIANT& v, scalar_t& s) {
  switch (v.vt) {
    case VT_EMPTY: s.i = 0; return S_OK;
    case VT_I1: s.i = v.cVal; return S_OK;
    case VT_UI1: s.i = v.bVal; return S_OK;
    case VT_I2: s.i = v.iVal; return S_OK;
    case VT_UI2: s.i = v.uiVal; return S_OK;
    case VT_I4: s.i = v.lVal; return S_OK;
    case VT_UI4: s.i = v.ulVal; return S_OK;
    case VT_INT: s.i = v.intVal; return S_OK;
    case VT_UINT: s.i = v.uintVal; return S_OK;
    case VT_I8: s.i = v.llVal; return S_OK;
    case VT_UI8:
      // The integer shape is signed, so an unsigned value above 9223372036854775807 has to be
      // refused before the cast.
      if (v.ullVal > static_cast<ULONGLONG>(std::numeric_limits<LONGLONG>::max())) return DISP_E_OVERFLOW;
      s.i = static_cast<LONGLONG>(v.ullVal);
      return S_OK;
    // True counts as -1, the numeric value of VARIANT_TRUE, whatever nonzero value the source
    // holds.
    case VT_BOOL: s.i = v.boolVal ? -1 : 0; return S_OK;
    case VT_R4: s.kind = scalar_t::real; s.d = v.fltVal; return S_OK;
    case VT_R8: s.kind = scalar_t::real; s.d = v.dblVal; return S_OK;
    case VT_BSTR:
      s.kind = scalar_t::text;
      s.s = v.bstrVal ? std::string(v.bstrVal, SysStringLen(v.bstrVal)) : std::string();
      return S_OK;
    default: return DISP_E_TYPEMISMATCH;
  }
}

// Takes significant digits, not decimals. A float 0.1 widened to double is about
// 0.100000001490116, and seven digits bring it back to "0.1".
std::string format_real(double d, int digits) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::general, digits);
  return ec == std::errc() ? std::string(buffer, end) : std::string("0");
}

// Integers are checked as they are, while reals and text are rounded first and checked afterwards.
// For VT_I2, 32767.4 becomes 32767 and fits, but 32767.5 becomes 32768 and overflows.
HRESULT to_integer(const scalar_t& s, LONGLONG lo, LONGLONG hi, LONGLONG& out) {
  double d = 0;
  switch (s.kind) {
    case scalar_t::integer:
      if (s.i < lo || s.i > hi) return DISP_E_OVERFLOW;
      out = s.i;
      return S_OK;
    case scalar_t::real: d = s.d; break;
    case scalar_t::text: {
      if (HRESULT hr = read_number(s.s, d); FAILED(hr)) return hr;
      break;
    }
  }
  // NaN compares false with both bounds and would slip through the range check below.
  if (!std::isfinite(d)) return DISP_E_OVERFLOW;
  double r = std::nearbyint(d);  // default rounding mode: halves go to even
  if (r < static_cast<double>(lo) || r > static_cast<double>(hi)) return DISP_E_OVERFLOW;
  out = static_cast<LONGLONG>(r);
  return S_OK;
}

HRESULT to_real(const scalar_t& s, double& out) {
  switch (s.kind) {
    case scalar_t::integer: out = static_cast<double>(s.i); return S_OK;
    case scalar_t::real: out = s.d; return S_OK;
    case scalar_t::text: return read_number(s.s, out);
  }
  return DISP_E_TYPEMISMATCH;
}

}  // namespace

// Builds the converted value in a local variant and touches dest last. A source that already has
// the wanted tag is simply copied, so even interfaces and VT_NULL can "convert" to their own type.
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags, VARTYPE vt) {
  if (!dest || !src) return E_INVALIDARG;
  if (src->vt == vt) return VariantCopy(dest, src);
  if (src->vt == VT_NULL) return DISP_E_TYPEMISMATCH;
  scalar_t s;
  if (HRESULT hr = scalar_of(*src, s); FAILED(hr)) return hr;

  VARIANT result;
  VariantInit(&result);
  result.vt = vt;
  LONGLONG i = 0;
  HRESULT hr = S_OK;
  switch (vt) {
    case VT_BSTR: {
      // A VT_BSTR source was already handled by the plain copy above, so s is an integer or a real
      // here.
      std::string text;
      if (src->vt == VT_EMPTY) text.clear();  // empty converts to the empty text, not "0"
      else if (src->vt == VT_BOOL) text = (flags & VARIANT_ALPHABOOL) ? (s.i ? "True" : "False") : (s.i ? "-1" : "0");
      else if (s.kind == scalar_t::integer) text = std::to_string(s.i);
      else text = format_real(s.d, src->vt == VT_R4 ? 7 : 15);
      result.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
      break;
    }
    case VT_I2:
      // When this fails, the value stored below is meaningless, but the check after the switch
      // discards it.
      hr = to_integer(s, std::numeric_limits<SHORT>::min(), std::numeric_limits<SHORT>::max(), i);
      result.iVal = static_cast<SHORT>(i);
      break;
    case VT_I4:
    case VT_INT:
      hr = to_integer(s, std::numeric_limits<LONG>::min(), std::numeric_limits<LONG>::max(), i);
      // VT_INT shares this case because lVal and intVal occupy the same storage in the union.
      result.lVal = static_cast<LONG>(i);
      break;
    case VT_UI4:
    case VT_UINT:
      hr = to_integer(s, 0, std::numeric_limits<ULONG>::max(), i);
      result.ulVal = static_cast<ULONG>(i);
      break;
    case VT_I8:
      hr = to_integer(s, std::numeric_limits<LONGLONG>::min(), std::numeric_limits<LONGLONG>::max(), i);
      result.llVal = i;
      break;
    case VT_R4:
    case VT_R8: {
      double d = 0;
      hr = to_real(s, d);
      if (vt == VT_R4) {
        // A double such as 1e39 has no float counterpart and is an overflow, and so is infinity.
        if (SUCCEEDED(hr) && std::fabs(d) > std::numeric_limits<float>::max()) hr = DISP_E_OVERFLOW;
        result.fltVal = static_cast<float>(d);
      } else {
        result.dblVal = d;
      }
      break;
    }
    case VT_BOOL: {
      // Just these four spellings are taken as words. Other text must read as a number, so "2" is
      // true, "0" is false and "yes" is a type mismatch.
      if (s.kind == scalar_t::text && (s.s == "True" || s.s == "true" || s.s == "False" || s.s == "false")) {
        result.boolVal = (s.s[0] == 'T' || s.s[0] == 't') ? VARIANT_TRUE : VARIANT_FALSE;
        break;
      }
      double d = 0;
      hr = to_real(s, d);
      result.boolVal = d != 0 ? VARIANT_TRUE : VARIANT_FALSE;
      break;
    }
    default: return DISP_E_TYPEMISMATCH;
  }
  // Up to here dest is unchanged, so a failed conversion keeps its old value. Clearing it this
  // late also allows dest and src to be the same variant.
  if (FAILED(hr)) return hr;
  VariantClear(dest);
  *dest = result;
  return S_OK;
}

// --- _variant_t ----------------------------------------------------------------------------------

_variant_t::_variant_t(const VARIANT& v) {
  // VariantCopy clears its target by tag, so the raw storage needs a valid tag first.
  VariantInit(this);
  if (HRESULT hr = VariantCopy(this, &v); FAILED(hr)) _com_issue_error(hr);
}

_variant_t::_variant_t(VARIANT& v, bool copy) {
  VariantInit(this);
  if (copy) {
    if (HRESULT hr = VariantCopy(this, &v); FAILED(hr)) _com_issue_error(hr);
  } else {
    // Takes over the string or interface without a new reference. Resetting v afterwards leaves a
    // single owner to release it.
    static_cast<VARIANT&>(*this) = v;
    VariantInit(&v);
  }
}

_variant_t::_variant_t(SHORT v, VARTYPE t) {
  VariantInit(this);
  // Stores the canonical VARIANT_TRUE for every nonzero input, so later comparisons with that
  // constant hold.
  if (t == VT_BOOL) { vt = VT_BOOL; boolVal = v ? VARIANT_TRUE : VARIANT_FALSE; }
  else { vt = VT_I2; iVal = v; }
}

_variant_t::_variant_t(int v, VARTYPE t) {
  VariantInit(this);
  if (t == VT_I8) { vt = VT_I8; llVal = v; }
  else { vt = (t == VT_INT) ? VT_INT : VT_I4; lVal = v; }
}

_variant_t::_variant_t(long v, VARTYPE t) {
  VariantInit(this);
  // The tag follows the value, not just the argument's type: with a 32-bit LONG, 5 is stored as
  // VT_I4 but 3000000000 as VT_I8.
  if (t == VT_I8 || v < std::numeric_limits<LONG>::min() || v > std::numeric_limits<LONG>::max()) {
    vt = VT_I8;
    llVal = v;
  } else {
    vt = VT_I4;
    lVal = static_cast<LONG>(v);
  }
}

_variant_t::_variant_t(unsigned long v) {
  VariantInit(this);
  if (v <= std::numeric_limits<ULONG>::max()) {
    vt = VT_UI4;
    ulVal = static_cast<ULONG>(v);
  } else {
    vt = VT_UI8;
    ullVal = v;
  }
}

_variant_t::_variant_t(double v, VARTYPE t) {
  VariantInit(this);
  if (t == VT_R4) { vt = VT_R4; fltVal = static_cast<float>(v); }
  else { vt = VT_R8; dblVal = v; }
}

_variant_t::_variant_t(const char* text) {
  VariantInit(this);
  vt = VT_BSTR;
  // A null pointer becomes an empty string, and the tag is VT_BSTR either way.
  bstrVal = SysAllocString(text ? text : "");
}

_variant_t::_variant_t(const _bstr_t& text) {
  VariantInit(this);
  vt = VT_BSTR;
  bstrVal = text.copy();
}

_variant_t::_variant_t(IUnknown* p, bool add_ref) {
  VariantInit(this);
  vt = VT_UNKNOWN;
  punkVal = p;
  // Clearing the variant releases one reference. With add_ref false that is the caller's own
  // reference, which the caller must then not release.
  if (p && add_ref) p->AddRef();
}

_variant_t::_variant_t(IDispatch* p, bool add_ref) {
  VariantInit(this);
  vt = VT_DISPATCH;
  pdispVal = p;
  if (p && add_ref) p->AddRef();
}

_variant_t& _variant_t::operator=(const _variant_t& v) {
  if (HRESULT hr = VariantCopy(this, &v); FAILED(hr)) _com_issue_error(hr);
  return *this;
}

_variant_t& _variant_t::operator=(_variant_t&& v) noexcept {
  // Without this test a self-move would release the value and then keep a dangling pointer.
  if (this != &v) {
    VariantClear(this);
    static_cast<VARIANT&>(*this) = v;
    VariantInit(&v);
  }
  return *this;
}

namespace {
// Shared by the conversion operators below: the source stays unchanged and a failure goes to
// _com_issue_error. The flags are 0, so a boolean turns into "-1" or "0" as text.
_variant_t converted(const _variant_t& v, VARTYPE t) {
  _variant_t out;
  if (HRESULT hr = VariantChangeType(&out, &v, 0, t); FAILED(hr)) _com_issue_error(hr);
  return out;
}
}  // namespace

_variant_t::operator SHORT() const { return converted(*this, VT_I2).iVal; }
_variant_t::operator int() const { return converted(*this, VT_I4).lVal; }
_variant_t::operator long() const { return converted(*this, VT_I4).lVal; }
_variant_t::operator float() const { return converted(*this, VT_R4).fltVal; }
_variant_t::operator double() const { return converted(*this, VT_R8).dblVal; }
_variant_t::operator bool() const { return converted(*this, VT_BOOL).boolVal != VARIANT_FALSE; }
_variant_t::operator _bstr_t() const {
  _variant_t v = converted(*this, VT_BSTR);
  // The string is copied because v frees its own one when this function returns.
  return _bstr_t(v.bstrVal, true);
}

// Without src the variant converts itself in place, which works because VariantChangeType replaces
// its target last.
void _variant_t::ChangeType(VARTYPE t, const _variant_t* src) {
  if (HRESULT hr = VariantChangeType(this, src ? src : this, 0, t); FAILED(hr)) _com_issue_error(hr);
}

void _variant_t::Attach(VARIANT& v) {
  VariantClear(this);
  static_cast<VARIANT&>(*this) = v;
  VariantInit(&v);
}

VARIANT _variant_t::Detach() {
  // A plain bitwise copy: the caller now owns the value and must clear it, while this object is
  // left empty.
  VARIANT v = *this;
  VariantInit(this);
  return v;
}

_variant_t variant_null() {
  _variant_t v;
  v.vt = VT_NULL;
  return v;
}
