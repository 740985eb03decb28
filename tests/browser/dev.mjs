// Development mode in headless Chromium: the page reloads by itself after its template is
// saved, shows the failure over the page after a broken save, and drops it after the fix.
//
//   node dev.mjs VORN_BINARY SOURCE_DIR
import { spawn } from "node:child_process";
import { mkdtempSync, cpSync, rmSync, existsSync, readFileSync, writeFileSync, renameSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, delimiter } from "node:path";
import net from "node:net";
import assert from "node:assert/strict";
import { chromium } from "playwright-core";

const [binary, sourceDir] = process.argv.slice(2);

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
    env: { ...process.env, VORN_DEV: "1" },
    stdio: ["ignore", "pipe", "pipe"],
    detached: true,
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
const program = startProgram(workDir, port);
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
  try { process.kill(-program.child.pid, "SIGTERM"); } catch {}
  rmSync(workDir, { recursive: true, force: true });
}
