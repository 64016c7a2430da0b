// Whole-call timings: GetImgQuality, the full ExtractTemplate and the
// quality-only path, on one real image of each size.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "api/extract_context.h"
#include "api/extract_template.h"
#include "pgm_reader.h"
#include "vamor.h"

namespace {

struct NamedImage {
  const char* label;
  const char* file;
};

// One image of each size in the development set; the first three also ship
// in samples/.
const NamedImage kImages[] = {
    {"388x374", "kozyilmaz-biokey_fvc2002-db1-b_101_1.pgm"},
    {"512x512", "cuevas1208-fingerprint-recognition_nist-sd4_m89_f0104_08.pgm"},
    {"416x560", "usnistgov-nfiq2_sfinge_sfinge_test01.pgm"},
    {"300x300", "robertvazan-sourceafis-net_unattributed300_candidate1.pgm"},
    {"96x103", "elsegeinyangie-fingerprint-recognition_socofing-real_100__m_left_index_finger.pgm"},
    {"296x560", "cuevas1208-fingerprint-recognition_fvc2002-db2-b_101_2.pgm"},
};

bool LoadImage(const char* file, vamor_tool::GreyImage* image) {
  std::string error;
  if (vamor_tool::ReadPgmFile(std::string(VAMOR_SAMPLES_DIR) + "/" + file, image, &error)) {
    return true;
  }
  return vamor_tool::ReadPgmFile(std::string(VAMOR_TESTDATA_DIR) + "/fingerprints/" + file, image,
                                 &error);
}

void BM_GetImgQuality(benchmark::State& state, const char* file) {
  vamor_tool::GreyImage image;
  if (!LoadImage(file, &image)) {
    state.SkipWithError("image not found");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(GetImgQuality(image.width, image.height, image.pixels.data()));
  }
}

void BM_ExtractTemplate(benchmark::State& state, const char* file, bool qualityOnly) {
  vamor_tool::GreyImage image;
  if (!LoadImage(file, &image)) {
    state.SkipWithError("image not found");
    return;
  }
  vamor::ExtractContext* context = vamor::CreateExtractContext();
  std::vector<uint8_t> out(vamor::kMaxTemplateBytes);
  auto fs = std::make_unique<vamor::FeatureSet>();
  vamor::ExtractOptions options;
  options.qualityOnly = qualityOnly;
  for (auto _ : state) {
    int length = 0;
    benchmark::DoNotOptimize(vamor::ExtractTemplateWith(image.width, image.height,
                                                        image.pixels.data(), 500, out.data(),
                                                        &length, context, fs.get(), options));
  }
  vamor::FreeExtractContext(context);
}

struct Registrar {
  Registrar() {
    for (const NamedImage& img : kImages) {
      benchmark::RegisterBenchmark((std::string("GetImgQuality/") + img.label).c_str(),
                                   BM_GetImgQuality, img.file)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark((std::string("ExtractTemplate/") + img.label).c_str(),
                                   BM_ExtractTemplate, img.file, false)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark((std::string("QualityOnly/") + img.label).c_str(),
                                   BM_ExtractTemplate, img.file, true)
          ->Unit(benchmark::kMillisecond);
    }
  }
} registrar;

}  // namespace
