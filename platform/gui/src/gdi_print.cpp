// Printing to PDF files and enhanced metafiles recorded on cairo recording surfaces.
#include "clipboard_emf.h"
#include "gdi_internal.h"

#include "plat/base.h"
#include "plat/save_file.h"

#include <cairo-pdf.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace plat::gdi {

// Both halves work through a dc_t found by its handle. A printer DC starts with only page metrics
// and default objects; StartDocA gives it a PDF surface that streams into a pending file,
// StartPage and EndPage bracket each page, and EndDoc commits the file while AbortDoc drops it.
// The doc_started and page_started flags enforce that order, and calls out of turn return -1. A
// metafile DC records drawing until CloseEnhMetaFile hands the recording to a metafile_t, which
// PlayEnhMetaFile scales into a rectangle of another DC.
metafile_t::~metafile_t() {
  if (recording) cairo_surface_destroy(recording);
}

// Creates neither file nor surface, so the DC has nothing to draw on before StartDocA. A null path
// is accepted, but StartDocA must then be given one in lpszOutput.
HDC create_pdf_printer_dc(const char* pdf_path, double width_mm, double height_mm, int dpi) {
  if (width_mm <= 0 || height_mm <= 0 || dpi <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto d = std::make_shared<dc_t>();
  d->dc_kind = dc_kind_t::printer;
  d->pdf_path = pdf_path ? pdf_path : "";
  // Millimetres go through inches to points: 210 mm becomes about 595.28 pt, and 600 dpi gives
  // about 8.33 units per point.
  d->page_width_pt = width_mm / 25.4 * 72.0;
  d->page_height_pt = height_mm / 25.4 * 72.0;
  d->units_per_point = dpi / 72.0;
  d->pen = stock_pen(BLACK_PEN);
  d->brush = stock_brush(WHITE_BRUSH);
  d->font = stock_font(SYSTEM_FONT);
  return static_cast<HDC>(insert_object(d));
}

namespace {

std::shared_ptr<dc_t> printer_of(HDC dc) {
  auto d = dc_of(dc);
  if (d && d->dc_kind != dc_kind_t::printer) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return d;
}

// The pixels a recording touched, rounded outward and kept inside its frame; one pixel at the
// frame's corner when nothing was drawn, so the picture always has a size.
RECT drawn_bounds(cairo_surface_t* recording, const RECT& frame) {
  double x = 0, y = 0, w = 0, h = 0;
  cairo_recording_surface_ink_extents(recording, &x, &y, &w, &h);
  // RECT's right and bottom are exclusive, hence floor and ceil: ink from 10.3 to 15.5 covers
  // pixels 10 up to 16.
  RECT r{static_cast<LONG>(std::floor(x)), static_cast<LONG>(std::floor(y)), static_cast<LONG>(std::ceil(x + w)),
         static_cast<LONG>(std::ceil(y + h))};
  r = {std::max(r.left, frame.left), std::max(r.top, frame.top), std::min(r.right, frame.right),
       std::min(r.bottom, frame.bottom)};
  // The last two tests catch ink that lies wholly outside the frame, where clamping leaves an
  // inverted or empty rectangle.
  if (w <= 0 || h <= 0 || r.right <= r.left || r.bottom <= r.top) r = {frame.left, frame.top, frame.left + 1, frame.top + 1};
  return r;
}

// The closure is the file_save_t given to StartDocA's surface. A failed write becomes a surface
// status, which EndDoc reads later.
cairo_status_t write_pdf(void* closure, const unsigned char* data, unsigned int length) {
  return static_cast<plat::file_save_t*>(closure)->write(data, length) ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

}  // namespace

}  // namespace plat::gdi

using namespace plat::gdi;

int StartDocA(HDC dc, const DOCINFOA* info) {
  auto d = printer_of(dc);
  if (!d || d->doc_started) return -1;
  // The output name replaces the stored path for good, so a later document on this DC uses it too
  // unless it names another.
  if (info && info->lpszOutput && *info->lpszOutput) d->pdf_path = info->lpszOutput;
  if (d->pdf_path.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  // A failed or aborted print never leaves half a file, nor replaces a read-only one.
  auto file = std::make_unique<plat::file_save_t>();
  if (!file->open(d->pdf_path)) return -1;
  // The surface keeps a raw pointer to the file, so the file must outlive it. Moving the
  // unique_ptr into the DC below leaves that address unchanged.
  cairo_surface_t* s = cairo_pdf_surface_create_for_stream(write_pdf, file.get(), d->page_width_pt, d->page_height_pt);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return -1;
  }
  d->pdf_file = std::move(file);
  if (info && info->lpszDocName) cairo_pdf_surface_set_metadata(s, CAIRO_PDF_METADATA_TITLE, info->lpszDocName);
  d->surface = s;
  d->owns_surface = true;
  d->doc_started = true;
  d->pages = 0;
  return 1;
}

int StartPage(HDC dc) {
  auto d = printer_of(dc);
  if (!d || !d->doc_started || d->page_started) return -1;
  d->page_started = true;
  return 1;
}

int EndPage(HDC dc) {
  auto d = printer_of(dc);
  if (!d || !d->page_started) return -1;
  cairo_surface_show_page(d->surface);
  d->page_started = false;
  ++d->pages;
  return 1;
}

int EndDoc(HDC dc) {
  auto d = printer_of(dc);
  if (!d || !d->doc_started) return -1;
  if (d->page_started) EndPage(dc);
  // Finishing sends the remaining PDF data through write_pdf, so the status counts only after this
  // call and the file must still exist.
  cairo_surface_finish(d->surface);
  const cairo_status_t status = cairo_surface_status(d->surface);
  cairo_surface_destroy(d->surface);
  d->surface = nullptr;
  d->doc_started = false;
  auto file = std::move(d->pdf_file);
  if (status != CAIRO_STATUS_SUCCESS) {
    // A refused write has set the file's error already.
    if (status != CAIRO_STATUS_WRITE_ERROR) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return -1;
  }
  return file->commit() ? 1 : -1;
}

int AbortDoc(HDC dc) {
  auto d = printer_of(dc);
  if (!d || !d->doc_started) return -1;
  // Finishing may still write, so pdf_file is released last; without a commit its contents are
  // discarded.
  cairo_surface_finish(d->surface);
  cairo_surface_destroy(d->surface);
  d->surface = nullptr;
  d->doc_started = d->page_started = false;
  d->pdf_file.reset();
  return 1;
}

HDC CreateEnhMetaFileA(HDC, LPCSTR, const RECT* frame, LPCSTR) {
  auto d = std::make_shared<dc_t>();
  d->dc_kind = dc_kind_t::metafile;
  // The frame is in hundredths of a millimetre; the recording is in pixels at 96 per inch.
  if (frame) {
    // Adding half a pixel away from zero makes the truncating cast round to nearest: 1000 gives
    // 37.8 and so 38, -1000 gives -38. A frame from 0 to 10 rounds to zero width and is rejected
    // below.
    auto px = [](LONG v) { return static_cast<LONG>(v * 96.0 / 2540.0 + (v >= 0 ? 0.5 : -0.5)); };
    d->frame = {px(frame->left), px(frame->top), px(frame->right), px(frame->bottom)};
  } else {
    // No frame: the picture is what gets drawn, anywhere a stored picture can reach.
    d->frame = {0, 0, max_extent - 1, max_extent - 1};
    d->frame_given = false;
  }
  if (d->frame.right <= d->frame.left || d->frame.bottom <= d->frame.top) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  cairo_rectangle_t extents{static_cast<double>(d->frame.left), static_cast<double>(d->frame.top),
                            static_cast<double>(d->frame.right - d->frame.left),
                            static_cast<double>(d->frame.bottom - d->frame.top)};
  d->surface = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents);
  d->owns_surface = true;
  d->pen = stock_pen(BLACK_PEN);
  d->brush = stock_brush(WHITE_BRUSH);
  d->font = stock_font(SYSTEM_FONT);
  return static_cast<HDC>(insert_object(d));
}

HENHMETAFILE CloseEnhMetaFile(HDC dc) {
  auto d = dc_of(dc);
  if (!d || d->dc_kind != dc_kind_t::metafile) return nullptr;
  auto m = std::make_shared<metafile_t>();
  // The extra reference belongs to the metafile_t, whose destructor drops it, so the recording
  // does not depend on the DC erased below.
  m->recording = cairo_surface_reference(d->surface);
  m->bounds = d->frame_given ? d->frame : drawn_bounds(d->surface, d->frame);
  erase_object(dc);
  return static_cast<HENHMETAFILE>(insert_object(m));
}

BOOL PlayEnhMetaFile(HDC dc, HENHMETAFILE metafile, const RECT* rect) {
  auto d = dc_of(dc);
  auto m = get<metafile_t>(metafile);
  if (!d || !m || !rect || !d->surface) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const device_point_t p0 = d->device_point(rect->left, rect->top), p1 = d->device_point(rect->right, rect->bottom);
  // Widening to double before subtracting avoids overflow when the bounds span most of LONG's
  // range.
  const double w = double(m->bounds.right) - m->bounds.left, h = double(m->bounds.bottom) - m->bounds.top;
  if (p0.x == p1.x || p0.y == p1.y || w <= 0 || h <= 0) return TRUE;
  d->before_read();
  cairo_t* cr = d->create_cairo();
  // Bounds from 100 to 300 played into 50 to 150 give a scale of 0.5: the source offset moves 100
  // to 0, which lands on 50, and 300 lands on 150. A rectangle with swapped edges gives a negative
  // scale and a mirrored picture.
  cairo_translate(cr, double(p0.x), double(p0.y));
  cairo_scale(cr, double(p1.x - p0.x) / w, double(p1.y - p0.y) / h);
  // A picture wholly beyond the guard box cannot show, so playing it succeeds without painting,
  // and after_write is skipped because nothing changed.
  if (!box_within_guard(cr, 0, 0, w, h)) {
    cairo_destroy(cr);
    return TRUE;
  }
  cairo_set_source_surface(cr, m->recording, -m->bounds.left, -m->bounds.top);
  cairo_paint(cr);
  cairo_destroy(cr);
  d->after_write();
  return TRUE;
}

BOOL DeleteEnhMetaFile(HENHMETAFILE metafile) {
  // Only a handle that resolves to a metafile_t gets as far as erase_object.
  if (!get<metafile_t>(metafile)) return FALSE;
  return erase_object(metafile) ? TRUE : FALSE;
}
