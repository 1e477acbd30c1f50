/*
 * Defines low() as the constant 1, which high() passes on.
 */
#include "low/low.h"

#include "high/high.h"

int low() { return 1; }
