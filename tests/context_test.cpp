// The parameter block: defaults, parameter codes with their results and value
// rules, profiles, and the fallback to the process-wide context.
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <string>
#include <vector>

#include "api/extract_context.h"

namespace {

using namespace vamor;
using Fields = std::map<std::string, int>;

// Every field by name, as a plain int.
Fields FieldsOf(const ExtractContext& c) {
  // The whole-block comparisons see only what is listed here, so a new field needs an entry both
  // here and in kDefaults. Byte-sized fields are widened to int, so they print as numbers.
  return {
      {"disorderPassLimit", c.disorderPassLimit},
      {"adaptiveBinarize", c.adaptiveBinarize},
      {"binRadiusSmall", c.binRadiusSmall},
      {"binRadiusMid", c.binRadiusMid},
      {"binRadiusLarge", c.binRadiusLarge},
      {"densityHigh", c.densityHigh},
      {"densityLow", c.densityLow},
      {"pixelFlatLevel", c.pixelFlatLevel},
      {"blockFlatLevel", c.blockFlatLevel},
      {"structureLimit", c.structureLimit},
      {"blockDisorderLimit", c.blockDisorderLimit},
      {"flowSmoothPasses", c.flowSmoothPasses},
      {"ratioCap", c.ratioCap},
      {"ratioFloor", c.ratioFloor},
      {"levelBase", c.levelBase},
      {"levelSpan", c.levelSpan},
      {"thinMaxIterations", c.thinMaxIterations},
      {"opposedPairFilter", c.opposedPairFilter},
      {"greyVerify", c.greyVerify},
      {"templateMaxMinutiae", c.templateMaxMinutiae},
      {"templateSpreadByte", c.templateSpreadByte},
      {"templateSingular", c.templateSingular},
      {"templateMaxSingular", c.templateMaxSingular},
      {"templateCoresOnly", c.templateCoresOnly},
      {"templateGrid", c.templateGrid},
      {"meanRadius", c.meanRadius},
      {"contrastRadius", c.contrastRadius},
      {"densityRadius", c.densityRadius},
      {"densitySmoothRadius", c.densitySmoothRadius},
      {"flowOrientRadius", c.flowOrientRadius},
      {"flowSmoothRadius", c.flowSmoothRadius},
      {"coherenceRadius", c.coherenceRadius},
      {"flowDisorderRadius", c.flowDisorderRadius},
      {"flowSquared", c.flowSquared},
      {"fillMaskHoles", c.fillMaskHoles},
      {"growMask", c.growMask},
      {"extraSmoothing", c.extraSmoothing},
      {"segmentRadius", c.segmentRadius},
      {"returnScore", c.returnScore},
  };
}

// Comparing maps compares names as well as values, so the keys must be the same as in FieldsOf.
const Fields kDefaults = {
    {"disorderPassLimit", 120},
    {"adaptiveBinarize", 1},
    {"binRadiusSmall", 3},
    {"binRadiusMid", 5},
    {"binRadiusLarge", 7},
    {"densityHigh", 130},
    {"densityLow", 115},
    {"pixelFlatLevel", 19},
    {"blockFlatLevel", 17},
    {"structureLimit", 196},
    {"blockDisorderLimit", 207},
    {"flowSmoothPasses", 2},
    {"ratioCap", 30},
    {"ratioFloor", 20},
    {"levelBase", 0},
    {"levelSpan", 4},
    {"thinMaxIterations", 12},
    {"opposedPairFilter", 1},
    {"greyVerify", 1},
    {"templateMaxMinutiae", 1024},
    {"templateSpreadByte", 1},
    {"templateSingular", 1},
    {"templateMaxSingular", 64},
    {"templateCoresOnly", 0},
    {"templateGrid", 1},
    {"meanRadius", 4},
    {"contrastRadius", 128},
    {"densityRadius", 16},
    {"densitySmoothRadius", 16},
    {"flowOrientRadius", 12},
    {"flowSmoothRadius", 12},
    {"coherenceRadius", 12},
    {"flowDisorderRadius", 12},
    {"flowSquared", 0},
    {"fillMaskHoles", 0},
    {"growMask", 0},
    {"extraSmoothing", 0},
    {"segmentRadius", 16},
    {"returnScore", 0},
};

// Pairs CreateExtractContext with FreeExtractContext. unique_ptr does not call the deleter for a
// null pointer.
struct ContextDeleter {
  void operator()(ExtractContext* c) const { FreeExtractContext(c); }
};
using ContextPtr = std::unique_ptr<ExtractContext, ContextDeleter>;
ContextPtr NewContext() {
  ContextPtr c(CreateExtractContext());
  // EXPECT and not ASSERT, since the ASSERT macros return without a value and only work in
  // functions returning void.
  EXPECT_NE(c, nullptr);
  return c;
}

Fields With(Fields base, const Fields& changes) {
  // base is a copy, so kDefaults stays intact. A misspelt field name adds a new key and makes the
  // comparison fail instead of passing unnoticed.
  for (const auto& kv : changes) base[kv.first] = kv.second;
  return base;
}

TEST(Context, NewContextHasTheDefaults) {
  EXPECT_EQ(FieldsOf(*NewContext()), kDefaults);
}

// How a direct code takes its value: bytes clamp to 0..255, counts take 0
// for a negative value, the flow-smoothing passes also stop at their bound.
enum Kind { kByte, kCount, kPasses, kFlag };

// The codes are written as numbers here: they are the interface, and the
// named constants the library uses must match them.
TEST(Context, DirectCodesSetTheirFieldOnly) {
  // Code 10002 is not in this list because it sets no field; CodeResults covers it.
  const struct {
    int code;
    const char* field;
    Kind kind;
  } codes[] = {
      {10000, "disorderPassLimit", kByte},
      {10001, "adaptiveBinarize", kFlag},
      {10003, "binRadiusSmall", kCount},
      {10004, "binRadiusMid", kCount},
      {10005, "binRadiusLarge", kCount},
      {10006, "densityHigh", kByte},
      {10007, "densityLow", kByte},
      {10008, "pixelFlatLevel", kByte},
      {10009, "blockFlatLevel", kByte},
      {10010, "structureLimit", kByte},
      {10011, "blockDisorderLimit", kByte},
      {10012, "flowSmoothPasses", kPasses},
      {10013, "ratioCap", kByte},
      {10014, "ratioFloor", kByte},
      {10015, "levelBase", kCount},
      {10016, "levelSpan", kCount},
      {10017, "thinMaxIterations", kCount},
      {10018, "opposedPairFilter", kFlag},
      {10019, "greyVerify", kFlag},
      {10020, "templateMaxMinutiae", kCount},
      {10021, "templateSpreadByte", kFlag},
      {10022, "templateSingular", kFlag},
      {10023, "templateMaxSingular", kCount},
      {10024, "templateCoresOnly", kFlag},
      {10025, "templateGrid", kFlag},
      {10026, "meanRadius", kCount},
      {10027, "contrastRadius", kCount},
      {10028, "densityRadius", kCount},
      {10029, "densitySmoothRadius", kCount},
      {10030, "flowOrientRadius", kCount},
      {10031, "flowSmoothRadius", kCount},
      {10032, "coherenceRadius", kCount},
      {10033, "flowDisorderRadius", kCount},
      {10034, "flowSquared", kFlag},
      {10035, "fillMaskHoles", kFlag},
      {10036, "growMask", kFlag},
      {10037, "extraSmoothing", kFlag},
      {10038, "segmentRadius", kCount},
      {11000, "returnScore", kFlag},
  };
  // Both sides of 0 and of the byte limit 255, with the extremes of int to catch overflow or
  // narrowing before the clamp.
  const int values[] = {INT_MIN, -4, -1, 0, 1, 77, 255, 256, 300, 100000, INT_MAX};
  for (const auto& k : codes) {
    for (int value : values) {
      // A new context for every pair, so that each comparison with the defaults shows one change
      // alone.
      auto c = NewContext();
      ASSERT_EQ(SetExtractParam(k.code, value, c.get()), 0) << k.code;
      // A flag keeps this value as given. For 300 the expected results are 255 for a byte, 300 for
      // a count, 16 for the passes and 300 for a flag; for -4 they are 0, 0, 0 and -4.
      int want = value;
      if (k.kind == kByte) want = value < 0 ? 0 : value > 255 ? 255 : value;
      if (k.kind == kCount) want = value < 0 ? 0 : value;
      if (k.kind == kPasses) want = value < 0 ? 0 : value > 16 ? 16 : value;
      // Comparing the whole block also catches a code that writes a second field.
      EXPECT_EQ(FieldsOf(*c), With(kDefaults, {{k.field, want}})) << k.code << "=" << value;
    }
  }
}

TEST(Context, WorkedValueRules) {
  auto c = NewContext();
  EXPECT_EQ(SetExtractParam(10000, 300, c.get()), 0);
  EXPECT_EQ(c->disorderPassLimit, 255);
  EXPECT_EQ(SetExtractParam(10006, -4, c.get()), 0);
  EXPECT_EQ(c->densityHigh, 0);
  EXPECT_EQ(SetExtractParam(10027, -1, c.get()), 0);
  EXPECT_EQ(c->contrastRadius, 0);
  EXPECT_EQ(SetExtractParam(10001, -1, c.get()), 0);
  // Flags are not reduced to 0 or 1.
  EXPECT_EQ(c->adaptiveBinarize, -1);
}

// The results tell the kinds of refusal apart: -5 is a known code with a value it does not take,
// -10 an unknown code, and -11 is the answer for codes 0 and 10 to 13 whatever the value. Codes
// such as 200, 10002 and 20000 return 0 although no field changes. Code 220 accepts 0 and 256 but
// not 1 or 255. Several entries sit just outside the valid codes: 10039 follows the last direct
// code, and 10999 and 11001 surround 11000.
TEST(Context, CodeResults) {
  const struct {
    int code;
    int value;
    int result;
  } cases[] = {
      {0, 0, -11},       {10, 1, -11},    {11, 0, -11},    {12, 0, -11},    {13, 5, -11},
      {110, 3, -5},      {110, -1, -5},   {200, 12345, 0}, {201, -7, 0},    {300, 0, 0},
      {210, 0, 0},       {210, 2, 0},     {210, 3, -5},    {210, -1, -5},   {220, 0, 0},
      {220, 256, 0},     {220, 1, -5},    {220, 255, -5},  {1000, 150, -5}, {1000, -1, -5},
      {1000, 1300, -5},  {10002, 99, 0},  {20000, 1, 0},   {20001, 1, 0},   {20003, 1, 0},
      {20022, 1, 0},     {20002, 1, -10}, {20023, 1, -10}, {5, 0, -10},     {-1, 0, -10},
      {109, 0, -10},     {9999, 0, -10},  {10039, 0, -10}, {10999, 0, -10}, {11001, 0, -10},
      {INT_MIN, 0, -10},
  };
  for (const auto& k : cases) {
    auto c = NewContext();
    EXPECT_EQ(SetExtractParam(k.code, k.value, c.get()), k.result) << k.code << "=" << k.value;
    // None of these changes anything: rejected, or accepted without effect.
    EXPECT_EQ(FieldsOf(*c), kDefaults) << k.code << "=" << k.value;
  }
}

TEST(Context, OutputSettingsOfCode110) {
  const struct { int value, grid, spread; } cases[] = {{1, 0, 1}, {2, 0, 0}, {0, 1, 1}};
  // One context serves all three values. After value 1 has cleared only the grid, value 2 must
  // clear the spread byte too, and value 0 must set both again.
  auto c = NewContext();
  for (const auto& k : cases) {
    // Each value sets both fields, from whatever state the previous one left.
    ASSERT_EQ(SetExtractParam(110, k.value, c.get()), 0);
    EXPECT_EQ(FieldsOf(*c),
              With(kDefaults, {{"templateGrid", k.grid}, {"templateSpreadByte", k.spread}}))
        << k.value;
  }
}

TEST(Context, Profiles) {
  const struct {
    int profile;
    // Only the differences from kDefaults; an empty list means that the profile restores the
    // defaults.
    Fields changes;
  } profiles[] = {
      {0, {}},
      {100, {}},
      {800, {}},
      {810, {}},
      {1200, {}},
      {200,
       {{"densityHigh", 145},
        {"structureLimit", 185},
        {"meanRadius", 6},
        {"flowOrientRadius", 24},
        {"flowDisorderRadius", 20},
        {"flowSquared", 1},
        {"fillMaskHoles", 1}}},
      {300, {{"disorderPassLimit", 110}, {"densityHigh", 102}, {"densityLow", 92}}},
      {400, {{"densityHigh", 145}, {"densityLow", 110}, {"flowSquared", 1}, {"fillMaskHoles", 1}}},
      {500, {{"structureLimit", 180}}},
      {600,
       {{"disorderPassLimit", 90},
        {"densityHigh", 147},
        {"densityLow", 125},
        {"pixelFlatLevel", 17},
        {"opposedPairFilter", 0}}},
      {700,
       {{"densityHigh", 147},
        {"densityLow", 126},
        {"structureLimit", 185},
        {"meanRadius", 16},
        {"contrastRadius", 16}}},
      {900,
       {{"structureLimit", 130},
        {"flowOrientRadius", 20},
        {"flowSmoothRadius", 20},
        {"coherenceRadius", 20},
        {"extraSmoothing", 1}}},
      {1000, {{"flowOrientRadius", 16}, {"flowSmoothRadius", 16}, {"flowDisorderRadius", 16}}},
      {1100, {{"growMask", 1}}},
  };
  for (const auto& p : profiles) {
    // From a context where every profile field was changed: a profile
    // writes all of them.
    auto c = NewContext();
    // 3 lies within every clamp, so each field really takes it, and it differs from every default
    // except that of binRadiusSmall. The loop does not reach returnScore, whose code is 11000, so
    // that field still has its default 0 here.
    for (int code = 10000; code <= 10038; ++code) SetExtractParam(code, 3, c.get());
    ASSERT_EQ(SetExtractParam(1000, p.profile, c.get()), 0) << p.profile;
    // The output settings and returnScore keep the 3; profiles 200 and 400
    // keep adaptiveBinarize too.
    Fields want = With(kDefaults, p.changes);
    // Only these two template fields survive a profile. The others, such as templateMaxMinutiae
    // and templateSingular, go back to their defaults.
    for (const char* kept : {"templateSpreadByte", "templateGrid"}) want[kept] = 3;
    if (p.profile == 200 || p.profile == 400) want["adaptiveBinarize"] = 3;
    EXPECT_EQ(FieldsOf(*c), want) << p.profile;
  }
}

TEST(Context, ProfilesKeepOutputSettings) {
  auto c = NewContext();
  // Value 1 turns the grid off, which differs from the default, so a profile that reset it would
  // be noticed.
  ASSERT_EQ(SetExtractParam(110, 1, c.get()), 0);
  ASSERT_EQ(SetExtractParam(11000, 1, c.get()), 0);
  ASSERT_EQ(SetExtractParam(1000, 600, c.get()), 0);
  EXPECT_EQ(c->templateGrid, 0);
  EXPECT_EQ(c->returnScore, 1);

  // Profile 200 leaves adaptiveBinarize at this 0, while profile 300 writes the default 1 over it.
  ASSERT_EQ(SetExtractParam(10001, 0, c.get()), 0);
  ASSERT_EQ(SetExtractParam(1000, 200, c.get()), 0);
  EXPECT_EQ(c->adaptiveBinarize, 0);
  ASSERT_EQ(SetExtractParam(1000, 300, c.get()), 0);
  EXPECT_EQ(c->adaptiveBinarize, 1);

  // An unknown profile changes nothing.
  ASSERT_EQ(SetExtractParam(10006, 9, c.get()), 0);
  const Fields before = FieldsOf(*c);
  EXPECT_EQ(SetExtractParam(1000, 150, c.get()), -5);
  EXPECT_EQ(FieldsOf(*c), before);
}

// A null context means the process-wide one; without it the result is -3.
TEST(Context, NullContextUsesTheDefaultContext) {
  ExtractContext* shared = DefaultContext();
  ASSERT_NE(shared, nullptr) << "the load hook creates the default context";
  // The process-wide context is shared with every other test in this program, so the changed field
  // is saved here and written back through the same null-context path.
  const int saved = shared->densityHigh;
  EXPECT_EQ(SetExtractParam(10006, 77, nullptr), 0);
  EXPECT_EQ(shared->densityHigh, 77);
  EXPECT_EQ(SetExtractParam(10006, saved, nullptr), 0);

  // From here on shared is no longer valid. The release must also clear what DefaultContext
  // returns, so that later calls see that there is none.
  ASSERT_TRUE(ReleaseDefaultContext());
  EXPECT_EQ(DefaultContext(), nullptr);
  EXPECT_EQ(SetExtractParam(10006, 77, nullptr), -3);
  EXPECT_EQ(SetExtractParam(5, 0, nullptr), -3);  // no context comes before an unknown code
  EXPECT_FALSE(ReleaseDefaultContext());          // detach without a context reports failure
  // Brings the process-wide context back for tests that run later. It is a new block with the
  // defaults, not the old one with its former settings.
  ASSERT_TRUE(CreateDefaultContext());
  EXPECT_EQ(FieldsOf(*DefaultContext()), kDefaults);
}

}  // namespace
