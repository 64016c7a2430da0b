// Vamor for JavaScript: fingerprint image quality and features, computed by
// the library compiled to WebAssembly. Works in browsers, workers and Node.
//
//   import { createVamor } from "vamor";
//   const vamor = await createVamor();
//   const q = vamor.quality(pixels, width, height);          // 0..120
//   const f = vamor.extract(imageData, undefined, undefined, { dpi: 500 });
//
// Pixels are a grey Uint8Array (height rows of width bytes, dark ridges on a
// light background) or an ImageData / {data, width, height} of RGBA bytes.

// Places of the 32-bit slots at the start of the record vamor_wasm_extract
// returns (WasmSlot in vamor_wasm.cpp).
const SLOT = {
  status: 0, result: 1, quality: 2, disorderScore: 3, foregroundPercent: 4, width: 5,
  height: 6, minutiaCount: 7, minutiae: 8, singularCount: 9, singular: 10, gridCols: 11,
  gridRows: 12, grid: 13, templateLength: 14, template: 15, foreground: 16, image: 17,
  feedbackCount: 18, feedbackCodes: 19, feedbackText: 20, orientation: 21, disorder: 22,
  error: 23, count: 24,
};
const FLAG_QUALITY_ONLY = 1;
const FLAG_LAYERS = 2;
const FLAG_FEEDBACK = 4;
// The capture kinds of the feedback, by their number in the flags.
const CAPTURE_KINDS = ["live", "card", "latent", "contactless"];
const CAPTURE_SHIFT = 8;

const ERRORS = {
  "-3": "no extraction context could be made",
  "-5": "value not accepted for that parameter or profile",
  "-10": "parameter code not listed",
  "-11": "reserved parameter code",
  "-101": "resolution outside 50..5000 dpi",
  "-102": "image too small or too large to process",
  "-104": "out of memory",
  "-207": "a print to compare has no minutiae",
  "-208": "a print holds a coordinate outside 0..65535, a direction outside 0..239, " +
          "more than 1024 minutiae or a grid side outside 0..128",
};

/** An error of the library; `code` is its negative result code. The
 * message is the library's own cause where it gives one (a refused size
 * names the limit it breaks), else the code's line. */
export class VamorError extends Error {
  constructor(code, cause) {
    super(cause || ERRORS[code] || `extraction failed (${code})`);
    this.name = "VamorError";
    this.code = code;
  }
}

function isNode() {
  return typeof process === "object" && process.versions != null && process.versions.node != null;
}

// The grey bytes and size of what the caller passed. RGBA input becomes grey
// as in the vamor tool: the integer luma (299 R + 587 G + 114 B + 500) / 1000,
// laid over white by its alpha, so that transparent areas read as empty.
function greyOf(pixels, width, height) {
  if (pixels == null) throw new TypeError("pixels are missing");
  if (!(pixels instanceof Uint8Array) && pixels.data !== undefined) {
    const { data } = pixels;
    const w = pixels.width, h = pixels.height;
    if (!Number.isInteger(w) || !Number.isInteger(h) || w <= 0 || h <= 0 ||
        data.length !== w * h * 4) {
      throw new TypeError("image data must hold width * height RGBA pixels");
    }
    const grey = new Uint8Array(w * h);
    for (let i = 0, j = 0; i < grey.length; ++i, j += 4) {
      const luma = ((299 * data[j] + 587 * data[j + 1] + 114 * data[j + 2] + 500) / 1000) | 0;
      const alpha = data[j + 3];
      grey[i] = ((luma * alpha + 255 * (255 - alpha) + 127) / 255) | 0;
    }
    return { grey, width: w, height: h };
  }
  if (!(pixels instanceof Uint8Array || pixels instanceof Uint8ClampedArray)) {
    throw new TypeError("pixels must be a Uint8Array of grey bytes or an ImageData");
  }
  if (!Number.isInteger(width) || !Number.isInteger(height) || width <= 0 || height <= 0) {
    throw new TypeError("width and height must be positive integers");
  }
  if (pixels.length < width * height) {
    throw new RangeError(`${pixels.length} bytes for ${width} x ${height} pixels`);
  }
  return { grey: pixels, width, height };
}

const INT32_MIN = -(2 ** 31);
const INT32_MAX = 2 ** 31 - 1;

// One side of "code=value" as the tool reads it: optional blanks, an
// optional sign and decimal digits, nothing else ("10000=" is refused).
function parsedInt(text, what, pair) {
  if (!/^\s*[+-]?\d+$/.test(text)) {
    throw new TypeError(`bad parameter "${pair}" (want CODE=VALUE, both integers)`);
  }
  return checkedInt(Number(text), what);
}

// An integer that fits the library's 32 bits; larger values are refused
// rather than wrapped.
function checkedInt(value, what) {
  if (typeof value !== "number" || !Number.isInteger(value)) {
    throw new TypeError(`${what} must be an integer, not ${String(value)}`);
  }
  if (value < INT32_MIN || value > INT32_MAX) {
    throw new RangeError(`${what} ${value} does not fit 32 bits`);
  }
  return value;
}

function paramPairs(options) {
  const pairs = [];
  if (options.profile !== undefined && options.profile !== null) {
    pairs.push([1000, checkedInt(options.profile, "profile")]);
  }
  const params = options.params ?? [];
  if (!Array.isArray(params)) {
    throw new TypeError("params must be an array of [code, value] pairs or \"code=value\" " +
                        `strings, not ${typeof params}`);
  }
  for (const p of params) {
    if (Array.isArray(p)) {
      if (p.length !== 2) throw new TypeError("parameters are pairs of integers [code, value]");
      pairs.push([checkedInt(p[0], "parameter code"), checkedInt(p[1], "parameter value")]);
    } else if (typeof p === "string" && p.includes("=")) {
      const at = p.indexOf("=");
      pairs.push([parsedInt(p.slice(0, at), "parameter code", p),
                  parsedInt(p.slice(at + 1), "parameter value", p)]);
    } else {
      throw new TypeError("parameters are pairs of integers [code, value] or \"code=value\"");
    }
  }
  return pairs;
}

// The resolution: undefined or null is 500 dpi; a whole number outside
// 50..5000 is the library's resolution error, whatever its size.
function checkedDpi(dpi) {
  if (dpi === undefined || dpi === null) return 500;
  if (typeof dpi !== "number" || Number.isNaN(dpi)) {
    throw new TypeError(`dpi must be a number, not ${String(dpi)}`);
  }
  if (!Number.isInteger(dpi) && Number.isFinite(dpi)) {
    throw new RangeError(`dpi ${dpi} is not a whole number`);
  }
  if (!(dpi >= 50 && dpi <= 5000)) throw new VamorError(-101);
  return dpi;
}

function wrap(core) {
  const heap32 = () => core.HEAP32;
  const heapU8 = () => core.HEAPU8;

  // One extraction; `read` takes what it needs from the record before the
  // record is freed.
  function run(pixels, width, height, dpi, options, flags, read) {
    const { grey, width: w, height: h } = greyOf(pixels, width, height);
    const resolution = checkedDpi(dpi);
    const pairs = paramPairs(options || {});
    const imageBytes = w * h;
    const image = core._vamor_wasm_alloc(imageBytes);
    const params = core._vamor_wasm_alloc(Math.max(8, pairs.length * 8));
    if (image === 0 || params === 0) {
      core._vamor_wasm_release(image);
      core._vamor_wasm_release(params);
      throw new VamorError(-104);
    }
    let record = 0;
    try {
      heapU8().set(grey.subarray(0, imageBytes), image);
      pairs.forEach(([code, value], i) => {
        heap32()[(params >> 2) + 2 * i] = code;
        heap32()[(params >> 2) + 2 * i + 1] = value;
      });
      record = core._vamor_wasm_extract(image, w, h, resolution, params, pairs.length, flags);
      if (record === 0) throw new VamorError(-104);
      const slots = heap32().subarray(record >> 2, (record >> 2) + SLOT.count);
      if (slots[SLOT.status] !== 0) {
        let end = slots[SLOT.error];
        while (end !== 0 && heapU8()[end] !== 0) ++end;
        const cause = new TextDecoder().decode(heapU8().slice(slots[SLOT.error], end));
        throw new VamorError(slots[SLOT.status], cause);
      }
      return read(slots, w, h);
    } finally {
      if (record !== 0) core._vamor_wasm_free(record);
      core._vamor_wasm_release(image);
      core._vamor_wasm_release(params);
    }
  }

  const int32s = (address, count) => heap32().slice(address >> 2, (address >> 2) + count);
  const bytes = (address, count) => heapU8().slice(address, address + count);

  function features(slots, flags, width, height) {
    const out = {
      result: slots[SLOT.result],
      passed: slots[SLOT.result] !== -103,
      quality: slots[SLOT.quality],
      disorderScore: slots[SLOT.disorderScore],
      foregroundPercent: slots[SLOT.foregroundPercent],
      width,
      height,
      normalizedWidth: slots[SLOT.width],
      normalizedHeight: slots[SLOT.height],
      minutiae: [],
      singularPoints: [],
      gridCols: slots[SLOT.gridCols],
      gridRows: slots[SLOT.gridRows],
      grid: bytes(slots[SLOT.grid], slots[SLOT.gridCols] * slots[SLOT.gridRows]),
      template: bytes(slots[SLOT.template], slots[SLOT.templateLength]),
    };
    const m = int32s(slots[SLOT.minutiae], 5 * slots[SLOT.minutiaCount]);
    for (let i = 0; i < m.length; i += 5) {
      out.minutiae.push({ x: m[i], y: m[i + 1], direction: m[i + 2], type: m[i + 3],
                          spread: m[i + 4] });
    }
    const s = int32s(slots[SLOT.singular], 4 * slots[SLOT.singularCount]);
    for (let i = 0; i < s.length; i += 4) {
      out.singularPoints.push({ x: s[i], y: s[i + 1], direction: s[i + 2], type: s[i + 3] });
    }
    if (flags & FLAG_LAYERS) {
      const n = out.normalizedWidth * out.normalizedHeight;
      out.image = bytes(slots[SLOT.image], n);
      out.foregroundMask = bytes(slots[SLOT.foreground], n);
      out.orientationField = bytes(slots[SLOT.orientation], n);
      out.disorderMap = bytes(slots[SLOT.disorder], n);
    }
    if (flags & FLAG_FEEDBACK) {
      const codes = Array.from(int32s(slots[SLOT.feedbackCodes], slots[SLOT.feedbackCount]));
      const text = heapU8();
      let end = slots[SLOT.feedbackText];
      while (text[end] !== 0) ++end;
      const lines = new TextDecoder().decode(text.slice(slots[SLOT.feedbackText], end))
                      .split("\n");
      out.feedback = codes.map((code, i) => {
        const [word, sentence] = lines[i].split("\t");
        return { code, word, sentence };
      });
      out.caption = lines[codes.length];
      out.noCodeSentence = lines[codes.length + 1];
    }
    return out;
  }

  // One print's minutiae and grid copied into the module's memory; the
  // addresses, released by the caller.
  function placePrint(print, what) {
    if (print == null || !Array.isArray(print.minutiae)) {
      throw new TypeError(`${what} must be a result of extract() (or hold minutiae and a grid)`);
    }
    const m = print.minutiae;
    const cols = print.gridCols || 0, rows = print.gridRows || 0;
    if (!Number.isInteger(cols) || !Number.isInteger(rows)) {
      throw new TypeError(`${what}.gridCols and ${what}.gridRows must be integers`);
    }
    const grid = cols > 0 && rows > 0 ? print.grid : null;
    if (grid && !(grid instanceof Uint8Array && grid.length >= cols * rows)) {
      throw new TypeError(`${what}.grid must hold gridCols * gridRows bytes`);
    }
    const quads = core._vamor_wasm_alloc(Math.max(16, 16 * m.length));
    const cells = grid ? core._vamor_wasm_alloc(cols * rows) : 0;
    if (quads === 0 || (grid && cells === 0)) {
      core._vamor_wasm_release(quads);
      core._vamor_wasm_release(cells);
      throw new VamorError(-104);
    }
    // Every slot is written or the call refused, and a refusal releases
    // what was taken: a hole or a non-object in the list would leave the
    // module's memory as it was.
    try {
      for (let i = 0; i < m.length; ++i) {
        const p = m[i];
        if (p === null || typeof p !== "object") {
          throw new TypeError(`${what}.minutiae[${i}] must be a minutia {x, y, direction, type}`);
        }
        const at = (quads >> 2) + 4 * i;
        heap32()[at] = checkedInt(p.x, `${what} minutia x`);
        heap32()[at + 1] = checkedInt(p.y, `${what} minutia y`);
        heap32()[at + 2] = checkedInt(p.direction, `${what} minutia direction`);
        heap32()[at + 3] = checkedInt(p.type, `${what} minutia type`);
      }
      if (grid) heapU8().set(grid.subarray(0, cols * rows), cells);
    } catch (error) {
      core._vamor_wasm_release(quads);
      core._vamor_wasm_release(cells);
      throw error;
    }
    return { quads, count: m.length, cells, cols: grid ? cols : 0, rows: grid ? rows : 0 };
  }

  return {
    /**
     * Similarity of two prints, each a result of extract(): 0 when nothing of
     * one is found in the other, up to 10000 for the same print; the same
     * for (a, b) and (b, a), and the same as the native library gives.
     */
    compare(a, b) {
      const placed = [];
      try {
        placed.push(placePrint(a, "a"));
        placed.push(placePrint(b, "b"));
        const [p, q] = placed;
        const score = core._vamor_wasm_compare(p.quads, p.count, p.cells, p.cols, p.rows,
                                               q.quads, q.count, q.cells, q.cols, q.rows);
        if (score < 0) throw new VamorError(score);
        return score;
      } finally {
        for (const p of placed) {
          core._vamor_wasm_release(p.quads);
          core._vamor_wasm_release(p.cells);
        }
      }
    },
    /** Quality 0..120 of a grey image (or ImageData) scanned at `dpi` (default 500). */
    quality(pixels, width, height, dpi) {
      return run(pixels, width, height, dpi, { params: [[110, 1]] }, FLAG_QUALITY_ONLY,
                 (slots) => slots[SLOT.quality]);
    },
    /**
     * Every feature of one extraction: scores, minutiae, singular points,
     * block orientation grid and the template bytes. options: dpi, profile,
     * params ([code, value] pairs or "code=value"), layers (adds the 500 dpi
     * image, the foreground mask, the pixel orientations and the disorder
     * map), feedback (adds the capture feedback), capture (the kind of
     * capture whose words the feedback takes: "live", the default, "card",
     * "latent" or "contactless").
     */
    extract(pixels, width, height, options = {}) {
      if (options === null) options = {};
      if (typeof options !== "object") {
        throw new TypeError(`options must be an object, not ${typeof options}`);
      }
      const capture = options.capture === undefined ? 0 : CAPTURE_KINDS.indexOf(options.capture);
      if (capture < 0) {
        throw new TypeError(`capture must be one of ${CAPTURE_KINDS.join(", ")}, ` +
                            `not ${String(options.capture)}`);
      }
      const flags = (options.layers ? FLAG_LAYERS : 0) | (options.feedback ? FLAG_FEEDBACK : 0) |
                    (capture << CAPTURE_SHIFT);
      return run(pixels, width, height, options.dpi, options, flags,
                 (slots, w, h) => features(slots, flags, w, h));
    },
  };
}

// A module of one SIMD instruction: valid only where the engine has 128-bit SIMD.
const SIMD_PROBE = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0,
                                   10, 10, 1, 8, 0, 65, 0, 253, 15, 253, 98, 11]);

/** True when this engine runs 128-bit WebAssembly SIMD. */
export function hasSimd() {
  try {
    return WebAssembly.validate(SIMD_PROBE);
  } catch {
    return false;
  }
}

/**
 * Loads the WebAssembly module and resolves to the API. Both forms give the
 * same bytes; the SIMD form is faster and is taken where the engine has
 * SIMD. options.simd = false (or true) chooses the form; options.wasmBinary
 * may hold that form's module bytes, which are otherwise read next to this
 * file (from disk under Node, by URL in browsers).
 */
export async function createVamor(options = {}) {
  const simd = options.simd === undefined ? hasSimd() : Boolean(options.simd);
  const name = simd ? "vamor_core_simd" : "vamor_core";
  const { default: createVamorCore } = await import(`./${name}.mjs`);
  const settings = {};
  if (options.wasmBinary) {
    settings.wasmBinary = options.wasmBinary;
  } else if (isNode()) {
    const { readFile } = await import("node:fs/promises");
    settings.wasmBinary = await readFile(new URL(`./${name}.wasm`, import.meta.url));
  }
  return { ...wrap(await createVamorCore(settings)), simd };
}

// Largest image the tool's readers accept (sides and pixels).
const MAX_IMAGE_SIDE = 1 << 20;
const MAX_IMAGE_PIXELS = 2 ** 28;

/**
 * Reads a netpbm file as the vamor tool does: PGM (P5 binary, P2 plain)
 * with any maxval 1..65535, PPM (P6, P3) and PBM (P4, P1). Samples are
 * scaled to 0..255, rounded ((v * 255 + maxval / 2) / maxval, maxval 255
 * keeping them as they are); colour becomes Rec. 601 luma, rounded; a set
 * PBM bit is black. Returns { width, height, pixels }; throws an Error
 * with the tool's message for anything the tool refuses.
 */
export function decodePgm(data) {
  const b = data instanceof Uint8Array ? data : new Uint8Array(data);
  if (b.length < 2 || b[0] !== 80 || b[1] < 49 || b[1] > 55) {
    throw new Error("not a netpbm file (P1 to P6 magic number missing)");
  }
  const kind = b[1] - 48;
  if (kind === 7) throw new Error("unsupported netpbm variant (P7, PAM)");
  const bitmap = kind === 1 || kind === 4;
  const channels = kind === 3 || kind === 6 ? 3 : 1;
  const name = bitmap ? "PBM" : channels === 3 ? "PPM" : "PGM";
  const isSpace = (c) => c === 32 || (c >= 9 && c <= 13);
  let i = 2;
  // White space and comments (from '#' to the end of the line).
  const skipSeparators = () => {
    while (i < b.length) {
      if (isSpace(b[i])) {
        ++i;
      } else if (b[i] === 35) {
        while (i < b.length && b[i] !== 10 && b[i] !== 13) ++i;
      } else {
        break;
      }
    }
  };
  // A decimal number, or -1 where none starts or it exceeds the pixel bound.
  const readNumber = () => {
    skipSeparators();
    if (i >= b.length || b[i] < 48 || b[i] > 57) return -1;
    let value = 0;
    while (i < b.length && b[i] >= 48 && b[i] <= 57) {
      value = value * 10 + b[i] - 48;
      if (value > MAX_IMAGE_PIXELS) return -1;
      ++i;
    }
    return value;
  };
  const width = readNumber();
  const height = width < 0 ? -1 : readNumber();
  const maxval = height < 0 ? -1 : bitmap ? 1 : readNumber();
  if (maxval < 0) throw new Error(`malformed ${name} header`);
  if (width <= 0 || height <= 0 || width > MAX_IMAGE_SIDE || height > MAX_IMAGE_SIDE ||
      width * height > MAX_IMAGE_PIXELS) {
    throw new Error(`${name} size out of range`);
  }
  if (maxval < 1 || maxval > 65535) throw new Error(`${name} maxval ${maxval} outside 1..65535`);
  if (i >= b.length || !isSpace(b[i])) throw new Error(`malformed ${name} header`);
  ++i;  // exactly one white space character ends the header
  // The least raster the file can hold: binary samples have a fixed size,
  // plain ones take a digit and a separator (PBM digits need none).
  const count = width * height;
  const samples = count * channels;
  const bytesPerSample = maxval > 255 ? 2 : 1;
  const need = kind === 4 ? Math.ceil(width / 8) * height
             : kind >= 5 ? samples * bytesPerSample
             : kind === 1 ? samples : samples * 2 - 1;
  const have = b.length - i;
  if (have < need) {
    throw new Error(`truncated ${name} file (${have} of ${need}` +
                    (kind >= 4 ? " pixel bytes)" : " bytes at least)"));
  }
  if (kind === 5 && maxval === 255) return { width, height, pixels: b.slice(i, i + count) };
  const pixels = new Uint8Array(count);
  if (kind === 4) {
    const rowBytes = Math.ceil(width / 8);
    for (let y = 0; y < height; ++y) {
      for (let x = 0; x < width; ++x) {
        const black = (b[i + y * rowBytes + (x >> 3)] >> (7 - (x & 7))) & 1;
        pixels[y * width + x] = black ? 0 : 255;
      }
    }
    return { width, height, pixels };
  }
  const half = Math.floor(maxval / 2);
  const sample = [0, 0, 0];
  for (let p = 0; p < count; ++p) {
    for (let c = 0; c < channels; ++c) {
      let v;
      if (kind === 1) {
        skipSeparators();
        if (i >= b.length || (b[i] !== 48 && b[i] !== 49)) throw new Error("malformed PBM raster");
        v = b[i++] === 49 ? 0 : 1;  // a set bit is black
      } else if (kind <= 3) {
        v = readNumber();
        if (v < 0) {
          throw new Error(i >= b.length ? `truncated ${name} file` : `malformed ${name} raster`);
        }
      } else {
        v = bytesPerSample === 2 ? (b[i] << 8) | b[i + 1] : b[i];
        i += bytesPerSample;
      }
      if (v > maxval) throw new Error(`${name} sample ${v} above maxval ${maxval}`);
      sample[c] = Math.floor((v * 255 + half) / maxval);
    }
    pixels[p] = channels === 3
      ? Math.floor((299 * sample[0] + 587 * sample[1] + 114 * sample[2] + 500) / 1000)
      : sample[0];
  }
  return { width, height, pixels };
}
