#!/usr/bin/env node
// One step through the browser remote, for ./run-demo: headless Chromium
// opens taveno-web's page, logs in, sends a command from the page's console
// and prints what the page then shows.
//   node tools/web-demo-step.mjs [--password-file FILE] URL COMMAND
// The password comes from the file's first line or TAVENO_PASSWORD.
// Exit codes: 0 done, 1 the page did not get there (the line says where), 2 usage.
import fs from 'node:fs';
import { launchBrowser, phonePage, logIn, text, answerTo } from '../tests/browser/browser.mjs';

const USAGE = 'usage: node tools/web-demo-step.mjs [--password-file FILE] URL COMMAND';
const LIMIT_MS = 20000;

function usage(message) {
  console.error(`web-demo-step: ${message}; ${USAGE}`);
  process.exit(2);
}

const args = process.argv.slice(2);
let password = process.env.TAVENO_PASSWORD;
if (args[0] === '--password-file') {
  if (args.length < 2) usage('--password-file needs a file');
  try { password = fs.readFileSync(args[1], 'utf8').split(/\r?\n/)[0]; } catch (e) { usage(`cannot read ${args[1]} (${e.code})`); }
  args.splice(0, 2);
}
if (args.length !== 2) usage('give the URL and one command');
if (!password) usage('no password: give --password-file FILE or set TAVENO_PASSWORD');
const [url, command] = args;

const browser = await launchBrowser();
let step = 'opening the page';
try {
  const page = await phonePage(browser, url);
  step = 'logging in';
  await logIn(page, password);
  await page.waitForFunction(() => document.getElementById('state').dataset.state === 'connected'
    || document.getElementById('login-error').textContent !== '', { timeout: LIMIT_MS });
  const refused = await text(page, '#login-error');
  if (refused) throw new Error(`the login was refused: ${refused}`);
  console.log(`page: logged in at ${url}; ${await text(page, '#state-text')}`);

  // The page asks the player for what it does not know once it has joined
  // (the state, the volume, the playlist); the command goes after their
  // answers, one each, so that the next answer is its own.
  step = 'waiting for the page to learn the state, the volume and the playlist';
  await page.waitForFunction(() => {
    const lines = [...document.querySelectorAll('#log li')];
    const asked = lines.filter((li) => li.classList.contains('out')).length;
    const answered = lines.filter((li) => li.classList.contains('in') && !li.classList.contains('past')).length;
    return document.getElementById('play-state').textContent.trim() !== '' && asked > 0 && answered >= asked;
  }, { timeout: LIMIT_MS });

  step = `sending ${command}`;
  await page.type('#console-input', command);
  await page.keyboard.press('Enter');
  console.log(`page > ${command}`);
  const answer = await answerTo(page, command, LIMIT_MS);
  console.log(`page < ${answer}`);
  const shown = [await text(page, '#title'), await text(page, '#play-state'), await text(page, '#number')]
    .map((s) => s.trim()).filter(Boolean);
  if (shown.length) console.log(`page shows: ${shown.join(' | ')}`);
} catch (e) {
  const why = e.name === 'TimeoutError' ? `nothing within ${LIMIT_MS / 1000} s` : e.message;
  console.error(`web-demo-step: ${step}: ${why}`);
  process.exitCode = 1;
} finally {
  await browser.close();
}
