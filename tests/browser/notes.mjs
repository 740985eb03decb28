// The notes example in headless Chromium: a form post answered 303 and followed with a GET,
// a file upload, and an EventSource receiving the events of /events.
//
//   node notes.mjs VORN_NOTES_BINARY NOTES_DIR OUTPUT_DIR
//
// The program runs in a temporary copy of the example's app/.
import { mkdtempSync, cpSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import assert from "node:assert/strict";
import { chromium } from "playwright-core";
import { chromiumArgs, findChromium, freePort, startProgram, stopProgram, waitForPort } from "./support.mjs";

const [binary, notesDir, outputDir] = process.argv.slice(2);

const workDir = mkdtempSync(join(tmpdir(), "vorn-notes-browser-"));
cpSync(join(notesDir, "app"), join(workDir, "app"), { recursive: true });
const port = await freePort();
const program = startProgram(binary, workDir, port);
let browser;
try {
  await program.ready;
  await waitForPort(port);
  browser = await chromium.launch({ executablePath: findChromium(), args: chromiumArgs });
  const context = await browser.newContext({ viewport: { width: 1000, height: 800 } });
  const page = await context.newPage();
  const base = `http://localhost:${port}`;

  // The form post: answered 303, which the browser follows with a GET of the list.
  const seen = [];
  page.on("response", (r) => seen.push(`${r.request().method()} ${new URL(r.url()).pathname} ${r.status()}`));
  await page.goto(`${base}/notes`, { waitUntil: "load" });
  assert.equal(await page.$$eval("#notes .note", (items) => items.length), 2);
  await page.fill("#title", "Bread & <milk>");
  await page.fill("#body", "before noon");
  await Promise.all([page.waitForNavigation({ waitUntil: "load" }), page.click("#save")]);
  assert.ok(seen.includes("POST /notes 303"), seen.join("\n"));
  assert.ok(seen.includes("GET /notes 200"), seen.join("\n"));
  assert.equal(new URL(page.url()).pathname, "/notes");
  const titles = await page.$$eval("#notes .note-title", (items) => items.map((h) => h.textContent));
  assert.deepEqual(titles, ["Welcome", "Try the API", "Bread & <milk>"]);

  // Server-sent events: the count of notes arrives, and keeps arriving.
  await page.waitForFunction(() => Number(document.querySelector("#live").dataset.events || 0) >= 2,
    null, { timeout: 10000 });
  assert.equal(await page.textContent("#live"), "3 notes");

  // An upload through the multipart form.
  await page.goto(`${base}/upload`, { waitUntil: "load" });
  const content = Buffer.alloc(200 * 1024, "v");
  await page.setInputFiles("#file", { name: "report <1>.txt", mimeType: "text/plain", buffer: content });
  await Promise.all([page.waitForNavigation({ waitUntil: "load" }), page.click("#send")]);
  assert.equal(await page.textContent("#name"), "report <1>.txt");
  assert.equal(await page.textContent("#size"), String(content.length));

  await page.screenshot({ path: join(outputDir, "notes.png"), fullPage: true });
  console.log("browser: notes checks passed; screenshot " + join(outputDir, "notes.png"));
} finally {
  if (browser) await browser.close();
  await stopProgram(program);
  rmSync(workDir, { recursive: true, force: true });
}
