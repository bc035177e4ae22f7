// Guests end to end: the owner's page invites, a second browser (a guest's
// phone) opens the link and steers the player within the guests' limits,
// and the owner ends guest access. Chromium → taveno-web (native) →
// Taveno.exe under Wine → the demo player. In file order: each test goes on
// from where the one before left the pages. A page in the background runs
// no waits: each is brought to the front before the test waits on it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { launchBrowser, phonePage, logIn, waitForState, waitForText } from './browser.mjs';
import { top, missingForEndToEnd, waitFor, writeTavenoIni, startPlayer, closePlayer, startWeb } from './programs.mjs';

const MODULE_PORT = 22470;
const WEB_PORT = 22471;
const PASSWORD = 'gäste-9';
const SHOTS = path.resolve(top, process.env.TAVENO_SCREENSHOTS || 'build/browser');

const notReady = missingForEndToEnd();
const run = { skip: notReady && !process.env.TAVENO_BROWSER_E2E ? notReady : false };

let browser;
let player;
let web;
let owner;
let guest;
let link;

// What Debian's zbarimg reads from a picture: the QR code's text, or null.
const readQr = (file) => new Promise((resolve) => {
  execFile('zbarimg', ['-q', '--raw', file], (error, stdout) => resolve(error ? null : stdout.trim()));
});

const shot = async (page, name) => {
  fs.mkdirSync(SHOTS, { recursive: true });
  const file = path.join(SHOTS, name);
  await page.screenshot({ path: file, fullPage: true });
  return file;
};

// A tap as the page's own click, which a layout moving under the pointer
// (a playlist arriving above) cannot make miss.
const tap = (page, selector) => page.$eval(selector, (e) => e.click());

// The player's commands since the given count.
const commandsSince = (count) => player.commands().slice(count);

before(async () => {
  if (run.skip) return;
  if (notReady) throw new Error(notReady);
  writeTavenoIni(MODULE_PORT, PASSWORD);
  player = await startPlayer(3600);
  web = await startWeb({ modulePort: MODULE_PORT, webPort: WEB_PORT, password: PASSWORD });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await web?.stop();
  if (player) await closePlayer(player);
  const logs = path.join(top, 'build/browser');
  fs.mkdirSync(logs, { recursive: true });
  if (web) fs.writeFileSync(path.join(logs, 'guests-taveno-web.log'), web.lines.join('\n') + '\n');
  if (player) fs.writeFileSync(path.join(logs, 'guests-player.log'), player.lines.join('\n') + '\n');
});

test('the owner invites: the page shows the link as a QR code that reads back as the link', run, async () => {
  owner = await phonePage(browser, web.url);
  await logIn(owner, PASSWORD);
  await waitForState(owner, 'connected', 15000);
  await waitForText(owner, '#present', '1 owner, 0 guests');
  await waitForText(owner, '#title', 'Morgenstimmung');
  assert.equal(await owner.$eval('#guest-badge', (e) => e.hidden), true);

  await tap(owner, '#invite');
  await owner.waitForSelector('#invite-qr svg');
  link = await owner.$eval('#invite-link', (e) => e.textContent);
  // taveno-web listens on loopback here, so the link is the owner's own address.
  assert.match(link, new RegExp(`^http://127\\.0\\.0\\.1:${WEB_PORT}/#invite=[0-9a-f]{32}$`));
  await owner.$eval('#invite-qr', (e) => e.scrollIntoView());
  const code = path.join(SHOTS, 'guests-invite-qr.png');
  fs.mkdirSync(SHOTS, { recursive: true });
  await (await owner.$('#invite-qr')).screenshot({ path: code });
  assert.equal(await readQr(code), link);
  await shot(owner, 'guests-owner.png');
  // The same invite until it is renewed.
  await tap(owner, '#invite');
  await waitFor(async () => (await owner.$eval('#invite-link', (e) => e.textContent)) === link, 5000, 'the same link');
  assert.deepEqual(owner.problems, []);
});

test('a guest opens the link: in without typing, the page says Guest and shows what guests may use', run, async () => {
  guest = await phonePage(browser, link);
  await waitForState(guest, 'connected', 15000);
  assert.equal(await guest.$eval('#guest-badge', (e) => !e.hidden && e.textContent), 'Guest');
  assert.equal(await guest.evaluate(() => location.hash), '');   // the token left the address bar
  await guest.waitForSelector('#list-items li:nth-child(5) button:not([disabled])');
  const shown = await guest.evaluate(() => ({
    buttons: [...document.querySelectorAll('#buttons button')].filter((b) => !b.hidden).map((b) => b.dataset.send),
    slider: !document.getElementById('slider').hidden,
    list: !document.getElementById('list').hidden,
    console: !document.getElementById('console-form').hidden,
    invite: !document.getElementById('guests').hidden,
  }));
  assert.deepEqual(shown, { buttons: ['Previous', 'Play', 'Pause', 'Next'], slider: false, list: true,
    console: false, invite: false });
  await owner.bringToFront();
  await waitForText(owner, '#present', '1 owner, 1 guest');

  await guest.bringToFront();
  const before = player.commands().length;
  await tap(guest, '#buttons button[data-send="Next"]');
  await waitFor(() => commandsSince(before).includes('Next'), 10000, 'the guest\'s Next at the player');
  await waitForText(guest, '#number', 'Track 2');
  await shot(guest, 'guests-guest.png');
  assert.deepEqual(guest.problems, []);
});

test('the guest cannot change the volume: refused with a reason, nothing reaches the player', run, async () => {
  // As a page changed by hand would: the hidden slider sends anyway.
  const before = player.commands().length;
  await guest.evaluate(() => {
    document.getElementById('slider').hidden = false;
    const input = document.getElementById('slider-input');
    input.value = '10';
    input.dispatchEvent(new Event('change'));
  });
  await waitForText(guest, '#log', 'guests may not send this');
  const refused = await guest.$$eval('#log li.fail', (lis) => lis.map((li) => li.textContent));
  assert.ok(refused.includes('not sent: Volume=10: guests may not send this'), refused.join(' / '));
  // The next command goes through: had the refused one been queued, it would be at the player by then.
  await tap(guest, '#buttons button[data-send="Previous"]');
  await waitFor(() => commandsSince(before).includes('Previous'), 10000, 'the guest\'s Previous at the player');
  assert.deepEqual(commandsSince(before).filter((c) => c.startsWith('Volume')), []);
  await guest.$eval('#log', (e) => e.scrollIntoView());
  await shot(guest, 'guests-refused.png');
});

test('the owner ends guest access: the guest\'s page says so, and the old link is refused', run, async () => {
  await owner.bringToFront();
  await tap(owner, '#end-guests');
  await waitForText(owner, '#present', '1 owner, 0 guests');
  await guest.bringToFront();
  await guest.waitForSelector('#guest-ended:not([hidden])', { timeout: 15000 });
  await waitForText(guest, '#guest-ended', 'Guest access has ended');
  await shot(guest, 'guests-ended.png');

  const late = await phonePage(browser, link);
  await late.waitForSelector('#guest-ended:not([hidden])', { timeout: 15000 });
  await waitForText(late, '#guest-ended-why', 'not valid any more');
  // The owner goes on as before.
  await owner.bringToFront();
  const before = player.commands().length;
  await tap(owner, '#buttons button[data-send="Stop"]');
  await waitFor(() => commandsSince(before).includes('Stop'), 10000, 'the owner\'s Stop at the player');
  assert.deepEqual([...owner.problems, ...late.problems], []);
});
