// Debian's Chromium, headless, driven by puppeteer-core (which downloads no browser).
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

export const CHROMIUM = process.env.TAVENO_CHROMIUM || '/usr/bin/chromium';

// A name that this browser resolves to 127.0.0.1, for a page that must not
// look as if it ran on the PC itself (as a phone's does not).
export const PHONE_HOST = 'phone.test';

export function launchBrowser() {
  const args = ['--disable-gpu', '--no-first-run', '--disable-dev-shm-usage',
    `--host-resolver-rules=MAP ${PHONE_HOST} 127.0.0.1`];
  // Chromium's sandbox cannot start as root (CI containers); as anyone else it stays on.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return puppeteer.launch({ executablePath: CHROMIUM, headless: true, args });
}

// A page at phone size that fails the test on any script error or CSP refusal.
export async function phonePage(browser, url) {
  const context = await browser.createBrowserContext();   // cookies of its own: one phone
  const page = await context.newPage();
  await page.setViewport({ width: 390, height: 844, deviceScaleFactor: 2, isMobile: true, hasTouch: true });
  page.problems = [];
  page.on('pageerror', (e) => page.problems.push(`script error: ${e.message}`));
  page.on('console', (m) => {
    if (m.type() === 'error' && !/WebSocket|Failed to load resource/.test(m.text())) page.problems.push(`console: ${m.text()}`);
  });
  if (url) await page.goto(url, { waitUntil: 'load' });
  return page;
}

export const text = (page, selector) => page.$eval(selector, (e) => e.textContent);
export const stateOf = (page) => page.$eval('#state', (e) => e.dataset.state);

export async function logIn(page, password) {
  await page.waitForSelector('#login:not([hidden])', { timeout: 10000 });
  await page.$eval('#password', (e) => { e.value = ''; });
  await page.type('#password', password);
  await page.click('#login-button');
}

// Waits until the page shows state (data-state of #state), at most ms.
export async function waitForState(page, state, ms = 10000) {
  try {
    await page.waitForFunction((s) => document.getElementById('state').dataset.state === s, { timeout: ms }, state);
  } catch (e) {
    if (e.name !== 'TimeoutError') throw e;
    const shown = await page.$eval('#state', (el) => `${el.dataset.state}: ${el.textContent}`);
    throw new Error(`the page did not show "${state}" within ${ms} ms; it shows ${shown}`);
  }
}

export function waitForText(page, selector, wanted, ms = 10000) {
  return page.waitForFunction(
    (sel, w) => document.querySelector(sel)?.textContent.includes(w), { timeout: ms }, selector, wanted);
}

// The console's lines, as shown.
export const consoleLines = (page) => page.$$eval('#log li', (lis) => lis.map((li) => ({ kind: li.className, text: li.textContent })));

// The first text of the player after the page's last sending of command, as
// the console shows it; a line marked failed instead throws. With answerWord,
// the first that begins with it: the answers to what the page asks by itself
// on joining (Status, Volume) may come between.
export async function answerTo(page, command, ms = 10000, answerWord = '') {
  const found = await page.waitForFunction((c, word) => {
    const lines = [...document.querySelectorAll('#log li')];
    const sent = lines.findLastIndex((li) => li.classList.contains('out') && li.textContent === c);
    if (sent < 0) return null;
    if (lines[sent].classList.contains('fail')) return { failed: lines.slice(sent + 1).find((li) => li.classList.contains('fail'))?.textContent ?? c };
    const reply = lines.slice(sent + 1)
      .find((li) => li.classList.contains('in') && !li.classList.contains('past') && li.textContent.startsWith(word));
    return reply ? { text: reply.textContent } : null;
  }, { timeout: ms }, command, answerWord).then((h) => h.jsonValue());
  if (found.failed) throw new Error(found.failed);
  return found.text;
}

// The text of the QR code that selector shows, read back from a screenshot
// by Debian's zbarimg as a phone's camera would read it.
export async function decodeQr(page, selector) {
  const shot = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'taveno-qr-')), 'qr.png');
  try {
    await (await page.$(selector)).screenshot({ path: shot });
    return await new Promise((resolve, reject) => {
      execFile('zbarimg', ['-q', '--raw', shot], { timeout: 10000 }, (error, stdout) => {
        if (error) reject(new Error(`zbarimg read no QR code from ${selector}: ${error.message}`));
        else resolve(stdout.trim());
      });
    });
  } finally {
    fs.rmSync(path.dirname(shot), { recursive: true, force: true });
  }
}
