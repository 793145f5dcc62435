// Enhanced metafiles on the per-user clipboard. A metafile is a cairo recording; it is stored as a
// cairo script of that recording, which the receiving process replays into a new recording.
//
// Stored form (integers little-endian):
//   offset  size  field
//        0     8  magic "OXEMF\x01\r\n" (the 0x01 is the format's version)
//        8    16  bounds: left, top, right, bottom as int32, device pixels at 96 per inch
//       24     8  origin: x, y as int32, the device pixel the script's (0, 0) stands for; the
//                 replayed picture keeps the script's coordinates, with its bounds moved to match
//       32     8  payload length, uint64
//       40     8  FNV-1a 64-bit hash of the payload
//       48     n  payload: a cairo script (binary mode) of the recording
// Bytes that fail any check (length, magic, bounds, hash) are refused before the script runs.
#include "clipboard_emf.h"
#include "gdi_internal.h"

#include "plat/clipboard.h"

#include <cairo-script-interpreter.h>
#include <cairo-script.h>

#include <cstring>

namespace plat::gdi {

namespace {

constexpr char magic[8] = {'O', 'X', 'E', 'M', 'F', 0x01, '\r', '\n'};
constexpr std::size_t header_size = 48;
constexpr LONG max_extent = 1 << 15;

std::uint64_t fnv1a(const char* data, std::size_t size) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (std::size_t i = 0; i < size; ++i) h = (h ^ static_cast<unsigned char>(data[i])) * 0x100000001b3ull;
  return h;
}

template <class T>
void put(std::string& out, T value) {
  for (std::size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<char>((static_cast<std::uint64_t>(value) >> (8 * i)) & 0xFF));
}

template <class T>
T take(const std::string& in, std::size_t at) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) v |= static_cast<std::uint64_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
  return static_cast<T>(v);
}

bool sane(const RECT& r) {
  return r.left > -max_extent && r.top > -max_extent && r.right < max_extent && r.bottom < max_extent &&
         r.right > r.left && r.bottom > r.top;
}

cairo_status_t append(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// The replay's surfaces are recordings; the first one made is the picture itself, in the script's
// coordinates (its (0, 0) stands for the origin).
struct replay_t {
  cairo_surface_t* picture = nullptr;
};

cairo_surface_t* create_recording(void* closure, cairo_content_t content, double width, double height, long) {
  auto* replay = static_cast<replay_t*>(closure);
  cairo_surface_t* s;
  if (width > 0 && height > 0 && width <= max_extent && height <= max_extent) {
    const cairo_rectangle_t extents{0, 0, width, height};
    s = cairo_recording_surface_create(content, &extents);
  } else {
    s = cairo_recording_surface_create(content, nullptr);
  }
  if (!replay->picture) replay->picture = cairo_surface_reference(s);
  return s;
}

}  // namespace

bool metafile_to_bytes(HENHMETAFILE handle, std::string& bytes) {
  auto m = get<metafile_t>(handle);
  if (!m || !m->recording || !sane(m->bounds)) return false;
  cairo_rectangle_t extents{};
  if (!cairo_recording_surface_get_extents(m->recording, &extents)) return false;  // ours are bounded
  // The script device stays attached to the surfaces it has written until they go, which may be
  // after this call (the metafile's own recording): its output buffer lives as long as the device.
  auto* output = new std::string;
  cairo_device_t* device = cairo_script_create_for_stream(append, output);
  static const cairo_user_data_key_t output_key{};
  if (cairo_device_set_user_data(device, &output_key, output, [](void* p) { delete static_cast<std::string*>(p); }) !=
      CAIRO_STATUS_SUCCESS) {
    delete output;
    cairo_device_destroy(device);
    return false;
  }
  cairo_script_set_mode(device, CAIRO_SCRIPT_MODE_BINARY);
  cairo_status_t status = cairo_script_from_recording_surface(device, m->recording);
  cairo_device_finish(device);
  if (status == CAIRO_STATUS_SUCCESS) status = cairo_device_status(device);
  const std::string script = *output;
  cairo_device_destroy(device);
  if (status != CAIRO_STATUS_SUCCESS) return false;

  bytes.assign(magic, sizeof magic);
  put<std::int32_t>(bytes, m->bounds.left);
  put<std::int32_t>(bytes, m->bounds.top);
  put<std::int32_t>(bytes, m->bounds.right);
  put<std::int32_t>(bytes, m->bounds.bottom);
  put<std::int32_t>(bytes, static_cast<std::int32_t>(extents.x));
  put<std::int32_t>(bytes, static_cast<std::int32_t>(extents.y));
  put<std::uint64_t>(bytes, script.size());
  put<std::uint64_t>(bytes, fnv1a(script.data(), script.size()));
  bytes += script;
  return true;
}

HENHMETAFILE metafile_from_bytes(const std::string& bytes) {
  if (bytes.size() < header_size || std::memcmp(bytes.data(), magic, sizeof magic) != 0) return nullptr;
  const RECT bounds{take<std::int32_t>(bytes, 8), take<std::int32_t>(bytes, 12), take<std::int32_t>(bytes, 16),
                    take<std::int32_t>(bytes, 20)};
  const POINT origin{take<std::int32_t>(bytes, 24), take<std::int32_t>(bytes, 28)};
  const auto length = take<std::uint64_t>(bytes, 32);
  if (!sane(bounds) || origin.x <= -max_extent || origin.y <= -max_extent || origin.x >= max_extent ||
      origin.y >= max_extent || length != bytes.size() - header_size || length > static_cast<std::uint64_t>(INT32_MAX))
    return nullptr;
  const char* script = bytes.data() + header_size;
  if (take<std::uint64_t>(bytes, 40) != fnv1a(script, length)) return nullptr;

  replay_t replay;
  cairo_script_interpreter_t* interpreter = cairo_script_interpreter_create();
  cairo_script_interpreter_hooks_t hooks{};
  hooks.closure = &replay;
  hooks.surface_create = create_recording;
  cairo_script_interpreter_install_hooks(interpreter, &hooks);
  cairo_status_t status = cairo_script_interpreter_feed_string(interpreter, script, static_cast<int>(length));
  const cairo_status_t finished = cairo_script_interpreter_finish(interpreter);
  const cairo_status_t destroyed = cairo_script_interpreter_destroy(interpreter);
  if (status == CAIRO_STATUS_SUCCESS) status = finished != CAIRO_STATUS_SUCCESS ? finished : destroyed;
  // A recording with nothing in it is scripted without a surface: an empty picture.
  if (status == CAIRO_STATUS_SUCCESS && !replay.picture) replay.picture = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr);
  if (status != CAIRO_STATUS_SUCCESS || cairo_surface_status(replay.picture) != CAIRO_STATUS_SUCCESS) {
    if (replay.picture) cairo_surface_destroy(replay.picture);
    return nullptr;
  }
  // The picture keeps the script's coordinates, so its bounds move with them: the same part of
  // the drawing, of the same size, is played.
  auto m = std::make_shared<metafile_t>();
  m->recording = replay.picture;
  m->bounds = {bounds.left - origin.x, bounds.top - origin.y, bounds.right - origin.x, bounds.bottom - origin.y};
  return static_cast<HENHMETAFILE>(insert_object(m));
}

namespace {

// Every process that links the GUI layer can put metafiles on the clipboard and take them off.
[[maybe_unused]] const bool registered = [] {
  plat::clipboard::register_converter(
      CF_ENHMETAFILE, {[](HANDLE h, std::string& bytes) { return metafile_to_bytes(static_cast<HENHMETAFILE>(h), bytes); },
                       [](const std::string& bytes) -> HANDLE { return metafile_from_bytes(bytes); },
                       [](HANDLE h) { DeleteEnhMetaFile(static_cast<HENHMETAFILE>(h)); }});
  return true;
}();

}  // namespace

}  // namespace plat::gdi
