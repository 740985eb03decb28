// Development mode in headless Chromium: the page reloads by itself after its template is
// saved, shows the failure over the page after a broken save, and drops it after the fix.
//
//   node dev.mjs VORN_BINARY SOURCE_DIR
import { mkdtempSync, cpSync, rmSync, readFileSync, writeFileSync, renameSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import assert from "node:assert/strict";
import { chromium } from "playwright-core";
import { findChromium, freePort, startProgram, stopProgram } from "./support.mjs";

const [binary, sourceDir] = process.argv.slice(2);

const workDir = mkdtempSync(join(tmpdir(), "vorn-browser-dev-"));
cpSync(join(sourceDir, "app"), join(workDir, "app"), { recursive: true });
const index = join(workDir, "app/route/home/index.tpl");
const original = readFileSync(index, "utf8");
// Staged outside app/ and renamed into place, as an editor's atomic save does.
function save(text) {
  const staged = join(workDir, "staged");
  writeFileSync(staged, text);
  renameSync(staged, index);
}

const port = await freePort();
const program = startProgram(binary, workDir, port, { VORN_DEV: "1" });
let browser;
try {
  await program.ready;
  browser = await chromium.launch({ executablePath: findChromium(), args: ["--disable-gpu", "--no-first-run"] });
  const page = await (await browser.newContext()).newPage();
  const url = `http://localhost:${port}/`;
  assert.equal((await page.goto(url, { waitUntil: "load" })).status(), 200);
  assert.match(await page.textContent(".headline"), /Pages that carry their own styles/);

  // A save reloads the page by itself.
  let reloaded = page.waitForNavigation({ timeout: 20000 });
  save(original.replace("Pages that carry their own styles", "Saved and reloaded"));
  await reloaded;
  await page.waitForSelector("text=Saved and reloaded", { timeout: 20000 });

  // A broken save lays the failure over the page, with the author's file and line.
  save(original.replace("/app/parts/card.tpl", "/app/parts/crad.tpl"));
  await page.waitForSelector("#vorn-overlay", { timeout: 20000 });
  const overlay = await page.textContent("#vorn-overlay");
  assert.match(overlay, /open app\/parts\/crad\.gen\.tpl: no such file or directory/);
  assert.match(overlay, /app\/route\/home\/index\.tpl:\d+/);

  // The fix reloads the page, and the overlay is gone.
  reloaded = page.waitForNavigation({ timeout: 20000 });
  save(original);
  await reloaded;
  await page.waitForSelector(".headline", { timeout: 20000 });
  assert.equal(await page.$("#vorn-overlay"), null, "overlay gone after the fix");
  console.log("browser: development mode reloads and overlays checked");
} finally {
  if (browser) await browser.close();
  await stopProgram(program);
  rmSync(workDir, { recursive: true, force: true });
}
