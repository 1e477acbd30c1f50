// The built-in device list in its fixed order.
#include "devices/devlist.h"

#include "devices/general/isrc/isrcdefs.h"
#include "devices/general/vsrc/vsrcdefs.h"
#include "kernel/dctrcurv.h"

namespace {

// The array takes its size from the header's constant: one entry too many does not compile, but
// one too few leaves a null pointer at the end, so change both together.
const DeviceDescriptor* const kBuiltinDevices[kBuiltinDeviceCount] = {
    &ASRCinfo,
    &BJTinfo,
    &CAPinfo,
    &CCCSinfo,
    &CCVSinfo,
    &CSWinfo,
    &ISWinfo,
    &DIOinfo,
    &INDinfo,
    &MUTinfo,
    &ISRCinfo,
    &JFETinfo,
    &MESinfo,
    &MOS1info,
    &MOS2info,
    &MOS3info,
    &BSIM1info,
    &BSIM2info,
    &BSIM3v324info,
    &BSIM3v322info,
    &BSIM4v421info,
    &BSIM4v42info,
    &EKVinfo,
    &MOS6info,
    &RESinfo,
    &SWinfo,
    &VSWinfo,
    &TRAinfo,
    &LTRAinfo,
    &VCCSinfo,
    &VCVSinfo,
    &VSRCinfo,
    &FFinfo,
};

// How the DC transfer curve reaches the DC value and its given flag of the
// independent sources it sweeps.
template <class Instance>
const DCsweepSource kSweepAccess{
    [](InstanceRecord* i) { return &static_cast<Instance*>(i)->src.dcValue; },
    [](const InstanceRecord* i) { return (static_cast<const Instance*>(i)->src.given & SRC_GIVEN_DC) ? 1 : 0; },
    [](InstanceRecord* i, int given) {
      // A reference into the instance, so the next line changes the DC bit in place and keeps the
      // other given bits.
      unsigned& flags = static_cast<Instance*>(i)->src.given;
      flags = given ? (flags | SRC_GIVEN_DC) : (flags & ~SRC_GIVEN_DC);
    },
};

}  // namespace

const DeviceDescriptor* const* DEVbuiltinList() { return kBuiltinDevices; }

// Registers the sweep access for voltage and current sources before the list. The table and both
// access records have static storage, so the pointers handed over stay valid.
int DEVinstallBuiltins() {
  DCsetSweepSource(DC_SWEEP_VOLTAGE, &kSweepAccess<VSRCinstance>);
  DCsetSweepSource(DC_SWEEP_CURRENT, &kSweepAccess<ISRCinstance>);
  return CKTsetDeviceList(kBuiltinDevices, kBuiltinDeviceCount);
}
