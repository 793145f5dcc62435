// Names of the document's base classes, their tables and members, one namespace per class that
// declares them. Code of the document model and the tools reaches classes and members only
// through these. Inline variables: every file that includes this header sees them constructed
// before its own static objects.
#pragma once

#include <string>

namespace doc {

namespace appearance_base {
inline const std::string class_name{"appearance_base"};
inline const std::string table_name{"appearance"};
inline const std::string attention{"attention"};
inline const std::string ghost{"ghost"};
inline const std::string error{"error"};
inline const std::string warning{"warning"};
}  // namespace appearance_base

namespace object_base {
inline const std::string class_name{"object_base"};
inline const std::string parent{"parent"};
inline const std::string redraw{"redraw"};
inline const std::string rc_add_left{"rc_add_left"};
inline const std::string rc_add_top{"rc_add_top"};
inline const std::string rc_add_right{"rc_add_right"};
inline const std::string rc_add_bottom{"rc_add_bottom"};
inline const std::string z_order{"z_order"};
inline const std::string flags{"flags"};
inline const std::string layers{"layers"};
// Declared by the class schema files on concrete object classes: the draw function.
inline const std::string on_paint{"on_paint"};
}  // namespace object_base

namespace polygon {
inline const std::string class_name{"polygon"};
inline const std::string parent{"parent"};
inline const std::string num_points{"num_points"};
inline const std::string index{"index"};
inline const std::string max_points{"max_points"};
// Point members are these prefixes followed by the point's number: "x0", "y0", ... "x7", "y7".
inline const std::string x_prefix{"x"};
inline const std::string y_prefix{"y"};
inline constexpr int point_count = 8;
}  // namespace polygon

namespace shape_base {
inline const std::string class_name{"shape_base"};
inline const std::string parent{"parent"};
// Declared by the class schema files: function references of a shape.
inline const std::string on_hit_test{"on_hit_test"};
inline const std::string on_draw_hilite{"on_draw_hilite"};
}  // namespace shape_base

namespace endpoint_base {
inline const std::string class_name{"endpoint_base"};
inline const std::string domain{"domain"};
inline const std::string direction{"direction"};
// Declared by the class schema files: what kind of connector an end point is.
inline const std::string type{"type"};
}  // namespace endpoint_base

namespace symbolpoint_base {
inline const std::string class_name{"symbolpoint_base"};
inline const std::string name{"name"};
inline const std::string name_last{"name_last"};
inline const std::string domain_last{"domain_last"};
inline const std::string system{"system"};
}  // namespace symbolpoint_base

namespace waypoint_base {
inline const std::string class_name{"waypoint_base"};
}  // namespace waypoint_base

namespace internalpoint_base {
inline const std::string class_name{"internalpoint_base"};
inline const std::string xpoint{"xpoint"};
}  // namespace internalpoint_base

namespace externalpoint_base {
inline const std::string class_name{"externalpoint_base"};
}  // namespace externalpoint_base

namespace segment_base {
inline const std::string class_name{"segment_base"};
inline const std::string first{"first"};
inline const std::string second{"second"};
// Declared by the class schema files on wire classes.
inline const std::string width{"width"};
inline const std::string first_style{"first_style"};
inline const std::string second_style{"second_style"};
}  // namespace segment_base

namespace controlpoint_base {
inline const std::string class_name{"controlpoint_base"};
inline const std::string segment{"segment"};
inline const std::string pt_add_x{"pt_add_x"};
inline const std::string pt_add_y{"pt_add_y"};
inline const std::string pt_mul_x{"pt_mul_x"};
inline const std::string pt_mul_y{"pt_mul_y"};
inline const std::string index{"index"};
inline const std::string force{"force"};
}  // namespace controlpoint_base

namespace page_base {
inline const std::string class_name{"page_base"};
// Older documents and schema files name the page class so.
inline const std::string alias{"container_base"};
inline const std::string parent{"parent"};
inline const std::string title{"title"};
inline const std::string color_rgb{"color_rgb"};
inline const std::string on_paint{"on_paint"};
inline const std::string image{"image"};
inline const std::string draw_style{"draw_style"};
inline const std::string index{"index"};
inline const std::string visible{"visible"};
inline const std::string lower_pane{"lower_pane"};
}  // namespace page_base

namespace root_page_cookie_base {
inline const std::string class_name{"root_page_cookie_base"};
inline const std::string parent{"parent"};
inline const std::string b_tab_visible{"b_tab_visible"};
}  // namespace root_page_cookie_base

namespace page_proxy_base {
inline const std::string class_name{"page_proxy_base"};
inline const std::string parent{"parent"};
inline const std::string page{"page"};
inline const std::string title{"title"};
inline const std::string index{"index"};
inline const std::string visible{"visible"};
inline const std::string lower_pane{"lower_pane"};
}  // namespace page_proxy_base

namespace page_lock_base {
inline const std::string class_name{"page_lock_base"};
inline const std::string parent{"parent"};
inline const std::string hash{"hash"};
inline const std::string authenticated{"authenticated"};
}  // namespace page_lock_base

namespace group {
inline const std::string class_name{"group"};
inline const std::string on_paint{"on_paint"};
}  // namespace group

}  // namespace doc
