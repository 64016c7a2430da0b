// A picture of what a quality score rests on: the 500 dpi image with its
// background tinted and the disorder of its foreground as a heat map, the
// ridge flow, the singular points and the minutiae, and a caption that shows
// how the score follows from the foreground and the disorder, with a legend
// and the capture feedback.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "commands/extraction_run.h"
#include "output/output_files.h"

namespace vamor_tool {

// What the picture draws over its caption (--layers).
struct PictureLayers {
  bool image = true;     // the grey image; plain grey without it
  bool heat = true;      // disorder of the foreground pixels as heat colours
  bool flow = true;      // pixel ridge flow, dimmed on the background
  bool singular = true;  // cores and deltas
  bool minutiae = true;  // ridge endings and bifurcations
};

// Parses a comma-separated list of layer names; the layers not named are off.
bool ParseLayers(const std::string& list, PictureLayers* layers, std::string* error);

struct PictureLabels {
  std::string title;  // shown in the caption, e.g. the file name
  PictureLayers layers;
};

// The heat map's colour (0xRRGGBB) for a disorder value 0..255.
uint32_t HeatColour(int disorder);

// Image pixels per picture pixel side that shows an image of this size
// clearly: the longer side reaches at least 600 pixels, at most 8 times.
int DefaultPictureScale(int width, int height);

// What an extraction must hold to be drawn: the feedback (in the words of
// `capture`) and the rasters the pictures show.
inline ExtractionRequest PictureRequest(int capture = vamor::kCaptureLive) {
  ExtractionRequest request;
  request.feedback = true;
  request.capture = capture;
  request.resampledImage = request.orientationField = true;
  request.disorderMap = request.foregroundMask = true;
  return request;
}

// Draws the extraction (made with PictureRequest) at `scale` and writes it as
// PNG into `sink`. The drawing surfaces are reserved in the process budget
// while it draws, waiting for other pictures when it is taken; with
// `prepaid`, a reservation already held for them (`prepaidSurfaces` bytes of
// it), they are drawn under that one when they fit in it, else it is given
// back before the surfaces are reserved on their own.
bool WriteInspectPicture(const Extraction& extraction, const PictureLabels& labels, int scale,
                         OutputSink* sink, std::string* error,
                         std::shared_ptr<void>* prepaid = nullptr, uint64_t prepaidSurfaces = 0);

// What the surfaces of a picture of a width x height extraction at `scale`
// hold (4 bytes a pixel for the picture and for the image layer), for a
// caption of at most kCaptionRowsBound rows; 0 when the picture is over the
// drawing library's size limit (it is refused, not drawn).
constexpr int kCaptionRowsBound = 512;
uint64_t PictureSurfaceBound(int width, int height, int scale);

// The image layer (grey image, heat map, background tint) shrunk to fit a
// square of `side` pixels, as 0xRRGGBB pixels.
struct Thumbnail {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> rgb;
};
bool DrawThumbnail(const Extraction& extraction, const PictureLayers& layers, int side,
                   Thumbnail* out);

// Drops the drawing libraries' process-wide font caches; call once, after the
// last picture, when no other thread draws.
void ReleaseDrawingCaches();

}  // namespace vamor_tool
