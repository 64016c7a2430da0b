// The npm package as a user gets it: packed with `npm pack`, installed from
// the tarball into an empty project, imported by name, its types checked by
// the TypeScript compiler when one is installed.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const packageDir = process.env.VAMOR_WASM_PACKAGE || path.join(root, "build-wasm/package");
const sample = path.join(root, "samples",
                         readdirSync(path.join(root, "samples")).filter((f) => f.endsWith(".pgm"))[0]);
const run = (cmd, args, cwd) => execFileSync(cmd, args, { cwd, encoding: "utf8" });

test("npm pack and npm install of the tarball give a package that scores", (t) => {
  const dir = mkdtempSync(path.join(os.tmpdir(), "vamor-npm-"));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  const quiet = ["--no-audit", "--no-fund", "--loglevel=error"];
  const tarball = run("npm", ["pack", "--pack-destination", dir, "--loglevel=error"], packageDir)
                    .trim().split("\n").pop();
  assert.match(tarball, /^vamor-\d+\.\d+\.\d+\.tgz$/);
  const consumer = path.join(dir, "consumer");
  mkdirSync(consumer);
  writeFileSync(path.join(consumer, "package.json"),
                JSON.stringify({ name: "consumer", private: true, type: "module" }));
  run("npm", ["install", ...quiet, path.join(dir, tarball)], consumer);
  const installed = readdirSync(path.join(consumer, "node_modules/vamor")).sort();
  assert.deepEqual(installed, ["README.md", "package.json", "vamor.d.ts", "vamor.js",
                               "vamor_core.mjs", "vamor_core.wasm", "vamor_core_simd.mjs",
                               "vamor_core_simd.wasm"]);

  writeFileSync(path.join(consumer, "score.mjs"), `
    import { readFileSync } from "node:fs";
    import { createVamor, decodePgm } from "vamor";
    const vamor = await createVamor();
    const img = decodePgm(readFileSync(process.argv[2]));
    const f = vamor.extract(img.pixels, img.width, img.height);
    console.log(JSON.stringify({ quality: vamor.quality(img.pixels, img.width, img.height),
                                 template: Buffer.from(f.template).toString("hex") }));`);
  const got = JSON.parse(run("node", ["score.mjs", sample], consumer));
  const reference = JSON.parse(run("node", ["--input-type=module", "-e", `
    import { readFileSync } from "node:fs";
    import { createVamor, decodePgm } from ${JSON.stringify(path.join(packageDir, "vamor.js"))};
    const vamor = await createVamor();
    const img = decodePgm(readFileSync(${JSON.stringify(sample)}));
    const f = vamor.extract(img.pixels, img.width, img.height);
    console.log(JSON.stringify({ quality: f.quality,
                                 template: Buffer.from(f.template).toString("hex") }));`], root));
  assert.deepEqual(got, reference);
  assert.ok(got.quality > 0);

  let tsc = null;
  try {
    run("tsc", ["--version"], consumer);
    tsc = "tsc";
  } catch {
    t.diagnostic("no TypeScript compiler (tsc): the types were not checked");
  }
  if (tsc) {
    writeFileSync(path.join(consumer, "use.ts"), `
      import { createVamor, decodePgm, VamorError, Features } from "vamor";
      async function main(bytes: Uint8Array): Promise<number> {
        const vamor = await createVamor();
        const img = decodePgm(bytes);
        const q: number = vamor.quality(img.pixels, img.width, img.height, 500);
        const f: Features = vamor.extract({ data: new Uint8ClampedArray(16), width: 2, height: 2 },
                                          undefined, undefined, { dpi: 500, params: [[110, 1]] });
        const t: Uint8Array = f.template;
        const first = f.minutiae.length > 0 ? f.minutiae[0].direction : 0;
        try { vamor.quality(img.pixels, 1, 1); } catch (e) { if (e instanceof VamorError) return e.code; }
        return q + t.length + first;
      }
      main(new Uint8Array(0));`);
    run(tsc, ["--noEmit", "--strict", "--target", "es2020", "--module", "es2020",
              "--moduleResolution", "node", "use.ts"], consumer);
  }
});
