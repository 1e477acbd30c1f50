// ohmrix: the desktop program. `ohmrix [--run] [FILE...]` opens the named
// circuit or analysis files (each as an 'odoc'), or starts empty; with --run
// the opened circuit is then loaded with "Create Analyses" and every
// analysis runs, so the graphs of its ".plot" cards come up. The editor
// holds one circuit, so of several circuits given the last is the one run
// (the log names the others as not run). A second start hands its files to
// the running program, which opens them without running, and exits.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/link/shell/link_shell.h"
#include "app/shell/app.h"
#include "kernel/memory.h"

int main(int argc, char** argv) {
  // Before any thread starts: large netlists read and run without a page
  // fault per page of heap.
  prepare_heap_for_large_circuits();
  std::vector<std::string> files;
  bool runAll = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--run") runAll = true;
    else files.emplace_back(argv[i]);
  }
  InstallLink();
  TOhmrixApp* app = CreateApplication(argc, argv);
  int32_t result = 0;
  if (app->ClaimSingleInstance("ohmrix", files)) {
    app->fRunOnOpen = runAll;
    result = app->Run(files);
  } else {
    // (On the terminal itself: the program's own output goes to its log.)
    if (runAll && !files.empty())
      (void)dprintf(STDERR_FILENO,
                    "ohmrix: the files go to the program already running, which opens them without running "
                    "them (--run runs a circuit only when ohmrix starts)\n");
    app->DiscardPreferenceSave();
  }
  delete app;
  return static_cast<int>(result);
}
