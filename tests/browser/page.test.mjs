// The page against a scripted stand-in for taveno-web: what it draws from the
// buttons file and the player's texts, what it sends, and how it shows and
// survives the states of the connection.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startFakeBridge } from './fake-bridge.mjs';
import {
  launchBrowser, phonePage, logIn, text, stateOf, waitForState, waitForText, consoleLines, decodeQr, PHONE_HOST,
} from './browser.mjs';

const TITLES = ['Morgenstimmung', 'Für Elise', 'Träumerei – Kinderszenen'];

// A small player behind the fake bridge: answers as the demo player does.
function playerAnswers(bridge) {
  let track = 0;
  let volume = 80;
  const status = () => `Status|Playing|${track + 1}|${TITLES[track]}`;
  bridge.onSend = (ws, m) => {
    ws.send(JSON.stringify({ sent: m.id }));
    let answer;
    if (m.send === 'Status') answer = status();
    else if (m.send === 'Next') { track = (track + 1) % TITLES.length; answer = status(); }
    else if (m.send === 'List') answer = `List|${TITLES.map((t, i) => `${i + 1}|${t}`).join('|')}`;
    else if (/^Play=\d+$/.test(m.send)) { track = Number(m.send.slice(5)) - 1; answer = status(); }
    else if (/^Volume=\d+$/.test(m.send)) { volume = Number(m.send.slice(7)); answer = `Volume|${volume}`; }
    else if (m.send === 'Volume') answer = `Volume|${volume}`;
    else answer = `Unknown|${m.send}`;
    bridge.push({ text: answer });
  };
}

// Sends text from the page's console once every timer the page had started
// by now, for up to ms, has run (timers run in the order of their
// deadlines), and waits until it arrives: whatever the page sent from those
// timers arrived before it.
async function markAfterTimers(page, bridge, text, ms) {
  await page.evaluate((text, ms) => new Promise((resolve) => setTimeout(() => {
    document.getElementById('console-input').value = text;
    document.getElementById('console-form').requestSubmit();
    resolve();
  }, ms)), text, ms);
  await waitFor(() => bridge.received.includes(text));
}

async function waitFor(check, ms = 5000) {
  const end = Date.now() + ms;
  while (!check()) {
    if (Date.now() > end) throw new Error(`not within ${ms} ms: ${check}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

async function loggedInPage(bridge, url = bridge.url) {
  const page = await phonePage(browser, url);
  await logIn(page, 'demo');
  await waitForState(page, 'connected');
  return page;
}

test('a wrong password is refused on the page, the right one opens the remote', async () => {
  const bridge = await startFakeBridge();
  playerAnswers(bridge);
  try {
    const page = await phonePage(browser, bridge.url);
    await logIn(page, 'nope');
    assert.match(await text(page, '#login-why'), /Ask whoever set up Taveno on the player's PC/);
    await waitForText(page, '#login-error', 'wrong password');
    assert.equal(await page.$eval('#remote', (e) => e.hidden), true);

    await logIn(page, 'demo');
    await waitForState(page, 'connected');
    // Nothing came with the join, so the page asks for the title, the volume and the playlist itself.
    await waitForText(page, '#title', 'Morgenstimmung');
    await page.waitForSelector('#list-items li:nth-child(3)');
    assert.deepEqual(bridge.received, ['Status', 'Volume', 'List']);
    assert.equal(await text(page, '#slider-value'), '80');
    assert.deepEqual(page.problems, []);
  } finally { await bridge.close(); }
});

test('the controls send the buttons file\'s commands and show the answers', async () => {
  const bridge = await startFakeBridge();
  playerAnswers(bridge);
  try {
    const page = await loggedInPage(bridge);
    await waitForText(page, '#title', 'Morgenstimmung');

    await page.click('#buttons button[data-send="Next"]');
    await waitForText(page, '#title', 'Für Elise');
    assert.equal(await text(page, '#number'), 'Track 2');

    await page.waitForSelector('#list-items li:nth-child(3) button:not([disabled])');
    await page.click('#list-items li:nth-child(3) button');
    await waitForText(page, '#title', 'Träumerei – Kinderszenen');
    assert.equal(await page.$eval('#list-items li:nth-child(3)', (e) => e.classList.contains('current')), true);
    assert.equal(await page.$eval('#buttons button[data-send="Play"]', (e) => e.classList.contains('lit')), true);

    // The slider sends once, when it is let go.
    await page.$eval('#slider-input', (e) => { e.value = '35'; e.dispatchEvent(new Event('input')); e.dispatchEvent(new Event('change')); });
    await waitForText(page, '#slider-value', '35');

    await page.type('#console-input', 'Hallo Wörld');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => [...document.querySelectorAll('#log li.in')].some((li) => li.textContent === 'Unknown|Hallo Wörld'));

    // A text the player pushes without being asked.
    bridge.push({ text: 'Track|1|Morgenstimmung' });
    await waitForText(page, '#title', 'Morgenstimmung');

    assert.deepEqual(bridge.received.slice(3), ['Next', 'Play=3', 'Volume=35', 'Hallo Wörld']);
    const lines = await consoleLines(page);
    assert.ok(lines.some((l) => l.kind === 'out' && l.text === 'Next'), 'a sent command is shown, and not as waiting once sent');
    assert.deepEqual(page.problems, []);
  } finally { await bridge.close(); }
});

test('a joining page shows the last texts without asking the player again', async () => {
  const bridge = await startFakeBridge();
  playerAnswers(bridge);
  bridge.onJoin = (ws) => {
    ws.send(JSON.stringify({ state: 'connected' }));
    ws.send(JSON.stringify({ text: 'List|1|Morgenstimmung|2|Für Elise', past: true }));
    ws.send(JSON.stringify({ text: 'Status|Paused|2|Für Elise', past: true }));
    ws.send(JSON.stringify({ text: 'Volume|40', past: true }));
  };
  try {
    const page = await loggedInPage(bridge);
    await waitForText(page, '#title', 'Für Elise');
    assert.equal(await text(page, '#play-state'), 'Paused');
    assert.equal(await text(page, '#slider-value'), '40');
    assert.equal(await page.$eval('#buttons button[data-send="Pause"]', (e) => e.classList.contains('lit')), true);
    await markAfterTimers(page, bridge, 'Marker', 1000);   // longer than the page waits for the joining texts
    assert.deepEqual(bridge.received, ['Marker']);
    const past = await page.$$eval('#log li.past', (lis) => lis.length);
    assert.equal(past, 3);
  } finally { await bridge.close(); }
});

test('every state of the module is shown plainly and only "connected" lets commands go', async () => {
  const bridge = await startFakeBridge();
  try {
    const page = await loggedInPage(bridge);
    const cases = [
      [{ state: 'connecting' }, 'Waiting for the module'],
      [{ state: 'paused' }, 'pauses logins after wrong passwords'],
      [{ state: 'paused', retry_after: 12 }, '12 s at most'],
      [{ state: 'wrong-password' }, 'refused taveno-web\'s password'],
      [{ state: 'module-ended' }, 'closed the module'],
      [{ state: 'connected' }, 'Connected to the player'],
    ];
    for (const [message, shown] of cases) {
      bridge.push(message);
      await waitForState(page, message.state);
      assert.ok((await text(page, '#state-text')).includes(shown), `${message.state}: ${await text(page, '#state-text')}`);
      const disabled = await page.$eval('#buttons button[data-send="Next"]', (e) => e.disabled);
      assert.equal(disabled, message.state !== 'connected', message.state);
    }
    bridge.push({ state: 'paused', retry_after: 3 });
    await waitForText(page, '#state-text', '1 s', 5000);   // the seconds count down
  } finally { await bridge.close(); }
});

test('a refused command is marked in the console with the reason', async () => {
  const bridge = await startFakeBridge();
  bridge.onSend = (ws, m) => ws.send(JSON.stringify({ error: 'the queue is full', id: m.id }));
  try {
    const page = await loggedInPage(bridge);
    await page.type('#console-input', 'Status');
    await page.keyboard.press('Enter');
    await page.waitForSelector('#log li.out.fail');
    await page.waitForFunction(() => [...document.querySelectorAll('#log li.fail')].some((li) => li.textContent.includes('the queue is full')));
  } finally { await bridge.close(); }
});

test('during a guessing pause the login button waits out the seconds', async () => {
  const bridge = await startFakeBridge();
  bridge.retryAfter = 2;
  try {
    const page = await phonePage(browser, bridge.url);
    await logIn(page, 'demo');
    await waitForText(page, '#login-error', 'try again in 2 s');
    await waitForText(page, '#login-button', 'Wait');
    assert.equal(await page.$eval('#login-button', (e) => e.disabled), true);
    bridge.retryAfter = 0;
    await page.waitForSelector('#login-button:not([disabled])', { timeout: 5000 });
    await page.click('#login-button');
    await waitForState(page, 'connected');
  } finally { await bridge.close(); }
});

test('a dropped socket comes back by itself; an ended session asks for the password', async () => {
  const bridge = await startFakeBridge();
  try {
    const page = await loggedInPage(bridge);
    bridge.dropSockets();
    await waitForState(page, 'offline');
    await waitForState(page, 'connected', 10000);
    assert.equal(bridge.socketCount, 1);

    bridge.endSessions();
    bridge.dropSockets();
    await page.waitForSelector('#login:not([hidden])', { timeout: 10000 });
    assert.match(await text(page, '#login-why'), /session has ended/);

    // Refused with a good session: taveno-web is full, which is no reason to ask again.
    await logIn(page, 'demo');
    await waitForState(page, 'connected');
    bridge.refuseSockets = true;
    bridge.dropSockets();
    await waitForText(page, '#state-text', 'no more browsers');
    // Refused again on its next try, the page asks once more, still without asking for the password.
    const checks = bridge.sessionChecks;
    await waitFor(() => bridge.sessionChecks > checks, 10000);
    assert.equal(await page.$eval('#login', (e) => e.hidden), true);
    bridge.refuseSockets = false;
    await waitForState(page, 'connected', 15000);
  } finally { await bridge.close(); }
});

test('a page woken after a long sleep joins afresh; after a short one it keeps its socket', async () => {
  const bridge = await startFakeBridge();
  try {
    const page = await loggedInPage(bridge);
    // The phone's screen goes off and on; the clock jumps by the time it was off.
    const sleepFor = (ms) => page.evaluate((ms) => {
      const shown = (v) => Object.defineProperty(document, 'visibilityState', { value: v, configurable: true });
      shown('hidden');
      document.dispatchEvent(new Event('visibilitychange'));
      const now = Date.now;
      Date.now = () => now() + ms;
      shown('visible');
      document.dispatchEvent(new Event('visibilitychange'));
    }, ms);
    await sleepFor(2000);
    // A socket closed on waking would take this text with it: it arrives on the first one.
    await page.type('#console-input', 'Marker');
    await page.keyboard.press('Enter');
    await waitFor(() => bridge.received.includes('Marker'));
    assert.equal(bridge.joins, 1);
    await sleepFor(60000);
    await waitFor(() => bridge.joins === 2);
    await waitForState(page, 'connected');
    await waitFor(() => bridge.socketCount === 1);   // the old one closed
    assert.ok((await consoleLines(page)).some((l) => l.text === 'joined taveno-web again'));
  } finally { await bridge.close(); }
});

test('another player\'s buttons file: only what it gives is shown; a broken one leaves the console', async () => {
  const radio = {
    name: 'Radio',
    buttons: [{ label: 'Louder', send: 'Vol+' }, { label: 'no send' }],
    now: { shows: 'Station|{title}' },
  };
  for (const [buttons, check] of [
    [radio, async (page, bridge) => {
      assert.equal(await text(page, '#name'), 'Radio');
      assert.equal(await page.$eval('#slider', (e) => e.hidden), true);
      assert.equal(await page.$eval('#list', (e) => e.hidden), true);
      assert.equal(await page.$$eval('#buttons button', (b) => b.length), 1);
      await page.click('#buttons button[data-send="Vol+"]');
      bridge.push({ text: 'Station|WDR 3' });
      await waitForText(page, '#title', 'WDR 3');
      await waitFor(() => bridge.received.includes('Vol+'));
    }],
    ['{"buttons": [', async (page, bridge) => {
      await page.waitForSelector('#log li.fail');
      await page.type('#console-input', 'Status');
      await page.keyboard.press('Enter');
      await waitFor(() => bridge.received.includes('Status'));
    }],
  ]) {
    const bridge = await startFakeBridge({ buttons });
    try {
      const page = await loggedInPage(bridge);
      await check(page, bridge);
      assert.deepEqual(page.problems, []);
    } finally { await bridge.close(); }
  }
});
test('a joining page that knows the title but not the state or the volume asks for them', async () => {
  const bridge = await startFakeBridge();
  playerAnswers(bridge);
  bridge.onJoin = (ws) => {
    ws.send(JSON.stringify({ state: 'connected' }));
    ws.send(JSON.stringify({ text: 'List|1|Morgenstimmung|2|Für Elise', past: true }));
    ws.send(JSON.stringify({ text: 'Track|1|Morgenstimmung', past: true }));
  };
  try {
    const page = await loggedInPage(bridge);
    await waitForText(page, '#play-state', 'Playing');
    await waitForText(page, '#slider-value', '80');
    assert.equal(await page.$eval('#buttons button[data-send="Play"]', (e) => e.classList.contains('lit')), true);
    assert.equal(await page.$eval('#slider-input', (e) => e.value), '80');
    assert.deepEqual(bridge.received, ['Status', 'Volume']);   // the playlist was known
  } finally { await bridge.close(); }
});

test('while the module is gone the card shows the last known and the console says why nothing goes', async () => {
  const bridge = await startFakeBridge();
  playerAnswers(bridge);
  try {
    const page = await loggedInPage(bridge);
    await waitForText(page, '#play-state', 'Playing');
    bridge.push({ state: 'module-ended' });
    await waitForState(page, 'module-ended');
    assert.equal(await text(page, '#play-state'), 'Last known: Playing');
    assert.equal(await page.$eval('#now', (e) => e.classList.contains('stale')), true);
    assert.equal(await page.$$eval('#buttons button.lit', (bs) => bs.length), 0);
    assert.equal(await text(page, '#title'), 'Morgenstimmung');

    await page.type('#console-input', 'Next');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => [...document.querySelectorAll('#log li.fail')]
      .some((li) => li.textContent.startsWith('not sent: Next – the player is not connected (The player closed the module')));
    assert.equal(await page.$eval('#console-input', (e) => e.value), 'Next', 'the text stays, to send later');
    const sent = bridge.received.length;

    // Back: the page asks again and shows the present.
    bridge.push({ state: 'connected' });
    await waitFor(() => bridge.received.length > sent);
    await waitForText(page, '#play-state', 'Playing');
    assert.equal(await text(page, '#play-state'), 'Playing');
    assert.equal(await page.$eval('#now', (e) => e.classList.contains('stale')), false);
    assert.equal(bridge.received[sent], 'Status');
    assert.deepEqual(page.problems, []);
  } finally { await bridge.close(); }
});

test('the line at the top stays in view when the page scrolls', async () => {
  const bridge = await startFakeBridge();
  playerAnswers(bridge);
  try {
    const page = await loggedInPage(bridge);
    await page.waitForSelector('#list-items li:nth-child(3)');
    await page.evaluate(() => window.scrollTo(0, document.body.scrollHeight));
    assert.ok(await page.evaluate(() => window.scrollY) > 100, 'the page is long enough to scroll');
    const top = await page.$eval('#state', (e) => e.getBoundingClientRect().top);
    assert.ok(top >= 0 && top < 2, `the line is at ${top} px`);
  } finally { await bridge.close(); }
});

test('Add a phone shows this phone\'s address as a QR code; on the PC it points to the Connect page', async () => {
  const bridge = await startFakeBridge();
  playerAnswers(bridge);
  try {
    const phone = await loggedInPage(bridge, bridge.url.replace('127.0.0.1', PHONE_HOST));
    await phone.click('#add-phone');
    await phone.waitForSelector('#add-phone-qr svg');
    const address = await text(phone, '#add-phone-address');
    assert.equal(address, bridge.url.replace('127.0.0.1', PHONE_HOST));
    assert.equal(await decodeQr(phone, '#add-phone-qr svg'), address);
    assert.deepEqual(phone.problems, []);

    const pc = await loggedInPage(bridge);
    await pc.click('#add-phone');
    await pc.waitForSelector('#add-phone-pc:not([hidden])');
    assert.equal(await pc.$eval('#add-phone-pc a', (a) => a.getAttribute('href')), 'connect');
    assert.equal(await pc.$('#add-phone-qr svg'), null);
  } finally { await bridge.close(); }
});
