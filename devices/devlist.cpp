// The built-in device list in its fixed order.
#include "devices/devlist.h"

namespace {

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

}  // namespace

const DeviceDescriptor* const* DEVbuiltinList() { return kBuiltinDevices; }

int DEVinstallBuiltins() { return CKTsetDeviceList(kBuiltinDevices, kBuiltinDeviceCount); }
