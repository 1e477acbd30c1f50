// The engine's one noise record.
#include "kernel/noise.h"

NoiseRecord gNoiseRecord{};
