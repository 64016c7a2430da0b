// The WebAssembly build against the reference outputs of every sample and
// development image under every setting, and against the native vamor tool.
//   node --test wasm/test/    (after scripts/wasm-build.sh and a native build)
// VAMOR_WASM_PACKAGE: the laid-out package (default build-wasm/package);
// VAMOR_TOOL: the native tool (default build/tools/vamor);
// VAMOR_TESTDATA_DIR: the development images (default ../shared/testdata).
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { test } from "node:test";
import { fileURLToPath, pathToFileURL } from "node:url";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const packageDir = process.env.VAMOR_WASM_PACKAGE || path.join(root, "build-wasm/package");
const tool = process.env.VAMOR_TOOL || path.join(root, "build/tools/vamor");
const testdata = process.env.VAMOR_TESTDATA_DIR || path.join(root, "../shared/testdata");
const { createVamor, decodePgm, hasSimd, VamorError } =
  await import(pathToFileURL(path.join(packageDir, "vamor.js")).href);
// Both forms of the module, which must give the same bytes.
const forms = [await createVamor({ simd: false })];
if (hasSimd()) forms.push(await createVamor({ simd: true }));
const formName = (v) => (v.simd ? "simd" : "plain");
const vamor = forms[forms.length - 1];

const hex = (bytes) => Buffer.from(bytes).toString("hex");
const readImage = (file) => decodePgm(readFileSync(file));

// Every case of every setting file in expectedDir, run on imageDir; returns
// lines of per-setting counts and the disagreements.
function compareReference(vamor, expectedDir, imageDir) {
  const fields = ["quality", "disorderScore", "foregroundPercent", "result", "singular",
                  "minutiae", "template"];
  const counts = [];
  const wrong = [];
  const settings = readdirSync(expectedDir).filter((f) => f.endsWith(".jsonl")).sort();
  for (const file of settings) {
    const setting = file.slice(0, -6);
    const agree = Object.fromEntries(fields.map((f) => [f, 0]));
    let cases = 0;
    for (const line of readFileSync(path.join(expectedDir, file), "utf8").split("\n")) {
      if (line.trim() === "") continue;
      const e = JSON.parse(line);
      const img = readImage(path.join(imageDir, e.image));
      const f = vamor.extract(img.pixels, img.width, img.height,
                              { dpi: e.dpi, profile: e.profile, params: e.params });
      const got = { quality: f.quality, disorderScore: f.disorderScore,
                    foregroundPercent: f.foregroundPercent, result: f.result,
                    singular: f.singularPoints.length, minutiae: f.minutiae.length,
                    template: hex(f.template) };
      ++cases;
      for (const k of fields) {
        if (got[k] === e[k]) ++agree[k];
        else wrong.push(`${setting} ${e.image}: ${k}`);
      }
    }
    counts.push(`${formName(vamor)} ${setting}: ` + fields.map((k) => `${k}=${agree[k]}/${cases}`).join(" "));
  }
  return { counts, wrong, settings: settings.length };
}

test("this Node runs the SIMD form", () => assert.ok(hasSimd()));

for (const form of forms) {
test(`${formName(form)}: sample images give the reference outputs under every setting`, () => {
  const r = compareReference(form, path.join(root, "samples/reference"), path.join(root, "samples"));
  console.log(r.counts.join("\n"));
  assert.equal(r.settings, 14);
  assert.deepEqual(r.wrong, []);
});

test(`${formName(form)}: development images give the reference outputs under every setting`, (t) => {
  if (!existsSync(path.join(testdata, "expected/p0.jsonl"))) {
    t.skip(`development images not found at ${testdata}`);
    return;
  }
  const r = compareReference(form, path.join(testdata, "expected"),
                             path.join(testdata, "fingerprints"));
  console.log(r.counts.join("\n"));
  assert.equal(r.settings, 14);
  assert.deepEqual(r.wrong, []);
});
}

test("every image gives the native tool's features, template and quality", (t) => {
  if (!existsSync(tool)) {
    t.skip(`native tool not found at ${tool}`);
    return;
  }
  const dirs = [path.join(root, "samples"), path.join(testdata, "fingerprints")];
  const images = dirs.filter(existsSync).flatMap(
      (d) => readdirSync(d).filter((f) => f.endsWith(".pgm")).sort().map((f) => path.join(d, f)));
  assert.ok(images.length >= 5);
  let same = 0;
  for (const file of images) {
    // Each image at 500 dpi and at a resolution that makes the library resample.
    for (const dpi of [500, 569]) {
      const native = JSON.parse(execFileSync(tool, ["extract", file, "--dpi", String(dpi), "--json"],
                                             { encoding: "utf8" }));
      const img = readImage(file);
      for (const vamor of forms) {
      const f = vamor.extract(img.pixels, img.width, img.height, { dpi });
      const where = `${formName(vamor)}: ${path.basename(file)} at ${dpi} dpi`;
      assert.deepEqual(
          { result: f.result, quality: f.quality, disorderScore: f.disorderScore,
            foregroundPercent: f.foregroundPercent, width: f.width, height: f.height,
            minutiae: f.minutiae, singularPoints: f.singularPoints, gridCols: f.gridCols,
            gridRows: f.gridRows, template: hex(f.template) },
          { result: native.result, quality: native.quality, disorderScore: native.disorderScore,
            foregroundPercent: native.foregroundPercent, width: native.width,
            height: native.height, minutiae: native.minutiae,
            singularPoints: native.singularPoints, gridCols: native.gridCols,
            gridRows: native.gridRows, template: native.template },
          where);
      assert.equal(vamor.quality(img.pixels, img.width, img.height, dpi), native.quality, where);
      ++same;
      }
    }
  }
  console.log(`native comparison: ${same}/${2 * images.length * forms.length} extractions ` +
              `identical (${forms.map(formName).join(" and ")} forms)`);
});

// Images that reach what photographs rarely do: noise, hard extremes, flat
// areas, stripes at many angles, and sizes that leave every length of row
// tail after the vector groups.
function syntheticImages() {
  let seed = 12345;
  const random = () => ((seed = (seed * 1103515245 + 12345) >>> 0) >>> 16) & 255;
  const make = (name, w, h, f) => {
    const pixels = new Uint8Array(w * h);
    for (let y = 0; y < h; ++y) for (let x = 0; x < w; ++x) pixels[y * w + x] = f(x, y) & 255;
    return { name, width: w, height: h, pixels };
  };
  const images = [];
  for (const [w, h] of [[16, 16], [17, 23], [31, 47], [129, 65], [257, 331], [400, 300]]) {
    images.push(make(`noise ${w}x${h}`, w, h, random));
    images.push(make(`checker ${w}x${h}`, w, h, (x, y) => ((x ^ y) & 1 ? 255 : 0)));
    images.push(make(`stripes ${w}x${h}`, w, h,
                     (x, y) => 128 + 127 * Math.sin(x * 0.8 + y * 0.3 + 0.01 * x * y)));
  }
  images.push(make("flat 0", 200, 200, () => 0), make("flat 255", 200, 200, () => 255));
  images.push(make("rings", 300, 300,
                   (x, y) => 128 + 120 * Math.sin(Math.hypot(x - 150, y - 140) * 0.75)));
  images.push(make("ramp", 300, 200, (x, y) => x + y));
  return images;
}

test("plain and SIMD forms give the same bytes on synthetic images and every layer", (t) => {
  if (forms.length < 2) {
    t.skip("this engine has no SIMD");
    return;
  }
  const [plain, simd] = forms;
  let compared = 0;
  for (const img of syntheticImages()) {
    for (const dpi of [500, 333, 1000]) {
      let a, b;
      try {
        a = plain.extract(img.pixels, img.width, img.height, { dpi, layers: true, feedback: true });
      } catch (e) {
        assert.throws(() => simd.extract(img.pixels, img.width, img.height, { dpi }),
                      (f) => f.code === e.code);
        continue;
      }
      b = simd.extract(img.pixels, img.width, img.height, { dpi, layers: true, feedback: true });
      const where = `${img.name} at ${dpi} dpi`;
      assert.equal(hex(b.template), hex(a.template), where);
      for (const layer of ["image", "foregroundMask", "orientationField", "disorderMap"]) {
        assert.ok(Buffer.from(a[layer]).equals(Buffer.from(b[layer])), `${where}: ${layer}`);
      }
      assert.deepEqual(b.feedback, a.feedback, where);
      ++compared;
    }
  }
  console.log(`plain against SIMD: ${compared} synthetic extractions identical with every layer`);
  assert.ok(compared >= 50);
});

test("ImageData input scores as the grey image the tool makes of it", () => {
  const img = readImage(path.join(root, "samples",
      readdirSync(path.join(root, "samples")).filter((f) => f.endsWith(".pgm")).sort()[0]));
  const rgba = new Uint8ClampedArray(img.width * img.height * 4);
  for (let i = 0; i < img.pixels.length; ++i) {
    rgba.fill(img.pixels[i], 4 * i, 4 * i + 3);
    rgba[4 * i + 3] = 255;
  }
  const imageData = { data: rgba, width: img.width, height: img.height };
  assert.equal(vamor.quality(imageData), vamor.quality(img.pixels, img.width, img.height));
  assert.deepEqual(hex(vamor.extract(imageData).template),
                   hex(vamor.extract(img.pixels, img.width, img.height).template));
  // Transparent pixels read as white background: a fully transparent image is empty.
  rgba.fill(0);
  assert.equal(vamor.quality(imageData), vamor.quality(new Uint8Array(img.width * img.height).fill(255),
                                                       img.width, img.height));
});

test("layers and feedback come with the extraction when asked for", () => {
  const img = readImage(path.join(root, "samples",
      readdirSync(path.join(root, "samples")).filter((f) => f.endsWith(".pgm")).sort()[0]));
  const plain = vamor.extract(img.pixels, img.width, img.height);
  assert.equal(plain.image, undefined);
  assert.equal(plain.feedback, undefined);
  const f = vamor.extract(img.pixels, img.width, img.height, { dpi: 569, layers: true, feedback: true });
  const n = f.normalizedWidth * f.normalizedHeight;
  assert.equal(f.image.length, n);
  assert.equal(f.foregroundMask.length, n);
  assert.equal(f.orientationField.length, n);
  assert.equal(f.disorderMap.length, n);
  assert.ok(f.orientationField.some((o) => (o & 127) < 120));
  const background = f.foregroundMask.filter((m) => m & 0x80).length;
  assert.ok(background > 0 && background < n);
  // The 500 dpi frame of a 569 dpi image is smaller than the image.
  assert.ok(f.normalizedWidth < img.width && f.normalizedHeight < img.height);
  assert.deepEqual([f.width, f.height], [img.width, img.height]);
  assert.ok(Array.isArray(f.feedback));
  for (const item of f.feedback) {
    assert.ok(Number.isInteger(item.code) && item.word.length > 0 && item.sentence.length > 0);
  }
  // A blank image has something to say.
  const blank = vamor.extract(new Uint8Array(256 * 256).fill(200), 256, 256, { feedback: true });
  assert.equal(blank.quality, 0);
  assert.ok(blank.feedback.some((item) => item.word === "empty"), JSON.stringify(blank.feedback));
  // In the words of the capture kind, the same codes as the tool gives.
  const card = vamor.extract(new Uint8Array(256 * 256).fill(200), 256, 256,
                             { feedback: true, capture: "card" });
  assert.deepEqual(card.feedback.map((item) => item.word), blank.feedback.map((item) => item.word));
  assert.ok(card.feedback.every((item) => !item.sentence.includes("sensor")),
            JSON.stringify(card.feedback));
});

test("the largest accepted image is extracted: memory grows as it needs", () => {
  // 2^23 pixels, a ridge-like pattern so that every stage has work.
  const w = 4096, h = 2048;
  const px = new Uint8Array(w * h);
  for (let y = 0; y < h; ++y) {
    for (let x = 0; x < w; ++x) px[y * w + x] = 128 + 100 * Math.sin((x + y) * 0.7);
  }
  for (const form of forms) {
    const f = form.extract(px, w, h, { layers: true });
    assert.equal(f.normalizedWidth * f.normalizedHeight, w * h);
    assert.equal(f.foregroundMask.length, w * h);
    assert.ok(f.template.length > 0);
  }
});

test("bad input is refused with the library's code, a TypeError or a RangeError", () => {
  const px = new Uint8Array(64 * 64).fill(128);
  const cases = [
    [() => vamor.quality(px, 64, 64, 49), VamorError, -101],
    [() => vamor.quality(px, 64, 64, 5001), VamorError, -101],
    [() => vamor.quality(px, 8, 8), VamorError, -102],
    [() => vamor.quality(new Uint8Array(4097 * 2048), 4097, 2048), VamorError, -102],
    [() => vamor.extract(px, 64, 64, { params: [[9999, 1]] }), VamorError, -10],
    [() => vamor.extract(px, 64, 64, { profile: 12345 }), VamorError, -5],
    [() => vamor.quality(px, 65, 64), RangeError],
    [() => vamor.quality(px, 0, 64), TypeError],
    [() => vamor.quality(px, 64, 64, 500.5), RangeError],
    [() => vamor.quality(px, 64, 64, "500"), TypeError],
    // Values beyond 32 bits are refused, never wrapped onto an accepted one.
    [() => vamor.quality(px, 64, 64, 2 ** 32 + 600), VamorError, -101],
    [() => vamor.quality(px, 64, 64, Infinity), VamorError, -101],
    [() => vamor.extract(px, 64, 64, { profile: 2 ** 32 + 1 }), RangeError],
    [() => vamor.extract(px, 64, 64, { params: [[110, 2 ** 32 + 1]] }), RangeError],
    [() => vamor.extract(px, 64, 64, { params: [[2 ** 32 + 110, 1]] }), RangeError],
    [() => vamor.extract(px, 64, 64, { params: ["110=4294967297"] }), RangeError],
    [() => vamor.extract(px, 64, 64, { params: ["10000="] }), TypeError],
    [() => vamor.extract(px, 64, 64, { params: ["=1"] }), TypeError],
    [() => vamor.extract(px, 64, 64, { params: ["110=1.5"] }), TypeError],
    [() => vamor.extract(px, 64, 64, { params: ["110"] }), TypeError],
    [() => vamor.extract(px, 64, 64, { params: [[110]] }), TypeError],
    [() => vamor.extract(px, 64, 64, { feedback: true, capture: "ink" }), TypeError],
    [() => vamor.quality([1, 2, 3], 1, 3), TypeError],
    [() => vamor.quality({ data: new Uint8Array(10), width: 2, height: 2 }), TypeError],
    [() => vamor.extract(px, 64, 64, { params: { 110: 1 } }), TypeError, undefined, "params"],
    [() => vamor.extract(px, 64, 64, { params: "110=1" }), TypeError, undefined, "params"],
    [() => vamor.extract(px, 64, 64, 5), TypeError, undefined, "options"],
  ];
  for (const [call, type, code, word] of cases) {
    assert.throws(call, (e) => e instanceof type && (code === undefined || e.code === code) &&
                               (word === undefined || e.message.startsWith(word)),
                  call.toString());
  }
  // No options is the same as null.
  assert.equal(vamor.extract(px, 64, 64, null).quality, 0);
  // A refused size names the limit it breaks, in the tool's words.
  for (const [w, h, cause] of [
    [100, 46341, "image of 100x46341 pixels at 500 dpi is too large to process: its height of " +
                 "46341 pixels is more than the 46340 a side may have at 500 dpi"],
    [8, 8, "image of 8x8 pixels at 500 dpi is too small to process: 8x8 at 500 dpi, each side " +
           "at least 16"],
  ]) {
    assert.throws(() => vamor.quality(new Uint8Array(w * h), w, h),
                  (e) => e instanceof VamorError && e.code === -102 && e.message === cause);
  }
  // The module stays usable after refusals; "code=value" reads as the tool reads it.
  assert.equal(vamor.quality(px, 64, 64), 0);
  assert.equal(vamor.extract(px, 64, 64, { params: [" 110=+1"] }).quality, 0);
});

// decodePgm reads netpbm files as the tool's reader does: every maxval,
// the plain forms, colour and bitmaps, with the tool's scaling.
test("PGM decoding scales every maxval as the tool does", () => {
  const enc = (s) => new TextEncoder().encode(s);
  const file = (header, bytes = []) => Buffer.concat([enc(header), Buffer.from(bytes)]);
  for (const [what, bytes, pixels] of [
    ["8-bit, a comment", file("P5\n# comment\n6 1\n255\n", [1, 2, 3, 4, 5, 6]), [1, 2, 3, 4, 5, 6]],
    ["maxval 15", file("P5 4 1 15\n", [0, 7, 8, 15]), [0, 119, 136, 255]],
    ["16-bit", file("P5 4 1 65535\n", [0, 0, 0x7f, 0xff, 0x80, 0, 0xff, 0xff]), [0, 127, 128, 255]],
    ["plain", file("P2\n4 1\n65535\n0 32767\n32768 # half\n65535"), [0, 127, 128, 255]],
    ["colour, Rec. 601 luma", file("P6 2 1 255\n", [255, 0, 0, 10, 200, 30]), [76, 124]],
    ["plain colour", file("P3 1 1 15 15 0 0"), [76]],
    ["bitmap, a set bit black", file("P4 10 1\n", [0b10100000, 0b01000000]),
     [0, 255, 0, 255, 255, 255, 255, 255, 255, 0]],
    ["plain bitmap", file("P1 3 1\n1 01"), [0, 255, 0]],
  ]) {
    const got = decodePgm(bytes);
    assert.deepEqual({ ...got, pixels: Array.from(got.pixels) },
                     { width: pixels.length, height: 1, pixels }, what);
  }
});

// A sample written in each netpbm form: the tool's extraction of the file
// and the module's of decodePgm's pixels give the same template; and what
// the tool's reader refuses, decodePgm refuses with the same message.
test("PGM decoding takes what the tool takes and refuses the rest", () => {
  const scratch = mkdtempSync(path.join(tmpdir(), "vamor-pgm-"));
  const native = (bytes) => {
    const file = path.join(scratch, "image.pgm");
    writeFileSync(file, bytes);
    try {
      return { json: JSON.parse(execFileSync(tool, ["extract", "--json", file],
                                             { encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] })) };
    } catch (e) {
      return { error: e.stderr.toString().trim().replace(`vamor: ${file}: `, "") };
    }
  };
  try {
    const img = readImage(path.join(root, "samples", "kozyilmaz-biokey_fvc2002-db1-b_101_1.pgm"));
    const { width: w, height: h, pixels: px } = img;
    const header = (kind, maxval) => Buffer.from(`P${kind}\n${w} ${h}\n${maxval === undefined ? "" : maxval + "\n"}`);
    const scaled = (maxval) => Array.from(px, (v) => Math.round((v * maxval) / 255));
    const big = (values) => Buffer.from(values.flatMap((v) => [v >> 8, v & 255]));
    const rows = (bits) => Buffer.from(Array.from({ length: h }, (_, y) => {
      const row = new Array(Math.ceil(w / 8)).fill(0);
      for (let x = 0; x < w; ++x) if (bits[y * w + x]) row[x >> 3] |= 0x80 >> (x & 7);
      return row;
    }).flat());
    const dark = Array.from(px, (v) => (v < 128 ? 1 : 0));
    for (const [what, bytes] of [
      ["P2, maxval 255", Buffer.concat([header(2, 255), Buffer.from(Array.from(px).join(" "))])],
      ["P5, maxval 65535", Buffer.concat([header(5, 65535), big(scaled(65535))])],
      ["P5, maxval 1000", Buffer.concat([header(5, 1000), big(scaled(1000))])],
      ["P5, maxval 100", Buffer.concat([header(5, 100), Buffer.from(scaled(100))])],
      ["P6, maxval 4095", Buffer.concat([header(6, 4095),
                                          big(scaled(4095).flatMap((v, k) => [v, 4095 - v, k % 4096]))])],
      ["P3, maxval 255", Buffer.concat([header(3, 255),
                                         Buffer.from(Array.from(px).flatMap((v) => [v, v >> 1, 255 - v]).join("\n"))])],
      ["P4", Buffer.concat([header(4), rows(dark)])],
      ["P1", Buffer.concat([header(1), Buffer.from(dark.join(""))])],
    ]) {
      const tool = native(bytes);
      assert.ok(tool.json, `${what}: ${tool.error}`);
      const ours = decodePgm(bytes);
      const f = vamor.extract(ours.pixels, ours.width, ours.height);
      assert.equal(hex(f.template), tool.json.template, what);
    }
    const enc = (s) => Buffer.from(s);
    const side = "16 16\n";
    for (const bytes of [
      enc("P7\n16 16\n"), enc("P5\n16\n"), enc(`P5\n${side}`), enc("P5\n0 16\n255\n"),
      enc("P5\n1048577 1\n255\n"), enc("P5\n16384 16385\n255\n"), enc("P5\n999999999 16\n255\n"),
      enc(`P5\n${side}0\n`), enc(`P5\n${side}70000\n`), enc(`P5\n${side}255x`),
      enc(`P5\n${side}255\n` + "\0".repeat(255)),
      Buffer.concat([enc(`P5\n${side}300\n`), Buffer.alloc(511, 1)]),
      Buffer.concat([enc(`P5\n${side}300\n`), Buffer.alloc(510, 1), Buffer.from([1, 45])]),
      enc(`P2\n${side}10\n` + "1 ".repeat(255) + "11"),
      enc(`P2\n${side}255\n` + "1 ".repeat(255) + "x"),
      enc(`P2\n${side}255\n` + "1 ".repeat(255) + "  "),
      enc(`P1\n${side}` + "1".repeat(255) + "2"),
      enc(`P6\n${side}255\n` + "\0".repeat(16 * 16 * 3 - 1)),
    ]) {
      const tool = native(bytes);
      const shown = JSON.stringify(bytes.subarray(0, 24).toString("latin1"));
      assert.ok(tool.error, `the tool took ${shown}`);
      assert.throws(() => decodePgm(bytes), (e) => e.message === tool.error, `${shown}: ${tool.error}`);
    }
  } finally {
    rmSync(scratch, { recursive: true, force: true });
  }
});

// Scores of the matcher in both forms against the native tool's, on the
// samples and on the first images of the matching set.
test("compare gives the native tool's scores", (t) => {
  const files = readdirSync(path.join(root, "samples")).filter((f) => f.endsWith(".pgm"))
                  .map((f) => path.join(root, "samples", f));
  const matching = path.join(testdata, "matching");
  if (existsSync(path.join(matching, "index.tsv"))) {
    files.push(...readdirSync(matching).filter((f) => f.endsWith(".pgm")).sort().slice(0, 24)
                 .map((f) => path.join(matching, f)));
  } else {
    t.diagnostic(`matching set not found at ${matching}: samples only`);
  }
  const prints = files.map((f) => {
    const img = readImage(f);
    return forms.map((form) => form.extract(img.pixels, img.width, img.height));
  });
  const pairs = [];
  for (let i = 0; i < files.length; ++i) {
    for (let j = i; j < files.length; ++j) {
      if (prints[i][0].minutiae.length > 0 && prints[j][0].minutiae.length > 0) pairs.push([i, j]);
    }
  }
  const native = execFileSync(tool, ["compare", "--pairs", "-"], { encoding: "utf8",
    input: pairs.map(([i, j]) => `${files[i]}\t${files[j]}`).join("\n") + "\n" })
    .trim().split("\n").map((line) => Number(line.split("\t")[2]));
  assert.ok(pairs.length > 100);
  pairs.forEach(([i, j], k) => {
    forms.forEach((form, f) => {
      assert.equal(form.compare(prints[i][f], prints[j][f]), native[k], `${files[i]} ${files[j]}`);
    });
  });
  const empty = { ...prints[0][0], minutiae: [] };
  assert.throws(() => vamor.compare(empty, prints[0][0]), (e) => e instanceof VamorError && e.code === -207);
  const bad = { ...prints[0][0], minutiae: [{ x: 1, y: 1, direction: 300, type: 0 }] };
  assert.throws(() => vamor.compare(prints[0][0], bad), (e) => e.code === -208);
  // A hole or a non-object in the list is refused, never read from the
  // module's memory as it was; a grid side that is no integer too.
  const one = prints[0][0].minutiae[0];
  for (const [minutiae, grid, word] of [
    [[, one], {}, "a.minutiae[0]"],
    [[one, null], {}, "a.minutiae[1]"],
    [[one, 7], {}, "a.minutiae[1]"],
    [prints[0][0].minutiae, { gridCols: prints[0][0].gridCols + 0.5 }, "a.gridCols"],
  ]) {
    assert.throws(() => vamor.compare({ ...prints[0][0], ...grid, minutiae }, prints[0][0]),
                  (e) => e instanceof TypeError && e.message.startsWith(word), word);
  }
  // A refused print gives back the memory taken for it: 400 refusals of a
  // 16 MB list would not fit the module's memory if each kept its own.
  const large = new Array(1 << 20).fill(one);
  large[0] = { x: "1", y: 1, direction: 0, type: 0 };
  for (let i = 0; i < 400; ++i) {
    assert.throws(() => vamor.compare({ minutiae: large }, prints[0][0]), TypeError);
  }
  assert.equal(vamor.compare(prints[0][0], prints[0][0]), 10000);
});
