// The real programs for the end-to-end tests: the demo player under Wine
// (which starts Taveno.exe /Mod) and the native taveno-web. They need the
// Wine world of tools/sh/wine-env.sh (DISPLAY, WINEPREFIX, TAVENO_MODULE_DIR),
// as ./run-tests sets it up.
import { spawn, execFile } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const top = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const win32Dir = process.env.TAVENO_WIN32_DIR || path.join(top, 'build/win32');
const webBin = process.env.TAVENO_WEB_BIN || path.join(top, 'build/native/taveno-web');

export function missingForEndToEnd() {
  const missing = ['DISPLAY', 'WINEPREFIX', 'TAVENO_MODULE_DIR'].filter((v) => !process.env[v]);
  if (missing.length) return `no Wine world (${missing.join(', ')} not set): run from ./run-tests`;
  for (const f of [path.join(win32Dir, 'taveno-demo-host.exe'), path.join(win32Dir, 'Taveno.exe'), webBin]) {
    if (!fs.existsSync(f)) return `${f} is not built`;
  }
  return null;
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Polls check() until it gives something truthy, at most ms; what it gave.
export async function waitFor(check, ms, what) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`not within ${ms} ms: ${what}`);
    await sleep(50);
  }
}

const wine = (args) => new Promise((resolve) => execFile('wine', args, { timeout: 20000 }, () => resolve()));

// The INI file is Windows-1252, as the module reads it (Latin-1 is its part that the tests use).
export function writeTavenoIni(port, password) {
  fs.writeFileSync(path.join(process.env.TAVENO_MODULE_DIR, 'Taveno.ini'),
    Buffer.from(`[Settings]\r\nPort=${port}\r\nPassword=${password}\r\nDebugMode=0\r\n`, 'latin1'));
  fs.rmSync(path.join(process.env.TAVENO_MODULE_DIR, 'Module.ini'), { force: true });
}

// A process whose output lines are kept, to wait on.
function watched(child, name) {
  const proc = { child, lines: [], exited: false, name };
  let rest = '';
  const take = (chunk) => {
    rest += chunk;
    const parts = rest.split(/\r?\n/);
    rest = parts.pop();
    proc.lines.push(...parts);
  };
  child.stdout?.setEncoding('utf8').on('data', take);
  child.stderr?.setEncoding('utf8').on('data', take);
  proc.ended = new Promise((resolve) => child.on('exit', (code) => { proc.exited = true; resolve(code); }));
  proc.waitForLine = (re, ms, from = 0) =>
    waitFor(() => proc.lines.slice(from).find((l) => re.test(l)), ms, `${name} printing ${re}`);
  return proc;
}

// The demo player; its log lines ("from Taveno: 1234|Next") in player.lines.
export async function startPlayer(trackSeconds) {
  const child = spawn('wine', [path.join(win32Dir, 'taveno-demo-host.exe'), '--track-seconds', String(trackSeconds)],
    { stdio: ['ignore', 'pipe', 'ignore'] });
  const player = watched(child, 'the demo player');
  player.trackSeconds = trackSeconds;
  await player.waitForLine(/^from Taveno: \d+\|Register$/, 30000);
  // The commands the module handed to the player, in the order they came.
  player.commands = () => player.lines
    .map((l) => /^from Taveno: \d+\|(.*)$/.exec(l)?.[1])
    .filter((c) => c !== undefined && c !== 'Register');
  return player;
}

// Closes the player's window as its close box does: it sends AppClose and ends.
export async function closePlayer(player) {
  if (player.exited) return;
  await wine(['taskkill', '/im', 'taveno-demo-host.exe']);
  await Promise.race([player.ended, sleep(10000)]);
  if (!player.exited) player.child.kill('SIGKILL');
}

export const killModule = () => wine(['taskkill', '/f', '/im', 'Taveno.exe']);

// Taveno.exe /Mod again: it finds the running player through Module.ini.
export function startModule() {
  const child = spawn('wine', [path.join(win32Dir, 'Taveno.exe'), '/Mod'], { stdio: 'ignore' });
  return watched(child, 'Taveno.exe');
}

// taveno-web towards the module on modulePort, for browsers on 127.0.0.1:webPort.
export async function startWeb({ modulePort, webPort, password, listen = '127.0.0.1', extra = [] }) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'taveno-web-'));
  const passwordFile = path.join(dir, 'password');
  fs.writeFileSync(passwordFile, `${password}\n`, { mode: 0o600 });
  const child = spawn(webBin, ['--module', `127.0.0.1:${modulePort}`, '--listen', `${listen}:${webPort}`,
    '--password-file', passwordFile, ...extra], { stdio: ['ignore', 'pipe', 'pipe'] });
  const web = watched(child, 'taveno-web');
  web.url = `http://127.0.0.1:${webPort}/`;
  web.passwordFile = passwordFile;
  await waitFor(async () => {
    if (web.exited) throw new Error(`taveno-web ended: ${web.lines.join(' / ')}`);
    try { return (await fetch(web.url)).ok; } catch { return false; }
  }, 15000, 'taveno-web answering');
  web.stop = async () => {
    if (!web.exited) child.kill('SIGTERM');
    await Promise.race([web.ended, sleep(5000)]);
    if (!web.exited) child.kill('SIGKILL');
    fs.rmSync(dir, { recursive: true, force: true });
  };
  return web;
}
