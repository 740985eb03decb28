// Loads the example application's home page in headless Chromium and checks what a visitor
// sees: text, scoped styles, the moved script, the WebP image and the session cookie.
//
//   node home.mjs VORN_BINARY SOURCE_DIR OUTPUT_DIR
//
// The program runs in a temporary copy of app/ with the same VORN_GEN_SEED as the fixture that
// generated the repository's app/, so its stylesheet carries the class names of the generated
// template that the home handler reads beside its source file.
import { mkdtempSync, cpSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import assert from "node:assert/strict";
import { chromium } from "playwright-core";
import { chromiumArgs, findChromium, freePort, startProgram, stopProgram, waitForPort } from "./support.mjs";

const [binary, sourceDir, outputDir] = process.argv.slice(2);
const seed = process.env.VORN_GEN_SEED || "vorn-tests";

const workDir = mkdtempSync(join(tmpdir(), "vorn-browser-"));
cpSync(join(sourceDir, "app"), join(workDir, "app"), { recursive: true });
const port = await freePort();
const program = startProgram(binary, workDir, port, { VORN_GEN_SEED: seed });
let browser;
try {
  await program.ready;
  await waitForPort(port);
  browser = await chromium.launch({ executablePath: findChromium(), args: chromiumArgs });
  const context = await browser.newContext({ viewport: { width: 1200, height: 900 } });
  const page = await context.newPage();
  const url = `http://localhost:${port}/`;

  const response = await page.goto(url, { waitUntil: "load" });
  assert.equal(response.status(), 200, "home page status");
  await page.waitForFunction(() => document.querySelector("#script-status")?.classList.contains("ran"));

  // What the visitor reads.
  assert.equal(await page.textContent("#greeting"), "Guest");
  assert.equal(await page.textContent("#visitor"), "Guest");
  assert.deepEqual(await page.$$eval("#roles li", (items) => items.map((li) => li.textContent)), ["Guest", "Everyone"]);
  assert.match(await page.textContent("#everyone"), /Everyone: true, role Admin: false/);
  assert.match(await page.title(), /Welcome/);

  // Scoped styles: the page's own element, the partial's, the layout's, and a look-alike
  // element outside every component that must stay unstyled.
  const style = (selector, property) =>
    page.$eval(selector, (el, p) => getComputedStyle(el).getPropertyValue(p), property);
  assert.equal(await style(".headline", "color"), "rgb(44, 74, 62)", "page style");
  assert.equal(await style(".card", "border-left-color"), "rgb(232, 176, 74)", "partial style");
  assert.equal(await style(".masthead", "background-color"), "rgb(31, 28, 23)", "layout style");
  assert.equal(await style(".card-title", "color"), "rgb(44, 74, 62)", "cascade rule in slot content");
  const outside = await page.evaluate(() => {
    const probe = document.createElement("h1");
    probe.className = "headline";
    document.body.appendChild(probe);
    return getComputedStyle(probe).color;
  });
  assert.notEqual(outside, "rgb(44, 74, 62)", "a .headline outside the component is not styled");

  // The moved script ran, and the kept script with src too.
  assert.match(await page.textContent("#script-status"), /page script ran/);
  assert.match(await page.textContent("#clock"), /Local time/);

  // The WebP variant.
  const image = await page.$eval("#photo", (img) => ({
    src: img.currentSrc, complete: img.complete, width: img.naturalWidth, height: img.naturalHeight,
  }));
  assert.ok(image.src.endsWith(".webp"), `image source ${image.src}`);
  assert.ok(image.complete && image.width === 480, `natural width ${image.width}`);

  // The session cookie.
  const cookies = await context.cookies(url);
  const token = cookies.find((c) => c.name === "VornToken");
  assert.ok(token, "VornToken cookie present");
  assert.equal(token.httpOnly, true);
  assert.equal(token.secure, true);
  assert.equal(token.sameSite, "Strict");

  await page.screenshot({ path: join(outputDir, "home.png"), fullPage: true });

  // A second load sends the cookie back and the session is restored, not replaced.
  // The request is awaited before its headers are read: they arrive after it is sent.
  const reloaded = page.waitForRequest((request) => request.url() === url);
  const before = program.output();
  await page.reload({ waitUntil: "load" });
  const sentCookie = (await (await reloaded).allHeaders()).cookie || "";
  assert.match(sentCookie, /VornToken=/, "cookie sent on the second load");
  assert.equal(await page.textContent("#greeting"), "Guest");
  const printed = program.output().slice(before.length);
  assert.doesNotMatch(printed, /jwt decode error|jwt to session error|session expired/, printed);

  console.log("browser: home page checks passed; screenshot " + join(outputDir, "home.png"));
} finally {
  if (browser) await browser.close();
  await stopProgram(program);
  rmSync(workDir, { recursive: true, force: true });
}
