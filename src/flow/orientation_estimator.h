// The rule that turns four directional variation values into an orientation
// and a ridge disorder value, as an inline template over the integer type so
// that the per-pixel callers run it in 32-bit arithmetic whenever their sums
// are small enough (see DirectionalWindowFitsInt32); both widths give the
// same results wherever the narrow one does not overflow.
#pragma once

#include <cstdint>

namespace vamor {

struct LocalOrientation {
  int orientation;  // 0..119, or 127 when none can be told
  int disorder;     // 0..255
  int64_t vmax;     // largest of the four inputs
};

// The diagonal scaling of window sums (s >= 0): 71 * s / 100, truncated; in
// unsigned arithmetic, which spares the sign correction of the division.
inline int32_t DiagonalScale(int32_t s) {
  return static_cast<int32_t>(static_cast<uint32_t>(71 * s) / 100u);
}
inline int64_t DiagonalScale(int64_t s) {
  return static_cast<int64_t>(static_cast<uint64_t>(71 * s) / 100u);
}
// For the narrow sums 0 <= s < 2^23, 71 * s / 100 is also the high half of
// s * ceil(0.71 * 2^32): the product exceeds 0.71 s by less than s / 2^32 <
// 1/512, and a quotient by 100 that is not an integer lies at least 1/100
// below the next one.
constexpr uint32_t kDiagonalScaleMultiplier = 3049426781u;
// Likewise n / 30 for the disorder correction's 0 <= n < 15 * 2^23 is the
// high half of n * ceil(2^32 / 30).
constexpr uint32_t kThirtiethMultiplier = 143165577u;

// The sector between two adjacent sampled directions with the least
// variation, with the values that bound it (lo, up) and the values across
// those bounds (loCross, upCross), and the orientation inside it.
template <typename T>
struct OrientationSector {
  int orientation;  // 0..119, or 127 when all four inputs are equal
  int delta;        // offset from the sector centre, -15..15
  T vmax;
  T lo, up, loCross, upCross;
};

template <typename T>
inline OrientationSector<T> EstimateOrientationSector(T vh, T vf, T vv, T vr) {
  OrientationSector<T> s;
  const T maxA = vh > vf ? vh : vf;
  const T maxB = vv > vr ? vv : vr;
  s.vmax = maxA > maxB ? maxA : maxB;
  // Ties go to the earlier of 45, 75, 105, 15.
  int centre = 45;
  T best = vf + vv;
  s.lo = vf, s.up = vv, s.loCross = vh, s.upCross = vr;
  if (vv + vr < best) {
    centre = 75, best = vv + vr;
    s.lo = vv, s.up = vr, s.loCross = vf, s.upCross = vh;
  }
  if (vr + vh < best) {
    centre = 105, best = vr + vh;
    s.lo = vr, s.up = vh, s.loCross = vv, s.upCross = vf;
  }
  if (vh + vf < best) {
    centre = 15;
    s.lo = vh, s.up = vf, s.loCross = vr, s.upCross = vv;
  }
  const T spread = 4 * s.vmax - (vh + vf + vv + vr);
  if (spread == 0) {
    s.orientation = 127;
    s.delta = 0;
    return s;
  }
  // The sector choice bounds delta to -15..15.
  s.delta = static_cast<int>((15 * (3 * (s.loCross - s.upCross) + (s.lo - s.up))) / spread);
  s.orientation = centre + s.delta;
  if (s.orientation == 120) s.orientation = 0;
  return s;
}

// Disorder 0..255 of an estimated sector (255 when no orientation was found).
template <typename T>
inline int SectorDisorder(const OrientationSector<T>& s) {
  if (s.orientation == 127) return 255;
  // m: the smaller bound, p: the variation across its direction (p >= m).
  // The correction k is largest midway between sampled directions, where
  // neither bound measures exactly along or across the ridge.
  const T m = s.up < s.lo ? s.up : s.lo;
  const T p = s.up < s.lo ? s.loCross : s.upCross;
  const int absDelta = s.delta < 0 ? -s.delta : s.delta;
  const T k = (static_cast<T>(15 - absDelta) * (p - m)) / 30;
  const T mc = m < k ? 0 : m - k;
  const T pc = p + k;
  return pc == 0 ? 255 : static_cast<int>((255 * mc) / pc);
}

template <typename T>
inline LocalOrientation EstimateLocalOrientationOf(T vh, T vf, T vv, T vr) {
  const OrientationSector<T> s = EstimateOrientationSector(vh, vf, vv, vr);
  return {s.orientation, SectorDisorder(s), s.vmax};
}

LocalOrientation EstimateLocalOrientation(int64_t vh, int64_t vf, int64_t vv, int64_t vr);

}  // namespace vamor
