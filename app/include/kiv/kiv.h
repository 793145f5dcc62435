// The plug-in contract: the interfaces that the application hands to plug-in functions, and the
// entry points every plug-in exports. The application and every plug-in are compiled against
// this one header with one compiler and one standard library: plug-ins call the virtual
// operations in the order declared here and read and write the public members directly, and
// standard strings, lists, maps and vectors cross the boundary. Changing an order, a type or a
// member breaks every plug-in built before.
//
// Header-only: a plug-in needs nothing of the application to be built (target kiv_if).
#pragma once

#include "plat/types.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <list>
#include <map>
#include <string>
#include <vector>

namespace odb3 {
class context_t;
class instance_t;
}  // namespace odb3

namespace doc {
class container_t;
class viewer_t;
}  // namespace doc

namespace kiv {

using string_map_t = std::map<std::string, std::string>;
using string_list_t = std::list<std::string>;

// A point and a rectangle in the drawing and page coordinates of the operations below.
struct point_t {
  double x = 0;
  double y = 0;
};
struct rect_t {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// The holder of a reference-counted interface object (every interface here except the event and
// the drawing object). Objects are made with a count of 0; the first holder raises it to 1 and
// the last release deletes the object. Operations take holders by value and return them by
// value. Counts are plain integers: an object and its holders stay on one thread.
template <class T>
class ref_t {
public:
  ref_t() = default;
  ref_t(T* object) : object_(object) {  // implicit: operations return new objects as holders
    if (object_) object_->add_ref();
  }
  ref_t(const ref_t& other) : ref_t(other.object_) {}
  ref_t(ref_t&& other) noexcept : object_(other.object_) { other.object_ = nullptr; }
  ~ref_t() {
    if (object_) object_->release();
  }
  // Takes the new reference before giving up the old one, so assigning an object to itself is safe.
  ref_t& operator=(const ref_t& other) {
    if (other.object_) other.object_->add_ref();
    T* old = object_;
    object_ = other.object_;
    if (old) old->release();
    return *this;
  }
  ref_t& operator=(ref_t&& other) noexcept {
    if (this != &other) {
      T* old = object_;
      object_ = other.object_;
      other.object_ = nullptr;
      if (old) old->release();
    }
    return *this;
  }

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  T& operator*() const { return *object_; }
  explicit operator bool() const { return object_ != nullptr; }

private:
  T* object_ = nullptr;
};

class application_if;
class window_if;
class pref_manager_if;
class pref_item_map_if;
class context_if;
class instance_if;

using instance_ref_t = ref_t<instance_if>;
using instance_vector_t = std::vector<instance_ref_t>;

// ---- the event: the argument and result record of every call of a named function -----------
//
// Built by the host on its stack for one call or one chain of calls; a plug-in never creates,
// keeps or deletes one. Not reference counted.
class event_if {
public:
  virtual ~event_if() = default;                                          // slot 0
  virtual ref_t<application_if> get_application() = 0;                    // 1
  virtual void select(instance_ref_t instance) = 0;                       // 2
  virtual void detach_viewer() = 0;                                       // 3
  virtual void clear_selection() = 0;                                     // 4
  virtual instance_ref_t get_page() = 0;                                  // 5
  virtual instance_ref_t get_instance() = 0;                              // 6
  virtual odb3::instance_t* get_odb3_instance() = 0;                      // 7
  virtual void set_instance(instance_ref_t instance) = 0;                 // 8
  virtual ref_t<context_if> get_context() = 0;                            // 9
  virtual odb3::context_t* get_odb3_context() = 0;                        // 10
  // sorted: by position on the page, top to bottom and left to right; groups give their members.
  virtual instance_vector_t get_selection(bool sorted) = 0;               // 11
  // A count of the caller's named-value table (connection-domain functions); 0 without one.
  virtual std::int32_t get_named(const std::string& name) = 0;            // 12
  // Runs another function reference with this same event.
  virtual void execute(const std::string& reference) = 0;                 // 13
  virtual ref_t<window_if> get_window() = 0;                              // 14
  // The instances a hit test of the event's viewer finds at a page point; empty without one.
  virtual instance_vector_t find_at_point(const point_t& page_point) = 0;  // 15

  double values[8] = {0, 0, 0, 0, 0, 0, 0, 0};  // 4,5 and 6,7: first and second page point
  bool result = false;                          // success or answer
  std::string argument;
  string_map_t environment;                     // the call's arguments, shared along a chain
  string_map_t results;                         // what a handler hands back to a chaining caller
  // Set by a menu-update handler for the item it serves.
  std::string text;
  bool checked = false;
  bool enabled = false;
  // Tool scripts: result code 0 to 3, cursor (null keeps it), dragging flag, key of a key input.
  std::int32_t tool_code = 0;
  HCURSOR tool_cursor = nullptr;
  bool tool_dragging = false;
  std::int32_t key = 0;

protected:
  event_if() = default;
  event_if(const event_if&) = delete;
  event_if& operator=(const event_if&) = delete;
};

// ---- the application -------------------------------------------------------------------------

class application_if {
public:
  virtual ~application_if() = default;                                                      // 0
  virtual void add_ref() = 0;                                                               // 1
  virtual void release() = 0;                                                               // 2
  virtual void print(const std::string& text) = 0;                                          // 3
  virtual void print_line(const std::string& text) = 0;                                     // 4
  // Runs a reference with a fresh event whose environment and results are copies of args.
  virtual void execute(const std::string& reference, string_map_t& args) = 0;               // 5
  // Adds a menu file's entries to a named window's menu bar; 0 when that fails.
  virtual int load_menu(const std::string& window_name, std::int32_t ignored,
                        const std::string& menu_file) = 0;                                  // 6
  // A timer that runs the reference every period; ids count up from 0.
  virtual std::int32_t set_timer(const std::string& reference, std::int32_t period_ms) = 0;  // 7
  virtual void kill_timer(std::int32_t id) = 0;                                             // 8
  virtual ref_t<window_if> get_window(const std::string& name) = 0;                         // 9
  virtual ref_t<pref_manager_if> get_environment() = 0;                                     // 10
  virtual ref_t<pref_manager_if> get_personality() = 0;                                     // 11
  virtual ref_t<pref_manager_if> get_preferences() = 0;                                     // 12
  virtual doc::container_t* find_child_window(odb3::instance_t* holder) = 0;                 // 13
  // The first open viewer of the page; read only its window handle (viewer_window below).
  virtual doc::viewer_t* find_viewer(odb3::instance_t* page) = 0;                            // 14

  std::string program_folder;  // ends with a separator
  std::string data_folder;     // shared product data, ends with a separator

protected:
  application_if() = default;
  application_if(const application_if&) = delete;
  application_if& operator=(const application_if&) = delete;
};

// The window handle of a viewer from find_viewer: the pointer-sized word right after the
// object's interface table pointer. The one offset into a host object a plug-in may rely on.
inline constexpr std::size_t viewer_window_offset = sizeof(void*);
inline HWND viewer_window(const doc::viewer_t* viewer) {
  if (!viewer) return nullptr;
  HWND hwnd;
  std::memcpy(&hwnd, reinterpret_cast<const unsigned char*>(viewer) + viewer_window_offset, sizeof hwnd);
  return hwnd;
}

// ---- one host window -------------------------------------------------------------------------

class window_if {
public:
  virtual ~window_if() = default;                                                // 0
  virtual void add_ref() = 0;                                                    // 1
  virtual void release() = 0;                                                    // 2
  // Hands a configuration text to the window's own text command.
  virtual void configure(const std::string& text) = 0;                           // 3
  // args: "key:value;" pairs. Runs the command on the window at once.
  virtual void execute_command(const std::string& label, const std::string& command,
                               const std::string& args) = 0;                     // 4
  // Enters a command for later send_command or post_command; it goes with the last release.
  virtual std::int32_t add_command(const std::string& label, const std::string& command,
                                   const std::string& args) = 0;                 // 5
  virtual int remove_command(std::int32_t id) = 0;                               // 6
  // The only two operations a plug-in thread may call.
  virtual LRESULT send_command(std::int32_t id) = 0;                             // 7
  virtual BOOL post_command(std::int32_t id) = 0;                                // 8

  HWND hwnd = nullptr;

protected:
  window_if() = default;
  window_if(const window_if&) = delete;
  window_if& operator=(const window_if&) = delete;
};

// ---- settings --------------------------------------------------------------------------------

class pref_manager_if {
public:
  virtual ~pref_manager_if() = default;                                               // 0
  virtual void add_ref() = 0;                                                         // 1
  virtual void release() = 0;                                                         // 2
  virtual void set(const std::string& key, const std::string& value) = 0;             // 3
  virtual std::string get(const std::string& key, const std::string& default_value) = 0;  // 4
  // Owned by the manager, created empty when absent; changes change the setting.
  virtual string_list_t* get_list(const std::string& name) = 0;                       // 5
  virtual ref_t<pref_item_map_if> get_map(const std::string& section) = 0;            // 6
  virtual ref_t<pref_item_map_if> get_root_map() = 0;                                 // 7
  virtual void save() = 0;                                                            // 8

protected:
  pref_manager_if() = default;
  pref_manager_if(const pref_manager_if&) = delete;
  pref_manager_if& operator=(const pref_manager_if&) = delete;
};

class pref_item_map_if {
public:
  virtual ~pref_item_map_if() = default;                                              // 0
  virtual void add_ref() = 0;                                                         // 1
  virtual void release() = 0;                                                         // 2
  virtual string_list_t get_keys() = 0;                                               // 3
  virtual void set(const std::string& key, const std::string& value) = 0;             // 4
  virtual std::string get(const std::string& key, const std::string& default_value) = 0;  // 5

protected:
  pref_item_map_if() = default;
  pref_item_map_if(const pref_item_map_if&) = delete;
  pref_item_map_if& operator=(const pref_item_map_if&) = delete;
};

// ---- the document ----------------------------------------------------------------------------
//
// Searches name a table that must exist and answer in table order, each element a new instance
// object.
class context_if {
public:
  virtual ~context_if() = default;                                                          // 0
  virtual void add_ref() = 0;                                                               // 1
  virtual void release() = 0;                                                               // 2
  virtual instance_ref_t get_root() = 0;                                                    // 3
  virtual instance_ref_t create_instance(const std::string& class_name) = 0;                // 4
  virtual void unwatch(instance_ref_t instance) = 0;                                        // 5
  // With member names: runs the reference when one of them changes; without: on removal.
  virtual void watch(instance_ref_t instance, string_list_t& members,
                     const std::string& reference) = 0;                                     // 6
  virtual void reset_attention(bool ghost) = 0;                                             // 7
  virtual void locate(instance_vector_t instances, bool mark) = 0;                          // 8
  virtual instance_vector_t find_equal(const std::string& table, const std::string& member,
                                       std::int32_t value) = 0;                             // 9
  virtual instance_vector_t find_equal_to_string(const std::string& table, const std::string& member,
                                                 const std::string& value) = 0;             // 10
  virtual instance_vector_t find_all(const std::string& table) = 0;                         // 11
  virtual instance_vector_t find_equal_to_instance(const std::string& table, const std::string& member,
                                                   instance_ref_t instance) = 0;            // 12
  virtual instance_vector_t find_equal_to_any(const std::string& table, const std::string& member,
                                              instance_vector_t& instances, bool recursive) = 0;  // 13
  virtual std::int32_t get_undo_count() = 0;                                                // 14
  virtual bool is_modified() = 0;                                                           // 15
  virtual bool is_loading() = 0;                                                            // 16
  virtual void begin_operation(const std::string& description) = 0;                         // 17
  virtual void abort_operation() = 0;                                                       // 18
  virtual void commit_operation() = 0;                                                      // 19
  virtual void remove_all() = 0;                                                            // 20
  virtual void flush_undo() = 0;                                                            // 21
  virtual void add_class_monitor(const std::string& class_name, const std::string& on_create,
                                 const std::string& on_destroy, const std::string& on_change,
                                 string_list_t& members) = 0;                               // 22
  virtual void set_all(const std::string& table, const std::string& member,
                       const std::string& value) = 0;                                       // 23
  virtual void set_recursive(instance_ref_t instance, const std::string& member, bool value) = 0;  // 24
  virtual void set_flag_all(const std::string& member, bool value) = 0;                     // 25
  virtual instance_vector_t get_segment_ends(instance_ref_t segment) = 0;                   // 26
  virtual instance_vector_t get_segments(instance_ref_t end_point) = 0;                     // 27
  virtual instance_vector_t trace_net(std::int32_t flags, instance_ref_t first,
                                      instance_ref_t second) = 0;                           // 28

protected:
  context_if() = default;
  context_if(const context_if&) = delete;
  context_if& operator=(const context_if&) = delete;
};

// One object of the document; it may wrap no object (is_valid false), which every operation but
// is_valid, get_odb3_instance and get_odb3_pointer requires.
class instance_if {
public:
  virtual ~instance_if() = default;                                                   // 0
  virtual void add_ref() = 0;                                                         // 1
  virtual void release() = 0;                                                         // 2
  virtual bool has_member(const std::string& member) = 0;                             // 3
  virtual bool is_valid() = 0;                                                        // 4
  virtual void insert() = 0;                                                          // 5
  virtual void remove() = 0;                                                          // 6
  virtual odb3::instance_t* get_odb3_instance() = 0;                                  // 7
  virtual std::string get_class_name() = 0;                                           // 8
  virtual void set_instance(const std::string& member, instance_ref_t instance) = 0;  // 9
  virtual void set_string(const std::string& member, const std::string& value) = 0;   // 10
  virtual void set_double(const std::string& member, double value) = 0;               // 11
  virtual void set_int(const std::string& member, std::int32_t value) = 0;            // 12
  virtual std::int32_t get_int(const std::string& member) = 0;                        // 13
  virtual double get_double(const std::string& member) = 0;                           // 14
  virtual std::string get_string(const std::string& member) = 0;                      // 15
  virtual instance_ref_t get_instance(const std::string& member) = 0;                 // 16
  virtual bool get_bool(const std::string& member) = 0;                               // 17
  virtual bool is_kind_of(const std::string& class_name) = 0;                         // 18
  virtual bool is_inserted() = 0;                                                     // 19
  virtual odb3::instance_t* get_odb3_pointer() = 0;                                   // 20
  // As set_double and set_string, for a value the document takes as its own state rather than as
  // an edit (what a server reports): in an operation or not, no undo step records it and no
  // change handler runs for it; observers hear of it at the next commit.
  virtual void set_double_untracked(const std::string& member, double value) = 0;               // 21
  virtual void set_string_untracked(const std::string& member, const std::string& value) = 0;  // 22

protected:
  instance_if() = default;
  instance_if(const instance_if&) = delete;
  instance_if& operator=(const instance_if&) = delete;
};

// ---- drawing ---------------------------------------------------------------------------------
//
// The drawing object handed to a draw function; on the host's stack for one call, not reference
// counted. Colours are COLORREF values, alphas 0 to 255. Every shape operation ends with
// `relative`: true takes points and rectangles as fractions of bounds (0,0,1,1 is the bounds),
// false as drawing coordinates.
class draw_if {
public:
  virtual ~draw_if() = default;                                                            // 0
  virtual ref_t<context_if> get_context() = 0;                                             // 1
  virtual instance_ref_t get_instance() = 0;                                               // 2
  virtual void draw(const std::string& reference) = 0;                                     // 3
  virtual void set_pen(std::int32_t width, COLORREF colour) = 0;                           // 4
  virtual void set_brush(COLORREF colour) = 0;                                             // 5
  virtual void set_font(const std::string& face, std::int32_t size, std::int32_t style) = 0;  // 6
  virtual void set_brush_alpha(COLORREF colour, std::int32_t alpha) = 0;                   // 7
  virtual void set_pen_alpha(std::int32_t width, COLORREF colour, std::int32_t alpha) = 0;  // 8
  virtual void set_brush_gradient_alpha(const point_t& from, const point_t& to, COLORREF from_colour,
                                        std::int32_t from_alpha, COLORREF to_colour, std::int32_t to_alpha,
                                        bool relative) = 0;                                // 9
  virtual void set_brush_gradient(const point_t& from, const point_t& to, COLORREF from_colour,
                                  COLORREF to_colour, bool relative) = 0;                  // 10
  // Alignments 0 near, 1 centre, 2 far; shrink keeps one line and scales the font down to fit.
  virtual void draw_text(const std::string& text, const rect_t& rect, std::int32_t horizontal,
                         std::int32_t vertical, bool shrink, bool wrap, bool relative) = 0;  // 11
  virtual void draw_line(const point_t& from, const point_t& to, bool relative) = 0;       // 12
  virtual void draw_ellipse(const rect_t& rect, bool relative) = 0;                        // 13
  virtual void fill_ellipse(const rect_t& rect, bool relative) = 0;                        // 14
  virtual void draw_rectangle(const rect_t& rect, bool relative) = 0;                      // 15
  virtual void fill_rectangle(const rect_t& rect, bool relative) = 0;                      // 16
  virtual void draw_round_rectangle(const rect_t& rect, double radius_x, double radius_y,
                                    bool relative) = 0;                                    // 17
  virtual void fill_round_rectangle(const rect_t& rect, double radius_x, double radius_y,
                                    bool relative) = 0;                                    // 18
  virtual void draw_polygon(const std::vector<point_t>& points, bool relative) = 0;        // 19
  virtual void fill_polygon(const std::vector<point_t>& points, bool relative) = 0;        // 20
  virtual void draw_beziers(const std::vector<point_t>& points, bool relative) = 0;        // 21
  virtual void fill_beziers(const std::vector<point_t>& points, bool relative) = 0;        // 22
  virtual void draw_lines(const std::vector<point_t>& points, bool relative) = 0;          // 23
  virtual void draw_image(const std::string& image, const rect_t& rect, bool relative) = 0;  // 24
  virtual void fill_texture(const std::string& image, const rect_t& rect, bool relative) = 0;  // 25
  virtual void fill_translucent(const rect_t& rect, bool relative) = 0;                    // 26
  virtual void draw_shading(const rect_t& rect, std::int32_t count, double strength, bool raised,
                            bool sunken, bool relative) = 0;                               // 27
  virtual void fill_shape() = 0;                                                           // 28
  virtual void draw_shape() = 0;                                                           // 29
  virtual void draw_noise(const rect_t& rect, COLORREF colour, DWORD grey, std::int32_t seed,
                          bool relative) = 0;                                              // 30
  virtual void fill_vertical_gradient(const rect_t& rect, COLORREF top, COLORREF bottom,
                                      bool relative) = 0;                                  // 31
  virtual void draw_star(const rect_t& rect, double inner_ratio, std::int32_t points, double start_angle,
                         bool relative) = 0;                                               // 32

  rect_t bounds;            // of the drawn object, in drawing coordinates
  string_map_t attributes;  // empty; the host never reads or writes it

protected:
  draw_if() = default;
  draw_if(const draw_if&) = delete;
  draw_if& operator=(const draw_if&) = delete;
};

// ---- plug-in entry points --------------------------------------------------------------------
//
// Every plug-in exports, with C linkage, cpp_event_func_get and cpp_draw_func_get: each takes a
// function name and returns the function registered under it, or null.
using event_func_t = void (*)(event_if* event);
using draw_func_t = void (*)(draw_if* drawing);
using event_func_get_t = event_func_t (*)(const char* name);
using draw_func_get_t = draw_func_t (*)(const char* name);

inline constexpr const char* event_func_get_name = "cpp_event_func_get";
inline constexpr const char* draw_func_get_name = "cpp_draw_func_get";

// A plug-in may export a third, cpp_event_func_flags_get: the flags its event handler of that name
// was registered with (0 for an unknown name). A plug-in without it registered every handler
// without flags.
using event_func_flags_get_t = std::uint32_t (*)(const char* name);
inline constexpr const char* event_func_flags_get_name = "cpp_event_func_flags_get";

// The handler may run for a reference read from a document (a design's objects, a pasted file, a
// user device), and for what runs while one does: it draws, hit-tests or operates a control and
// does nothing else. A handler without it runs only for the configuration's references (menus,
// tool bar, keys, the personality's lists, the class schema) and the plug-ins' own.
inline constexpr std::uint32_t func_runs_from_document = 1;

}  // namespace kiv

// Marks the exports of a plug-in built with hidden visibility.
#define KIV_EXPORT extern "C" __attribute__((visibility("default")))
