// The browser remote end to end: Chromium's pages → taveno-web (native) →
// Taveno.exe under Wine → the demo player, and back. Each test starts from
// the programs as setUp() puts them, whatever the test before left.
import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import WebSocket from 'ws';
import os from 'node:os';
import {
  launchBrowser, phonePage, logIn, text, waitForState, waitForText, consoleLines, answerTo, decodeQr, PHONE_HOST,
} from './browser.mjs';
import {
  top, missingForEndToEnd, waitFor, writeTavenoIni, startPlayer, closePlayer, killModule, startModule, startWeb,
} from './programs.mjs';

const MODULE_PORT = 22400;
const WEB_PORT = 22401;
const PASSWORD = 'sofa-Ä7';   // not ASCII: the login goes through the Windows-1252 conversion
const TITLES = ['Morgenstimmung', 'Für Elise', 'Träumerei – Kinderszenen', 'Ungarischer Tanz Nr. 5', 'Frühlingsstimmen'];
const SCREENSHOT = path.resolve(top, process.env.TAVENO_SCREENSHOT || 'build/browser/web-remote.png');
const SHOTS = path.join(top, 'build/browser');

const notReady = missingForEndToEnd();
const run = { skip: notReady && !process.env.TAVENO_BROWSER_E2E ? notReady : false };

let browser;
let player;          // the demo player, which starts Taveno.exe /Mod
let web;
let webPassword;     // the one taveno-web was started with
let moduleGone = false;   // a test killed Taveno.exe and did not start it again
const pages = [];    // this test's, closed after it

// Every test starts here: the player with its module, long tracks so that no
// track changes unasked, and taveno-web with the module's password. Only what
// the test before changed is started again.
async function setUp() {
  if (moduleGone || !player || player.exited || player.trackSeconds !== 3600) {
    if (player) await closePlayer(player);
    await killModule();
    player = await startPlayer(3600);
    moduleGone = false;
  }
  if (!web || web.exited || webPassword !== PASSWORD) {
    await web?.stop();
    web = await startWeb({ modulePort: MODULE_PORT, webPort: WEB_PORT, password: PASSWORD });
    webPassword = PASSWORD;
  }
}

async function newPage() {
  const page = await phonePage(browser, web.url);
  pages.push(page);
  return page;
}

async function loggedIn() {
  const page = await newPage();
  await logIn(page, PASSWORD);
  await waitForState(page, 'connected', 30000);   // taveno-web may be waiting to try a restarted module again
  return page;
}

before(async () => {
  if (run.skip) return;
  if (notReady) throw new Error(notReady);
  writeTavenoIni(MODULE_PORT, PASSWORD);
  browser = await launchBrowser();
});

afterEach(async () => {
  for (const page of pages.splice(0)) await page.browserContext().close();
});

after(async () => {
  await browser?.close();
  await web?.stop();
  if (player) await closePlayer(player);
  await killModule();   // the one started by hand, which the player does not end
  // What the programs printed, to read when a test failed.
  const logs = path.join(top, 'build/browser');
  fs.mkdirSync(logs, { recursive: true });
  if (web) fs.writeFileSync(path.join(logs, 'taveno-web.log'), web.lines.join('\n') + '\n');
  if (player) fs.writeFileSync(path.join(logs, 'player.log'), player.lines.join('\n') + '\n');
});

test('a wrong password is refused on the page; with the right one, Next shows the next title', run, async () => {
  await setUp();
  const page = await newPage();
  await logIn(page, 'wrong');
  await page.waitForFunction(() => document.getElementById('login-error').textContent !== '', { timeout: 10000 });
  assert.equal(await page.$eval('#remote', (e) => e.hidden), true);

  await logIn(page, PASSWORD);
  await waitForState(page, 'connected', 15000);
  await waitForText(page, '#title', TITLES[0]);   // the page asked for the status by itself
  await page.waitForSelector('#list-items li:nth-child(5) button:not([disabled])');

  await page.click('#buttons button[data-send="Next"]');
  await waitForText(page, '#title', TITLES[1]);
  assert.equal(await text(page, '#number'), 'Track 2');
  assert.ok(player.commands().includes('Next'));
  assert.deepEqual(page.problems, []);
});

test('after joining the page shows the player\'s state, its lit button and its volume', run, async () => {
  webPassword = '';   // a taveno-web of its own: no past texts tell the page anything
  await setUp();
  const page = await loggedIn();
  await page.waitForFunction(() => ['Playing', 'Paused', 'Stopped'].includes(document.getElementById('play-state').textContent)
    && document.getElementById('slider-value').textContent !== '–', { timeout: 10000 });
  const state = await text(page, '#play-state');
  assert.deepEqual(await page.$$eval('#buttons button.lit', (bs) => bs.map((b) => b.dataset.lit)), [state]);
  assert.ok(player.commands().includes('Volume'), 'the page asked the player for the volume');
  const told = player.lines.filter((l) => /^to Taveno: +Volume\|\d+$/.test(l)).pop();
  const volume = told.split('|')[1];
  assert.equal(await text(page, '#slider-value'), volume);
  assert.equal(await page.$eval('#slider-input', (e) => e.value), volume);
  fs.mkdirSync(SHOTS, { recursive: true });
  await page.screenshot({ path: path.join(SHOTS, 'joined.png') });
  assert.deepEqual(page.problems, []);
});

// GET with a Host header of our choosing, from a local address of our choosing.
function getConnect(port, { host, localAddress, to = '127.0.0.1' }) {
  return new Promise((resolve, reject) => {
    const req = http.get({ host: to, port, path: '/connect', localAddress, headers: { Host: host } }, (res) => {
      res.resume();
      res.on('end', () => resolve(res.statusCode));
    });
    req.on('error', reject);
  });
}

test('the Connect page: its QR code decodes to where the remote is served; only this PC gets it', run, async (t) => {
  // A second taveno-web on every address, as people run it (the module is the first one's).
  // phone.test is admitted, so that /connect's own check is the one that refuses it.
  const everywhere = await startWeb({ modulePort: 1, webPort: WEB_PORT + 2, password: PASSWORD, listen: '0.0.0.0',
    extra: ['--allow-host', PHONE_HOST] });
  try {
    assert.ok(everywhere.lines.some((l) => l.includes(`http://127.0.0.1:${WEB_PORT + 2}/connect`)), everywhere.lines.join('\n'));
    const page = await phonePage(browser);
    pages.push(page);
    await page.setViewport({ width: 800, height: 900 });
    await page.goto(`http://127.0.0.1:${WEB_PORT + 2}/connect`, { waitUntil: 'load' });
    const phoneAddress = Object.values(os.networkInterfaces()).flat()
      .find((a) => a.family === 'IPv4' && !a.internal && !a.address.startsWith('169.254.'));
    if (!phoneAddress) {
      // A private network of the tests with loopback only: the page says so.
      assert.match(await text(page, '#connect-none'), /no network address that a phone could open/);
      t.diagnostic('no network address besides loopback: the QR code is not drawn here');
      return;
    }
    await page.waitForSelector('#qr svg');
    const shown = await text(page, '#address');
    const decoded = await decodeQr(page, '#qr svg');
    assert.equal(decoded, shown);
    assert.match(await page.$eval('.connect .hint', (e) => e.textContent), /scan with the phone's camera; the phone must be on the same network/);
    const remote = await fetch(decoded);
    assert.equal(remote.status, 200);
    assert.match(await remote.text(), /<title>Taveno remote<\/title>/);
    await page.screenshot({ path: path.join(SHOTS, 'connect.png') });
    assert.deepEqual(page.problems, []);

    // From another device (a peer that is not loopback), or through a name that is not this PC's.
    assert.equal(await getConnect(WEB_PORT + 2, { host: `${phoneAddress.address}:${WEB_PORT + 2}`, to: phoneAddress.address,
      localAddress: phoneAddress.address }), 403);
    assert.equal(await getConnect(WEB_PORT + 2, { host: `${PHONE_HOST}:${WEB_PORT + 2}` }), 403);
    assert.equal(await getConnect(WEB_PORT + 2, { host: `127.0.0.1:${WEB_PORT + 2}` }), 200);
  } finally { await everywhere.stop(); }
});

test('the screenshot of the page at 390x844', run, async () => {
  await setUp();
  const page = await loggedIn();
  await page.waitForSelector('#list-items li:nth-child(3) button:not([disabled])');
  await page.click('#list-items li:nth-child(3) button');
  await waitForText(page, '#title', TITLES[2]);
  await page.$eval('#slider-input', (e) => { e.value = '65'; e.dispatchEvent(new Event('change')); });
  await waitForText(page, '#slider-value', '65');
  await page.waitForFunction(() => !document.querySelector('#log li.waiting'));
  await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'dark' }]);
  fs.mkdirSync(path.dirname(SCREENSHOT), { recursive: true });
  await page.screenshot({ path: SCREENSHOT });
  await page.emulateMediaFeatures([]);
  assert.ok(fs.statSync(SCREENSHOT).size > 10000);
});

test('a WebSocket from a foreign Origin is refused, with the session cookie or without', run, async () => {
  // In the browser where the user is logged in: a page from elsewhere (here another port, which the
  // cookie does not tell apart) opens a socket to taveno-web.
  await setUp();
  const page = await loggedIn();
  const foreign = http.createServer((req, res) => { res.writeHead(200, { 'Content-Type': 'text/html' }); res.end('<p>elsewhere</p>'); });
  await new Promise((resolve) => foreign.listen(WEB_PORT + 1, '127.0.0.1', resolve));
  try {
    const elsewhere = await page.browserContext().newPage();
    await elsewhere.goto(`http://127.0.0.1:${WEB_PORT + 1}/`);
    const opened = await elsewhere.evaluate((url) => new Promise((resolve) => {
      const ws = new WebSocket(url);
      ws.onopen = () => resolve('open');
      ws.onclose = () => resolve('refused');
    }), `ws://127.0.0.1:${WEB_PORT}/ws`);
    assert.equal(opened, 'refused');
    await elsewhere.close();
    await page.bringToFront();
  } finally { foreign.close(); }

  const cookies = await page.browserContext().cookies(web.url);
  const cookie = cookies.map((c) => `${c.name}=${c.value}`).join('; ');
  assert.notEqual(cookie, '');
  const upgrade = (headers) => new Promise((resolve) => {
    const ws = new WebSocket(`ws://127.0.0.1:${WEB_PORT}/ws`, { headers });
    ws.on('open', () => { ws.close(); resolve('open'); });
    ws.on('unexpected-response', (req, res) => { resolve(res.statusCode); req.destroy(); });
    ws.on('error', () => resolve('error'));
  });
  const cases = [
    [{ Origin: `http://127.0.0.1:${WEB_PORT}`, Cookie: cookie }, 'open'],
    [{ Origin: 'http://evil.example', Cookie: cookie }, 403],
    [{ Origin: `http://127.0.0.1:${WEB_PORT + 1}`, Cookie: cookie }, 403],
    [{ Cookie: cookie }, 403],
    [{ Origin: `http://127.0.0.1:${WEB_PORT}` }, 403],
    [{ Origin: `http://127.0.0.1:${WEB_PORT}`, Cookie: 'session=0123456789abcdef0123456789abcdef' }, 403],
  ];
  for (const [headers, want] of cases) assert.equal(await upgrade(headers), want, JSON.stringify(headers));
});

test('5 browsers sending 20 commands each at once: all reach the player, each browser\'s in order', run, async () => {
  await setUp();
  const phones = [];
  for (let b = 0; b < 5; b++) phones.push(await loggedIn());
  // Each page has what it shows, so it asks nothing more, and its questions are answered.
  for (const page of phones) {
    await page.waitForFunction(() => document.getElementById('title').textContent.trim() !== ''
      && document.querySelector('#list-items li') && !document.querySelector('#log li.waiting'), { timeout: 15000 });
  }
  const before = player.commands().length;
  await Promise.all(phones.map((page, b) => page.evaluate((b) => {
    const input = document.getElementById('console-input');
    const form = document.getElementById('console-form');
    for (let c = 0; c < 20; c++) {
      input.value = `phone${b}-${String(c).padStart(2, '0')}`;
      form.requestSubmit();
    }
  }, b)));
  const mine = () => player.commands().slice(before).filter((c) => /^phone\d-\d\d$/.test(c));
  await waitFor(() => mine().length >= 100, 60000, `100 commands at the player (${mine().length} so far)`);
  const got = mine();
  assert.equal(got.length, 100);
  for (let b = 0; b < 5; b++) {
    const sent = Array.from({ length: 20 }, (_, c) => `phone${b}-${String(c).padStart(2, '0')}`);
    assert.deepEqual(got.filter((c) => c.startsWith(`phone${b}-`)), sent, `phone ${b}`);
  }
  // Each page saw its 20 go out and every answer of the player, its own and the others'.
  for (const page of phones) {
    await page.waitForFunction(() => [...document.querySelectorAll('#log li.in')]
      .filter((li) => /^Unknown\|phone\d-\d\d$/.test(li.textContent)).length === 100, { timeout: 20000 });
    const lines = await consoleLines(page);
    assert.deepEqual(lines.filter((l) => l.kind.includes('fail')), []);
  }
});

test('the player closed and started again: two browsers both see a track change it pushes', run, async () => {
  await setUp();
  const [first, second] = [await loggedIn(), await loggedIn()];
  await closePlayer(player);
  await waitForState(first, 'module-ended', 15000);
  assert.match(await text(first, '#state-text'), /closed the module/);

  player = await startPlayer(2);   // short tracks: the player pushes a change soon
  for (const page of [first, second]) await waitForState(page, 'connected', 30000);
  const pushed = await player.waitForLine(/^to Taveno: +Track\|/, 15000);
  const [, number, title] = /Track\|(\d+)\|(.*)$/.exec(pushed);
  for (const page of [first, second]) {
    await page.waitForFunction((t) => [...document.querySelectorAll('#log li.in')].some((li) => li.textContent === t),
      { timeout: 10000 }, `Track|${number}|${title}`);
  }
  assert.ok(TITLES.includes(title));
});

test('the module killed: the page shows it, and comes back by itself when the module is back', run, async () => {
  await setUp();
  const page = await loggedIn();
  moduleGone = true;
  await killModule();
  await page.waitForFunction(() => document.getElementById('state').dataset.state !== 'connected', { timeout: 15000 });
  assert.equal(await page.$eval('#buttons button[data-send="Next"]', (e) => e.disabled), true);
  startModule();
  moduleGone = false;
  await waitForState(page, 'connected', 30000);
  await page.click('#buttons button[data-send="Next"]');
  assert.match(await answerTo(page, 'Next', 10000, 'Status|'), /^Status\|Playing\|\d\|/);
  assert.deepEqual(page.problems, []);
});

test('a session ended from another tab: the page asks for the password again, and goes on after it', run, async () => {
  await setUp();
  const page = await loggedIn();
  const tab = await page.browserContext().newPage();   // the same cookie
  await tab.goto(web.url);
  await tab.evaluate(() => fetch('/logout', { method: 'POST' }));
  await tab.close();
  await page.bringToFront();   // a tab in the background runs no waits
  await page.waitForSelector('#login:not([hidden])', { timeout: 15000 });
  assert.match(await text(page, '#login-why'), /session has ended/);
  await logIn(page, PASSWORD);
  await waitForState(page, 'connected', 15000);
  await page.click('#buttons button[data-send="Next"]');
  assert.match(await answerTo(page, 'Next', 10000, 'Status|'), /^Status\|/);
  assert.deepEqual(page.problems, []);
});

test('taveno-web with a wrong module password: the page says so; once the file is right it asks again and connects', run, async () => {
  await setUp();
  await web.stop();
  webPassword = 'not-the-module-one';
  web = await startWeb({ modulePort: MODULE_PORT, webPort: WEB_PORT, password: webPassword });
  // The browsers log in with the password taveno-web has.
  const page = await newPage();
  await logIn(page, 'not-the-module-one');
  await waitForState(page, 'wrong-password', 15000);
  assert.match(await text(page, '#state-text'), /refused taveno-web's password/);
  assert.equal(await page.$eval('#buttons button[data-send="Next"]', (e) => e.disabled), true);

  fs.writeFileSync(web.passwordFile, `${PASSWORD}\n`);
  // A new password ends every session, so the page asks for it again.
  await page.waitForSelector('#login:not([hidden])', { timeout: 15000 });
  await logIn(page, PASSWORD);
  await waitForState(page, 'connected', 15000);
  assert.deepEqual(page.problems, []);
});
