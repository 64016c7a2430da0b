// Skeleton and minutiae: thinning, walking primitives, gap bridging, junction
// tracing and clean-up, minutia detection and filtering. The skeleton is a
// raster in which exactly 0 is a ridge pixel.
#pragma once

#include <cstdint>

#include "core/feature_set.h"
#include "core/line_walk.h"
#include "core/row_image.h"

namespace vamor {

// ---------------------------------------------------------------------------
// Thinning

// Non-zero where a ridge pixel with that neighbourhood code may be removed.
extern const uint8_t (&ThinDeleteTable)[256];

// Thins the binary ridges (0 ridge) of `image` in place to one-pixel lines.
void ThinSkeleton(int width, int height, RowImage image, int maxIterations);

// ---------------------------------------------------------------------------
// Walking primitives. Ring order: N, NE, E, SE, S, SW, W, NW (clockwise on
// screen, y growing downwards). Ring reads need 1 <= x <= width - 2 and
// 1 <= y <= height - 2; every caller keeps to stricter bounds of its own.

constexpr int kRingDx[8] = {0, 1, 1, 1, 0, -1, -1, -1};
constexpr int kRingDy[8] = {-1, -1, 0, 1, 1, 1, 0, -1};

void ReadRing(const uint8_t* const* image, int x, int y, uint8_t ring[8]);
// Positions i at which ring[i] is exactly 255 and ring[i + 1] exactly 0.
int TransitionCount(const uint8_t ring[8]);
// -1 when (x, y) is not a ridge pixel, else the transition count of its ring:
// 0 isolated, 1 ending, 2 inside a ridge, 3 bifurcation, 4 crossing.
int CrossingNumber(const uint8_t* const* image, int x, int y);
// The first x' in x .. end - 1 where row[x'] is 0 (a ridge pixel), else end:
// lets a scan that only acts on ridge pixels step from one to the next. The
// row is read when the call is made, so pixels a scan changed count as
// they are then.
int NextRidgePixel(const uint8_t* row, int x, int end);
// Transition counts as a set for NextCrossingPixel: bit n stands for count n.
constexpr unsigned kEndingCount = 1u << 1;
constexpr unsigned kForkCount = 1u << 3;
// The first x' in x .. end - 1 on row y where the skeleton holds a ridge
// pixel of the foreground (mask bit 128 clear) whose transition count is in
// `counts`, else end: the scans of the repair and minutia stages step from
// one candidate to the next. Needs x >= 1, end <= width - 1 and
// 1 <= y <= height - 2; the rows are read when the call is made.
int NextCrossingPixel(const uint8_t* const* image, const uint8_t* const* mask, int y, int x,
                      int end, unsigned counts);
// Moves (x, y) to its first ridge neighbour in the order N, E, S, W, NE, SE,
// SW, NW, as seen in `ring`; stays put when there is none.
void FollowStep(const uint8_t ring[8], int* x, int* y);

// 1 when the two points are equal or a position strictly between them on the
// line walk holds a ridge pixel; 0 otherwise. The end point is never read.
int SegmentBlocked(int x1, int y1, int x2, int y2, const uint8_t* const* image);
// Writes ridge into (x2, y2) and every line walk position from (x1, y1).
void DrawRidgeLine(int x1, int y1, int x2, int y2, RowImage image);

// Peel trace: follows one ridge from a start pixel, removing (writing 255
// into) each pixel as it leaves it, so that the next position sees its
// predecessor as background. Every ridge tracer of the skeleton stages is
// this one mechanism with its own rules from the table below.
constexpr int kMaxPeelSteps = 30;

struct PeelPath {
  int x[kMaxPeelSteps];
  int y[kMaxPeelSteps];
  int length;  // recorded positions
};

enum class SideCut {
  kNone,
  // After the first move, the start pixel's side neighbours across that move
  // are cut off for one step (both pairs when the move kept row and column).
  kAlways,
  // The same, only when two side neighbours at a right angle are both ridge.
  kAtRightAngle,
};

struct PeelRules {
  int margin;       // positions stay within margin .. size - 1 - margin
  int stepLimit;    // at most kMaxPeelSteps
  int waivedSteps;  // the count-1 rule is not applied to steps 0 .. waivedSteps - 1
  SideCut sideCut;
};

// Gap bridge, ending direction, bifurcation branch, junction branch.
constexpr PeelRules kBridgeTrace = {1, 10, 0, SideCut::kNone};
constexpr PeelRules kEndingTrace = {1, 20, 0, SideCut::kNone};
constexpr PeelRules kBifurcationTrace = {1, 20, 3, SideCut::kAlways};
constexpr PeelRules kJunctionTrace = {2, 30, 2, SideCut::kAtRightAngle};

enum class PeelStop {
  kBounds,   // the position left the bounds
  kRule,     // the transition count at the position was not 1
  kLimit,    // the step limit was reached
  kEarlier,  // ran into pixel 2 or later of an earlier path (recorded, removed)
};

struct PeelOutcome {
  PeelStop stop;
  int steps;  // moves made
  int x, y;   // position where the trace stopped
  int count;  // transition count read there (kRule only)
};

// Traces from (x, y) under `rules`, recording into `path` the pixels it
// removes. `earlier` lists paths of the same junction traced before this one
// (may be null). The removed pixels stay removed; RestorePath writes back.
PeelOutcome PeelTrace(int width, int height, RowImage image, int x, int y, const PeelRules& rules,
                      PeelPath* path, const PeelPath* const* earlier, int earlierCount);
void RestorePath(RowImage image, const PeelPath& path, uint8_t value);

// ---------------------------------------------------------------------------
// Skeleton repair

// Joins ridge endings that face each other across a gap of up to 15 pixels.
void BridgeRidgeGaps(int width, int height, RowImage skeleton, const RowImage mask);

struct JunctionBranch {
  PeelPath path;  // recorded pixels; entry 0 is the junction
  // 0 free end (or stopped by the bounds), 1 full length, 2 another
  // junction, -1 crowded.
  int branchEnd;
  int branchDir;  // direction from the junction to the last recorded pixel
};

struct JunctionTrace {
  int junctionX, junctionY;
  JunctionBranch branch[3];
  int branchAngle[3];  // differences of branches (0,1), (1,2), (0,2); 255 unless 3
  int branchCount;
};

// Traces the three branches of the junction (x, y). With restore 0 every
// recorded pixel is left removed, with 1 the skeleton is unchanged.
void TraceJunctionBranches(int width, int height, RowImage skeleton, int x, int y,
                           JunctionTrace* record, int restore);
// 1 T-shaped, 2 Y-shaped, -1 neither; for a record with three branches.
int JunctionShape(const JunctionTrace& record);
void CleanJunction(int width, int height, RowImage skeleton, int x, int y);
void CleanSkeletonJunctions(int width, int height, RowImage skeleton, const RowImage mask);

// ---------------------------------------------------------------------------
// Minutiae

void DetectMinutiae(int width, int height, RowImage skeleton, const RowImage mask,
                    FeatureSet* featureSet);
// Direction from the ending into its ridge, or -20 for a ridge too short.
int EndingDirection(int width, int height, RowImage skeleton, int x, int y);
// Bisector of the closest two branches, -20 or -666 when not measurable.
int BifurcationDirection(int width, int height, RowImage skeleton, int x, int y);
// Orientation disagreement 0..255 around (x, y) in the mask's low seven bits.
int OrientationSpread(int width, int height, const uint8_t* const* mask, int x, int y, int radius);

void FilterMinutiae(int width, int height, const RowImage greyImage, const RowImage mask,
                    FeatureSet* featureSet, int pairFilter, int greyCheck);
void SmoothPatch(RowImage patch, RowImage scratch, int width, int height);
int PatchContrastFails(const uint8_t* const* patch, RowImage scratch, int n);

}  // namespace vamor
