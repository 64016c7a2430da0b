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

let server, url, browser, page, tmp;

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
  const problems = [];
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
  await page.waitForFunction((n) => document.body.dataset.scored === n ||
                                    document.body.dataset.scored === `error: ${n}`, name);
  return page.evaluate(() => {
    const text = (id) => document.getElementById(id).textContent;
    return { scored: document.body.dataset.scored, status: text("status"),
             quality: Number(text("score")), foregroundPercent: Number(text("foreground")),
             disorderScore: Number(text("disorder")), result: text("result"),
             minutiae: Number(text("minutiae")), singular: Number(text("singular")),
             feedback: Array.from(document.querySelectorAll("#feedback li[data-code]"),
                                  (li) => Number(li.dataset.code)) };
  });
}

function native(file) {
  const n = JSON.parse(execFileSync(tool, ["extract", file, "--dpi", "500", "--json"],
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
