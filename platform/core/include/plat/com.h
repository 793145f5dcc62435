// COM as the system uses it: reference-counted interfaces, HRESULT codes, BSTR and VARIANT with
// their owning wrappers _bstr_t and _variant_t, the _com_error exception, _com_ptr_T smart pointers,
// per-thread CoInitializeEx counts and CoCreateInstance over a table of in-process classes.
//
// Text is UTF-8 throughout the layer, so a BSTR here is a length-prefixed narrow string.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

#include "plat/types.h"

// --- HRESULT -------------------------------------------------------------------------------------

inline constexpr HRESULT hresult_of(std::uint32_t v) { return static_cast<HRESULT>(v); }

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = hresult_of(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = hresult_of(0x80004002u);
inline constexpr HRESULT E_POINTER = hresult_of(0x80004003u);
inline constexpr HRESULT E_ABORT = hresult_of(0x80004004u);
inline constexpr HRESULT E_FAIL = hresult_of(0x80004005u);
inline constexpr HRESULT E_UNEXPECTED = hresult_of(0x8000FFFFu);
inline constexpr HRESULT E_ACCESSDENIED = hresult_of(0x80070005u);
inline constexpr HRESULT E_OUTOFMEMORY = hresult_of(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = hresult_of(0x80070057u);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = hresult_of(0x80020005u);
inline constexpr HRESULT DISP_E_OVERFLOW = hresult_of(0x8002000Au);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = hresult_of(0x80040110u);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = hresult_of(0x80040154u);
inline constexpr HRESULT CO_E_NOTINITIALIZED = hresult_of(0x800401F0u);
inline constexpr HRESULT CO_E_CLASSSTRING = hresult_of(0x800401F3u);
inline constexpr HRESULT RPC_E_CHANGED_MODE = hresult_of(0x80010106u);

inline constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
inline constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// --- initialisation and class contexts ------------------------------------------------------------

inline constexpr DWORD COINIT_MULTITHREADED = 0x0;
inline constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;

inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
inline constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
inline constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
inline constexpr DWORD CLSCTX_ALL =
    CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

// --- interfaces ----------------------------------------------------------------------------------

// Every interface names its identifier through a static iid(), which the smart pointers use.
struct IUnknown {
  static constexpr IID iid() { return {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}}; }
  virtual HRESULT QueryInterface(REFIID riid, void** out) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

protected:
  ~IUnknown() = default;  // objects die through Release only
};

struct IDispatch : IUnknown {
  static constexpr IID iid() { return {0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}}; }

protected:
  ~IDispatch() = default;
};

inline constexpr IID IID_IUnknown = IUnknown::iid();
inline constexpr IID IID_IDispatch = IDispatch::iid();

HRESULT CoInitializeEx(void* reserved, DWORD coinit);
HRESULT CoInitialize(void* reserved);
void CoUninitialize();
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** out);
HRESULT CLSIDFromProgID(LPCSTR progid, CLSID* clsid);
HRESULT OleRun(IUnknown* object);

// --- BSTR ----------------------------------------------------------------------------------------

using OLECHAR = char;
using BSTR = OLECHAR*;
using VARIANT_BOOL = SHORT;
inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

BSTR SysAllocString(const OLECHAR* text);
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
void SysFreeString(BSTR text);
UINT SysStringLen(BSTR text);

// --- VARIANT -------------------------------------------------------------------------------------

using VARTYPE = USHORT;
enum VARENUM : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_UNKNOWN = 13,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
};

struct VARIANT {
  VARTYPE vt;
  union {
    LONG lVal;
    SHORT iVal;
    CHAR cVal;
    BYTE bVal;
    USHORT uiVal;
    ULONG ulVal;
    LONGLONG llVal;
    ULONGLONG ullVal;
    INT intVal;
    UINT uintVal;
    FLOAT fltVal;
    double dblVal;
    VARIANT_BOOL boolVal;
    HRESULT scode;
    BSTR bstrVal;
    IUnknown* punkVal;
    IDispatch* pdispVal;
  };
};
using VARIANTARG = VARIANT;

void VariantInit(VARIANT* v);
HRESULT VariantClear(VARIANT* v);
HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);
// Converts to one of VT_BSTR, VT_I2, VT_I4, VT_R4, VT_R8, VT_BOOL, VT_UI4, VT_I8, VT_INT, VT_UINT.
// Text converts to a number when it reads as one (surrounding blanks allowed, halves round to
// even); otherwise DISP_E_TYPEMISMATCH, or DISP_E_OVERFLOW when it does not fit. VT_NULL converts
// to nothing. Numbers are read and written in the C locale.
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags, VARTYPE vt);

// --- _com_error ----------------------------------------------------------------------------------

class _bstr_t;

// The exception of failed COM calls. Deliberately outside the ox::exception_t hierarchy: callers
// catch it separately and after their own exceptions.
class _com_error {
public:
  explicit _com_error(HRESULT hr, std::string description = {});
  HRESULT Error() const { return hr_; }
  HRESULT WCode() const;
  // The system's text for the code; "IDispatch error #<n>" for the range of dispatch errors and
  // "Unknown error 0x<hex>" for a code without text.
  const char* ErrorMessage() const { return message_.c_str(); }
  _bstr_t Description() const;
  const std::string& description() const { return description_; }

private:
  HRESULT hr_;
  std::string message_;
  std::string description_;
};

[[noreturn]] void _com_issue_error(HRESULT hr);
// Raises hr with the description that the failing object left for this thread (if any).
[[noreturn]] void _com_issue_errorex(HRESULT hr, IUnknown* source, REFIID riid);

namespace plat::com {
// Leaves a description for the next _com_issue_errorex on this thread (the error-info channel).
void set_error_description(std::string text);
std::string take_error_description();

using class_factory_fn = HRESULT (*)(REFIID riid, void** out);
// Adds an in-process class to the table that CoCreateInstance and CLSIDFromProgID consult.
void register_class(const CLSID& clsid, const char* progid, class_factory_fn create);
}  // namespace plat::com

// --- _bstr_t -------------------------------------------------------------------------------------

class _bstr_t {
public:
  _bstr_t() = default;
  _bstr_t(const char* text) : b_(text ? SysAllocString(text) : nullptr) {}
  _bstr_t(const std::string& text) : b_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
  // Takes over the string when copy is false, else copies it.
  _bstr_t(BSTR b, bool copy) : b_(copy && b ? SysAllocStringLen(b, SysStringLen(b)) : b) {}
  _bstr_t(const _bstr_t& o) : b_(o.b_ ? SysAllocStringLen(o.b_, SysStringLen(o.b_)) : nullptr) {}
  _bstr_t(_bstr_t&& o) noexcept : b_(std::exchange(o.b_, nullptr)) {}
  ~_bstr_t() { SysFreeString(b_); }
  _bstr_t& operator=(_bstr_t o) noexcept { std::swap(b_, o.b_); return *this; }

  // Never null as text: an empty _bstr_t reads as "".
  operator const char*() const { return b_ ? b_ : ""; }
  // The BSTR itself, null when empty; for passing to raw interface calls.
  operator BSTR() const { return b_; }
  BSTR GetBSTR() const { return b_; }
  BSTR* GetAddress() { SysFreeString(b_); b_ = nullptr; return &b_; }
  BSTR copy() const { return b_ ? SysAllocStringLen(b_, SysStringLen(b_)) : nullptr; }
  void Attach(BSTR b) { SysFreeString(b_); b_ = b; }
  BSTR Detach() { return std::exchange(b_, nullptr); }
  UINT length() const { return SysStringLen(b_); }
  std::string str() const { return b_ ? std::string(b_, SysStringLen(b_)) : std::string(); }
  bool operator!() const { return b_ == nullptr; }

  _bstr_t& operator+=(const _bstr_t& o) { *this = _bstr_t(str() + o.str()); return *this; }
  friend _bstr_t operator+(const _bstr_t& a, const _bstr_t& b) { return _bstr_t(a.str() + b.str()); }
  friend bool operator==(const _bstr_t& a, const _bstr_t& b) { return a.str() == b.str(); }
  friend bool operator==(const _bstr_t& a, const char* b) { return a.str() == (b ? b : ""); }

private:
  BSTR b_ = nullptr;
};

// --- _variant_t ----------------------------------------------------------------------------------

class _variant_t : public VARIANT {
public:
  _variant_t() { VariantInit(this); }
  _variant_t(const VARIANT& v);
  _variant_t(const _variant_t& v) : _variant_t(static_cast<const VARIANT&>(v)) {}
  _variant_t(_variant_t&& v) noexcept : VARIANT(v) { VariantInit(&v); }
  // Takes over v when copy is false.
  _variant_t(VARIANT& v, bool copy);
  _variant_t(SHORT v, VARTYPE t = VT_I2);
  _variant_t(int v, VARTYPE t = VT_I4);
  // A long that does not fit 32 bits becomes VT_I8 (long is 64 bits here).
  _variant_t(long v, VARTYPE t = VT_I4);
  _variant_t(long long v) : _variant_t(static_cast<long>(v)) {}
  _variant_t(unsigned int v) { VariantInit(this); vt = VT_UINT; uintVal = v; }
  // Sizes and other unsigned longs: VT_UI4 when they fit 32 bits, else VT_UI8.
  _variant_t(unsigned long v);
  _variant_t(unsigned long long v) : _variant_t(static_cast<unsigned long>(v)) {}
  _variant_t(float v) { vt = VT_R4; fltVal = v; }
  _variant_t(double v, VARTYPE t = VT_R8);
  _variant_t(bool v) { vt = VT_BOOL; boolVal = v ? VARIANT_TRUE : VARIANT_FALSE; }
  _variant_t(const char* text);
  _variant_t(const std::string& text) : _variant_t(text.c_str()) {}
  _variant_t(const _bstr_t& text);
  _variant_t(IUnknown* p, bool add_ref = true);
  _variant_t(IDispatch* p, bool add_ref = true);
  ~_variant_t() { VariantClear(this); }

  _variant_t& operator=(const _variant_t& v);
  _variant_t& operator=(_variant_t&& v) noexcept;

  // Conversions through VariantChangeType; a failed conversion raises its HRESULT.
  operator SHORT() const;
  operator int() const;
  operator long() const;
  operator float() const;
  operator double() const;
  operator bool() const;
  operator _bstr_t() const;

  void ChangeType(VARTYPE t, const _variant_t* src = nullptr);
  void Clear() { VariantClear(this); }
  void Attach(VARIANT& v);
  VARIANT Detach();
  // Gives the VARIANT's address for an out parameter, clearing what it held.
  VARIANT* GetAddress() { Clear(); return this; }
};

// The null value (VT_NULL), as missing attributes read.
_variant_t variant_null();

// --- _com_ptr_T ----------------------------------------------------------------------------------

// Reference-counting interface pointer. Construction or assignment from a pointer of another
// interface asks it for this one: E_NOINTERFACE leaves the pointer null, any other failure raises.
// Using a null pointer through -> raises E_POINTER.
template <class I>
class _com_ptr_T {
public:
  using interface_type = I;

  _com_ptr_T() = default;
  _com_ptr_T(std::nullptr_t) {}
  _com_ptr_T(I* p) : p_(p) { if (p_) p_->AddRef(); }
  _com_ptr_T(I* p, bool add_ref) : p_(p) { if (p_ && add_ref) p_->AddRef(); }
  _com_ptr_T(const _com_ptr_T& o) : _com_ptr_T(o.p_) {}
  _com_ptr_T(_com_ptr_T&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  template <class J>
  _com_ptr_T(const _com_ptr_T<J>& o) { query_from(o.GetInterfacePtr()); }
  template <class J>
    requires(!std::is_same_v<J, I>)
  _com_ptr_T(J* p) { query_from(p); }
  ~_com_ptr_T() { if (p_) p_->Release(); }

  _com_ptr_T& operator=(_com_ptr_T o) noexcept { std::swap(p_, o.p_); return *this; }
  _com_ptr_T& operator=(I* p) { return *this = _com_ptr_T(p); }
  template <class J>
  _com_ptr_T& operator=(const _com_ptr_T<J>& o) { return *this = _com_ptr_T(o); }

  HRESULT CreateInstance(REFCLSID clsid, IUnknown* outer = nullptr, DWORD context = CLSCTX_ALL) {
    Release();
    return CoCreateInstance(clsid, outer, context, I::iid(), reinterpret_cast<void**>(&p_));
  }
  HRESULT CreateInstance(LPCSTR progid, IUnknown* outer = nullptr, DWORD context = CLSCTX_ALL) {
    CLSID clsid;
    HRESULT hr = CLSIDFromProgID(progid, &clsid);
    return FAILED(hr) ? hr : CreateInstance(clsid, outer, context);
  }
  template <class Q>
  HRESULT QueryInterface(REFIID riid, Q*& out) const {
    if (!p_) return E_POINTER;
    return p_->QueryInterface(riid, reinterpret_cast<void**>(&out));
  }

  I* operator->() const { if (!p_) _com_issue_error(E_POINTER); return p_; }
  I& operator*() const { if (!p_) _com_issue_error(E_POINTER); return *p_; }
  operator I*() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  bool operator!() const { return p_ == nullptr; }
  // Releases what the pointer holds and gives its address for an out parameter.
  I** operator&() { Release(); return &p_; }
  I* GetInterfacePtr() const { return p_; }
  void Attach(I* p) { Release(); p_ = p; }
  I* Detach() { return std::exchange(p_, nullptr); }
  void Release() { if (I* p = std::exchange(p_, nullptr)) p->Release(); }
  void AddRef() { if (!p_) _com_issue_error(E_POINTER); p_->AddRef(); }

  friend bool operator==(const _com_ptr_T& a, const _com_ptr_T& b) { return a.p_ == b.p_; }
  friend bool operator==(const _com_ptr_T& a, I* b) { return a.p_ == b; }

private:
  void query_from(IUnknown* p) {
    if (!p) return;
    HRESULT hr = p->QueryInterface(I::iid(), reinterpret_cast<void**>(&p_));
    if (FAILED(hr)) {
      p_ = nullptr;
      if (hr != E_NOINTERFACE) _com_issue_error(hr);
    }
  }

  I* p_ = nullptr;
};

using IUnknownPtr = _com_ptr_T<IUnknown>;
using IDispatchPtr = _com_ptr_T<IDispatch>;

// Scope object for CoInitializeEx / CoUninitialize.
class com_scope_t {
public:
  explicit com_scope_t(DWORD coinit = COINIT_APARTMENTTHREADED) : hr_(CoInitializeEx(nullptr, coinit)) {}
  ~com_scope_t() { if (SUCCEEDED(hr_)) CoUninitialize(); }
  com_scope_t(const com_scope_t&) = delete;
  com_scope_t& operator=(const com_scope_t&) = delete;
  HRESULT result() const { return hr_; }

private:
  HRESULT hr_;
};
