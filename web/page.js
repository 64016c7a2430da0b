// The scoring page: reads the chosen image, extracts it with the WebAssembly
// library and draws what the score rests on, all in the page.
import { createVamor, decodePgm, VamorError } from "./vamor.js";

const $ = (id) => document.getElementById(id);
const STEP = (1.5 * Math.PI) / 180;  // angles count in steps of 1.5 degrees
const BLOCK = 16;
const COLOURS = {
  background: [0.25, 0.45, 0.85], flow: [0.05, 0.05, 0.2], ending: [0.95, 0.15, 0.15],
  bifurcation: [0.1, 0.75, 0.25], core: [0.9, 0.1, 0.9], delta: [0.0, 0.8, 0.9],
};
// Disorder colours: clear ridges green, the pass limit yellow, the structure
// limit red, flat areas purple.
const HEAT = [[0, [0.1, 0.65, 0.3]], [60, [0.55, 0.85, 0.2]], [120, [1.0, 0.85, 0.1]],
              [196, [0.95, 0.25, 0.1]], [255, [0.55, 0.0, 0.4]]];

let vamor = null;
let last = null;  // the last extraction, redrawn when a layer is switched

const css = ([r, g, b], a = 1) => `rgba(${255 * r}, ${255 * g}, ${255 * b}, ${a})`;

function status(text, error = false) {
  $("status").textContent = text;
  $("status").className = error ? "error" : "";
}

function heat(d) {
  let k = 1;
  while (HEAT[k][0] < d) ++k;
  const [v0, c0] = HEAT[k - 1], [v1, c1] = HEAT[k];
  const f = (d - v0) / (v1 - v0);
  return c0.map((c, i) => c + f * (c1[i] - c));
}

// The image's pixels as the library takes them: netpbm files ("P1" to
// "P7") by its own reader, as the tool reads them; the rest decoded by the
// browser into RGBA.
async function pixelsOf(bytes) {
  if (bytes[0] === 0x50 && bytes[1] >= 0x31 && bytes[1] <= 0x37) return decodePgm(bytes);
  const bitmap = await createImageBitmap(new Blob([bytes]), { colorSpaceConversion: "none",
                                                              premultiplyAlpha: "none" });
  const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
  const context = canvas.getContext("2d");
  context.drawImage(bitmap, 0, 0);
  return context.getImageData(0, 0, bitmap.width, bitmap.height);
}

function layersOn() {
  const on = {};
  for (const box of $("layers").querySelectorAll("input")) on[box.name] = box.checked;
  return on;
}

function outlined(g, colour, width, shape) {
  g.beginPath();
  shape();
  g.strokeStyle = "rgba(0, 0, 0, 0.45)";
  g.lineWidth = width + 1.5;
  g.stroke();
  g.strokeStyle = css(colour);
  g.lineWidth = width;
  g.stroke();
}

function tick(g, x, y, direction, from, to) {
  const a = direction * STEP;
  g.moveTo(x + from * Math.cos(a), y + from * Math.sin(a));
  g.lineTo(x + to * Math.cos(a), y + to * Math.sin(a));
}

function draw(f) {
  const on = layersOn();
  const w = f.normalizedWidth, h = f.normalizedHeight;
  const scale = Math.min(8, Math.max(1, Math.ceil(600 / Math.max(w, h))));
  const canvas = $("picture");
  canvas.width = w * scale;
  canvas.height = h * scale;
  const g = canvas.getContext("2d");

  // Image layer, one pixel per image pixel: ridges lighter than black so that
  // every mark stays visible, background tinted, disorder as heat colours.
  const layer = new ImageData(w, h);
  for (let i = 0; i < w * h; ++i) {
    const v = on.image ? 70 + 0.72 * f.image[i] : 200;
    let rgb = [v, v, v];
    const background = (f.foregroundMask[i] & 128) !== 0;
    if (background && on.background) {
      rgb = rgb.map((c, k) => 0.55 * c + 0.45 * 255 * COLOURS.background[k]);
    } else if (!background && on.heat) {
      const hc = heat(f.disorderMap[i]);
      rgb = on.image ? rgb.map((c, k) => 0.55 * c + 0.45 * 255 * hc[k]) : hc.map((c) => 255 * c);
    }
    layer.data.set([rgb[0], rgb[1], rgb[2], 255], 4 * i);
  }
  const bitmap = new OffscreenCanvas(w, h);
  bitmap.getContext("2d").putImageData(layer, 0, 0);
  g.imageSmoothingEnabled = false;
  g.drawImage(bitmap, 0, 0, w * scale, h * scale);

  const u = Math.max(1, scale);
  const size = { minutia: Math.max(3.5, 3 * u), singular: Math.max(6, 6 * u),
                 tick: Math.max(10, 9 * u), singularTick: Math.max(18, 16 * u),
                 line: Math.max(1, 0.35 * u + 0.6) };
  if (on.orientation) {
    // The pixel orientations at the centre of every block, dimmed over the background.
    g.lineCap = "round";
    g.lineWidth = Math.max(1, 0.5 * scale);
    const half = 0.3 * BLOCK * scale;
    for (const foreground of [false, true]) {
      g.beginPath();
      // Light enough over the print that the ridges under them stay visible.
      g.strokeStyle = css(COLOURS.flow, foreground ? 0.55 : 0.25);
      for (let by = BLOCK / 2; by < h; by += BLOCK) {
        for (let bx = BLOCK / 2; bx < w; bx += BLOCK) {
          const i = by * w + bx;
          const o = f.orientationField[i] & 127;
          if (o >= 120 || ((f.foregroundMask[i] & 128) === 0) !== foreground) continue;
          const x = (bx + 0.5) * scale, y = (by + 0.5) * scale;
          const dx = half * Math.cos(o * STEP), dy = half * Math.sin(o * STEP);
          g.moveTo(x - dx, y - dy);
          g.lineTo(x + dx, y + dy);
        }
      }
      g.stroke();
    }
  }
  if (on.singular) {
    for (const p of f.singularPoints) {
      const x = (p.x + 0.5) * scale, y = (p.y + 0.5) * scale, s = size.singular;
      outlined(g, p.type > 0 ? COLOURS.core : COLOURS.delta, size.line + 0.5, () => {
        if (p.type === 1 || p.type === 2) {
          g.moveTo(x + s, y);
          g.arc(x, y, s, 0, 2 * Math.PI);
          g.moveTo(x + 0.45 * s, y);
          g.arc(x, y, 0.45 * s, 0, 2 * Math.PI);
          if (p.type === 2) {  // a whorl centre: one ring more
            g.moveTo(x + 1.4 * s, y);
            g.arc(x, y, 1.4 * s, 0, 2 * Math.PI);
          }
        } else if (p.type === -1) {
          g.moveTo(x, y - s);
          g.lineTo(x + 0.87 * s, y + 0.5 * s);
          g.lineTo(x - 0.87 * s, y + 0.5 * s);
          g.closePath();
        } else {
          g.moveTo(x, y - s);
          g.lineTo(x + s, y);
          g.lineTo(x, y + s);
          g.lineTo(x - s, y);
          g.closePath();
        }
        tick(g, x, y, p.direction, s, s + size.singularTick);
      });
    }
  }
  if (on.minutiae) {
    g.lineCap = "butt";
    for (const m of f.minutiae) {
      const x = (m.x + 0.5) * scale, y = (m.y + 0.5) * scale, s = size.minutia;
      const ending = m.type === 0;
      outlined(g, ending ? COLOURS.ending : COLOURS.bifurcation, size.line, () => {
        if (ending) {
          g.moveTo(x + s, y);
          g.arc(x, y, s, 0, 2 * Math.PI);
        } else {
          g.rect(x - 0.85 * s, y - 0.85 * s, 1.7 * s, 1.7 * s);
        }
        tick(g, x, y, m.direction, s, s + size.tick);
      });
    }
  }
}

// What a file states about its resolution, read as the vamor tool's readers
// read it: PNG pHYs, the JFIF header of a JPEG, the BMP header. Returns
// { dpi } in dots per inch (0 when nothing is stated) and unitless when the
// file gives only a pixel aspect ratio.
function statedDensity(b) {
  const u32 = (i) => ((b[i] << 24) | (b[i + 1] << 16) | (b[i + 2] << 8) | b[i + 3]) >>> 0;
  const fromMetres = (perMetre) => (perMetre > 0 && perMetre < 100000000
                                     ? Math.floor((perMetre * 254 + 5000) / 10000) : 0);
  if (b.length > 8 && b[0] === 0x89 && b[1] === 0x50 && b[2] === 0x4e && b[3] === 0x47) {
    for (let i = 8; i + 8 <= b.length;) {
      const length = u32(i), type = String.fromCharCode(b[i + 4], b[i + 5], b[i + 6], b[i + 7]);
      if (type === "pHYs" && length >= 9 && i + 17 <= b.length) {
        const x = u32(i + 8);
        if (x === 0) return { dpi: 0 };
        return b[i + 16] === 1 ? { dpi: fromMetres(x) } : { dpi: 0, unitless: true };
      }
      if (type === "IDAT" || type === "IEND") break;
      i += 12 + length;
    }
    return { dpi: 0 };
  }
  if (b.length > 4 && b[0] === 0xff && b[1] === 0xd8) {
    for (let i = 2; i + 4 <= b.length && b[i] === 0xff;) {
      const marker = b[i + 1], length = (b[i + 2] << 8) | b[i + 3];
      if (marker === 0xda || marker === 0xd9) break;
      const id = String.fromCharCode(...b.subarray(i + 4, i + 9));
      if (marker === 0xe0 && id === "JFIF\0" && i + 16 <= b.length) {
        const unit = b[i + 11], x = (b[i + 12] << 8) | b[i + 13];
        if (x === 0) return { dpi: 0 };
        if (unit === 1) return { dpi: x };
        if (unit === 2) return { dpi: Math.floor((x * 254 + 50) / 100) };
        return { dpi: 0, unitless: unit === 0 };
      }
      i += 2 + length;
    }
    return { dpi: 0 };
  }
  if (b.length >= 54 && b[0] === 0x42 && b[1] === 0x4d) {
    const perMetre = b[38] | (b[39] << 8) | (b[40] << 16) | (b[41] << 24);
    return { dpi: fromMetres(perMetre) };
  }
  return { dpi: 0 };
}

// The resolution an image is scored at, by the tool's rule: a typed value
// first; else the file's, unless it is a placeholder (1, 72, 96 dpi) or
// below 250 dpi; else 500. `note` says which, beside the field.
const FALLBACK_DPI = 500;
function chooseResolution(typed, density) {
  if (typed !== null) return { dpi: typed, note: `${typed} dpi, as typed` };
  const stated = density.dpi;
  if (stated > 0) {
    if ([1, 72, 96].includes(stated)) {
      return { dpi: FALLBACK_DPI,
               note: `file states ${stated} dpi, a placeholder: ${FALLBACK_DPI} used` };
    }
    if (stated < 250) {
      return { dpi: FALLBACK_DPI, note: `file states ${stated} dpi, too low for a fingerprint ` +
                                        `scan: ${FALLBACK_DPI} used` };
    }
    return { dpi: stated, note: `${stated} dpi, from the file` };
  }
  if (density.unitless) {
    return { dpi: FALLBACK_DPI,
             note: `file states only an aspect ratio: ${FALLBACK_DPI} used` };
  }
  return { dpi: FALLBACK_DPI, note: `no resolution in the file: ${FALLBACK_DPI} used` };
}

// The typed resolution: null when the field is empty (the file's, by the
// rule above), a whole number of 50..5000, or an error naming what is wrong.
function typedDpi() {
  const text = $("dpi").value.trim();
  if (text === "") return { dpi: null };
  if (!/^\d+$/.test(text)) {
    return { error: `resolution "${text}" is not a whole number of dpi (50 to 5000)` };
  }
  const dpi = Number(text);
  if (dpi < 50 || dpi > 5000) return { error: `resolution ${dpi} dpi is outside 50 to 5000` };
  return { dpi };
}

function dpiNote(text, error = false) {
  $("dpi-note").textContent = text;
  $("dpi-note").className = error ? "error" : "";
}

// Every panel back to its empty state, so that nothing of an earlier image
// stays beside an error.
function clearPanels() {
  last = null;
  for (const id of ["score", "foreground", "disorder", "result", "minutiae", "singular", "size"]) {
    $(id).textContent = "–";
  }
  $("feedback").innerHTML = "<li>–</li>";
  $("caption").textContent = "";
  const canvas = $("picture");
  canvas.getContext("2d").clearRect(0, 0, canvas.width, canvas.height);
  canvas.hidden = true;
}

function show(f, name, ms) {
  $("score").textContent = f.quality;
  $("foreground").textContent = f.foregroundPercent;
  $("disorder").textContent = f.disorderScore;
  $("result").textContent = f.passed ? "passed" : "not passed";
  $("minutiae").textContent = f.minutiae.length;
  $("singular").textContent = f.singularPoints.length;
  $("size").textContent = `${f.normalizedWidth} × ${f.normalizedHeight}`;
  const list = $("feedback");
  list.replaceChildren();
  for (const item of f.feedback) {
    const li = document.createElement("li");
    li.dataset.code = item.code;
    li.textContent = item.sentence;
    list.append(li);
  }
  if (f.feedback.length === 0) {
    const li = document.createElement("li");
    li.textContent = f.noCodeSentence;
    list.append(li);
  }
  $("caption").textContent = f.caption;
  $("picture").hidden = false;
  draw(f);
  status(`${name}: ${ms.toFixed(0)} ms (${vamor.simd ? "SIMD" : "plain"} WebAssembly)`);
  document.body.dataset.scored = name;
  document.body.dataset.dpi = f.dpi;
}

function fail(name, why) {
  clearPanels();
  status(`${name}: ${why}`, true);
  document.body.dataset.scored = `error: ${name}`;
}

// The image on screen: its name, its pixels and what its file states.
let current = null;

// Scores the image on screen at the resolution the field and the file give.
function scoreCurrent() {
  if (!vamor || current === null) return;
  delete document.body.dataset.scored;
  // What the field held for this score, so a result is known to be the
  // typed text's and not that of a pause in the middle of typing.
  document.body.dataset.dpiText = $("dpi").value;
  const typed = typedDpi();
  if (typed.error) {
    dpiNote(typed.error, true);
    fail(current.name, typed.error);
    return;
  }
  const { dpi, note } = chooseResolution(typed.dpi, current.density);
  dpiNote(note);
  const { image, name } = current;
  try {
    const t0 = performance.now();
    const grey = image.pixels !== undefined;
    last = vamor.extract(grey ? image.pixels : image, grey ? image.width : undefined,
                         grey ? image.height : undefined,
                         { dpi, layers: true, feedback: true, capture: $("capture").value });
    last.dpi = dpi;
    show(last, name, performance.now() - t0);
  } catch (e) {
    if (e instanceof VamorError && e.code === -101) {
      dpiNote(`${note}: outside 50 to 5000 dpi, type the resolution`, true);
    }
    fail(name, e.message);
  }
}

async function score(file) {
  if (!vamor) return;
  delete document.body.dataset.scored;
  current = null;
  clearPanels();
  status(`Reading ${file.name}…`);
  let bytes, image;
  try {
    bytes = new Uint8Array(await file.arrayBuffer());
    image = await pixelsOf(bytes);
  } catch (e) {
    fail(file.name, `cannot read this image (${e.message})`);
    return;
  }
  current = { name: file.name, image, density: statedDensity(bytes) };
  scoreCurrent();
}

$("file").addEventListener("change", () => {
  if ($("file").files.length > 0) score($("file").files[0]);
});
const drop = $("drop");
drop.addEventListener("dragover", (e) => {
  e.preventDefault();
  drop.classList.add("over");
});
drop.addEventListener("dragleave", () => drop.classList.remove("over"));
drop.addEventListener("drop", (e) => {
  e.preventDefault();
  drop.classList.remove("over");
  if (e.dataTransfer.files.length > 0) score(e.dataTransfer.files[0]);
});
$("layers").addEventListener("change", () => last && draw(last));
$("capture").addEventListener("change", scoreCurrent);
// A new resolution applies a short pause after the last key, and at once on
// Enter or when the field is left.
const DPI_PAUSE_MS = 400;
let dpiTimer = 0;
$("dpi").addEventListener("input", () => {
  clearTimeout(dpiTimer);
  dpiTimer = setTimeout(scoreCurrent, DPI_PAUSE_MS);
});
$("dpi").addEventListener("change", () => {
  clearTimeout(dpiTimer);
  scoreCurrent();
});

try {
  vamor = await createVamor();
  status("Ready: choose or drop an image.");
  document.body.dataset.ready = vamor.simd ? "simd" : "plain";
} catch (e) {
  status(`The library did not load: ${e.message}`, true);
}
