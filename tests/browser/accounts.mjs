// The accounts of the notes example in headless Chromium: log in as the admin, see the admin
// page, log out, find /admin sending the visitor to the log-in form again, and a copy of the old
// cookie replayed by a plain HTTP client served as a guest. A form on another origin (a second
// local server on another port) that posts to the notes is refused.
//
//   node accounts.mjs NOTES_BINARY NOTES_SOURCE_DIR OUTPUT_DIR
import { mkdtempSync, cpSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import http from "node:http";
import assert from "node:assert/strict";
import { chromium } from "playwright-core";
import { chromiumArgs, findChromium, freePort, startProgram, stopProgram, waitForPort } from "./support.mjs";

const [binary, sourceDir, outputDir] = process.argv.slice(2);
const adminPassword = "ann-browser-test-password";

// The program in its own process group, so that ending the group ends whatever it started.

// A plain HTTP GET with the given cookie; resolves to status, headers and body.
function plainGet(port, path, cookie) {
  return new Promise((resolve, reject) => {
    const request = http.request(
      { host: "127.0.0.1", port, path, method: "GET", headers: { Host: `localhost:${port}`, Cookie: cookie } },
      (response) => {
        let body = "";
        response.on("data", (d) => (body += d));
        response.on("end", () => resolve({ status: response.statusCode, headers: response.headers, body }));
      });
    request.setTimeout(10000, () => request.destroy(new Error("no answer within 10 s")));
    request.on("error", reject);
    request.end();
  });
}

// Another site: a page whose form posts a note to the notes application as soon as it loads.
function startOtherSite(port, notesPort) {
  const page = `<!DOCTYPE html><html><body>
<form id="forged" method="post" action="http://localhost:${notesPort}/notes">
<input name="title" value="Forged note"><input name="body" value="from another origin">
</form><script>document.getElementById("forged").submit();</script></body></html>`;
  const server = http.createServer((req, res) => {
    res.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
    res.end(page);
  });
  return new Promise((resolve) => server.listen(port, "127.0.0.1", () => resolve(server)));
}

async function until(condition, what) {
  for (let i = 0; i < 100; i++) {
    if (await condition()) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error("timed out waiting for " + what);
}

const workDir = mkdtempSync(join(tmpdir(), "vorn-accounts-"));
cpSync(join(sourceDir, "app"), join(workDir, "app"), { recursive: true });
const port = await freePort();
const otherPort = await freePort();
const program = startProgram(binary, workDir, port, { NOTES_ANN_PASSWORD: adminPassword });
let browser;
let otherSite;
try {
  await program.ready;
  await waitForPort(port);
  otherSite = await startOtherSite(otherPort, port);
  browser = await chromium.launch({ executablePath: findChromium(), args: chromiumArgs });
  const context = await browser.newContext({ viewport: { width: 1100, height: 800 } });
  const page = await context.newPage();
  const base = `http://localhost:${port}`;

  // A guest asking for /admin is sent to the log-in form, which remembers where to go.
  await page.goto(`${base}/admin`, { waitUntil: "load" });
  assert.equal(new URL(page.url()).pathname, "/login", "guest sent to the log-in form");
  assert.equal(new URL(page.url()).searchParams.get("next"), "/admin");
  const style = (selector, property) =>
    page.$eval(selector, (el, p) => getComputedStyle(el).getPropertyValue(p), property);
  assert.equal(await style(".login", "display"), "grid", "the form page's scoped style");

  // A wrong password: the form again, with an error, status 401.
  await page.fill("#name", "ann");
  await page.fill("#password", "not the password");
  let [answer] = await Promise.all([page.waitForNavigation(), page.click("#go")]);
  assert.equal(answer.status(), 401);
  assert.match(await page.textContent("#problem"), /Wrong name or password/);

  // The right one: 303 back to /admin, the admin page.
  await page.fill("#name", "ann");
  await page.fill("#password", adminPassword);
  [answer] = await Promise.all([page.waitForNavigation(), page.click("#go")]);
  assert.equal(new URL(page.url()).pathname, "/admin");
  assert.equal(answer.status(), 200);
  assert.equal(await page.textContent("#admin-user"), "ann");
  const cookies = await context.cookies(base);
  const loggedIn = cookies.find((c) => c.name === "VornToken");
  assert.ok(loggedIn, "a session cookie after the log in");
  await page.screenshot({ path: join(outputDir, "accounts-admin.png"), fullPage: true });

  // Another origin's form, posted by the logged-in browser: refused before the handler.
  const before = (await plainGet(port, "/notes", "")).body;
  const forged = await context.newPage();
  const refusal = forged.waitForResponse((r) => r.url() === `${base}/notes` && r.request().method() === "POST");
  await forged.goto(`http://localhost:${otherPort}/`);
  const refused = await refusal;
  assert.equal(refused.status(), 403, "cross-origin post refused");
  assert.match(await refused.text(), /cross-origin request detected/);
  const after = (await plainGet(port, "/notes", "")).body;
  assert.ok(!after.includes("Forged note"), "no note was added");
  assert.equal(before.split('class="note ').length, after.split('class="note ').length);
  await forged.close();

  // Log out: 303 to /, and /admin sends the visitor to the log-in form again.
  [answer] = await Promise.all([page.waitForNavigation(), page.click("#logout")]);
  assert.notEqual(new URL(page.url()).pathname, "/admin");
  await page.goto(`${base}/admin`, { waitUntil: "load" });
  assert.equal(new URL(page.url()).pathname, "/login", "after the log out, /admin asks for a log in");

  // The copy of the admin's cookie taken before the log out is a guest now.
  const printedBefore = program.output().length;
  const replay = await plainGet(port, "/admin", `VornToken=${loggedIn.value}`);
  assert.equal(replay.status, 303, "the replayed token is no admin");
  assert.match(replay.headers.location || "", /^\/login\?next=/);
  await until(() => program.output().slice(printedBefore).includes("session revoked"), "'session revoked'");

  console.log("browser: accounts checks passed; screenshot " + join(outputDir, "accounts-admin.png"));
} finally {
  if (browser) await browser.close();
  if (otherSite) otherSite.close();
  await stopProgram(program);
  rmSync(workDir, { recursive: true, force: true });
}
