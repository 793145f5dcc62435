// Files: bitmaps and icons loaded from disk, printing to PDF, enhanced metafiles.
#include "gdi_test_support.h"
#include "plat/testkit_files.h"

#include <fstream>
#include <iterator>
#include <sstream>

using gdi_test::canvas_t;
using gdi_test::scratch_t;

namespace {

// Emits the low byte first, because BMP and ICO fields are little-endian: 0x1234 becomes 34 12.
// Bits above the low sixteen are dropped.
void put16(std::vector<BYTE>& v, unsigned x) {
  v.push_back(x & 0xFF);
  v.push_back((x >> 8) & 0xFF);
}
// Goes through put16 with the low word first, so the whole value comes out little-endian: 54
// becomes 36 00 00 00.
void put32(std::vector<BYTE>& v, unsigned x) {
  put16(v, x & 0xFFFF);
  put16(v, x >> 16);
}

// A 2 x 2, 24-bit bottom-up BMP: top row red, blue; bottom row green, white.
std::vector<BYTE> small_bmp() {
  std::vector<BYTE> v{'B', 'M'};
  // File size: 14 + 40 bytes of headers, then two rows of 8 bytes, 70 in all.
  put32(v, 54 + 16);
  put32(v, 0);
  put32(v, 54);
  put32(v, 40);
  put32(v, 2);
  put32(v, 2);
  put16(v, 1);
  put16(v, 24);
  // The rest of the 40-byte info header. Zero compression means plain BI_RGB, and zero colours
  // used means no palette, so the pixels can start at offset 54.
  for (int i = 0; i < 6; ++i) put32(v, 0);
  // Pixels are stored blue first, so 0, 0, 255 is red. Two pixels take 6 bytes, and rows are
  // padded to a multiple of four, hence 8.
  const BYTE rows[] = {0, 255, 0, 255, 255, 255, 0, 0,  // bottom: green, white, padding
                       0, 0, 255, 255, 0, 0, 0, 0};     // top: red, blue, padding
  v.insert(v.end(), std::begin(rows), std::end(rows));
  return v;
}

// A 2 x 1 icon, 32 bits: left pixel opaque red, right pixel transparent (alpha 0, AND mask 1).
std::vector<BYTE> small_icon() {
  std::vector<BYTE> dib;
  put32(dib, 40);
  put32(dib, 2);
  put32(dib, 2);  // doubled height: colour plus mask
  put16(dib, 1);
  put16(dib, 32);
  for (int i = 0; i < 6; ++i) put32(dib, 0);
  const BYTE colour[] = {0, 0, 255, 255, 0, 0, 0, 0};
  dib.insert(dib.end(), std::begin(colour), std::end(colour));
  put32(dib, 0x40000000u);  // mask row: second pixel set
  // The image is built first because the directory entry in front of it needs its size: 40 header
  // bytes + 8 colour + 4 mask = 52.
  std::vector<BYTE> v;
  put16(v, 0);
  put16(v, 1);
  put16(v, 1);
  const BYTE entry[] = {2, 1, 0, 0, 1, 0, 32, 0};
  v.insert(v.end(), std::begin(entry), std::end(entry));
  put32(v, static_cast<unsigned>(dib.size()));
  // Image offset: the 6-byte directory header plus one 16-byte entry.
  put32(v, 22);
  v.insert(v.end(), dib.begin(), dib.end());
  return v;
}

// The stream is a temporary, so it is flushed and closed when the statement ends, and the file is
// complete before a test loads it. Binary mode keeps the bytes untranslated.
void write(const std::string& path, const std::vector<BYTE>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
}

using plat::testkit::read_file;

}  // namespace

TEST(gdi_files, a_bmp_file_loads_as_a_bitmap_and_a_damaged_one_fails) {
  scratch_t dir;
  write(dir.file("a.bmp"), small_bmp());
  auto bmp = static_cast<HBITMAP>(LoadImageA(nullptr, dir.file("a.bmp").c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
  ASSERT_NE(bmp, nullptr);
  BITMAP bm{};
  GetObjectA(bmp, sizeof bm, &bm);
  EXPECT_EQ(bm.bmWidth, 2);
  EXPECT_EQ(bm.bmHeight, 2);
  HDC mdc = CreateCompatibleDC(nullptr);
  // A bitmap can be read with GetPixel only while it is selected into a DC. The old object goes
  // back before the DC and the bitmap are deleted.
  HGDIOBJ old = SelectObject(mdc, bmp);
  EXPECT_EQ(GetPixel(mdc, 0, 0), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(mdc, 1, 0), RGB(0, 0, 255));
  EXPECT_EQ(GetPixel(mdc, 0, 1), RGB(0, 255, 0));
  SelectObject(mdc, old);
  DeleteDC(mdc);
  DeleteObject(bmp);

  auto truncated = small_bmp();
  // 60 bytes keep both headers whole but only 6 of the 16 pixel bytes, so the load has to fail on
  // the missing pixels and not on a bad header.
  truncated.resize(60);
  write(dir.file("b.bmp"), truncated);
  EXPECT_EQ(LoadImageA(nullptr, dir.file("b.bmp").c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE), nullptr);
  EXPECT_EQ(LoadImageA(nullptr, dir.file("none.bmp").c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE), nullptr);
}

TEST(gdi_files, an_icon_draws_only_its_opaque_pixels) {
  scratch_t dir;
  write(dir.file("a.ico"), small_icon());
  auto icon = static_cast<HICON>(LoadImageA(nullptr, dir.file("a.ico").c_str(), IMAGE_ICON, 0, 0, LR_LOADFROMFILE));
  ASSERT_NE(icon, nullptr);
  canvas_t c(4, 2);
  // Zero width and height without DI_DEFAULTSIZE draw the icon at its own 2 x 1 size, so its
  // pixels land on (1, 1) and (2, 1). The second is transparent and leaves the canvas white.
  EXPECT_TRUE(DrawIconEx(c.dc(), 1, 1, icon, 0, 0, 0, nullptr, DI_NORMAL));
  EXPECT_EQ(c.at(1, 1), RGB(255, 0, 0));
  EXPECT_EQ(c.at(2, 1), RGB(255, 255, 255));
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(icon, &info));
  EXPECT_TRUE(info.fIcon);
  // GetIconInfo hands out new bitmaps that the caller owns; destroying the icon does not free
  // them.
  EXPECT_TRUE(DeleteObject(info.hbmColor));
  EXPECT_TRUE(DeleteObject(info.hbmMask));
  EXPECT_TRUE(DestroyIcon(icon));

  // The same image as a cursor carries its hot spot in the directory entry.
  auto cursor = small_icon();
  // The entry starts at byte 6, so its planes field is at 10 and its bit count at 12. A cursor
  // reads those two fields as the hot spot, and the icon's 32 left there would become y = 32.
  cursor[2] = 2;   // type: cursor
  cursor[10] = 1;  // hot spot x
  cursor[12] = 0;  // hot spot y (an icon keeps its bit count there)
  write(dir.file("a.cur"), cursor);
  auto cur = static_cast<HICON>(LoadImageA(nullptr, dir.file("a.cur").c_str(), IMAGE_CURSOR, 0, 0, LR_LOADFROMFILE));
  ASSERT_NE(cur, nullptr);
  ASSERT_TRUE(GetIconInfo(cur, &info));
  EXPECT_FALSE(info.fIcon);
  EXPECT_EQ(info.xHotspot, 1u);
  EXPECT_EQ(info.yHotspot, 0u);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  DestroyIcon(cur);

  auto bad = small_icon();
  // Only the low byte of the offset changes, from 22 to 255, which is already past the end of the
  // 74-byte file.
  bad[18] = 0xFF;  // image offset far outside the file
  write(dir.file("bad.ico"), bad);
  EXPECT_EQ(LoadImageA(nullptr, dir.file("bad.ico").c_str(), IMAGE_ICON, 0, 0, LR_LOADFROMFILE), nullptr);
}

TEST(gdi_files, a_printed_page_is_a_one_page_pdf_of_the_paper_size) {
  scratch_t dir;
  const std::string out = dir.file("page.pdf");
  // Paper size in millimetres, then the resolution in dots per inch; at 300, the rectangle drawn
  // below starts one inch from the left and top edges.
  HDC printer = plat::gdi::create_pdf_printer_dc(out.c_str(), 210, 297, 300);
  ASSERT_NE(printer, nullptr);
  DOCINFOA info{sizeof(DOCINFOA), "design.qdm", nullptr, nullptr, 0};
  ASSERT_GT(StartDocA(printer, &info), 0);
  ASSERT_GT(StartPage(printer), 0);
  Rectangle(printer, 300, 300, 1200, 900);
  RECT r{300, 1000, 2000, 1100};
  DrawTextA(printer, "printed", -1, &r, DT_SINGLELINE);
  ASSERT_GT(EndPage(printer), 0);
  ASSERT_GT(EndDoc(printer), 0);
  DeleteDC(printer);

  const std::string pdf = read_file(out);
  ASSERT_EQ(pdf.rfind("%PDF", 0), 0u);
  int pages = 0;
  // "/Type /Page" is also the start of the page tree's "/Type /Pages", so the 12-character
  // comparison leaves those matches out of the count.
  for (size_t at = pdf.find("/Type /Page"); at != std::string::npos; at = pdf.find("/Type /Page", at + 1))
    pages += pdf.compare(at, 12, "/Type /Pages") != 0;
  EXPECT_EQ(pages, 1);
  const size_t box = pdf.find("/MediaBox [");
  ASSERT_NE(box, std::string::npos);
  // Skips the 11 characters of "/MediaBox [" to reach the four numbers.
  std::istringstream numbers(pdf.substr(box + 11, 64));
  double x0 = -1, y0 = -1, width = 0, height = 0;
  numbers >> x0 >> y0 >> width >> height;
  EXPECT_EQ(x0, 0);
  EXPECT_EQ(y0, 0);
  // 210 mm / 25.4 * 72 = 595.28 points, and 297 mm gives 841.89.
  EXPECT_NEAR(width, 595.3, 0.5);  // A4 in points
  EXPECT_NEAR(height, 841.9, 0.5);
  EXPECT_FALSE(std::filesystem::exists(out + ".part"));
}

TEST(gdi_files, a_print_that_cannot_be_written_leaves_no_file) {
  scratch_t dir;
  // The folder "missing" is never created, so the output cannot be opened. The error shows at
  // StartDocA, and StartPage must then fail too because no document is open.
  const std::string out = dir.file("missing/page.pdf");
  HDC printer = plat::gdi::create_pdf_printer_dc(out.c_str(), 210, 297, 300);
  DOCINFOA info{sizeof(DOCINFOA), "x", nullptr, nullptr, 0};
  EXPECT_EQ(StartDocA(printer, &info), -1);
  EXPECT_EQ(StartPage(printer), -1);
  DeleteDC(printer);

  const std::string aborted = dir.file("aborted.pdf");
  printer = plat::gdi::create_pdf_printer_dc(aborted.c_str(), 100, 100, 72);
  ASSERT_GT(StartDocA(printer, &info), 0);
  StartPage(printer);
  // The abort comes with a page still open; neither the target nor its ".part" companion may
  // remain.
  AbortDoc(printer);
  DeleteDC(printer);
  EXPECT_FALSE(std::filesystem::exists(aborted));
  EXPECT_FALSE(std::filesystem::exists(aborted + ".part"));
}

TEST(gdi_files, an_enhanced_metafile_replays_scaled_into_a_dc) {
  // 26.46 mm at 96 dots per inch is 100 pixels.
  const RECT frame{0, 0, 2646, 2646};  // hundredths of a millimetre: 100 pixels
  HDC rec = CreateEnhMetaFileA(nullptr, nullptr, &frame, nullptr);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(GetObjectType(rec), OBJ_ENHMETADC);
  RECT r{0, 0, 50, 50};
  FillRect(rec, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  // Closing ends the recording and uses up the DC, so only the metafile handle is left to delete.
  HENHMETAFILE emf = CloseEnhMetaFile(rec);
  ASSERT_NE(emf, nullptr);
  canvas_t c(50, 50);
  RECT into{0, 0, 50, 50};
  // The 100-pixel frame is squeezed into 50 pixels, so the black square recorded over 0 to 50
  // covers 0 to 25: (10, 10) is black and (40, 40) stays white.
  ASSERT_TRUE(PlayEnhMetaFile(c.dc(), emf, &into));
  EXPECT_EQ(c.at(10, 10), RGB(0, 0, 0));
  EXPECT_EQ(c.at(40, 40), RGB(255, 255, 255));
  EXPECT_TRUE(DeleteEnhMetaFile(emf));
}
