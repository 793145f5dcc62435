/*
 * Wraps the COM script control behind std::string calls for adding code and evaluating
 * expressions. The constructor creates the control and sets its language, UI permission and heap
 * limit; the other methods work on that one control, so code goes in through add or file_add
 * before an expression that uses it is evaluated. COM errors while adding or evaluating become
 * ox::exception_t, while those of the constructor and the two setters leave as _com_error.
 */
#include "ox/script/engine.h"

#include "ox/exception.h"
#include "ox/text_file.h"

namespace ox::script {

namespace {

// The engine's description of the failure, else the system's text for its code.
std::string failure_text(const _com_error& e) {
  return e.description().empty() ? std::string(e.ErrorMessage()) : e.description();
}

}  // namespace

engine_t::engine_t(const std::string& language, bool allow_ui) {
  IUnknown* unknown = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_ScriptControl, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&unknown));
  if (SUCCEEDED(hr)) {
    // Takes over the reference from CoCreateInstance without adding one, so it is released at the
    // end of this block on success and failure alike. control_ gets its own reference from
    // QueryInterface.
    IUnknownPtr owned(unknown, false);
    hr = OleRun(unknown);
    if (SUCCEEDED(hr)) hr = unknown->QueryInterface(IScriptControl::iid(), reinterpret_cast<void**>(&control_));
  }
  if (FAILED(hr) && hr != E_NOINTERFACE) _com_issue_error(hr);
  // Without the interface these raise E_POINTER.
  control_->PutLanguage(language);
  control_->PutAllowUI(allow_ui ? VARIANT_TRUE : VARIANT_FALSE);
  control_->PutHeapLimit(heap_limit_default);
}

void engine_t::timeout_set(std::int32_t milliseconds) { control_->PutTimeout(milliseconds); }

void engine_t::heap_limit_set(std::int32_t bytes) { control_->PutHeapLimit(bytes); }

void engine_t::add(const std::string& code) {
  try {
    control_->AddCode(code);
  } catch (const _com_error& e) {
    throw ox::exception_t("ox::script::engine_t::add: " + failure_text(e));
  }
}

bool engine_t::file_add(const std::string& path) {
  std::string text;
  // An unreadable file is reported by false, but code the engine rejects throws from add.
  if (!ox::read_text_file(path, text)) return false;
  if (!text.empty() && text.back() != '\n') text += '\n';
  add(text);
  return true;
}

std::string engine_t::eval(const std::string& text) {
  try {
    _variant_t result = control_->Eval(text);
    result.ChangeType(VT_BSTR);
    // The flag makes _bstr_t copy the string; result still owns the original and frees it.
    return _bstr_t(result.bstrVal, true).str();
  } catch (const _com_error& e) {
    throw ox::exception_t("ox::script::engine_t::eval: " + failure_text(e));
  }
}

std::int32_t engine_t::eval(const std::string& text, std::int32_t default_value) {
  try {
    _variant_t result = control_->Eval(text);
    // Only a script Null gives the default. Other values are converted, so the string "12" yields
    // 12, and one that cannot be converted throws.
    if (result.vt == VT_NULL) return default_value;
    result.ChangeType(VT_I4);
    return result.lVal;
  } catch (const _com_error& e) {
    throw ox::exception_t("ox::script::engine_t::eval: " + failure_text(e));
  }
}

}  // namespace ox::script
