// Debian's Chromium, headless, driven by puppeteer-core (which downloads no browser).
import puppeteer from 'puppeteer-core';

export const CHROMIUM = process.env.TAVENO_CHROMIUM || '/usr/bin/chromium';

export function launchBrowser() {
  const args = ['--disable-gpu', '--no-first-run', '--disable-dev-shm-usage'];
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
export function waitForState(page, state, ms = 10000) {
  return page.waitForFunction((s) => document.getElementById('state').dataset.state === s, { timeout: ms }, state);
}

export function waitForText(page, selector, wanted, ms = 10000) {
  return page.waitForFunction(
    (sel, w) => document.querySelector(sel)?.textContent.includes(w), { timeout: ms }, selector, wanted);
}

// The console's lines, as shown.
export const consoleLines = (page) => page.$$eval('#log li', (lis) => lis.map((li) => ({ kind: li.className, text: li.textContent })));
