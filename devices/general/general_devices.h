// The general device types (sources, passive elements, switches, lines, the
// behavioural source, diode, BJT, JFET, MESFET and the digital primitive), each
// defined in its device's descriptor file. devices/devlist.cpp puts them in
// the list's order; the comment gives each one's index and name there.
#pragma once

#include "kernel/descriptors.h"

extern const DeviceDescriptor ASRCinfo;  // 0 "ASRC"
extern const DeviceDescriptor BJTinfo;  // 1 "BJT"
extern const DeviceDescriptor CAPinfo;  // 2 "Capacitor"
extern const DeviceDescriptor CCCSinfo;  // 3 "CCCS"
extern const DeviceDescriptor CCVSinfo;  // 4 "CCVS"
extern const DeviceDescriptor CSWinfo;  // 5 "CSwitch"
extern const DeviceDescriptor ISWinfo;  // 6 "CSwitch"
extern const DeviceDescriptor DIOinfo;  // 7 "Diode"
extern const DeviceDescriptor INDinfo;  // 8 "Inductor"
extern const DeviceDescriptor MUTinfo;  // 9 "mutual"
extern const DeviceDescriptor ISRCinfo;  // 10 "Isource"
extern const DeviceDescriptor JFETinfo;  // 11 "JFET"
extern const DeviceDescriptor MESinfo;  // 12 "MES"
extern const DeviceDescriptor RESinfo;  // 24 "Resistor"
extern const DeviceDescriptor SWinfo;  // 25 "Switch"
extern const DeviceDescriptor VSWinfo;  // 26 "Switch"
extern const DeviceDescriptor TRAinfo;  // 27 "Tranline"
extern const DeviceDescriptor LTRAinfo;  // 28 "LTRA"
extern const DeviceDescriptor VCCSinfo;  // 29 "VCCS"
extern const DeviceDescriptor VCVSinfo;  // 30 "VCVS"
extern const DeviceDescriptor VSRCinfo;  // 31 "Vsource"
extern const DeviceDescriptor FFinfo;  // 32 "Digital1.0"
