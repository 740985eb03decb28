// The notes example in headless Chromium: a form post answered 303 and followed with a GET,
// a file upload, and an EventSource receiving the events of /events.
//
//   node notes.mjs VORN_NOTES_BINARY NOTES_DIR OUTPUT_DIR
//
// The program runs in a temporary copy of the example's app/.
import { spawn, execFileSync } from "node:child_process";
import { mkdtempSync, cpSync, rmSync, existsSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, delimiter } from "node:path";
import net from "node:net";
import assert from "node:assert/strict";
import { chromium } from "playwright-core";

const [binary, notesDir, outputDir] = process.argv.slice(2);

function findChromium() {
  if (process.env.CHROMIUM && existsSync(process.env.CHROMIUM)) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || "").split(delimiter)) {
    for (const name of ["chromium", "chromium-browser", "google-chrome"]) {
      const candidate = join(dir, name);
      if (existsSync(candidate)) return candidate;
    }
  }
  throw new Error("no chromium on PATH (set CHROMIUM)");
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on("error", reject);
  });
}

function startProgram(workDir, port) {
  const child = spawn(binary, [String(port)], {
    cwd: workDir,
    env: { ...process.env },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let output = "";
  child.stdout.on("data", (d) => (output += d));
  child.stderr.on("data", (d) => (output += d));
  const ready = new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("no 'Server Running' within 60 s:\n" + output)), 60000);
    child.stdout.on("data", () => {
      if (output.includes("Server Running\n")) {
        clearTimeout(timer);
        resolve();
      }
    });
    child.on("exit", (code) => reject(new Error(`program ended with ${code}:\n${output}`)));
  });
  return { child, ready, output: () => output };
}

async function waitForPort(port) {
  for (let i = 0; i < 100; i++) {
    const ok = await new Promise((resolve) => {
      const socket = net.connect(port, "127.0.0.1", () => {
        socket.end();
        resolve(true);
      });
      socket.on("error", () => resolve(false));
    });
    if (ok) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`port ${port} never accepted a connection`);
}

const workDir = mkdtempSync(join(tmpdir(), "vorn-notes-browser-"));
cpSync(join(notesDir, "app"), join(workDir, "app"), { recursive: true });
const port = await freePort();
const program = startProgram(workDir, port);
let browser;
try {
  await program.ready;
  await waitForPort(port);
  const args = ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync"];
  browser = await chromium.launch({ executablePath: findChromium(), args });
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
  program.child.kill("SIGTERM");
  rmSync(workDir, { recursive: true, force: true });
}
