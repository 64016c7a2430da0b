/* Vamor feature extraction: the features behind the quality score, from C.
 *
 * The library libvamor-extract (VamorExtract.dll on Windows) scores an 8-bit
 * grey fingerprint image at any resolution from 50 to 5000 dpi, extracts its
 * features (quality, disorder score, foreground percentage, minutiae,
 * singular points, direction grid) and its template, decodes templates, and
 * writes and reads standard finger minutia records.
 *
 * Images: `height` rows of `width` bytes one after another (row stride =
 * width), dark ridges on a light background, `dpi` pixels per inch. They are
 * brought to 500 dpi first; every coordinate in VamorFeatures refers to that
 * 500 dpi image (`width` x `height` fields), as in the template.
 *
 * Results: 0 or more on success, a negative VAMOR_ERROR_* code otherwise;
 * VamorErrorMessage gives one line of text for each. No call writes outside
 * the buffers and records it is given, and no exception crosses the
 * interface; when memory runs out the call fails with
 * VAMOR_ERROR_OUT_OF_MEMORY and leaves the caller's record as it was.
 *
 * Threads: the library keeps no state between calls. A context may be read
 * by any number of extractions at once but must not be changed
 * (VamorSetParam) while one of them runs; one context per thread is always
 * safe. A null context means a fresh context with the default settings for
 * that call alone.
 *
 * ABI: exported symbols carry the version VAMOR_EXTRACT_1 (VamorCompare,
 * added later, VAMOR_EXTRACT_1.1; VamorCaptureFeedback VAMOR_EXTRACT_1.2)
 * and the soname libvamor-extract.so.1. Records that may grow start
 * with a `size` field the caller sets to sizeof the record it was compiled with; later versions
 * only append fields, fill no more than `size` bytes, and refuse a size
 * smaller than the first version's (VAMOR_ERROR_BAD_RECORD_SIZE).
 */
#ifndef VAMOR_EXTRACT_H
#define VAMOR_EXTRACT_H

#include <stddef.h>

#if defined(_WIN32) || defined(__CYGWIN__)
#if defined(VAMOR_EXTRACT_BUILDING)
#define VAMOR_EXTRACT_API __declspec(dllexport)
#else
#define VAMOR_EXTRACT_API __declspec(dllimport)
#endif
#if !defined(_WIN64)
#define VAMOR_EXTRACT_CALL __stdcall
#else
#define VAMOR_EXTRACT_CALL
#endif
#else
#if defined(__GNUC__) && defined(VAMOR_EXTRACT_BUILDING)
#define VAMOR_EXTRACT_API __attribute__((visibility("default")))
#else
#define VAMOR_EXTRACT_API
#endif
#define VAMOR_EXTRACT_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The interface version this header describes (VamorExtractVersion). */
#define VAMOR_EXTRACT_VERSION 1

/* Results. -3 .. -104 are those of the extraction itself. */
#define VAMOR_OK 0
#define VAMOR_ERROR_NO_CONTEXT (-3)         /* no context to set a parameter in */
#define VAMOR_ERROR_BAD_VALUE (-5)          /* value not accepted for that code */
#define VAMOR_ERROR_UNKNOWN_CODE (-10)      /* parameter code not listed */
#define VAMOR_ERROR_RESERVED_CODE (-11)     /* parameter code reserved */
#define VAMOR_ERROR_BAD_RESOLUTION (-101)   /* dpi outside 50..5000 */
#define VAMOR_ERROR_BAD_IMAGE (-102)        /* no pixels, or size out of range */
#define VAMOR_NOT_PASSED (-103)             /* features written; extraction did not pass */
#define VAMOR_ERROR_OUT_OF_MEMORY (-104)    /* memory ran out; nothing written */
#define VAMOR_ERROR_NULL_ARGUMENT (-201)    /* a required pointer is null */
#define VAMOR_ERROR_BUFFER_TOO_SMALL (-202) /* *length holds the size needed */
#define VAMOR_ERROR_BAD_TEMPLATE (-203)     /* the bytes are not a valid template */
#define VAMOR_ERROR_BAD_RECORD_SIZE (-204)  /* record `size` smaller than version 1's */
#define VAMOR_ERROR_BAD_FORMAT (-205)       /* unknown minutia record format code */
#define VAMOR_ERROR_BAD_RECORD (-206)       /* the bytes are not a valid minutia record */
#define VAMOR_ERROR_NO_MINUTIAE (-207)      /* a print to compare has no minutiae */
#define VAMOR_ERROR_BAD_FEATURES (-208)     /* a features record holds values out of range */
#define VAMOR_ERROR_INTERNAL (-299)         /* unexpected failure inside the library */

#define VAMOR_MAX_MINUTIAE 1024
#define VAMOR_MAX_SINGULAR 64
#define VAMOR_MAX_GRID_SIDE 128
/* Largest template under any settings (grid stream included). */
#define VAMOR_MAX_TEMPLATE_BYTES 21770

typedef struct VamorContext VamorContext;

typedef struct VamorMinutia {
  int x, y;      /* pixel of the 500 dpi image */
  int direction; /* 0..239, steps of 1.5 degrees, 0 = +x, 60 = +y (down) */
  int type;      /* 0 ridge ending, 1 bifurcation */
  int spread;    /* orientation disagreement around it, 0..255 (low = clear) */
} VamorMinutia;

typedef struct VamorSingularPoint {
  int x, y;
  int direction; /* 0..239 */
  int type;      /* half turns of the flow around it: 1 core, -1 delta, 2 whorl */
} VamorSingularPoint;

typedef struct VamorFeatures {
  unsigned int size;     /* set by the caller: sizeof(VamorFeatures) */
  int result;            /* 0 passed, -103 not passed, or the disorder score
                            when parameter 11000 (returnScore) is set */
  int quality;           /* 0..120 */
  int disorderScore;     /* 0..255, -1 when not known (decoded template) */
  int foregroundPercent; /* 0..99, -1 when not known */
  int imageWidth;        /* the caller's image and its resolution */
  int imageHeight;
  int dpi;
  int width; /* the 500 dpi image the coordinates refer to */
  int height;
  int minutiaCount;
  VamorMinutia minutiae[VAMOR_MAX_MINUTIAE];
  int singularCount;
  VamorSingularPoint singularPoints[VAMOR_MAX_SINGULAR];
  int gridCols; /* block columns, 16 pixels each */
  int gridRows;
  /* grid[r][c]: orientation 0..119 of the block, 127 none measured,
     255 background; only gridRows x gridCols cells are meaningful. */
  unsigned char grid[VAMOR_MAX_GRID_SIDE][VAMOR_MAX_GRID_SIDE];
  int templateLength;
  unsigned char templateBytes[VAMOR_MAX_TEMPLATE_BYTES];
} VamorFeatures;

/* VAMOR_EXTRACT_VERSION of the library loaded. */
VAMOR_EXTRACT_API int VAMOR_EXTRACT_CALL VamorExtractVersion(void);

/* One line of English for any result code (never null, never freed). */
VAMOR_EXTRACT_API const char* VAMOR_EXTRACT_CALL VamorErrorMessage(int code);

/* A context with the default settings; null when memory runs out. */
VAMOR_EXTRACT_API VamorContext* VAMOR_EXTRACT_CALL VamorCreateContext(void);
VAMOR_EXTRACT_API void VAMOR_EXTRACT_CALL VamorFreeContext(VamorContext* context);

/* Sets parameter `code` to `value`; code 1000 applies the capture profile
 * `value` (0, 100 .. 1200). Returns 0, -3 (null context), -5, -10 or -11. */
VAMOR_EXTRACT_API int VAMOR_EXTRACT_CALL VamorSetParam(VamorContext* context, int code, int value);

/* Why VamorScore and VamorExtract refuse a width x height image at `dpi`:
 * writes one line naming the limit it breaks (the resolution range; at 500
 * dpi each side at least 16 and at most 8388608 pixels in all; a side at
 * most 46340 pixels at 500 dpi, less below it and more above) into `text`,
 * at most `capacity` bytes with the terminating NUL, cut short when it does
 * not fit. Returns VAMOR_ERROR_BAD_RESOLUTION or VAMOR_ERROR_BAD_IMAGE, or
 * VAMOR_OK with "" when the size is accepted. `text` may be null when
 * `capacity` is 0. */
VAMOR_EXTRACT_API int VAMOR_EXTRACT_CALL VamorDescribeImageSize(int width, int height, int dpi,
                                                                char* text, size_t capacity);

/* The quality 0..120 of an image at `dpi`, or a negative error. */
VAMOR_EXTRACT_API int VAMOR_EXTRACT_CALL VamorScore(const VamorContext* context, int width,
                                                    int height, const unsigned char* pixels,
                                                    int dpi);

/* What the image is, for the words of the capture feedback and which advice
 * applies (an ink card is never told to clean a sensor). */
#define VAMOR_CAPTURE_LIVE 0        /* a finger on a live-scan sensor */
#define VAMOR_CAPTURE_CARD 1        /* an inked or printed card, scanned */
#define VAMOR_CAPTURE_LATENT 2      /* a latent mark, lifted or photographed */
#define VAMOR_CAPTURE_CONTACTLESS 3 /* a finger photographed by a camera */

/* The capture feedback of an image at `dpi`, as the vamor tool's --capture
 * gives it: what an operator could change, listed by cause, in the words of
 * `capture` (VAMOR_CAPTURE_*). Writes one line per code, the short word, a
 * tab and the sentence ("dpi\tThe resolution looks wrong: ...\n"), into
 * `text` of `capacity` bytes, always terminated; 4096 bytes always suffice.
 * Returns the number of codes (0: nothing to change, and `text` ""), or a
 * negative error: those of VamorScore, VAMOR_ERROR_NULL_ARGUMENT (no pixels
 * or no text), VAMOR_ERROR_BAD_VALUE (a capture kind not listed),
 * VAMOR_ERROR_BUFFER_TOO_SMALL (the lines do not fit; `text` is then ""). */
VAMOR_EXTRACT_API int VAMOR_EXTRACT_CALL VamorCaptureFeedback(const VamorContext* context,
                                                              int width, int height,
                                                              const unsigned char* pixels, int dpi,
                                                              int capture, char* text,
                                                              size_t capacity);

/* Extracts the features and the template into the caller's record, whose
 * `size` the caller sets. Returns features->result (0, -103, or the disorder
 * score) when the record was filled, a negative error otherwise. */
VAMOR_EXTRACT_API int VAMOR_EXTRACT_CALL VamorExtract(const VamorContext* context, int width,
                                                      int height, const unsigned char* pixels,
                                                      int dpi, VamorFeatures* features);

/* The same into a record the library allocates; *features is null unless
 * the record was filled. Release it with VamorFreeFeatures. */
VAMOR_EXTRACT_API int VAMOR_EXTRACT_CALL VamorExtractNew(const VamorContext* context, int width,
                                                         int height, const unsigned char* pixels,
                                                         int dpi, VamorFeatures** features);
VAMOR_EXTRACT_API void VAMOR_EXTRACT_CALL VamorFreeFeatures(VamorFeatures* features);

/* Reads a template back into a record: quality, minutiae (spread 255 when
 * the template has no spread bytes), singular points, grid and the bytes.
 * disorderScore, foregroundPercent and the sizes are -1 or 0 (not stored).
 * Returns 0 or VAMOR_ERROR_BAD_TEMPLATE. */
VAMOR_EXTRACT_API int VAMOR_EXTRACT_CALL VamorDecodeTemplate(const unsigned char* bytes,
                                                             size_t length,
                                                             VamorFeatures* features);

/* Similarity of two prints by their minutiae: the records of two extractions
 * (VamorExtract) or decoded templates (VamorDecodeTemplate), `size` set. The
 * minutiae and, where the record has one, the direction grid are used.
 * Returns the score: 0 when nothing of one print is found in the other, up to
 * 10000 for the same print, the same for (a, b) and (b, a) and on every
 * processor. Errors: VAMOR_ERROR_NULL_ARGUMENT, VAMOR_ERROR_BAD_RECORD_SIZE,
 * VAMOR_ERROR_NO_MINUTIAE (minutiaCount 0), VAMOR_ERROR_BAD_FEATURES (a count
 * outside its capacity, a coordinate outside 0..65535, a direction outside
 * 0..239, grid sides outside 0..128), VAMOR_ERROR_OUT_OF_MEMORY. */
VAMOR_EXTRACT_API int VAMOR_EXTRACT_CALL VamorCompare(const VamorFeatures* a,
                                                      const VamorFeatures* b);

/* Standard finger minutia records. */
#define VAMOR_RECORD_ISO 1  /* ISO/IEC 19794-2:2005 finger minutia record */
#define VAMOR_RECORD_ANSI 2 /* ANSI INCITS 378-2004 finger minutia record */
#define VAMOR_RECORD_XYT 3  /* plain text, one "x y theta quality" line per minutia */

/* Writes the minutiae of an extraction (imageWidth, imageHeight and dpi set)
 * as a record in the caller's image coordinates and resolution; a decoded
 * template (dpi 0) is written at 500 dpi with an image size of 0 x 0, which
 * a template does not keep, and so not as xyt, whose rows count up from the
 * image's bottom edge (VAMOR_ERROR_BAD_IMAGE). Sizes above 65535, and for
 * ISO and ANSI a minutia among the first 255 whose coordinate in the
 * record's frame lies beyond the 14-bit fields (above 16383), give
 * VAMOR_ERROR_BAD_IMAGE; a dpi outside 50..5000 (other than 0)
 * VAMOR_ERROR_BAD_RESOLUTION, a minutia count outside 0..1024, a coordinate
 * outside 0..65535 or a direction outside 0..239 VAMOR_ERROR_BAD_FEATURES. *length
 * receives the record's size; with a null `out` or too small a capacity the
 * result is VAMOR_ERROR_BUFFER_TOO_SMALL and nothing is written. */
VAMOR_EXTRACT_API int VAMOR_EXTRACT_CALL VamorWriteMinutiaRecord(const VamorFeatures* features,
                                                                 int format, unsigned char* out,
                                                                 size_t capacity, size_t* length);

typedef struct VamorRecordMinutia {
  int type;    /* as stored: 1 ridge ending, 2 bifurcation, 0 other */
  int x, y;    /* pixels, origin top left */
  int angle;   /* as stored: ISO 0..255 (1.40625 degrees), ANSI 0..179 (2 degrees) */
  int quality; /* 0..100, 0 = not reported */
} VamorRecordMinutia;

typedef struct VamorMinutiaRecord {
  unsigned int size;         /* set by the caller: sizeof(VamorMinutiaRecord) */
  int format;                /* VAMOR_RECORD_ISO or VAMOR_RECORD_ANSI */
  unsigned int recordLength; /* bytes of the record as its header states */
  int trailingBytes;         /* bytes after the record in the buffer (padding) */
  int productOwner;          /* ANSI only: CBEFF product identifier */
  int productType;
  int equipment; /* capture equipment word (compliance and device ID) */
  int imageWidth, imageHeight;
  int xResolution, yResolution; /* pixels per centimetre */
  int viewCount;                /* finger views in the record */
  /* The first finger view: */
  int fingerPosition, viewNumber, impressionType, fingerQuality;
  int minutiaCount;
  VamorRecordMinutia minutiae[255];
  int extendedDataLength; /* bytes of extended data of the first view */
} VamorMinutiaRecord;

/* Parses an ISO or ANSI record (`format` 0 recognises which from the
 * header). Returns 0, VAMOR_ERROR_BAD_RECORD or VAMOR_ERROR_BAD_FORMAT. */
VAMOR_EXTRACT_API int VAMOR_EXTRACT_CALL VamorReadMinutiaRecord(const unsigned char* bytes,
                                                                size_t length, int format,
                                                                VamorMinutiaRecord* record);

#ifdef __cplusplus
}
#endif

#endif /* VAMOR_EXTRACT_H */
