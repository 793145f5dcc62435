// The one registration module: every built-in tool prototype and document command enters its
// registry here, during static initialisation.
#include "doc/tool_caret.h"

namespace doc {
namespace {

const tool_registrar_t tools[] = {
    {"caret", new tool_caret_t(nullptr, false)},
    {"stealth_caret", new tool_caret_t(nullptr, true)},
    {"charged_cursor", new tool_charged_cursor_t(nullptr)},
};

const cmd::command_registrar_t<viewer_t*> commands[] = {
    {"charged_cursor", new command_charged_cursor_t},
    {"charged_cursor_again", new command_charged_cursor_again_t},
};

}  // namespace
}  // namespace doc
