// Types of the Vamor JavaScript API (vamor.js).

/** Grey pixels (height rows of width bytes) or RGBA image data such as ImageData. */
export type Pixels = Uint8Array | Uint8ClampedArray;
export interface RgbaImage {
  readonly data: Uint8Array | Uint8ClampedArray;
  readonly width: number;
  readonly height: number;
}

export interface Minutia {
  x: number;
  y: number;
  /** 0..239 in steps of 1.5 degrees; 0 along growing x, 60 along growing y. */
  direction: number;
  /** 0 ridge ending, 1 bifurcation. */
  type: number;
  spread: number;
}

export interface SingularPoint {
  x: number;
  y: number;
  direction: number;
  /** Half turns: 1 core, -1 delta, 2 whorl, ... */
  type: number;
}

export interface Feedback {
  code: number;
  /** A short word: "empty", "contrast", "small", "edge", "disorder", "failed", "dpi", "low". */
  word: string;
  /** One sentence for the operator. */
  sentence: string;
}

export interface ExtractOptions {
  /** Resolution of the image, 50..5000 (default 500). */
  dpi?: number;
  /** Capture profile (parameter 1000), applied before params. */
  profile?: number;
  /** Parameters as [code, value] pairs or "code=value" strings, applied in order. */
  params?: Array<[number, number] | string>;
  /** Also return the 500 dpi image, the foreground mask, the orientations and the disorder map. */
  layers?: boolean;
  /** Also return the capture feedback, the caption and the no-code sentence. */
  feedback?: boolean;
  /** What the image is, for the feedback's words and advice (default "live"). */
  capture?: "live" | "card" | "latent" | "contactless";
}

export interface Features {
  /** 0 passed, -103 not passed; the disorderScore when parameters ask for it. */
  result: number;
  passed: boolean;
  quality: number;
  disorderScore: number;
  foregroundPercent: number;
  /** Size of the image as given. */
  width: number;
  height: number;
  /** Size at 500 dpi: the frame of every coordinate, the grid and the layers. */
  normalizedWidth: number;
  normalizedHeight: number;
  minutiae: Minutia[];
  singularPoints: SingularPoint[];
  /** Block orientations, gridRows rows of gridCols (16 by 16 pixel blocks): 0..119, 127 unknown, 255 background. */
  gridCols: number;
  gridRows: number;
  grid: Uint8Array;
  template: Uint8Array;
  /** With layers: the 500 dpi grey image. */
  image?: Uint8Array;
  /** With layers: the foreground mask, bit 7 set on background. */
  foregroundMask?: Uint8Array;
  /** With layers: the orientation of every pixel, 0..119, 127 unknown (bit 7: background). */
  orientationField?: Uint8Array;
  /** With layers: the ridge disorder of every pixel, 0..255 (low is clear). */
  disorderMap?: Uint8Array;
  /** With feedback. */
  feedback?: Feedback[];
  /** With feedback: the score in plain words ("52 of 120: clear ridges over 76 % of the image"). */
  caption?: string;
  /** With feedback and no code: nothing to change, or what holds the score down; else "". */
  noCodeSentence?: string;
}

export interface Vamor {
  /** True when the SIMD form of the module was loaded. */
  readonly simd: boolean;
  /** Quality 0..120 of an image scanned at dpi (default 500). */
  quality(pixels: Pixels, width: number, height: number, dpi?: number): number;
  quality(image: RgbaImage, width?: undefined, height?: undefined, dpi?: number): number;
  /** Every feature of one extraction. */
  extract(pixels: Pixels, width: number, height: number, options?: ExtractOptions | null): Features;
  extract(image: RgbaImage, width?: undefined, height?: undefined,
          options?: ExtractOptions | null): Features;
  /**
   * Similarity of two prints (results of extract(), or objects with their
   * minutiae, gridCols, gridRows and grid): 0 when nothing of one is found in
   * the other, up to 10000 for the same print; symmetric. Throws VamorError
   * -207 (no minutiae) or -208 (values out of range).
   */
  compare(
    a: Pick<Features, "minutiae" | "gridCols" | "gridRows" | "grid">,
    b: Pick<Features, "minutiae" | "gridCols" | "gridRows" | "grid">,
  ): number;
}

export interface CreateOptions {
  /** Load the SIMD form (true) or the plain form (false); by default SIMD where the engine has it. */
  simd?: boolean;
  /** The bytes of that form's .wasm; by default they are read next to vamor.js. */
  wasmBinary?: ArrayBuffer | Uint8Array;
}

export function createVamor(options?: CreateOptions): Promise<Vamor>;

/** True when this engine runs 128-bit WebAssembly SIMD. */
export function hasSimd(): boolean;

/** Reads a netpbm file as the vamor tool does: PGM (P5, P2) of any maxval
 * 1..65535 scaled to 0..255, PPM (P6, P3) as Rec. 601 luma, PBM (P4, P1).
 * Throws an Error with the tool's message for what the tool refuses. */
export function decodePgm(data: ArrayBuffer | Uint8Array): {
  width: number;
  height: number;
  pixels: Uint8Array;
};

/** An error of the library; code is its negative result code, the message
 * the library's cause where it gives one (a refused size names its limit). */
export class VamorError extends Error {
  readonly code: number;
}
