// ohmrix: the desktop program. `ohmrix [FILE...]` opens the named circuit or
// analysis files (each as an 'odoc'), or starts empty. A second start hands
// its files to the running program and exits.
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
  for (int i = 1; i < argc; ++i) files.emplace_back(argv[i]);
  InstallLink();
  TOhmrixApp* app = CreateApplication(argc, argv);
  int32_t result = 0;
  if (app->ClaimSingleInstance("ohmrix", files)) {
    result = app->Run(files);
  } else {
    app->DiscardPreferenceSave();
  }
  delete app;
  return static_cast<int>(result);
}
