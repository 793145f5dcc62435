// The script control over duktape. One duktape heap per control; every call runs protected, so a
// script error never leaves the heap. The execution time-out check of duktape (compiled in, see
// CMakeLists.txt) asks the control whether its deadline has passed.
#include "plat/script_control.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <string>

#include "duktape.h"

namespace {

// JScript's error numbers in the control facility: syntax error, exception not caught.
constexpr HRESULT script_syntax_error = hresult_of(0x800A03EAu);
constexpr HRESULT script_runtime_error = hresult_of(0x800A139Eu);

// Stores the text beside the code and hands the code back, so a caller can report and return in
// one statement.
HRESULT fail(HRESULT hr, std::string description) {
  plat::com::set_error_description(std::move(description));
  return hr;
}

// A null BSTR counts as the empty string. The length comes from SysStringLen, so zero characters
// inside the text survive.
std::string text_of(BSTR b) { return b ? std::string(b, SysStringLen(b)) : std::string(); }

bool same_ignoring_case(const std::string& a, const char* b) {
  std::size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  // Both must end at the same place, otherwise a mere prefix would match.
  return i == a.size() && !b[i];
}

// Duktape requires that its fatal handler never returns, since the heap is unusable by then.
[[noreturn]] void fatal(void*, const char* message) {
  std::fprintf(stderr, "script engine fatal error: %s\n", message ? message : "");
  std::abort();
}

// Every block the engine allocates carries its size in front, so the heap's bytes can be counted
// against the limit.
union block_header_t {
  std::size_t size;
  // Pads the header to the strictest alignment, so the block that starts right behind it is
  // aligned for any ordinary type.
  std::max_align_t align;
};

void* heap_alloc(void* udata, duk_size_t size);
void* heap_realloc(void* udata, void* pointer, duk_size_t size);
void heap_free(void* udata, void* pointer);

class script_control_t final : public IScriptControl {
public:
  // Made once every member is, since the allocator reads the limit.
  script_control_t() { heap_ = duk_create_heap(heap_alloc, heap_realloc, heap_free, this, fatal); }
  // Destroying the heap calls heap_free for its blocks, which still updates heap_bytes_. That
  // works because the members outlive the destructor's body.
  ~script_control_t() {
    if (heap_) duk_destroy_heap(heap_);
  }
  bool ready() const { return heap_ != nullptr; }

  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IScriptControl::iid()) {
      *out = static_cast<IScriptControl*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    // Kept in a local, since no member may be read after the delete.
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT put_Language(BSTR language) override {
    std::string name = text_of(language);
    if (!same_ignoring_case(name, "JScript")) return fail(E_INVALIDARG, "Unsupported script language '" + name + "'");
    language_set_ = true;
    return S_OK;
  }

  HRESULT put_Timeout(LONG milliseconds) override {
    if (milliseconds < NoTimeout) return fail(E_INVALIDARG, "Invalid time-out " + std::to_string(milliseconds));
    timeout_ms_ = milliseconds;
    return S_OK;
  }

  HRESULT put_HeapLimit(LONG bytes) override {
    // The limit is looked at when the heap next grows. Lowering it below what is in use frees
    // nothing.
    if (bytes < NoHeapLimit) return fail(E_INVALIDARG, "Invalid heap limit " + std::to_string(bytes));
    heap_limit_ = bytes;
    return S_OK;
  }

  // Whether the heap may grow from its size by so many bytes; notes a refusal for the failure.
  bool heap_grant(std::size_t more) {
    // Counts the sizes the engine asked for, without the headers. With a limit of 1000 and 900 in
    // use, 100 more are granted and 101 are refused.
    if (heap_limit_ == NoHeapLimit || heap_bytes_ + more <= static_cast<std::size_t>(heap_limit_)) return true;
    heap_exhausted_ = true;
    return false;
  }
  // Sum of the sizes of the live blocks. It is public because the allocator functions outside the
  // class keep it up to date.
  std::size_t heap_bytes_ = 0;

  // Scripts here have no UI to allow or forbid.
  HRESULT put_AllowUI(VARIANT_BOOL) override { return S_OK; }

  HRESULT raw_AddCode(BSTR code) override {
    if (HRESULT hr = ready_check(); FAILED(hr)) return hr;
    std::string text = text_of(code);
    run_start();
    duk_set_top(heap_, 0);
    duk_int_t rc = duk_pcompile_lstring(heap_, 0, text.data(), text.size());
    // Runs just when compiling succeeded. Either step leaves its error on top of the stack, where
    // script_failure reads it.
    if (rc == 0) rc = duk_pcall(heap_, 0);
    HRESULT hr = rc == 0 ? S_OK : script_failure();
    // Drops the code's result. What the code defined globally stays in the heap for later calls.
    duk_set_top(heap_, 0);
    return hr;
  }

  HRESULT raw_Eval(BSTR expression, VARIANT* result) override {
    if (!result) return E_POINTER;
    // Done before any check that can fail, so the caller gets an empty variant with an error.
    VariantInit(result);
    if (HRESULT hr = ready_check(); FAILED(hr)) return hr;
    std::string text = text_of(expression);
    run_start();
    duk_set_top(heap_, 0);
    // The value must be converted before the stack is cleared, because its text belongs to the
    // engine.
    HRESULT hr = duk_peval_lstring(heap_, text.data(), text.size()) == 0 ? value_of_top(result) : script_failure();
    duk_set_top(heap_, 0);
    return hr;
  }

  bool timed_out() {
    if (timeout_ms_ == NoTimeout) return false;
    if (std::chrono::steady_clock::now() < deadline_) return false;
    // Remembered so that script_failure can tell a time-out from an error of the script's own.
    timed_out_ = true;
    return true;
  }

private:
  HRESULT ready_check() const {
    if (!language_set_) return fail(E_UNEXPECTED, "The script language is not set");
    return S_OK;
  }

  void run_start() {
    timed_out_ = false;
    heap_exhausted_ = false;
    // Each run gets the full time-out anew. A steady clock keeps changes of the system time from
    // moving the deadline.
    deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms_ < 0 ? 0 : timeout_ms_);
  }

  // The error on top of the stack as a failure with its text.
  HRESULT script_failure() {
    // The two limits come first because the engine reports them as script errors too, and the
    // caller should get their own codes.
    if (timed_out_)
      return fail(E_ABORT, "The script ran longer than its time-out of " + std::to_string(timeout_ms_) + " ms");
    if (heap_exhausted_)
      return fail(E_OUTOFMEMORY, "The script needed more than its heap limit of " + std::to_string(heap_limit_) +
                                     " bytes");
    duk_errcode_t code = duk_get_error_code(heap_, -1);
    // The safe variant is needed since turning a thrown object into text can run script code,
    // which may throw again outside a protected call.
    std::string text = duk_safe_to_string(heap_, -1);
    return fail(code == DUK_ERR_SYNTAX_ERROR ? script_syntax_error : script_runtime_error, text);
  }

  HRESULT value_of_top(VARIANT* out) {
    switch (duk_get_type(heap_, -1)) {
      case DUK_TYPE_UNDEFINED:
      case DUK_TYPE_NONE:
        out->vt = VT_EMPTY;
        return S_OK;
      case DUK_TYPE_NULL:
        out->vt = VT_NULL;
        return S_OK;
      case DUK_TYPE_BOOLEAN:
        out->vt = VT_BOOL;
        out->boolVal = duk_get_boolean(heap_, -1) ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
      case DUK_TYPE_NUMBER: {
        double d = duk_get_number(heap_, -1);
        // Whole numbers within LONG go out as integers: 3.0 becomes VT_I4 with 3, while 2.5, 1e20
        // and NaN stay VT_R8. The range test has to come before the cast, which is undefined for
        // values that do not fit.
        if (std::isfinite(d) && d == std::trunc(d) && d >= std::numeric_limits<LONG>::min() &&
            d <= std::numeric_limits<LONG>::max()) {
          out->vt = VT_I4;
          out->lVal = static_cast<LONG>(d);
        } else {
          out->vt = VT_R8;
          out->dblVal = d;
        }
        return S_OK;
      }
      default: {
        duk_size_t length = 0;
        const char* text = duk_is_string(heap_, -1) ? duk_get_lstring(heap_, -1, &length) : nullptr;
        // Anything that is not a string, such as an object, is turned into text in place on the
        // stack.
        if (!text) text = duk_safe_to_lstring(heap_, -1, &length);
        out->vt = VT_BSTR;
        out->bstrVal = SysAllocStringLen(text, static_cast<UINT>(length));
        // A null BSTR stands for the empty string, so it is a failure only when there was text to
        // copy.
        return out->bstrVal || length == 0 ? S_OK : E_OUTOFMEMORY;
      }
    }
  }

  std::atomic<ULONG> refs_{0};
  duk_context* heap_ = nullptr;
  bool language_set_ = false;
  // Ten seconds unless put_Timeout says otherwise.
  LONG timeout_ms_ = 10000;
  LONG heap_limit_ = NoHeapLimit;
  bool heap_exhausted_ = false;
  std::chrono::steady_clock::time_point deadline_;
  bool timed_out_ = false;
};

void* heap_alloc(void* udata, duk_size_t size) {
  auto* control = static_cast<script_control_t*>(udata);
  // Asked before malloc, so a refused request changes neither memory nor the count. Null is how
  // the engine learns that there is no memory.
  if (!control->heap_grant(size)) return nullptr;
  auto* header = static_cast<block_header_t*>(std::malloc(sizeof(block_header_t) + size));
  if (!header) return nullptr;
  header->size = size;
  control->heap_bytes_ += size;
  // The engine gets the address behind the header; heap_free and heap_realloc step back by one to
  // find it.
  return header + 1;
}

void heap_free(void* udata, void* pointer) {
  if (!pointer) return;
  auto* header = static_cast<block_header_t*>(pointer) - 1;
  static_cast<script_control_t*>(udata)->heap_bytes_ -= header->size;
  std::free(header);
}

void* heap_realloc(void* udata, void* pointer, duk_size_t size) {
  if (!pointer) return heap_alloc(udata, size);
  if (size == 0) {
    heap_free(udata, pointer);
    return nullptr;
  }
  auto* control = static_cast<script_control_t*>(udata);
  auto* header = static_cast<block_header_t*>(pointer) - 1;
  const std::size_t old_size = header->size;
  // Just the growth is asked for: going from 100 to 160 bytes needs a grant of 60, and shrinking
  // needs none.
  if (size > old_size && !control->heap_grant(size - old_size)) return nullptr;
  auto* moved = static_cast<block_header_t*>(std::realloc(header, sizeof(block_header_t) + size));
  // A failed realloc leaves the old block valid, so its header and the count must stay as they
  // are.
  if (!moved) return nullptr;
  moved->size = size;
  control->heap_bytes_ = control->heap_bytes_ - old_size + size;
  return moved + 1;
}

}  // namespace

// Called by duktape every few hundred thousand instructions with the heap's user data.
extern "C" duk_bool_t plat_script_timeout_check(void* udata) {
  // A nonzero answer makes duktape end the run with an error, which the protected call catches.
  return udata && static_cast<script_control_t*>(udata)->timed_out() ? 1 : 0;
}

namespace plat::com {

HRESULT create_script_control(REFIID riid, void** out) {
  auto* control = new script_control_t();
  // The count starts at 0, so this reference holds the object during QueryInterface. On success
  // the count goes 1, 2, 1 and the caller owns the last one. On failure Release brings it to 0 and
  // deletes the object.
  control->AddRef();
  HRESULT hr = control->ready() ? control->QueryInterface(riid, out) : E_OUTOFMEMORY;
  control->Release();
  return hr;
}

}  // namespace plat::com
