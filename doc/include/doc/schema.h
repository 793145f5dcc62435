// The base classes of every design document.
#pragma once

namespace odb3 {
class context_t;
}

namespace doc {

// Creates the document's sixteen base classes in the context, with their tables, members, indexes,
// the alias "container_base" and the page, segment and symbol point monitors. Start-up calls it
// once, before the class schema files derive the concrete classes; a second call fails with the
// database's "already exists" error and leaves what was created in place.
void create_document_classes(odb3::context_t* context);

}  // namespace doc
