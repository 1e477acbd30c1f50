// Every layout the program ships (all of resources/layouts, compiled in):
// the window opens at least at its layout's size; every control lies inside
// its container and has a size, at the layout's size, made larger and at the
// least size the window allows; no two controls overlap unless one holds
// the other; the text of a label, button or check box fits it.
#include "platform/yaaf/gui/app.h"
#include "platform/yaaf/gui/layout.h"
#include "platform/yaaf/gui/window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QWidget>

#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace {

using namespace yaaf;

QWidget* Q(const XGView* v) { return static_cast<QWidget*>(v->Widget()); }

std::vector<int32_t> ShippedLayoutIDs() {
  std::vector<int32_t> ids;
  for (const QString& name : QDir(QStringLiteral(":/yaaf/layouts")).entryList({QStringLiteral("*.lay")})) {
    bool ok = false;
    int id = name.chopped(4).toInt(&ok);
    if (ok) ids.push_back(id);
  }
  return ids;
}

// The program's own view kinds (graph views, the circuit text view, ...)
// are not part of this program: a plain drawn view stands in for them, as
// only their places are checked here.
void StandInForUnknownKinds(const std::vector<XGLayoutItem>& items) {
  for (const XGLayoutItem& item : items) {
    if (!IsViewKindRegistered(item.kind)) RegisterViewKind<XGDrawnView>(item.kind);
    StandInForUnknownKinds(item.children);
  }
}

void Pump() {
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

struct Placed {
  const XGView* view;
  uint32_t flags;
};

class LayoutCheck {
 public:
  LayoutCheck(const XGLayout& layout, const XGForm& form) : fLayout(layout), fForm(form) { Collect(layout.window.children); }

  // Every control inside its container, with a size.
  void Inside(const std::string& when) const {
    for (const Placed& p : fPlaced) {
      const XGRect f = p.view->GetFrame();
      const XGRect c = Container(p.view);
      EXPECT_GT(f.Width(), 0) << Where(p.view, when) << " has no width";
      EXPECT_GT(f.Height(), 0) << Where(p.view, when) << " has no height";
      EXPECT_TRUE(f.left >= 0 && f.top >= 0 && f.right <= c.right && f.bottom <= c.bottom)
          << Where(p.view, when) << " lies at " << Text(f) << " outside its container " << Text(c);
    }
  }

  // No two shown siblings overlap unless one holds the other (an item the
  // layout hides is shown in place of others, so it is left out).
  void NoOverlaps(const std::string& when) const {
    for (size_t i = 0; i < fPlaced.size(); ++i)
      for (size_t j = i + 1; j < fPlaced.size(); ++j) {
        const Placed& a = fPlaced[i];
        const Placed& b = fPlaced[j];
        if (a.view->GetParentView() != b.view->GetParentView() || (a.flags & kItemHidden) || (b.flags & kItemHidden))
          continue;
        const XGRect ra = a.view->GetFrame(), rb = b.view->GetFrame();
        const bool meet = ra.left < rb.right && rb.left < ra.right && ra.top < rb.bottom && rb.top < ra.bottom;
        if (meet && !Holds(ra, rb) && !Holds(rb, ra))
          ADD_FAILURE() << Where(a.view, when) << " at " << Text(ra) << " overlaps item " << b.view->GetID() << " at "
                        << Text(rb);
      }
  }

  // The text of labels, buttons and check boxes fits their frames.
  void TextsFit() const {
    for (const Placed& p : fPlaced) {
      QWidget* w = Q(p.view);
      if (auto* label = qobject_cast<QLabel*>(w); label && !label->text().isEmpty()) {
        // An ampersand marks the key of the item after the label: shown as
        // an underlined letter only when that item is the label's buddy.
        if (label->text().contains(QLatin1Char('&'))) {
          EXPECT_NE(label->buddy(), nullptr) << Where(p.view, "") << ": \"" << label->text().toStdString()
                                              << "\" would show its ampersand";
        }
        const int need = label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
        EXPECT_LE(need, label->height()) << Where(p.view, "") << ": \"" << label->text().toStdString()
                                         << "\" needs " << need << " pixels of height";
        // A word wider than the label is cut whatever its height.
        for (const QString& word : label->text().split(QLatin1Char(' '), Qt::SkipEmptyParts))
          EXPECT_LE(label->fontMetrics().horizontalAdvance(word), label->width())
              << Where(p.view, "") << ": the word \"" << word.toStdString() << "\" is cut";
      } else if (auto* button = qobject_cast<QAbstractButton*>(w); button && !button->text().isEmpty()) {
        int need = button->fontMetrics().horizontalAdvance(button->text().remove(QLatin1Char('&')));
        if (qobject_cast<QCheckBox*>(w) || qobject_cast<const QAbstractButton*>(w)->isCheckable())
          need += button->style()->pixelMetric(QStyle::PM_IndicatorWidth) +
                  button->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing);
        else
          need += 8;
        EXPECT_LE(need, button->width()) << Where(p.view, "") << ": \"" << button->text().toStdString()
                                         << "\" needs " << need << " pixels of width";
      }
    }
  }

 private:
  void Collect(const std::vector<XGLayoutItem>& items) {
    for (const XGLayoutItem& item : items) {
      for (const auto& v : fForm.Views())
        if (v->GetID() == item.id && v->GetKind() == item.kind && !fSeen.count(v.get())) {
          fPlaced.push_back({v.get(), item.flags});
          fSeen[v.get()] = true;
          break;
        }
      Collect(item.children);
    }
  }
  XGRect Container(const XGView* v) const {
    if (const XGView* parent = v->GetParentView()) return parent->GetBounds();
    const XGRect c = fForm.GetContentRect();
    return {0, 0, c.Width(), c.Height()};
  }
  static bool Holds(const XGRect& outer, const XGRect& inner) {
    return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
           outer.bottom >= inner.bottom;
  }
  static std::string Text(const XGRect& r) {
    std::ostringstream s;
    s << "(" << r.left << "," << r.top << ")-(" << r.right << "," << r.bottom << ")";
    return s.str();
  }
  std::string Where(const XGView* v, const std::string& when) const {
    return "layout " + std::to_string(fLayout.id) + (when.empty() ? "" : " " + when) + ": item " +
           std::to_string(v->GetID());
  }

  const XGLayout& fLayout;
  const XGForm& fForm;
  std::vector<Placed> fPlaced;
  std::map<const XGView*, bool> fSeen;
};

TEST(Layouts, EveryShippedWindowOpensAtItsSizeWithItsControlsInside) {
  SetLayoutFolder("");
  // Windows lie in the main window's document area, shown as in the program.
  auto* app = dynamic_cast<XGAppMultiWindow*>(XGAppCore::GetApp());
  ASSERT_NE(app, nullptr);
  app->ShowMainWindow();
  const std::vector<int32_t> ids = ShippedLayoutIDs();
  ASSERT_GE(ids.size(), 10u) << "the layouts are compiled into the layer";
  for (int32_t id : ids) {
    SCOPED_TRACE("layout " + std::to_string(id));
    XGLayout layout;
    std::string error;
    ASSERT_TRUE(LoadLayout(id, layout, error)) << error;
    StandInForUnknownKinds(layout.window.children);
    const bool dialog = layout.window.kind == MsgCode("dlog");
    std::unique_ptr<XGForm> form = dialog ? std::make_unique<XGDialog>() : std::make_unique<XGForm>();
    ASSERT_TRUE(form->BuildFromLayout(layout, error)) << error;
    form->Show();
    Pump();

    const XGRect content = form->GetContentRect();
    EXPECT_GE(content.Width(), layout.window.frame.Width()) << "layout " << id << " opens too narrow";
    EXPECT_GE(content.Height(), layout.window.frame.Height()) << "layout " << id << " opens too low";
    EXPECT_EQ(form->GetLayoutSize().width, layout.window.frame.Width());
    LayoutCheck check(layout, *form);
    check.Inside("at its size");
    check.NoOverlaps("at its size");
    check.TextsFit();

    form->SetContentRect({content.left, content.top, content.right + 150, content.bottom + 100});
    Pump();
    check.Inside("made larger");
    check.NoOverlaps("made larger");

    const XGSize least = form->GetMinimumContentSize();
    EXPECT_GT(least.width, 0);
    EXPECT_LE(least.width, layout.window.frame.Width());
    form->SetContentRect({content.left, content.top, content.left + least.width, content.top + least.height});
    Pump();
    const XGRect small = form->GetContentRect();
    EXPECT_EQ(small.Width(), least.width);
    check.Inside("at its least size");
    form->Hide();
  }
}

}  // namespace
