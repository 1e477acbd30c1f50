// Printing over QPrinter: the page set-up and print dialogs (scripted under
// the test driver), the page scale, and PDF output when there is no printer.
#include "platform/yaaf/gui/printer.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

#include <cassert>
#include <cstdio>
#include <sstream>

#include "platform/yaaf/gui/alert.h"
#include "platform/yaaf/gui/qt_private.h"
#include "platform/yaaf/gui/test_driver.h"

namespace yaaf {

// Runs print jobs over one QPrinter that lives as long as the XGPrinter, so a page layout set by
// PrintSetup or LoadSettings carries over to later jobs. PrintDialog settles fJobFile, StartDoc
// turns it into PDF or native output, and the first StartPage begins the painter that the device
// draws through until EndDoc. inDoc and inPage guard the order: a start or end call out of turn
// answers 1 and changes nothing. With the test driver enabled, queued answers replace the dialogs.
struct XGPrinter::Impl {
  QPrinter printer{QPrinter::HighResolution};
  QPainter painter;
  qt::PainterDevice device{nullptr, {}};
  bool inDoc = false;
  bool inPage = false;
};

XGPrinter::XGPrinter() : fImpl(std::make_unique<Impl>()) {}

XGPrinter::~XGPrinter() {
  if (fImpl->inDoc) EndDoc();
}

void XGPrinter::SetOutputFile(const std::string& path) {
  fOutput = path;
  // Set here too, so StartDoc can run without a PrintDialog call first.
  fJobFile = path;
}

namespace {

// A file chosen for a job that exists already is replaced only when the user
// says so.
bool MayReplace(const std::string& path) {
  // An empty path or a file that does not exist passes without an alert.
  if (path.empty() || !QFileInfo::exists(QFile::decodeName(path.c_str()))) return true;
  return XGCautionAlertText("\"" + path + "\" already exists. Do you want to replace it?",
                            "Printing writes over the file that is there.") == 1;
}

}  // namespace

bool XGPrinter::PrintSetup() {
  if (XGTestDriver::Enabled()) {
    XGTestDriver::PrintAnswer a;
    // PrintDialog takes from the same queue, so answers must be queued in the order of the calls.
    if (!XGTestDriver::NextPrintAnswer(a)) {
      XGTestDriver::Unanswered("page set-up", "");
      return false;
    }
    return a.ok;
  }
  if (!qt::HaveGuiApp()) return false;
  // The dialog edits the job's own printer, so an accepted layout shows up in GetPageRect and
  // SaveSettings.
  QPageSetupDialog dlg(&fImpl->printer);
  return dlg.exec() == QDialog::Accepted;
}

bool XGPrinter::PrintDialog(int32_t& fromPage, int32_t& toPage) {
  // Each job writes where its own dialog said: the fixed output unless the
  // dialog names another file.
  fJobFile = fOutput;
  if (XGTestDriver::Enabled()) {
    XGTestDriver::PrintAnswer a;
    if (!XGTestDriver::NextPrintAnswer(a)) {
      XGTestDriver::Unanswered("print dialog", "");
      return false;
    }
    if (!a.ok) return false;
    if (!a.file.empty()) {
      if (!MayReplace(a.file)) return false;
      fJobFile = a.file;
    }
    fromPage = a.from;
    toPage = a.to;
    return true;
  }
  if (!qt::HaveGuiApp()) return false;
  if (fOutput.empty() && QPrinterInfo::availablePrinters().isEmpty()) {
    // No printer: the job becomes a PDF file, asked for at every print and
    // proposed where the last one went.
    QString name = QFileDialog::getSaveFileName(nullptr, QStringLiteral("Print to PDF"),
                                                QFile::decodeName(fLastChosen.c_str()), QStringLiteral("PDF (*.pdf)"),
                                                nullptr, QFileDialog::DontConfirmOverwrite);
    if (name.isEmpty()) return false;
    const std::string path = QFile::encodeName(name).toStdString();
    if (!MayReplace(path)) return false;
    fLastChosen = fJobFile = path;
    return true;
  }
  QPrinter& p = fImpl->printer;
  // The printer outlives each job, so a file name left from an earlier one is replaced; an empty
  // name turns file output off.
  p.setOutputFileName(QFile::decodeName(fJobFile.c_str()));
  p.setFromTo(fromPage, toPage);
  QPrintDialog dlg(&p);
  dlg.setOption(QAbstractPrintDialog::PrintPageRange, true);
  // The dialog itself asks before a file it names is written over.
  if (dlg.exec() != QDialog::Accepted) return false;
  fJobFile = QFile::encodeName(p.outputFileName()).toStdString();
  if (!fJobFile.empty()) fLastChosen = fJobFile;
  // For another choice, such as all pages, the caller's preset range stays as it was.
  if (p.printRange() == QPrinter::PageRange) {
    fromPage = p.fromPage();
    toPage = p.toPage();
  }
  return true;
}

XGRect XGPrinter::GetPageRect() const {
  const QPrinter& p = fImpl->printer;
  QRectF r = p.pageLayout().paintRect(QPageLayout::Inch);
  return {0, 0, static_cast<int32_t>(r.width() * fUnitsPerInch), static_cast<int32_t>(r.height() * fUnitsPerInch)};
}

int32_t XGPrinter::StartDoc(const std::string& title) {
  if (fImpl->inDoc) return 1;
  QPrinter& p = fImpl->printer;
  p.setDocName(qt::ToQ(title));
  p.setCreator(QStringLiteral("Ohmrix"));
  // A job file wins over a printer that is present; with neither, the job is refused before inDoc
  // is set.
  if (!fJobFile.empty() || QPrinterInfo::availablePrinters().isEmpty()) {
    if (fJobFile.empty()) {
      std::fprintf(stderr, "yaaf: no printer and no output file for \"%s\"\n", title.c_str());
      return 1;
    }
    p.setOutputFormat(QPrinter::PdfFormat);
    p.setOutputFileName(QFile::decodeName(fJobFile.c_str()));
  } else {
    p.setOutputFormat(QPrinter::NativeFormat);
  }
  fImpl->inDoc = true;
  fPages = 0;
  return 0;
}

int32_t XGPrinter::StartPage() {
  Impl& m = *fImpl;
  if (!m.inDoc || m.inPage) return 1;
  // The painter begins with the first page, which it opens itself; newPage is needed only from the
  // second on. If begin fails, the job is over and StartDoc may be called again.
  if (fPages == 0) {
    if (!m.painter.begin(&m.printer)) {
      m.inDoc = false;
      return 1;
    }
  } else if (!m.printer.newPage()) {
    return 1;
  }
  // One drawing unit is 1/fUnitsPerInch inch; the origin is the printable
  // area's top left.
  m.painter.resetTransform();
  double scale = static_cast<double>(m.printer.resolution()) / fUnitsPerInch;
  m.painter.scale(scale, scale);
  m.device.SetPainter(&m.painter);
  m.device.SetBounds(GetPageRect());
  m.inPage = true;
  return 0;
}

XGDrawDevice& XGPrinter::Device() {
  assert(fImpl->inPage && "draw on a printer between StartPage and EndPage");
  return fImpl->device;
}

int32_t XGPrinter::EndPage() {
  if (!fImpl->inPage) return 1;
  fImpl->inPage = false;
  // Only counts the page. The paper advances in the next StartPage, so no blank page follows the
  // last one.
  ++fPages;
  return 0;
}

int32_t XGPrinter::EndDoc() {
  Impl& m = *fImpl;
  if (!m.inDoc) return 1;
  if (m.inPage) EndPage();
  bool ok = true;
  // A job without pages never began the painter, so there is nothing to end and the result is
  // still 0.
  if (m.painter.isActive()) ok = m.painter.end();
  m.device.SetPainter(nullptr);
  m.inDoc = false;
  return ok ? 0 : 1;
}

std::string XGPrinter::SaveSettings() const {
  const QPageLayout layout = fImpl->printer.pageLayout();
  QMarginsF mm = layout.margins(QPageLayout::Millimeter);
  std::ostringstream out;
  // The classic locale keeps the decimal point a point whatever the user's locale, so LoadSettings
  // can read the text elsewhere. Landscape with 10 mm margins ends in "orient 1 margins 10 10 10
  // 10", ordered left, top, right, bottom.
  out.imbue(std::locale::classic());
  out << "page " << static_cast<int>(layout.pageSize().id()) << " orient "
      << (layout.orientation() == QPageLayout::Landscape ? 1 : 0) << " margins " << mm.left() << ' ' << mm.top()
      << ' ' << mm.right() << ' ' << mm.bottom();
  return out.str();
}

bool XGPrinter::LoadSettings(const std::string& text) {
  std::istringstream in(text);
  in.imbue(std::locale::classic());
  std::string k1, k2, k3;
  int page = 0, orient = 0;
  double l = 0, t = 0, r = 0, b = 0;
  if (!(in >> k1 >> page >> k2 >> orient >> k3 >> l >> t >> r >> b) || k1 != "page" || k2 != "orient" ||
      k3 != "margins")
    return false;
  // The range is checked before the cast to PageSizeId. Rejected text leaves the printer's layout
  // untouched, since nothing is set until the last line.
  if (page < 0 || page > QPageSize::LastPageSize || l < 0 || t < 0 || r < 0 || b < 0) return false;
  QPageLayout layout(QPageSize(static_cast<QPageSize::PageSizeId>(page)),
                     orient ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(l, t, r, b),
                     QPageLayout::Millimeter);
  return fImpl->printer.setPageLayout(layout);
}

}  // namespace yaaf
