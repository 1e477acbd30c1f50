// BSIM3 parameter tables, setters and asks: the two levels, every keyword
// set and read back, the doping and tnom conversions, the ic vector, and the
// asks scaled by the multiplier.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "devices/bsim3/b3defs.h"
#include "devices/devlist.h"
#include "tests/devices/bsim_harness_test.h"

namespace {

// Scans the model table from the top and gives the first row whose keyword matches exactly, or
// null when there is none. The pair loop below asserts on null before it reads a row.
const ParameterDescriptor* row(const DeviceDescriptor& d, const char* keyword) {
  for (int i = 0; i < d.modelParamCount; ++i) {
    if (std::strcmp(d.modelParams[i].keyword, keyword) == 0) return &d.modelParams[i];
  }
  return nullptr;
}

TEST(Bsim3Tables, BothLevelsShareTablesAndRoutines) {
  EXPECT_EQ(BSIM3v324info.instanceParamCount, 38);
  EXPECT_EQ(BSIM3v324info.modelParamCount, 422);
  EXPECT_EQ(BSIM3v324info.modelParams, BSIM3v322info.modelParams);
  EXPECT_EQ(BSIM3v324info.load, BSIM3v322info.load);
  EXPECT_EQ(DEVlevel(BSIM3v324info), 8);
  EXPECT_EQ(DEVlevel(BSIM3v322info), 49);
}

// Each pair must resolve to one id, so either spelling reaches the same field. The mark is bit
// 0x10000 of the row's type: the first keyword must lack it, and the second must carry it except
// for the two named in the title.
TEST(Bsim3Tables, SecondKeywordsShareTheIdAndCarryTheMarkExceptWvthoAndPvtho) {
  const DeviceDescriptor& d = BSIM3v324info;
  const std::pair<const char*, const char*> pairs[] = {
      {"vth0", "vtho"}, {"tnom", "tref"},  {"nj", "n"},       {"pbsw", "vjsw"}, {"pbsw", "php"},  {"cjswg", "cjgate"},
      {"tvj", "tpb"},   {"tvj", "pta"},    {"tcj", "tcjo"},   {"tcj", "cta"},   {"tcj", "ctc"},   {"tcjsw", "ctp"},
      {"tcjsw", "ptp"}, {"lvth0", "lvtho"}, {"xl", "ldel"},   {"xw", "wdel"},   {"wvth0", "wvtho"}, {"pvth0", "pvtho"}};
  for (const auto& [first, second] : pairs) {
    const ParameterDescriptor* a = row(d, first);
    const ParameterDescriptor* b = row(d, second);
    ASSERT_TRUE(a && b) << second;
    EXPECT_EQ(a->id, b->id) << second;
    const bool marked = std::strcmp(second, "wvtho") != 0 && std::strcmp(second, "pvtho") != 0;
    EXPECT_EQ((b->type & 0x10000) != 0, marked) << second;
    EXPECT_EQ(a->type & 0x10000, 0) << first;
  }
  // The length, width and cross-term ids of one parameter lie 130 apart: 251, 381 and 511 for
  // cdsc. Other tests here rely on that layout when they write ids as a base plus an offset, such
  // as 251 + 14 for lnch.
  EXPECT_EQ(row(d, "lcdsc")->id, 251);
  EXPECT_EQ(row(d, "wcdsc")->id, 381);
  EXPECT_EQ(row(d, "pcdsc")->id, 511);
  EXPECT_STREQ(row(d, "lvoffcv")->description, "Length dependence of voffcv");
}

// Every model keyword with a field sets and reads back (through either of its
// keywords); the flags nmos and pmos are set-only.
TEST(Bsim3Params, EveryModelKeywordSetsAndAsks) {
  bsimh::Device dev("BSIM3v3.2.4");
  const DeviceDescriptor& d = BSIM3v324info;
  for (int i = 0; i < d.modelParamCount; ++i) {
    const ParameterDescriptor& p = d.modelParams[i];
    ParamValue in, out;
    // Only the base bits choose how a row is tested; the other bits of type, such as the
    // second-keyword mark, must not affect the comparison.
    const int base = p.type & PARAM_BASE_MASK;
    if (base == PARAM_FLAG) {
      EXPECT_EQ(CKTaskModel(dev.b.circuit(), dev.mod, p.id, &out), ERR_BAD_PARAM) << p.keyword;
      continue;
    }
    if (base == PARAM_TEXT) {
      in.sValue = "3.2.4x";
      ASSERT_EQ(CKTsetModelParam(dev.b.circuit(), dev.mod, p.id, &in), OK);
      ASSERT_EQ(CKTaskModel(dev.b.circuit(), dev.mod, p.id, &out), OK);
      EXPECT_STREQ(out.sValue, "3.2.4x");
      continue;
    }
    // The values depend on the row index, so a row that answered from a neighbour's field would
    // show a different number: row 10 expects 12 or 10.25. They also stay far below the doping
    // limits, so no unit conversion disturbs the read-back.
    in.iValue = 2 + i;
    in.rValue = 0.25 + i;
    ASSERT_EQ(CKTsetModelParam(dev.b.circuit(), dev.mod, p.id, &in), OK) << p.keyword;
    ASSERT_EQ(CKTaskModel(dev.b.circuit(), dev.mod, p.id, &out), OK) << p.keyword;
    if (base == PARAM_INTEGER) {
      EXPECT_EQ(out.iValue, 2 + i) << p.keyword;
    } else {
      EXPECT_DOUBLE_EQ(out.rValue, 0.25 + i) << p.keyword;
    }
  }
}

// Values above the limit are divided by 1e6 when set, the others are stored as given. For ngate
// the limit itself still counts as unconverted: 1e23 stays, 2e23 becomes 2e17. The length and
// cross terms are converted in the same way, each judged by its own value.
TEST(Bsim3Params, DopingAboveItsLimitIsTakenPerCubicCentimetre) {
  bsimh::Device dev("BSIM3v3.2.4");
  auto* m = static_cast<BSIM3model*>(dev.mod);
  struct Row {
    int id;
    double given;
    // A pointer to member lets one table check different fields. The rows run in order on one
    // model, so a later row for the same id overwrites the earlier one.
    double BSIM3model::*field;
    double stored;
  };
  const Row rows[] = {
      {B3_MOD_NCH, 1.7e23, &BSIM3model::nch, 1.7e17},   {B3_MOD_NCH, 1e20, &BSIM3model::nch, 1e20},
      {251 + 14, 3e20, &BSIM3model::lnch, 3e14},         {B3_MOD_NGATE, 1e23, &BSIM3model::ngate, 1e23},
      {B3_MOD_NGATE, 2e23, &BSIM3model::ngate, 2e17},    {511 + 15, 5e23, &BSIM3model::pngate, 5e17},
  };
  for (const Row& r : rows) {
    dev.model(r.id, r.given);
    EXPECT_DOUBLE_EQ(m->*r.field, r.stored) << r.id << " " << r.given;
  }
  // tnom is given in Celsius and held in kelvin, 27 + 273.15 = 300.15; the ask has to convert
  // back.
  dev.model(B3_MOD_TNOM, 27.0);
  EXPECT_DOUBLE_EQ(m->tnom, 300.15);
  double t = 0;
  ASSERT_EQ(dev.b.askModel(dev.mod, B3_MOD_TNOM, &t), OK);
  EXPECT_DOUBLE_EQ(t, 27.0);
}

TEST(Bsim3Params, TypeFlagsAndTheIcVector) {
  bsimh::Device dev("BSIM3v3.2.4");
  auto* m = static_cast<BSIM3model*>(dev.mod);
  EXPECT_EQ(dev.flag(B3_MOD_PMOS, 1), OK);
  EXPECT_EQ(m->type, -1);
  EXPECT_EQ(dev.flag(B3_MOD_NMOS, 0), OK);  // zero does nothing
  EXPECT_EQ(m->type, -1);

  auto* h = static_cast<BSIM3instance*>(dev.inst);
  // A value planted directly in the field, without its given flag. The two-element vector below
  // must leave both alone, since it fills only vds and vgs, in that order.
  h->icVBS = 7.0;
  EXPECT_EQ(dev.b.setList(dev.inst, B3_IC, {1.0, 2.0}), OK);
  EXPECT_EQ(h->icVDS, 1.0);
  EXPECT_EQ(h->icVGS, 2.0);
  EXPECT_EQ(h->icVBS, 7.0);
  EXPECT_FALSE(h->icVBSGiven);
  // The vector has at most three elements, so a fourth is an error.
  EXPECT_EQ(dev.b.setList(dev.inst, B3_IC, {1.0, 2.0, 3.0, 4.0}), ERR_BAD_PARAM);
  EXPECT_EQ(dev.instance(B3_IC_VBS, -0.5), OK);
  EXPECT_TRUE(h->icVBSGiven);
  EXPECT_EQ(dev.instance(999, 1.0), ERR_BAD_PARAM);
}

TEST(Bsim3Params, AsksScaleByTheMultiplier) {
  bsimh::Device dev("BSIM3v3.2.4");
  dev.instance(B3_M, 2.0);
  dev.instance(B3_AS, 1e-12);
  dev.instance(B3_NRS, 3.0);
  dev.instance(B3_L, 1e-6);
  dev.instance(B3_W, 1e-5);
  ASSERT_EQ(dev.prepare(), OK);
  EXPECT_DOUBLE_EQ(dev.ask(B3_AS), 2e-12);
  // Areas grow with the multiplier but squares shrink, as for devices in parallel: 1e-12 becomes
  // 2e-12, while 3 squares become 3 / 2 = 1.5.
  EXPECT_DOUBLE_EQ(dev.ask(B3_NRS), 1.5);
  EXPECT_TRUE(std::isinf(dev.ask(B3_SOURCECONDUCT)));  // no sheet resistance
  // The current expected below is made of the stored DC terms alone, so the transient bit has to
  // be clear.
  EXPECT_EQ(dev.b.circuit()->analysisKind & KIND_TRAN, 0);
  dev.bias({1.0, 2.0, 0.0, 0.0});
  const auto* h = static_cast<const BSIM3instance*>(dev.inst);
  EXPECT_DOUBLE_EQ(dev.ask(B3_GM), 2 * h->gm);
  EXPECT_DOUBLE_EQ(dev.ask(B3_ID), 2 * (h->cd + h->isub - h->ibd));
  // The four terminal currents must cancel after scaling too; the tolerance is relative to the
  // drain current.
  EXPECT_NEAR(dev.ask(B3_ID) + dev.ask(B3_IS) + dev.ask(B3_IB) + dev.ask(B3_IG), 0.0, 1e-12 * std::fabs(dev.ask(B3_ID)));
  // Voltages are not scaled: with m = 2, vds still reads 1.0 and the threshold equals the stored
  // one.
  EXPECT_DOUBLE_EQ(dev.ask(B3_VDS), 1.0);
  EXPECT_DOUBLE_EQ(dev.ask(B3_VON), h->vth);
}

}  // namespace

namespace {

TEST(Bsim3Params, EveryReadableInstanceKeywordAnswersAfterALoad) {
  bsimh::Device dev("BSIM3v3.2.4");
  // With sheet resistance the drain gets a node of its own, so the node asks at the end have an
  // internal node to report.
  dev.model(656, 10.0);  // rsh: internal nodes
  ASSERT_EQ(dev.prepare(), OK);
  dev.bias({1.0, 1.5, 0.0, 0.0});
  const DeviceDescriptor& d = BSIM3v324info;
  for (int i = 0; i < d.instanceParamCount; ++i) {
    const ParameterDescriptor& p = d.instanceParams[i];
    ParamValue pv;
    // The ask bit in the table decides the expected answer, so a row marked readable without a
    // working ask fails, and so does an unmarked one that answers.
    EXPECT_EQ(CKTaskInst(dev.b.circuit(), dev.inst, p.id, &pv, nullptr), (p.type & PARAM_ASK) ? OK : ERR_BAD_PARAM)
        << p.keyword;
  }
  ParamValue pv;
  ASSERT_EQ(CKTaskInst(dev.b.circuit(), dev.inst, B3_DNODEPRIME, &pv, nullptr), OK);
  EXPECT_EQ(pv.iValue, static_cast<BSIM3instance*>(dev.inst)->dNodePrime);
  EXPECT_NE(pv.nValue, nullptr);
}

}  // namespace
