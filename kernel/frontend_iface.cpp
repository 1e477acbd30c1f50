// The installed front-end routine table and the engine's message helper.
#include "kernel/frontend_iface.h"

FrontEndInterface* gFrontEnd = nullptr;

int CKTprintMessage(int kind, const char* format, const char* const* names) {
  if (gFrontEnd == nullptr || gFrontEnd->print_engine_message == nullptr) return 0;
  gFrontEnd->print_engine_message(kind, format, names);
  return 0;
}
