// Drawing: the recording device's log, pixels on an image, the bundled fonts,
// and one drawing written as PNG, SVG and a one-page PDF.
#include "platform/yaaf/gui/draw.h"
#include "platform/yaaf/gui/printer.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using namespace yaaf;
namespace fs = std::filesystem;

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

size_t Count(const std::string& hay, const std::string& needle) {
  size_t n = 0;
  for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
  return n;
}

// One drawing that uses every primitive and every pen setting.
void DrawSample(XGDraw& d) {
  d.EraseRect({0, 0, 200, 100});
  d.SetForeColor(0x0000FF);  // red
  d.SetPenSize(2);
  d.MoveTo(10, 10);
  d.LineTo(60, 10);
  d.SetPenPattern(XGPenPattern::kDot);
  d.SetPenSize(1);
  d.SetForeColor(0xFF0000);  // blue
  d.Polyline({{10, 20}, {40, 50}, {70, 20}});
  d.SetPenPattern(XGPenPattern::kSolid);
  d.Arc(150, 50, 20, 0, 0);
  d.SetFont(XGFont(2));
  d.SetForeColor(0x000000);
  d.DrawText(10, 90, "V(out) \xBA");
  d.SetForeColor(0x00FF00);
  d.FillRect({100, 70, 120, 90});
  d.SetClip({0, 0, 100, 100});
  d.FrameRect({5, 5, 95, 95});
  d.ClearClip();
  d.SetRasterOp(XGRasterOp::kNotXor);
  d.FramePattern({130, 10, 170, 30});
}

TEST(Draw, RecordingListsEveryPrimitiveWithItsPen) {
  XGRecordingDevice rec({0, 0, 200, 100});
  {
    XGDraw d(rec);
    DrawSample(d);
    // The pen ends where the last line ended.
    EXPECT_EQ(d.GetPenPos(), (XGPoint{70, 20}));
  }
  // The frame is drawn one pixel wide and solid whatever the pen; equal arc
  // angles draw the whole circle; the clip set in the drawing is removed
  // before the context goes away.
  EXPECT_EQ(rec.Describe(),
            "fill 0,0,200,100 color=ffffff copy\n"
            "line 10,10 -> 60,10 color=0000ff width=2 solid copy\n"
            "polyline 10,20 40,50 70,20 color=ff0000 width=1 dot copy\n"
            "arc 150,50 r=20 start=0 span=360 color=ff0000 width=1 solid copy\n"
            "text 10,90 \"V(out) \xBA\" mono 11px color=000000 copy\n"
            "fill 100,70,120,90 color=00ff00 copy\n"
            "clip 0,0,100,100\n"
            "frame 5,5,95,95 color=00ff00 width=1 solid copy\n"
            "clip none\n"
            "patternframe 130,10,170,30 pattern=55aa color=00ff00 notxor\n");
}

TEST(Draw, ArcAnglesAreNormalisedCounterClockwise) {
  struct Case {
    int start, end, wantStart, wantSpan;
  } cases[] = {{0, 360, 0, 360}, {90, 90, 90, 360}, {0, 90, 0, 90}, {270, 90, 270, 180}, {45, 405, 45, 360}};
  for (const Case& c : cases) {
    XGRecordingDevice rec;
    {
      XGDraw d(rec);
      d.Arc(0, 0, 5, c.start, c.end);
    }
    ASSERT_EQ(rec.Ops().size(), 1u);
    EXPECT_EQ(rec.Ops()[0].startDeg, c.wantStart) << c.start << ".." << c.end;
    EXPECT_EQ(rec.Ops()[0].spanDeg, c.wantSpan) << c.start << ".." << c.end;
  }
}

TEST(Draw, ImagePixelsFollowColourPatternClipAndRasterOp) {
  XGImage img(100, 40);
  {
    XGDraw d(img.Device());
    // Colour words are 0x00BBGGRR: 0x0000FF is pure red.
    d.SetForeColor(0x0000FF);
    d.FillRect({0, 0, 10, 10});
    // A dotted one-pixel line: three pixels on, three off, from its start.
    d.SetForeColor(0x000000);
    d.SetPenPattern(XGPenPattern::kDot);
    d.MoveTo(20, 20);
    d.LineTo(50, 20);
    // Clipped fill: only the part inside the clip changes.
    d.SetPenPattern(XGPenPattern::kSolid);
    d.SetClip({60, 0, 70, 40});
    d.FillRect({55, 30, 75, 35});
  }
  EXPECT_EQ(img.GetPixel(5, 5), 0x0000FFu);
  EXPECT_EQ(img.GetPixel(10, 5), 0xFFFFFFu);
  for (int x = 20; x < 38; ++x) {
    bool on = ((x - 20) / 3) % 2 == 0;
    EXPECT_EQ(img.GetPixel(x, 20), on ? 0x000000u : 0xFFFFFFu) << "x=" << x;
  }
  EXPECT_EQ(img.GetPixel(57, 32), 0xFFFFFFu);
  EXPECT_EQ(img.GetPixel(60, 32), 0x000000u);
  EXPECT_EQ(img.GetPixel(69, 32), 0x000000u);
  EXPECT_EQ(img.GetPixel(70, 32), 0xFFFFFFu);
  EXPECT_EQ(img.GetPixel(-1, 0), 0xFFFFFFFFu);
}

TEST(Draw, NotXorFramesUndoThemselves) {
  XGImage img(40, 40);
  {
    XGDraw d(img.Device());
    d.SetForeColor(0x0000FF);
    d.FillRect({0, 0, 20, 40});  // half red, half white under the frames
  }
  auto snapshot = [&] {
    std::vector<uint32_t> px;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x) px.push_back(img.GetPixel(x, y));
    return px;
  };
  std::vector<uint32_t> before = snapshot();
  {
    XGDraw d(img.Device());
    d.SetRasterOp(XGRasterOp::kNotXor);
    d.SetForeColor(0x000000);
    d.FramePattern({5, 5, 35, 35});
  }
  // Not-xor with black inverts the pixels the checkerboard sets: even rows
  // are 0x55 (set at x&7 = 1, 3, 5, 7), odd rows 0xAA (x&7 = 0, 2, 4, 6).
  EXPECT_EQ(img.GetPixel(5, 5), 0x0000FFu);   // odd row, x&7 = 5: untouched red
  EXPECT_EQ(img.GetPixel(5, 6), 0xFFFF00u);   // even row, x&7 = 5: red inverted is cyan
  EXPECT_EQ(img.GetPixel(30, 5), 0x000000u);  // odd row, x&7 = 6: white inverted
  EXPECT_EQ(img.GetPixel(31, 5), 0xFFFFFFu);  // odd row, x&7 = 7: untouched
  {
    XGDraw d(img.Device());
    d.SetRasterOp(XGRasterOp::kNotXor);
    d.SetForeColor(0x000000);
    d.FramePattern({5, 5, 35, 35});
    d.FrameRect({2, 2, 38, 38});
    d.FrameRect({2, 2, 38, 38});
  }
  EXPECT_EQ(snapshot(), before);
}

TEST(Draw, BundledFontsHaveFixedMetrics) {
  XGFont mono(2), sans(0);
  EXPECT_TRUE(mono.Spec().monospace);
  EXPECT_EQ(mono.Spec().pixelSize, 11);
  EXPECT_EQ(mono.StringWidth("iiii"), mono.StringWidth("MMMM"));
  EXPECT_LT(sans.StringWidth("iiii"), sans.StringWidth("MMMM"));
  // No kerning: widths add up, so the per-character width the graphs take
  // from "ABCDabcd" is exact.
  EXPECT_EQ(sans.StringWidth("ABCDabcd"), sans.StringWidth("ABCD") + sans.StringWidth("abcd"));
  EXPECT_EQ(sans.Height(), sans.Ascent() + sans.Descent());
  EXPECT_GE(sans.Height(), 12);
  EXPECT_LE(sans.Height(), 16);
  EXPECT_EQ(sans.StringWidth(""), 0);
  // 0xBA is one Latin-1 character with a width of its own.
  EXPECT_GT(sans.StringWidth("\xBA"), 0);
}

TEST(Draw, TextDrawsAboveItsBaseline) {
  XGImage img(60, 40);
  XGFont font(0);
  {
    XGDraw d(img.Device());
    d.SetFont(font);
    d.DrawText(5, 30, "HH");
  }
  int top = 40, bottom = -1, right = -1;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 60; ++x)
      if (img.GetPixel(x, y) != 0xFFFFFFu) {
        top = std::min(top, y);
        bottom = std::max(bottom, y);
        right = std::max(right, x);
      }
  EXPECT_EQ(bottom, 29);                      // "H" sits on the baseline
  EXPECT_GE(top, 30 - font.Ascent());         // and stays within the ascent
  EXPECT_LT(right, 5 + font.StringWidth("HH"));
}

class DrawFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "ohmrix-draw-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path dir;
};

TEST_F(DrawFiles, OneDrawingAsPngSvgAndOnePagePdf) {
  XGPicture pic(200, 100, "Graph 1");
  {
    XGDraw d(pic.Device());
    DrawSample(d);
  }
  // PNG: the same pixels as drawing straight into an image.
  ASSERT_TRUE(pic.WritePNG((dir / "g.png").string()));
  QImage png;
  ASSERT_TRUE(png.load(QString::fromStdString((dir / "g.png").string())));
  XGImage direct(200, 100);
  {
    XGDraw d(direct.Device());
    DrawSample(d);
  }
  ASSERT_EQ(png.width(), 200);
  ASSERT_EQ(png.height(), 100);
  int differing = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x) {
      QRgb p = png.pixel(x, y);
      uint32_t bgr = qRed(p) | (qGreen(p) << 8) | (qBlue(p) << 16);
      differing += bgr != direct.GetPixel(x, y);
    }
  EXPECT_EQ(differing, 0);
  EXPECT_EQ(direct.GetPixel(110, 80), 0x00FF00u);

  // SVG: a picture with the title, the red line and the text as Latin-1.
  ASSERT_TRUE(pic.WriteSVG((dir / "g.svg").string()));
  std::string svg = ReadAll(dir / "g.svg");
  EXPECT_NE(svg.find("<svg"), std::string::npos);
  EXPECT_NE(svg.find("<title>Graph 1</title>"), std::string::npos);
  EXPECT_NE(svg.find("#ff0000"), std::string::npos);
  EXPECT_NE(svg.find("V(out) \xC2\xBA"), std::string::npos);  // 0xBA as UTF-8 in XML

  // PDF: one page holding the same drawing.
  XGPrinter printer;
  printer.SetOutputFile((dir / "g.pdf").string());
  printer.SetPrintScale(72);
  ASSERT_EQ(printer.StartDoc("Graph 1"), 0);
  ASSERT_EQ(printer.StartPage(), 0);
  XGRect page = printer.GetPageRect();
  EXPECT_GT(page.Width(), 400);  // A4 or Letter less margins, in points
  {
    XGDraw d(printer.Device());
    DrawSample(d);
  }
  EXPECT_EQ(printer.EndPage(), 0);
  EXPECT_EQ(printer.EndDoc(), 0);
  EXPECT_EQ(printer.PagesPrinted(), 1);
  std::string pdf = ReadAll(dir / "g.pdf");
  EXPECT_EQ(pdf.rfind("%PDF-", 0), 0u);
  EXPECT_EQ(Count(pdf, "/Type /Page\n") + Count(pdf, "/Type /Page\r") + Count(pdf, "/Type /Page/") +
                Count(pdf, "/Type /Page "),
            1u);
}

TEST(Draw, ClipboardGetsThePictureAsSvgAndImage) {
  XGPicture pic(50, 30, "Copy");
  {
    XGDraw d(pic.Device());
    d.SetForeColor(0x0000FF);
    d.FillRect({0, 0, 10, 10});
  }
  ASSERT_TRUE(pic.ClipboardPut());
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(data, nullptr);
  EXPECT_TRUE(data->data("image/svg+xml").contains("<svg"));
  ASSERT_TRUE(data->hasImage());
  QImage img = qvariant_cast<QImage>(data->imageData());
  EXPECT_EQ(img.size(), QSize(50, 30));
  EXPECT_EQ(QColor(img.pixel(5, 5)), QColor(255, 0, 0));
}

TEST(Draw, PrinterWithoutADocumentRefusesPages) {
  XGPrinter printer;
  EXPECT_NE(printer.StartPage(), 0);
  EXPECT_NE(printer.EndPage(), 0);
  EXPECT_NE(printer.EndDoc(), 0);
  // Settings survive a round trip; garbage is refused.
  std::string s = printer.SaveSettings();
  XGPrinter other;
  EXPECT_TRUE(other.LoadSettings(s));
  EXPECT_EQ(other.SaveSettings(), s);
  EXPECT_FALSE(other.LoadSettings("page x"));
}

}  // namespace
