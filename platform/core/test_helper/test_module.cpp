// A loadable library for the dynamic-library tests: counts its entry point's calls, notes whether
// its static initialisers had run at attach, and can be told to refuse the attach.
#include "plat/dll.h"

namespace {

bool initialised = false;
struct initialiser_t {
  initialiser_t() { initialised = true; }
} initialiser;

bool initialised_at_attach = false;
int calls[2] = {0, 0};  // by reason: detach, attach
BOOL attach_answer = TRUE;

}  // namespace

#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT BOOL DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason > DLL_PROCESS_ATTACH) return TRUE;
  if (reason == DLL_PROCESS_ATTACH) initialised_at_attach = initialised;
  ++calls[reason];
  return reason == DLL_PROCESS_ATTACH ? attach_answer : TRUE;
}

EXPORT bool test_module_initialised_at_attach() { return initialised_at_attach; }
EXPORT int test_module_calls(DWORD reason) { return calls[reason]; }
EXPORT void test_module_refuse_attach() { attach_answer = FALSE; }
