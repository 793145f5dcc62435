// The start-up step that prepares the application's document, and the attention mark that
// locating gives an instance.
#pragma once

namespace odb3 {
class context_t;
class instance_t;
}  // namespace odb3

namespace doc {

// On the application's document: installs the script hook, creates the document classes, sets
// the undo limit from the preference "undo_limit" (default 100; a negative or non-numeric value
// gets a console line and the default) and loads the personality's "class_xml" schema files with
// the "class_search_paths" folders, all relative to the program folder. A schema file that fails
// gets a console line from its loader and the others are still loaded; false when any failed.
bool setup_database();
// The preference "undo_limit" as a count of steps: 100 when absent, and with a console line when
// it is not a plain non-negative decimal number.
int undo_limit_setting();

// For an instance whose class has "attention": "ghost" false on it and every object below it, then
// "attention" true on it.
void mark_attention(odb3::context_t* context, odb3::instance_t* instance);

}  // namespace doc
