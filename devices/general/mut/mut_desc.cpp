// Device descriptor of the mutual inductor ("mutual"): card layout and routine slots.
#include "devices/devlist.h"

namespace {

const int kUnlabeled = 401;  // id set by a bare value on the card
const int kControls[] = {402, 403};  // ids receiving the controlling device names

}  // namespace

const DeviceDescriptor MUTinfo{
    .name = "mutual",
    .description = "Mutual inductors",
    .flags = 0,
    .cardLetter = 'k',
    .unlabeledParam = &kUnlabeled,
    .controlCount = 2,
    .controlParams = kControls,
};
