// The built-in analysis list: options, AC, DC, OP, TRAN, PZ, TF, NOISE and
// SENS, in the order that is each job's analysis type. The parameter tables
// and the set, ask, prepare and run routines are filled in as each analysis
// driver is added.
#include "kernel/descriptors.h"

#include "kernel/acan.h"
#include "kernel/anparams.h"
#include "kernel/dcop_an.h"
#include "kernel/dctran.h"
#include "kernel/dctrcurv.h"
#include "kernel/simulator.h"
#include "kernel/noisean.h"
#include "kernel/pzan.h"
#include "kernel/sensan.h"
#include "kernel/tfan.h"

namespace {

// Builds the constant table of built-in analyses, one descriptor for each kind, through which a
// driver and its parameter routines are reached by index or name rather than called directly. A
// descriptor ties a keyword table to the set and ask routines that understand its ids, and to the
// run routine that later reads the job those routines filled. The job size is what makes the casts
// in those routines valid, so the record, the table and the routines of an entry must change
// together. Members that an entry leaves out take their defaults, so the designators show what an
// analysis provides.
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

// ACset, ACask and ACan cast the job to ACjob, so jobSize must be the size of that record; a
// smaller one would let them reach past the allocation.
const AnalysisDescriptor kAc{
    .name = "AC",
    .description = "A.C. Small signal analysis",
    .paramCount = kACparamCount,
    .params = ACparams,
    .jobSize = sizeof(ACjob),
    .domain = DOMAIN_FREQUENCY,
    .doesInitialConditions = 1,
    .set = ACset,
    .ask = ACask,
    .run = ACan,
};

const AnalysisDescriptor kDc{
    .name = "DC",
    .description = "D.C. Transfer curve analysis",
    .paramCount = kDCparamCount,
    .params = DCparams,
    .jobSize = sizeof(DCjob),
    .domain = DOMAIN_SWEEP,
    .doesInitialConditions = 1,
    .set = DCset,
    .ask = DCask,
    .run = DCtrCurv,
};

// There is no keyword table here, and OPset and OPask refuse every id. The job is the bare
// AnalysisJob head, since DCop has no fields of its own to read.
const AnalysisDescriptor kOp{
    .name = "OP",
    .description = "D.C. Operating point analysis",
    .jobSize = sizeof(AnalysisJob),
    .domain = DOMAIN_NONE,
    .doesInitialConditions = 1,
    .set = OPset,
    .ask = OPask,
    .run = DCop,
};

// The one entry with a prepare routine beside its run routine.
const AnalysisDescriptor kTran{
    .name = "TRAN",
    .description = "Transient analysis",
    .paramCount = kTRANparamCount,
    .params = TRANparams,
    .jobSize = sizeof(TRANjob),
    .domain = DOMAIN_TIME,
    .doesInitialConditions = 1,
    .set = TRANset,
    .ask = TRANask,
    .prepare = TRANprepare,
    .run = DCtran,
};

const AnalysisDescriptor kPz{
    .name = "PZ",
    .description = "pole-zero analysis",
    .paramCount = kPZparamCount,
    .params = PZparams,
    .jobSize = sizeof(PZjob),
    .domain = DOMAIN_NONE,
    .doesInitialConditions = 1,
    .set = PZset,
    .ask = PZask,
    .run = PZan,
};

const AnalysisDescriptor kTf{
    .name = "TF",
    .description = "transfer function analysis",
    .paramCount = kTFparamCount,
    .params = TFparams,
    .jobSize = sizeof(TFjob),
    .domain = DOMAIN_NONE,
    .doesInitialConditions = 0,
    .set = TFset,
    .ask = TFask,
    .run = TFanal,
};

const AnalysisDescriptor kNoise{
    .name = "NOISE",
    .description = "Noise analysis",
    .paramCount = kNOISEparamCount,
    .params = NOISEparams,
    .jobSize = sizeof(NOISEjob),
    .domain = DOMAIN_FREQUENCY,
    .doesInitialConditions = 1,
    .set = NOISEset,
    .ask = NOISEask,
    .run = NOISEan,
};

const AnalysisDescriptor kSens{
    .name = "SENS",
    .description = "Sensitivity analysis",
    .paramCount = kSENSparamCount,
    .params = SENSparams,
    .jobSize = sizeof(SENSjob),
    .domain = DOMAIN_FREQUENCY,
    .doesInitialConditions = 1,
    .set = SENSset,
    .ask = SENSask,
    .run = SENSan,
};

// The position is the analysis type: AC is 1, TRAN is 4, SENS is 8. Moving an entry changes the
// meaning of stored type numbers, so a new analysis belongs at the end, with kAnalysisTypeCount
// raised to match.
const AnalysisDescriptor* const kBuiltinAnalyses[kAnalysisTypeCount] = {
    &kOptions, &kAc, &kDc, &kOp, &kTran, &kPz, &kTf, &kNoise, &kSens,
};

}  // namespace

// Constant-initialised, so the list is in place before any start-up code runs.
const AnalysisDescriptor* const* ANALYSISlist = kBuiltinAnalyses;
// Must agree with the array ANALYSISlist points to; both are plain variables, so code that
// redirects one has to update the other.
int ANALYSIScount = kAnalysisTypeCount;

// Returns the array itself, so the result stays the same even if ANALYSISlist is pointed
// elsewhere.
const AnalysisDescriptor* const* CKTbuiltinAnalyses() { return kBuiltinAnalyses; }
