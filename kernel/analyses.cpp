// The built-in analysis list: options, AC, DC, OP, TRAN, PZ, TF, NOISE and
// SENS, in the order that is each job's analysis type. The parameter tables
// and the set, ask, prepare and run routines are filled in as each analysis
// driver is added.
#include "kernel/descriptors.h"

#include "kernel/simulator.h"

namespace {

const AnalysisDescriptor kOptions{
    .name = "options",
    .description = "Task option selection",
    .paramCount = kOptionCount,
    .params = OPTtable,
    .domain = DOMAIN_NONE,
    .doesInitialConditions = 0,
    .set = OPTparam,
    .ask = OPTask,
};

const AnalysisDescriptor kAc{
    .name = "AC",
    .description = "A.C. Small signal analysis",
    .domain = DOMAIN_FREQUENCY,
    .doesInitialConditions = 1,
};

const AnalysisDescriptor kDc{
    .name = "DC",
    .description = "D.C. Transfer curve analysis",
    .domain = DOMAIN_SWEEP,
    .doesInitialConditions = 1,
};

const AnalysisDescriptor kOp{
    .name = "OP",
    .description = "D.C. Operating point analysis",
    .domain = DOMAIN_NONE,
    .doesInitialConditions = 1,
};

const AnalysisDescriptor kTran{
    .name = "TRAN",
    .description = "Transient analysis",
    .domain = DOMAIN_TIME,
    .doesInitialConditions = 1,
};

const AnalysisDescriptor kPz{
    .name = "PZ",
    .description = "pole-zero analysis",
    .domain = DOMAIN_NONE,
    .doesInitialConditions = 1,
};

const AnalysisDescriptor kTf{
    .name = "TF",
    .description = "transfer function analysis",
    .domain = DOMAIN_NONE,
    .doesInitialConditions = 0,
};

const AnalysisDescriptor kNoise{
    .name = "NOISE",
    .description = "Noise analysis",
    .domain = DOMAIN_FREQUENCY,
    .doesInitialConditions = 1,
};

const AnalysisDescriptor kSens{
    .name = "SENS",
    .description = "Sensitivity analysis",
    .domain = DOMAIN_FREQUENCY,
    .doesInitialConditions = 1,
};

const AnalysisDescriptor* const kBuiltinAnalyses[kAnalysisTypeCount] = {
    &kOptions, &kAc, &kDc, &kOp, &kTran, &kPz, &kTf, &kNoise, &kSens,
};

}  // namespace

// Constant-initialised, so the list is in place before any start-up code runs.
const AnalysisDescriptor* const* ANALYSISlist = kBuiltinAnalyses;
int ANALYSIScount = kAnalysisTypeCount;

const AnalysisDescriptor* const* CKTbuiltinAnalyses() { return kBuiltinAnalyses; }
