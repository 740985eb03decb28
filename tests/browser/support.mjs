// What the browser checks share: finding Chromium, a free port, the program started in a
// process group of its own (and stopped as one), and waiting until it serves.
import { spawn } from "node:child_process";
import { existsSync } from "node:fs";
import { join, delimiter } from "node:path";
import net from "node:net";

// The flags a headless Chromium needs on a machine without network access.
export const chromiumArgs = ["--disable-gpu", "--disable-quic", "--no-first-run",
  "--disable-background-networking", "--disable-component-update", "--disable-sync"];

export function findChromium() {
  if (process.env.CHROMIUM && existsSync(process.env.CHROMIUM)) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || "").split(delimiter)) {
    for (const name of ["chromium", "chromium-browser", "google-chrome"]) {
      const candidate = join(dir, name);
      if (existsSync(candidate)) return candidate;
    }
  }
  throw new Error("no chromium on PATH (set CHROMIUM)");
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on("error", reject);
  });
}

// Starts binary on port in workDir with env added to this process's; ready resolves on
// "Server Running" (within 60 s), output() is what it printed so far.
export function startProgram(binary, workDir, port, env = {}) {
  const child = spawn(binary, [String(port)], {
    cwd: workDir,
    detached: true,
    env: { ...process.env, ...env },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let output = "";
  child.stdout.on("data", (d) => (output += d));
  child.stderr.on("data", (d) => (output += d));
  const exited = new Promise((resolve) => child.on("exit", resolve));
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
  return { child, ready, exited, output: () => output };
}

// SIGTERM to the program's process group, then SIGKILL to what is left after 10 s.
export async function stopProgram(program) {
  const group = -program.child.pid;
  try {
    process.kill(group, "SIGTERM");
  } catch {
    return;
  }
  const gone = await Promise.race([program.exited.then(() => true),
    new Promise((r) => setTimeout(() => r(false), 10000))]);
  try {
    process.kill(group, "SIGKILL");
  } catch {}
  return gone;
}

export async function waitForPort(port) {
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
