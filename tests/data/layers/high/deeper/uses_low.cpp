/*
 * Defines high() by returning whatever low() gives.
 */
#include "high/high.h"
#include "low/low.h"
#include <vector>
#include "missing/elsewhere.h"

int high() { return low(); }
