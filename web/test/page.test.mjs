// The scoring page in a real browser: headless Chromium, driven by
// playwright-core, loads the page from a local static server, is fed every
// sample and development image (PGM, and one sample as PNG, JPEG and BMP)
// and must show the native tool's score, foreground, disorder and result.
//   node --test web/test/    (after scripts/wasm-build.sh, a native build and
//                             npm install in web/test)
// VAMOR_WEB_DIR: the laid-out page (default build-wasm/web); VAMOR_TOOL: the
// native tool (default build/tools/vamor); VAMOR_CHROMIUM: the browser
// (default chromium on PATH); VAMOR_SCREENSHOT: where to save a screenshot.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import zlib from "node:zlib";
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const webDir = process.env.VAMOR_WEB_DIR || path.join(root, "build-wasm/web");
const tool = process.env.VAMOR_TOOL || path.join(root, "build/tools/vamor");
const testdata = process.env.VAMOR_TESTDATA_DIR || path.join(root, "../shared/testdata");

function findChromium() {
  if (process.env.VAMOR_CHROMIUM) return process.env.VAMOR_CHROMIUM;
  for (const dir of (process.env.PATH || "").split(path.delimiter)) {
    for (const name of ["chromium", "chromium-browser"]) {
      if (existsSync(path.join(dir, name))) return path.join(dir, name);
    }
  }
  throw new Error("no chromium on PATH (set VAMOR_CHROMIUM)");
}

// A static server for the page folder on a free loopback port.
function serve(dir) {
  return new Promise((resolve, reject) => {
    const server = spawn("python3", ["-u", "-m", "http.server", "0", "--bind", "127.0.0.1",
                                     "--directory", dir], { stdio: ["ignore", "pipe", "pipe"] });
    let seen = "";
    server.stdout.on("data", (chunk) => {
      seen += chunk;
      const m = /port (\d+)/.exec(seen);
      if (m) resolve({ server, url: `http://127.0.0.1:${m[1]}/` });
    });
    server.on("exit", (code) => reject(new Error(`static server ended (${code}): ${seen}`)));
  });
}

// A 24-bit BMP of grey pixels (rows bottom-up, padded to four bytes).
function greyBmp({ width, height, pixels }) {
  const stride = (3 * width + 3) & ~3;
  const b = Buffer.alloc(54 + stride * height);
  b.write("BM", 0, "latin1");
  b.writeUInt32LE(b.length, 2);
  b.writeUInt32LE(54, 10);
  b.writeUInt32LE(40, 14);
  b.writeInt32LE(width, 18);
  b.writeInt32LE(height, 22);
  b.writeUInt16LE(1, 26);
  b.writeUInt16LE(24, 28);
  b.writeUInt32LE(stride * height, 34);
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      b.fill(pixels[y * width + x], 54 + (height - 1 - y) * stride + 3 * x,
             54 + (height - 1 - y) * stride + 3 * x + 3);
    }
  }
  return b;
}

// A grey 8-bit PNG, with a pHYs chunk of `perMetre` pixels per metre when given.
function greyPng({ width, height, pixels }, perMetre) {
  const table = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (b) => {
    let c = 0xffffffff;
    for (const v of b) c = table[(c ^ v) & 255] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const out = Buffer.alloc(12 + data.length);
    out.writeUInt32BE(data.length, 0);
    out.write(type, 4, "latin1");
    data.copy(out, 8);
    out.writeUInt32BE(crc(out.subarray(4, 8 + data.length)), 8 + data.length);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;  // bit depth; colour type 0 (grey)
  const rows = Buffer.alloc((width + 1) * height);
  for (let y = 0; y < height; ++y) {
    Buffer.from(pixels.subarray(y * width, (y + 1) * width)).copy(rows, y * (width + 1) + 1);
  }
  const parts = [Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
                 chunk("IHDR", header)];
  if (perMetre !== undefined) {
    const phys = Buffer.alloc(9);
    phys.writeUInt32BE(perMetre, 0);
    phys.writeUInt32BE(perMetre, 4);
    phys[8] = 1;
    parts.push(chunk("pHYs", phys));
  }
  parts.push(chunk("IDAT", zlib.deflateSync(rows)), chunk("IEND", Buffer.alloc(0)));
  return Buffer.concat(parts);
}

function decodePgmFile(file) {
  const b = readFileSync(file);
  const m = /^P5\s+(\d+)\s+(\d+)\s+255\s/.exec(b.toString("latin1", 0, 64));
  const width = Number(m[1]), height = Number(m[2]);
  return { width, height, pixels: new Uint8Array(b.subarray(m[0].length, m[0].length + width * height)) };
}

let server, url, browser, page, tmp, problems;

before(async () => {
  assert.ok(existsSync(path.join(webDir, "index.html")), `no page at ${webDir}`);
  ({ server, url } = await serve(webDir));
  tmp = mkdtempSync(path.join(os.tmpdir(), "vamor-page-"));
  browser = await chromium.launch({
    executablePath: findChromium(),
    headless: true,
    args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
           "--disable-component-update", "--disable-sync"],
  });
  page = await browser.newPage({ viewport: { width: 1100, height: 760 } });
  problems = [];
  page.on("pageerror", (e) => problems.push(e.message));
  page.on("console", (m) => m.type() === "error" && problems.push(m.text()));
  await page.goto(url);
  await page.waitForSelector("body[data-ready]", { timeout: 30000 }).catch((e) => {
    throw new Error(`page not ready: ${problems.join("; ")} ${e.message}`);
  });
});

after(async () => {
  await browser?.close();
  server?.kill();
  if (tmp) rmSync(tmp, { recursive: true, force: true });
});

// What the page shows after being given `file` (a path or {name, mimeType, buffer}).
async function scoreInPage(file) {
  const name = typeof file === "string" ? path.basename(file) : file.name;
  await page.setInputFiles("#file", []);
  await page.setInputFiles("#file", file);
  return shownFor(name);
}

// What the page shows once it has finished with `name`, scored or refused.
async function shownFor(name) {
  await page.waitForFunction((n) => document.body.dataset.scored === n ||
                                    document.body.dataset.scored === `error: ${n}`, name);
  return page.evaluate(() => {
    const text = (id) => document.getElementById(id).textContent;
    return { scored: document.body.dataset.scored, status: text("status"), note: text("dpi-note"),
             dpi: Number(document.body.dataset.dpi), size: text("size"),
             pictureShown: !document.getElementById("picture").hidden,
             quality: Number(text("score")), foregroundPercent: Number(text("foreground")),
             disorderScore: Number(text("disorder")), result: text("result"),
             minutiae: Number(text("minutiae")), singular: Number(text("singular")),
             feedback: Array.from(document.querySelectorAll("#feedback li[data-code]"),
                                  (li) => Number(li.dataset.code)) };
  });
}

function native(file, options = ["--dpi", "500"]) {
  const n = JSON.parse(execFileSync(tool, ["extract", file, ...options, "--json"],
                                    { encoding: "utf8" }));
  return { quality: n.quality, foregroundPercent: n.foregroundPercent,
           disorderScore: n.disorderScore, result: n.result === -103 ? "not passed" : "passed",
           minutiae: n.minutiae.length, singular: n.singularPoints.length };
}

const shown = (s) => ({ quality: s.quality, foregroundPercent: s.foregroundPercent,
                        disorderScore: s.disorderScore, result: s.result, minutiae: s.minutiae,
                        singular: s.singular });

const sampleDir = path.join(root, "samples");
const samples = readdirSync(sampleDir).filter((f) => f.endsWith(".pgm")).sort()
                  .map((f) => path.join(sampleDir, f));

test("every PGM image shows the native tool's score, foreground, disorder and result", async () => {
    const dev = path.join(testdata, "fingerprints");
    const images = samples.concat(existsSync(dev) ? readdirSync(dev).filter((f) => f.endsWith(".pgm"))
                                                      .sort().map((f) => path.join(dev, f)) : []);
    if (!existsSync(dev)) console.log(`development images not found at ${dev}: samples only`);
    let same = 0;
    for (const file of images) {
      const s = await scoreInPage(file);
      assert.equal(s.scored, path.basename(file), s.status);
      assert.deepEqual(shown(s), native(file), path.basename(file));
      ++same;
    }
    console.log(`page against native tool: ${same}/${images.length} images identical`);
});

test("PNG, JPEG and BMP decoded by the browser score as the tool reads them", async () => {
  const pgm = readFileSync(samples[0]);
  // The browser encodes the sample as PNG and JPEG; BMP is written here.
  const encoded = await page.evaluate(async (b64) => {
    const { decodePgm } = await import("./vamor.js");
    const img = decodePgm(Uint8Array.from(atob(b64), (c) => c.charCodeAt(0)));
    const canvas = new OffscreenCanvas(img.width, img.height);
    const rgba = new ImageData(img.width, img.height);
    img.pixels.forEach((v, i) => rgba.data.set([v, v, v, 255], 4 * i));
    canvas.getContext("2d").putImageData(rgba, 0, 0);
    const out = {};
    for (const [kind, type] of [["png", "image/png"], ["jpg", "image/jpeg"]]) {
      const bytes = new Uint8Array(await (await canvas.convertToBlob({ type, quality: 0.92 }))
                                     .arrayBuffer());
      out[kind] = btoa(Array.from(bytes, (c) => String.fromCharCode(c)).join(""));
    }
    return { ...out, width: img.width, height: img.height, pixels: Array.from(img.pixels) };
  }, pgm.toString("base64"));
  const files = {
    png: Buffer.from(encoded.png, "base64"),
    jpg: Buffer.from(encoded.jpg, "base64"),
    bmp: greyBmp({ width: encoded.width, height: encoded.height, pixels: encoded.pixels }),
  };
  for (const [kind, bytes] of Object.entries(files)) {
    const file = path.join(tmp, `sample.${kind}`);
    writeFileSync(file, bytes);
    const s = await scoreInPage(file);
    assert.equal(s.scored, `sample.${kind}`, s.status);
    assert.deepEqual(shown(s), native(file), kind);
  }
  // Lossless forms are the PGM's own pixels.
  assert.deepEqual(shown(await scoreInPage(path.join(tmp, "sample.png"))), native(samples[0]));
});

// The page reads netpbm files with the module's decodePgm: a 16-bit and a
// plain PGM of a sample score as the tool reads them, and a sample above
// its maxval is refused with the tool's words.
test("PGM of any maxval and plain PGM score as the tool reads them", async () => {
  const { width, height, pixels } = decodePgmFile(samples[0]);
  const head = (kind, maxval) => Buffer.from(`P${kind}\n${width} ${height}\n${maxval}\n`);
  const files = {
    "deep.pgm": Buffer.concat([head(5, 65535),
                               Buffer.from(Array.from(pixels).flatMap((v) => [v, v]))]),
    "plain.pgm": Buffer.concat([head(2, 255), Buffer.from(Array.from(pixels).join(" "))]),
  };
  for (const [name, bytes] of Object.entries(files)) {
    const file = path.join(tmp, name);
    writeFileSync(file, bytes);
    const s = await scoreInPage(file);
    assert.equal(s.scored, name, s.status);
    assert.deepEqual(shown(s), native(samples[0]), name);
    assert.deepEqual(shown(s), native(file), name);
  }
  const over = Buffer.concat([head(5, 200), Buffer.from(pixels)]);
  const bad = await scoreInPage({ name: "over.pgm", mimeType: "image/x-portable-graymap",
                                  buffer: over });
  assert.equal(bad.scored, "error: over.pgm");
  const first = pixels.find((v) => v > 200);  // the tool stops at the first
  assert.match(bad.status, new RegExp(`cannot read this image \\(PGM sample ${first} above maxval 200\\)`));
});

test("a dropped file is scored, a file that is no image is refused", async () => {
  const bytes = readFileSync(samples[1]).toString("base64");
  await page.evaluate((b64) => {
    const file = new File([Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))], "dropped.pgm");
    const data = new DataTransfer();
    data.items.add(file);
    delete document.body.dataset.scored;
    document.getElementById("drop").dispatchEvent(new DragEvent("drop", { dataTransfer: data,
                                                                          bubbles: true }));
  }, bytes);
  await page.waitForFunction(() => document.body.dataset.scored === "dropped.pgm");
  assert.deepEqual(shown(await page.evaluate(() => {
    const text = (id) => document.getElementById(id).textContent;
    return { quality: Number(text("score")), foregroundPercent: Number(text("foreground")),
             disorderScore: Number(text("disorder")), result: text("result"),
             minutiae: Number(text("minutiae")), singular: Number(text("singular")) };
  })), native(samples[1]));

  const bad = await scoreInPage({ name: "notes.txt", mimeType: "text/plain",
                                  buffer: Buffer.from("not an image") });
  assert.equal(bad.scored, "error: notes.txt");
  assert.match(bad.status, /cannot read this image/);
  // A blank image scores 0 and gets feedback.
  const blank = await scoreInPage({ name: "blank.pgm", mimeType: "image/x-portable-graymap",
                                    buffer: Buffer.concat([Buffer.from("P5\n256 256\n255\n"),
                                                           Buffer.alloc(256 * 256, 200)]) });
  assert.equal(blank.quality, 0);
  assert.ok(blank.feedback.length > 0);
});

test("the picture is drawn with every layer; a screenshot is taken", async () => {
  const s = await scoreInPage(samples[samples.length - 1]);
  assert.equal(s.scored, path.basename(samples[samples.length - 1]));
  // Marks of the minutiae colours (ridge endings red, bifurcations green) are on the canvas.
  const colours = await page.evaluate(() => {
    const c = document.getElementById("picture");
    const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
    let red = 0, green = 0, blue = 0;
    for (let i = 0; i < d.length; i += 4) {
      if (d[i] > 200 && d[i + 1] < 80 && d[i + 2] < 80) ++red;
      if (d[i] < 80 && d[i + 1] > 150 && d[i + 2] < 100) ++green;
      if (d[i + 2] > d[i] + 40 && d[i + 2] > d[i + 1]) ++blue;
    }
    return { width: c.width, red, green, blue };
  });
  assert.ok(colours.width >= 600, JSON.stringify(colours));
  assert.ok(colours.red > 100 && colours.green > 100 && colours.blue > 1000, JSON.stringify(colours));
  const shot = process.env.VAMOR_SCREENSHOT || path.join(tmp, "page.png");
  await page.screenshot({ path: shot, fullPage: true });
  assert.ok(readFileSync(shot).length > 10000);
});

// Types into the resolution field as a user does, key by key, without Enter.
async function typeDpi(text) {
  await page.evaluate(() => delete document.body.dataset.scored);
  await page.fill("#dpi", "");
  await page.type("#dpi", text, { delay: 30 });
  // A loaded machine can pause between keys for longer than the page waits,
  // scoring a prefix of the text: wait for the score of the whole text.
  await page.waitForFunction((t) => document.body.dataset.scored !== undefined &&
                                    document.body.dataset.dpiText === t, text);
}

test("an error clears every panel: an unreadable file, a resolution out of range", async () => {
  await page.fill("#dpi", "");
  const empty = { quality: NaN, foregroundPercent: NaN, disorderScore: NaN, result: "–",
                  minutiae: NaN, singular: NaN };
  assert.equal((await scoreInPage(samples[0])).pictureShown, true);
  const bad = await scoreInPage({ name: "text.png", mimeType: "image/png",
                                  buffer: Buffer.from("a text file, not a PNG") });
  assert.match(bad.status, /cannot read this image/);
  assert.deepEqual(shown(bad), empty);
  assert.deepEqual(bad.feedback, []);
  assert.equal(bad.size, "–");
  assert.equal(bad.pictureShown, false);

  await scoreInPage(samples[0]);
  await typeDpi("40");
  const low = await shownFor(path.basename(samples[0]));
  assert.equal(low.scored, `error: ${path.basename(samples[0])}`);
  assert.match(low.note, /40 dpi is outside 50 to 5000/);
  assert.deepEqual(shown(low), empty);
  assert.equal(low.pictureShown, false);
  await page.fill("#dpi", "");
});

test("a new resolution re-scores the image on screen, not the file last picked", async () => {
  await page.fill("#dpi", "");
  await scoreInPage(samples[0]);
  // Dropped: samples[1] is now on screen while the file input still holds samples[0].
  const bytes = readFileSync(samples[1]).toString("base64");
  await page.evaluate((b64) => {
    const data = new DataTransfer();
    data.items.add(new File([Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))], "dropped.pgm"));
    delete document.body.dataset.scored;
    document.getElementById("drop").dispatchEvent(new DragEvent("drop", { dataTransfer: data,
                                                                          bubbles: true }));
  }, bytes);
  await shownFor("dropped.pgm");
  await page.fill("#dpi", "600");
  await page.press("#dpi", "Enter");
  const s = await shownFor("dropped.pgm");
  assert.equal(s.scored, "dropped.pgm");
  assert.equal(s.dpi, 600);
  assert.deepEqual(shown(s), native(samples[1], ["--dpi", "600"]));
  await page.fill("#dpi", "");
});

test("the resolution a file states is used unless it is a placeholder, and the page says which", async () => {
  await page.fill("#dpi", "");
  const image = decodePgmFile(samples[0]);
  // 39370 pixels per metre is 1000 dpi; 3780 is the 96 dpi image libraries write.
  for (const [perMetre, dpi, note] of [[39370, 1000, "1000 dpi, from the file"],
                                       [3780, 500, "file states 96 dpi, a placeholder: 500 used"],
                                       [undefined, 500, "no resolution in the file: 500 used"]]) {
    const file = path.join(tmp, `stated-${dpi}-${perMetre}.png`);
    writeFileSync(file, greyPng(image, perMetre));
    const s = await scoreInPage(file);
    assert.equal(s.note, note);
    assert.equal(s.dpi, dpi);
    assert.deepEqual(shown(s), native(file, []), note);  // the tool's own rule
  }
});

test("a typed resolution applies after a short pause; a bad one is named beside the field", async () => {
  await page.fill("#dpi", "");
  await scoreInPage(samples[0]);
  const name = path.basename(samples[0]);
  await typeDpi("569");
  const typed = await shownFor(name);
  assert.equal(typed.dpi, 569);
  assert.equal(typed.note, "569 dpi, as typed");
  assert.deepEqual(shown(typed), native(samples[0], ["--dpi", "569"]));

  await typeDpi("500.5");
  const bad = await shownFor(name);
  assert.equal(bad.scored, `error: ${name}`);
  assert.match(bad.note, /resolution "500\.5" is not a whole number of dpi/);
  assert.match(bad.status, /resolution/);
  assert.doesNotMatch(bad.status, /cannot read/);
  assert.equal(await page.evaluate(() => document.getElementById("dpi-note").className), "error");
  await page.fill("#dpi", "");
});

test("why a score is low shows without a click: clarity colours on, a note on what scores mean", async () => {
  await page.fill("#dpi", "");
  const s = await scoreInPage(samples[0]);
  assert.equal(s.scored, path.basename(samples[0]));
  const seen = await page.evaluate(() => {
    const heat = document.querySelector("#layers input[name=heat]").checked;
    const c = document.getElementById("picture");
    const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
    let green = 0;  // the clear-ridge tint over the print
    for (let i = 0; i < d.length; i += 4) if (d[i + 1] > d[i] + 25 && d[i + 1] > d[i + 2] + 25) ++green;
    return { heat, green, legend: document.getElementById("clarity-legend").textContent,
             meaning: document.getElementById("meaning").textContent,
             caption: document.getElementById("caption").textContent,
             feedback: Array.from(document.querySelectorAll("#feedback li"), (li) => li.textContent) };
  });
  // The score in plain words, and a 52 with no single fault says what holds it down.
  assert.equal(seen.caption, `${s.quality} of 120: fairly clear ridges over ${s.foregroundPercent} % of the image`);
  assert.equal(s.quality, 52);
  assert.deepEqual(seen.feedback, ["No single fault found; what holds the score down most: 24 % of " +
                                   "the image is not fingerprint."]);
  assert.equal(seen.heat, true);
  assert.ok(seen.green > 10000, JSON.stringify(seen));
  for (const word of ["green, 0 to 60: clear ridges", "yellow, 120: the pass limit",
                      "red, 196 and over: no ridge structure", "purple, 255: flat"]) {
    assert.ok(seen.legend.includes(word), word);
  }
  assert.match(seen.meaning, /Below 30/);
});

test("the capture kind chooses the feedback's words: an ink card is not told to clean a sensor", async () => {
  await page.fill("#dpi", "");
  const blank = { name: "blank-card.pgm", mimeType: "image/x-portable-graymap",
                  buffer: Buffer.concat([Buffer.from("P5\n300 300\n255\n"),
                                         Buffer.alloc(300 * 300, 200)]) };
  const sentences = () => page.evaluate(() => Array.from(document.querySelectorAll("#feedback li"),
                                                         (li) => li.textContent));
  await scoreInPage(blank);
  assert.ok((await sentences()).some((s) => s.includes("sensor")));
  await page.evaluate(() => delete document.body.dataset.scored);
  await page.selectOption("#capture", "card");
  await shownFor("blank-card.pgm");
  const card = await sentences();
  assert.ok(card.some((s) => s.includes("card")), card.join(" | "));
  assert.ok(!card.some((s) => s.includes("sensor")), card.join(" | "));
  // Every failed capture names what limits it.
  assert.ok(card.some((s) => s.includes("nothing in the image is fingerprint")), card.join(" | "));
  await page.selectOption("#capture", "live");
});

test("the page logs no errors to the console", () => {
  assert.deepEqual(problems, []);
});
