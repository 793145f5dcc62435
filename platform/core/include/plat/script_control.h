// The script control: JScript run by an embedded ECMAScript engine, created through
// CoCreateInstance with CLSID_ScriptControl. Raw methods return an HRESULT and leave a description
// of a script failure for _com_issue_errorex; the wrappers raise _com_error.
//
// Language "JScript" is the one language. Code added by AddCode stays: later calls see its
// variables and functions. Eval returns the completion value of an expression or statement:
// undefined as VT_EMPTY, null as VT_NULL, a boolean as VT_BOOL, an integral number within 32 bits
// as VT_I4, another number as VT_R8, anything else as its text (VT_BSTR). A call that runs longer
// than Timeout milliseconds (-1: no limit) is stopped and fails with E_ABORT.
//
// The layer's own addition: HeapLimit caps the bytes the engine's heap may hold (-1, the default:
// no cap). An allocation past it fails inside the script, which then fails with E_OUTOFMEMORY;
// the engine stays usable.
#pragma once

#include "plat/com.h"

inline constexpr CLSID CLSID_ScriptControl = {0x0E59F1D5, 0x1FBE, 0x11D0, {0x8F, 0xF2, 0x00, 0xA0, 0xD1, 0x00, 0x38, 0xBC}};
inline constexpr LONG NoTimeout = -1;
inline constexpr LONG NoHeapLimit = -1;

struct IScriptControl : IDispatch {
  static constexpr IID iid() { return {0x0E59F1D3, 0x1FBE, 0x11D0, {0x8F, 0xF2, 0x00, 0xA0, 0xD1, 0x00, 0x38, 0xBC}}; }
  virtual HRESULT put_Language(BSTR language) = 0;
  virtual HRESULT put_Timeout(LONG milliseconds) = 0;
  virtual HRESULT put_HeapLimit(LONG bytes) = 0;
  virtual HRESULT put_AllowUI(VARIANT_BOOL allow) = 0;
  virtual HRESULT raw_AddCode(BSTR code) = 0;
  virtual HRESULT raw_Eval(BSTR expression, VARIANT* result) = 0;

  void PutLanguage(const _bstr_t& language);
  void PutTimeout(LONG milliseconds);
  void PutHeapLimit(LONG bytes);
  void PutAllowUI(VARIANT_BOOL allow);
  void AddCode(const _bstr_t& code);
  _variant_t Eval(const _bstr_t& expression);

protected:
  ~IScriptControl() = default;
};

using IScriptControlPtr = _com_ptr_T<IScriptControl>;

inline void IScriptControl::PutLanguage(const _bstr_t& language) {
  if (HRESULT hr = put_Language(language); FAILED(hr)) _com_issue_errorex(hr, this, iid());
}

inline void IScriptControl::PutTimeout(LONG milliseconds) {
  if (HRESULT hr = put_Timeout(milliseconds); FAILED(hr)) _com_issue_errorex(hr, this, iid());
}

inline void IScriptControl::PutHeapLimit(LONG bytes) {
  if (HRESULT hr = put_HeapLimit(bytes); FAILED(hr)) _com_issue_errorex(hr, this, iid());
}

inline void IScriptControl::PutAllowUI(VARIANT_BOOL allow) {
  if (HRESULT hr = put_AllowUI(allow); FAILED(hr)) _com_issue_errorex(hr, this, iid());
}

inline void IScriptControl::AddCode(const _bstr_t& code) {
  if (HRESULT hr = raw_AddCode(code); FAILED(hr)) _com_issue_errorex(hr, this, iid());
}

inline _variant_t IScriptControl::Eval(const _bstr_t& expression) {
  _variant_t result;
  if (HRESULT hr = raw_Eval(expression, &result); FAILED(hr)) _com_issue_errorex(hr, this, iid());
  return result;
}
