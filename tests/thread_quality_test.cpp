// Many threads scoring and extracting different images at once give exactly
// the results of one thread. The CI runs this file under ThreadSanitizer,
// which also reports any data race between the calls.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "api/extract_context.h"
#include "api/extract_template.h"
#include "pgm_reader.h"
#include "template/template_encoder.h"
#include "vamor.h"

namespace {

struct Image {
  std::string name;
  vamor_tool::GreyImage grey;
};

std::vector<Image> LoadSamples() {
  std::vector<Image> images;
  std::ifstream index(std::string(VAMOR_SAMPLES_DIR) + "/index.tsv");
  std::string line;
  std::getline(index, line);  // header
  while (std::getline(index, line)) {
    std::istringstream fields(line);
    Image image;
    if (!std::getline(fields, image.name, '\t')) continue;
    std::string error;
    if (vamor_tool::ReadPgmFile(std::string(VAMOR_SAMPLES_DIR) + "/" + image.name, &image.grey,
                                &error)) {
      images.push_back(std::move(image));
    }
  }
  return images;
}

// What one call produced: the quality of GetImgQuality, or the result code
// and the template bytes of ExtractTemplate.
struct Outcome {
  int result = 0;
  std::vector<uint8_t> bytes;
  bool operator==(const Outcome& o) const { return result == o.result && bytes == o.bytes; }
};

// Kinds of call the threads mix: the public entry, ExtractTemplate with a
// context of its own (profile 900, so that it differs from the default), and
// ExtractTemplate on the shared default context (which nobody changes while
// the threads run).
enum class Call { kQuality, kOwnProfile900, kDefaultContext };
constexpr Call kCalls[] = {Call::kQuality, Call::kOwnProfile900, Call::kDefaultContext};

Outcome RunCall(Call call, const Image& image) {
  const auto& g = image.grey;
  Outcome o;
  if (call == Call::kQuality) {
    o.result = GetImgQuality(g.width, g.height, g.pixels.data());
    return o;
  }
  vamor::ExtractContext* context = nullptr;
  if (call != Call::kDefaultContext) {
    context = vamor::CreateExtractContext();
    if (context == nullptr) return Outcome{-1000, {}};
    if (call == Call::kOwnProfile900) vamor::SetExtractParam(vamor::kParamProfile, 900, context);
  }
  o.bytes.assign(vamor::kMaxTemplateBytes, 0);
  int length = 0;
  o.result = vamor::ExtractTemplate(g.width, g.height, g.pixels.data(), 500, o.bytes.data(),
                                    &length, context);
  o.bytes.resize(length > 0 ? static_cast<size_t>(length) : 0);
  if (context != nullptr) vamor::FreeExtractContext(context);
  return o;
}

TEST(ThreadQuality, ConcurrentCallsMatchOneThread) {
  const std::vector<Image> images = LoadSamples();
  ASSERT_FALSE(images.empty()) << "no sample images in " << VAMOR_SAMPLES_DIR;
  ASSERT_NE(vamor::DefaultContext(), nullptr);
  const size_t kinds = sizeof(kCalls) / sizeof(kCalls[0]);

  // Thread t takes every kThreads-th pair from pair t on, wrapping round, for
  // perThread pairs: together the threads cover every pair, several times,
  // and at any moment they work on different images with different calls.
  // The threads run first, so that whatever the library sets up on first use
  // (its lookup tables) is set up while they race for it.
  constexpr int kThreads = 8;
  const size_t pairs = kinds * images.size();
  const size_t perThread = (pairs * 5 + kThreads - 1) / (2 * kThreads);  // each pair ~2.5 times
  std::atomic<int> ready{0};
  std::vector<std::vector<Outcome>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ++ready;
      while (ready.load() < kThreads) std::this_thread::yield();
      for (size_t n = 0; n < perThread; ++n) {
        const size_t p = (static_cast<size_t>(t) + n * kThreads) % pairs;
        got[t].push_back(RunCall(kCalls[p / images.size()], images[p % images.size()]));
      }
    });
  }
  for (auto& th : threads) th.join();

  // Single-threaded results of every (call, image) pair.
  std::vector<Outcome> expected(pairs);
  for (size_t p = 0; p < pairs; ++p) {
    expected[p] = RunCall(kCalls[p / images.size()], images[p % images.size()]);
  }

  std::vector<int> covered(pairs, 0);
  for (int t = 0; t < kThreads; ++t) {
    for (size_t n = 0; n < perThread; ++n) {
      const size_t p = (static_cast<size_t>(t) + n * kThreads) % pairs;
      ++covered[p];
      SCOPED_TRACE("thread " + std::to_string(t) + ", call " + std::to_string(p / images.size()) +
                   ", image " + images[p % images.size()].name);
      EXPECT_EQ(got[t][n].result, expected[p].result);
      EXPECT_TRUE(got[t][n].bytes == expected[p].bytes);
    }
  }
  for (size_t p = 0; p < pairs; ++p) EXPECT_GE(covered[p], 2) << "pair " << p;
}

}  // namespace
