// The data viewer: an analysis's results as a table of numbers, one column
// per chosen vector or view expression and one row per point.
// TViewDataDlog ("Select Data", layout 163) chooses the vectors (split into
// voltage nodes and currents/device parameters) and edits the view
// expressions; TViewData ("Analysis Data", layout 164) shows the table, with
// a pop-up choosing the member of a swept run. Both work on the analysis
// window's ViewParams; the window belongs to its analysis window, which
// closes it when it closes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/file/subrecords.h"
#include "frontend/datatable.h"
#include "platform/yaaf/gui/window.h"

class TAnalysis;
struct DataPlot;

inline constexpr int32_t kSelectDataLayout = 163;
inline constexpr int32_t kViewDataLayout = 164;

class TViewDataDlog {
 public:
  enum : int32_t {
    kNodeList = 1, kCurrentList = 2, kSelectedList = 3, kAddNodes = 4, kAddAllNodes = 5, kAddCurrents = 6,
    kAddAllCurrents = 7, kDelete = 8, kDeleteAll = 9, kExpression = 10, kLevelPopup = 16, kSortBox = 17,
    kOK = 100, kCancel = 101,
  };
  TViewDataDlog(ViewParams* params, TAnalysis* owner) : fParams(params), fOwner(owner) {}
  // Runs layout 163; true when it ended with OK (ViewParams then holds the
  // choices).
  bool Run();
  int32_t Handle(yaaf::XGDialog* dlg, uint32_t code, int32_t item, intptr_t arg);

 private:
  void Initialise();
  void FillVectorLists();
  void AddFrom(int32_t listID, bool all);
  void AddDefaultEntry();
  void EditViewExpressions();
  void TakeValues();
  ViewParams* fParams;
  TAnalysis* fOwner;
  yaaf::XGDialog* fDialog = nullptr;
};

class TViewData : public yaaf::XGForm {
 public:
  enum : int32_t { kDataPane = 1, kHeaderPane = 3, kModify = 4, kSweptName = 5, kSweepPopup = 6 };
  TViewData(TAnalysis* owner, ViewParams* params);
  ~TViewData() override;
  [[nodiscard]] bool IsBuilt() const { return fBuilt; }

  const yaaf::XGDispatchTable* GetDispatchTable() const override;
  void InitWindow() override;
  bool CanClose() override;

  // Title: the analysis name, the analysis separator and "Data".
  void SetTitleFor(const std::string& analysisName);
  // Fills the sweep pop-up from the result family and shows the stored member.
  void Refresh(DataPlot* family);
  // Both panes refilled with the plot's table (emptied for none).
  void ShowPlot(DataPlot* plot);
  // The table texts shown (tests).
  std::string HeaderText() const;
  std::string DataText() const;

 private:
  int32_t DoClick(yaaf::XGMessage& msg);
  int32_t DoPopup(yaaf::XGMessage& msg);
  yaaf::XGEditText* fDataText = nullptr;
  yaaf::XGEditText* fHeaderText = nullptr;
  yaaf::XGView* fSweptName = nullptr;
  yaaf::XGPopControl* fSweepPopup = nullptr;
  TAnalysis* fOwner;
  ViewParams* fViewParams;
  bool fBuilt = false;
};

// The data table of the plot as the view's selection and expressions give
// it: the selected names in order and the expression text.
struct DataTableSelection {
  std::vector<std::string> names;
  std::vector<const char*> pointers;
  std::string expressions;
  // The table writer's view of it (valid while the selection lives).
  DataTableView View() const {
    return {pointers.data(), pointers.size(), expressions.empty() ? nullptr : expressions.c_str()};
  }
};
void SelectionOfView(const ViewParams& params, DataTableSelection& out);
