// The installed device and analysis lists and the lookups by name.
#include "kernel/descriptors.h"

#include <cstring>

#include "kernel/errors.h"

const DeviceDescriptor* const* DEVices = nullptr;
int DEVcount = 0;

namespace {

// Position of the descriptor called `name` (exact spelling) in a list of
// `count` descriptors, empty rows skipped; -1 when none is.
template <class Descriptor>
int indexByName(const Descriptor* const* list, int count, const char* name) {
  if (name == nullptr) return -1;
  for (int i = 0; i < count; ++i) {
    const Descriptor* d = list[i];
    if (d != nullptr && d->name != nullptr && std::strcmp(d->name, name) == 0) return i;
  }
  return -1;
}

}  // namespace

int CKTsetDeviceList(const DeviceDescriptor* const* list, int count) {
  if (count < 0 || count > kMaxDeviceTypes) return ERR_BAD_VALUE;
  if (list == nullptr && count > 0) return ERR_BAD_VALUE;
  DEVices = list;
  DEVcount = count;
  return OK;
}

int CKTdeviceIndex(const char* name) { return indexByName(DEVices, DEVcount, name); }

int CKTsetAnalysisList(const AnalysisDescriptor* const* list, int count) {
  if (list == nullptr) {
    ANALYSISlist = CKTbuiltinAnalyses();
    ANALYSIScount = kAnalysisTypeCount;
    return OK;
  }
  if (count < 0) return ERR_BAD_VALUE;
  ANALYSISlist = list;
  ANALYSIScount = count;
  return OK;
}

int CKTanalysisIndex(const char* name) { return indexByName(ANALYSISlist, ANALYSIScount, name); }
