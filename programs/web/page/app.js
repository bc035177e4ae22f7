// The browser remote: logs in to taveno-web, keeps one WebSocket open to it
// (reopening it after a phone's sleep), draws the controls that buttons.json
// describes and shows every text both ways in the console.
import { fillIn, matchRows, matchText } from './patterns.js';

const RECONNECT_FIRST_MS = 500;
const RECONNECT_MAX_MS = 8000;
const REJOIN_AFTER_HIDDEN_MS = 10000;  // a page hidden this long may hold a socket that died silently
const JOIN_SETTLE_MS = 300;    // the joining burst (state, then the last texts) arrives in this time
const LOG_MAX_LINES = 400;

const $ = (id) => document.getElementById(id);

// ---- icons, drawn here so that they look the same on every phone ----

const ICONS = {
  previous: 'M6 5h2.5v14H6zM20 5v14L9.5 12z',
  play: 'M7 4.5v15L20 12z',
  pause: 'M6.5 5h4v14h-4zM13.5 5h4v14h-4z',
  stop: 'M6 6h12v12H6z',
  next: 'M15.5 5H18v14h-2.5zM4 5l10.5 7L4 19z',
};

function icon(name) {
  const path = ICONS[name];
  if (!path) return null;
  const ns = 'http://www.w3.org/2000/svg';
  const svg = document.createElementNS(ns, 'svg');
  svg.setAttribute('viewBox', '0 0 24 24');
  svg.setAttribute('aria-hidden', 'true');
  const p = document.createElementNS(ns, 'path');
  p.setAttribute('d', path);
  svg.appendChild(p);
  return svg;
}

// ---- what the page shows ----

const view = {
  config: { buttons: [] },
  now: {},             // state, number, title as the player last told them
  listSeen: false,
  sliderSeen: false,
  sliderHeld: false,   // a finger on the slider: the player's answers do not move it
  countdown: null,
};

// The player can be steered: the page is joined and the module connected.
const steering = () => link.phase === Phase.JOINED && link.module === 'connected';

function setButtonsEnabled(on) {
  for (const b of document.querySelectorAll('#buttons button, #list-items button')) b.disabled = !on;
  $('slider-input').disabled = !on;
}

// One line for the state of the whole chain: browser → taveno-web → module.
function showState(kind, text, seconds) {
  clearInterval(view.countdown);
  const el = $('state');
  el.dataset.state = kind;
  const say = () => { $('state-text').textContent = seconds == null ? text : fillIn(text, { s: seconds }); };
  say();
  if (seconds != null) {
    view.countdown = setInterval(() => {
      if (seconds > 0) seconds--;
      say();
    }, 1000);
  }
}

const MODULE_STATES = {
  connected: 'Connected to the player',
  connecting: 'Waiting for the module – is the player running?',
  paused: 'The module pauses logins after wrong passwords',
  'paused-for': 'The module pauses logins after wrong passwords: {s} s at most',
  'wrong-password': 'The module refused taveno-web\'s password: see taveno-web\'s output',
  'module-ended': 'The player closed the module; waiting for it to start again',
};

// What the card shows is the present only while the player can be steered;
// otherwise it is the last known, and says so.
function showNow() {
  const n = view.now;
  const live = steering();
  const known = Object.keys(n).length > 0;
  $('now').classList.toggle('stale', known && !live);
  $('title').textContent = n.title || '\u00a0';
  $('play-state').textContent = !known ? '\u00a0' : live ? n.state || '\u00a0' : `Last known${n.state ? `: ${n.state}` : ''}`;
  $('number').textContent = n.number ? `Track ${n.number}` : '\u00a0';
  for (const b of document.querySelectorAll('#buttons button')) b.classList.toggle('lit', live && !!b.dataset.lit && b.dataset.lit === n.state);
  for (const li of document.querySelectorAll('#list-items li')) li.classList.toggle('current', li.dataset.number === n.number);
}

function showList(rows) {
  const list = view.config.list;
  const ol = $('list-items');
  ol.replaceChildren();
  $('list').hidden = rows.length === 0;
  for (const row of rows) {
    const li = document.createElement('li');
    li.dataset.number = row.number ?? '';
    const b = document.createElement('button');
    b.type = 'button';
    b.dataset.send = fillIn(list.send, row);
    const n = document.createElement('span');
    n.className = 'n';
    n.textContent = row.number ?? '';
    const t = document.createElement('span');
    t.textContent = row.title ?? Object.values(row).join(' ');
    b.append(n, t);
    b.addEventListener('click', () => send(b.dataset.send));
    li.appendChild(b);
    ol.appendChild(li);
  }
  setButtonsEnabled(steering());
  showNow();
}

function showSlider(value) {
  view.sliderSeen = true;
  if (view.sliderHeld) return;
  $('slider-input').value = value;
  $('slider-value').textContent = value;
}

// Every text of the player updates whatever the buttons file says it shows.
function apply(text) {
  const c = view.config;
  for (const pattern of [c.now?.shows ?? []].flat()) {
    if (typeof pattern !== 'string') continue;
    const found = matchText(pattern, text);
    if (found) {
      Object.assign(view.now, found);
      showNow();
      return;
    }
  }
  if (typeof c.slider?.shows === 'string') {
    const found = matchText(c.slider.shows, text);
    if (found && /^-?\d+(\.\d+)?$/.test(found.value)) { showSlider(found.value); return; }
  }
  if (typeof c.list?.shows === 'string' && typeof c.list.send === 'string') {
    const rows = matchRows(c.list.shows, text);
    if (rows) { view.listSeen = true; showList(rows); }
  }
}

function logLine(kind, text) {
  const log = $('log');
  const atEnd = log.scrollTop + log.clientHeight >= log.scrollHeight - 4;
  const li = document.createElement('li');
  li.className = kind;
  li.textContent = text;
  log.appendChild(li);
  while (log.childElementCount > LOG_MAX_LINES) log.firstElementChild.remove();
  if (atEnd) log.scrollTop = log.scrollHeight;
  return li;
}

function buildControls(config) {
  if (typeof config !== 'object' || config === null) throw new Error('not a JSON object');
  view.config = config;
  if (config.name) {
    $('name').textContent = config.name;
    document.title = `${config.name} – Taveno`;
  }
  const box = $('buttons');
  box.replaceChildren();
  for (const entry of Array.isArray(config.buttons) ? config.buttons : []) {
    if (typeof entry?.send !== 'string') continue;
    const b = document.createElement('button');
    b.type = 'button';
    b.dataset.send = entry.send;
    if (entry.lit) b.dataset.lit = entry.lit;
    b.setAttribute('aria-label', entry.label ?? entry.send);
    const svg = icon(entry.icon);
    if (svg) b.appendChild(svg);
    const label = document.createElement('span');
    label.textContent = entry.label ?? entry.send;
    b.appendChild(label);
    b.addEventListener('click', () => send(entry.send));
    box.appendChild(b);
  }
  const s = config.slider;
  $('slider').hidden = !s;
  if (s) {
    const input = $('slider-input');
    input.min = s.min ?? 0;
    input.max = s.max ?? 100;
    input.step = s.step ?? 1;
    $('slider-label').textContent = s.label ?? '';
    const letGo = () => { view.sliderHeld = false; };
    input.addEventListener('pointerdown', () => { view.sliderHeld = true; });
    input.addEventListener('pointerup', letGo);
    input.addEventListener('pointercancel', letGo);
    input.addEventListener('input', () => { $('slider-value').textContent = input.value; });
    input.addEventListener('change', () => { letGo(); send(fillIn(s.send, { value: input.value })); });
  }
  $('list').hidden = true;   // until the player has told the rows
  if (config.list?.label) $('list-label').textContent = config.list.label;
  setButtonsEnabled(steering());
}

// Whether the player has told every field of what plays now that the
// buttons file's patterns name (a "Track|…" text tells no state).
function nowKnown() {
  const fields = [view.config.now?.shows ?? []].flat().filter((p) => typeof p === 'string')
    .flatMap((p) => [...p.matchAll(/\{(\w+)\}/g)].map((m) => m[1]));
  return fields.length > 0 && fields.every((f) => view.now[f] !== undefined);
}

// ---- the connection to taveno-web ----

// Where the page stands towards taveno-web. moveTo() is the one place that
// changes it, and with it the screen, the line at the top and the buttons.
const Phase = Object.freeze({
  LOGGED_OUT: 'logged-out',  // the login form; no socket is wanted
  OPENING: 'opening',        // a socket is opening
  JOINED: 'joined',          // the socket is open; link.module is the module's state as told
  OFFLINE: 'offline',        // no socket; the next try waits on link.timer
});

const link = {
  phase: Phase.OPENING,
  module: '',           // the module's state while joined, '' until taveno-web tells it
  ws: null,
  everJoined: false,    // some socket of this page has opened since the last login
  delay: RECONNECT_FIRST_MS,
  timer: null,
  nextId: 1,
  pending: new Map(),   // id → its console line, until the bridge says what became of it
  joinTimer: null,
};

// detail: for a joined page, the module's state and the seconds of its
// pause; while opening or offline, the seconds to the next try, and whether
// to show the remote already (after a login) rather than leave it as it is.
function moveTo(phase, why = '', detail = {}) {
  link.phase = phase;
  link.module = phase === Phase.JOINED ? detail.module ?? '' : '';
  const remoteShown = !$('remote').hidden;
  $('login').hidden = phase !== Phase.LOGGED_OUT;
  $('remote').hidden = !(phase === Phase.JOINED || (phase !== Phase.LOGGED_OUT && (remoteShown || detail.show)));
  if (phase === Phase.LOGGED_OUT) {
    clearTimeout(link.timer);
    showState('logged-out', 'Not logged in');
    if (why) $('login-why').textContent = why;
  } else if (phase === Phase.OPENING) {
    showState('offline', why || 'Opening the connection…');
  } else if (phase === Phase.OFFLINE) {
    showState('offline', `${why || 'No connection to taveno-web'} – trying again in {s} s`, detail.seconds);
  } else if (link.module === '') {
    showState('connecting', 'Connected to taveno-web; asking for the module…');
  } else {
    const s = link.module;
    // The seconds until taveno-web tries again at the latest count down here.
    const seconds = s === 'paused' && Number.isFinite(detail.retryAfter) ? Math.ceil(detail.retryAfter) : null;
    showState(s, MODULE_STATES[seconds == null ? s : 'paused-for'] || `Module: ${s}`, seconds);
  }
  setButtonsEnabled(steering());
  showNow();
}

// Why nothing can be sent now, or '' when it can.
function whyNotSent() {
  if (steering()) return '';
  if (link.phase === Phase.JOINED && link.module !== '') return `the player is not connected (${$('state-text').textContent})`;
  return `there is no connection to the player (${$('state-text').textContent})`;
}

function send(text) {
  if (!text) return false;
  const why = whyNotSent();
  if (why) {
    logLine('fail', `not sent: ${text} – ${why}`);
    return false;
  }
  const id = link.nextId++;
  const li = logLine('out waiting', text);
  link.pending.set(id, li);
  link.ws.send(JSON.stringify({ send: text, id }));
  return true;
}

// Once the joining burst is in, ask the player for what it did not tell.
function askWhatIsMissing(afterModuleReturned) {
  clearTimeout(link.joinTimer);
  link.joinTimer = setTimeout(() => {
    if (!steering()) return;
    const c = view.config;
    if (c.now?.ask && (!nowKnown() || afterModuleReturned)) send(c.now.ask);
    if (c.slider?.ask && (!view.sliderSeen || afterModuleReturned)) send(c.slider.ask);
    if (c.list?.ask && !view.listSeen) send(c.list.ask);
  }, JOIN_SETTLE_MS);
}

function onMessage(event) {
  let m;
  try { m = JSON.parse(event.data); } catch { logLine('fail', `unreadable message from taveno-web: ${event.data}`); return; }
  if (typeof m.state === 'string') {
    const before = link.module;
    moveTo(Phase.JOINED, '', { module: m.state, retryAfter: m.retry_after });
    if (m.state === 'connected' && before !== 'connected') askWhatIsMissing(before !== '');
    if (m.state !== 'connected' && before !== m.state) logLine('note', $('state-text').textContent);
  }
  if (typeof m.text === 'string') {
    logLine(m.past ? 'in past' : 'in', m.text);
    apply(m.text);
  }
  if (m.sent !== undefined) {
    link.pending.get(m.sent)?.classList.remove('waiting');
    link.pending.delete(m.sent);
  }
  if (typeof m.error === 'string') {
    const li = m.id !== undefined ? link.pending.get(m.id) : null;
    if (li) {
      li.classList.remove('waiting');
      li.classList.add('fail');
      link.pending.delete(m.id);
    }
    logLine('fail', li ? `not sent: ${li.textContent}: ${m.error}` : m.error);
  }
}

// Commands whose fate the bridge will not tell any more: marked as unknown.
function forgetPending() {
  for (const li of link.pending.values()) li.classList.replace('waiting', 'fail');
  link.pending.clear();
}

function connect(why) {
  clearTimeout(link.timer);
  if (link.phase === Phase.LOGGED_OUT || (link.ws && link.ws.readyState <= WebSocket.OPEN)) return;
  const ws = new WebSocket(`${location.protocol === 'https:' ? 'wss' : 'ws'}://${location.host}/ws`);
  link.ws = ws;
  moveTo(Phase.OPENING, why);
  ws.onopen = () => {
    if (link.everJoined) logLine('note', 'joined taveno-web again');
    link.everJoined = true;
    link.delay = RECONNECT_FIRST_MS;
    moveTo(Phase.JOINED);
  };
  ws.onmessage = onMessage;
  ws.onclose = () => {
    if (link.ws !== ws) return;
    link.ws = null;
    forgetPending();
    if (link.phase === Phase.LOGGED_OUT) return;
    if (link.phase === Phase.JOINED) {
      logLine('note', 'the connection to taveno-web closed');
      retryLater();
    } else {
      refused();
    }
  };
}

// The socket closed before it opened: taveno-web cannot be reached, or it
// refused the socket. GET /session tells why: 401, the session has ended
// (30 idle minutes, a logout elsewhere, taveno-web restarted); 204, it lives
// and taveno-web is full.
async function refused() {
  let session = 0;
  try {
    session = (await fetch('session', { cache: 'no-store', credentials: 'same-origin' })).status;
  } catch { /* not reachable */ }
  if (session === 401) {
    askPassword(link.everJoined ? 'The session has ended. Type the password again.' : '');
  } else if (session === 204) {
    retryLater('taveno-web let no more browsers in');
  } else {
    retryLater();
  }
}

function retryLater(why) {
  clearTimeout(link.timer);
  moveTo(Phase.OFFLINE, why, { seconds: Math.round(link.delay / 1000) });
  link.timer = setTimeout(connect, link.delay);
  link.delay = Math.min(link.delay * 2, RECONNECT_MAX_MS);
}

// A phone that wakes up, or comes back online, tries at once. After a long
// sleep its socket may be dead without having said so: it joins afresh.
let hiddenSince = null;
function wakeUp() {
  if (document.visibilityState === 'hidden') {
    hiddenSince ??= Date.now();
    return;
  }
  const slept = hiddenSince !== null && Date.now() - hiddenSince >= REJOIN_AFTER_HIDDEN_MS;
  hiddenSince = null;
  if (link.phase === Phase.LOGGED_OUT) return;
  if (slept && link.ws?.readyState === WebSocket.OPEN) {
    const old = link.ws;
    link.ws = null;   // its close is not news
    forgetPending();
    old.close();
  }
  if (link.ws) return;
  link.delay = RECONNECT_FIRST_MS;
  connect();
}

// ---- logging in and out ----

// Who has the password: on a phone, not the person who set up the PC.
const LOGIN_HINT = 'Type the remote\'s password. Ask whoever set up Taveno on the player\'s PC for it.';

function askPassword(why) {
  moveTo(Phase.LOGGED_OUT, why);
  $('password').focus();
}

let loginWait = null;
function refuseLoginFor(seconds) {
  clearInterval(loginWait);
  const button = $('login-button');
  button.disabled = true;
  const tick = () => {
    if (seconds <= 0) {
      clearInterval(loginWait);
      button.disabled = false;
      button.textContent = 'Log in';
      return;
    }
    button.textContent = `Wait ${seconds} s`;
    seconds--;
  };
  tick();
  loginWait = setInterval(tick, 1000);
}

async function logIn(event) {
  event.preventDefault();
  const password = $('password').value;
  $('login-error').textContent = '';
  let r;
  try {
    r = await fetch('login', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ password }),
      credentials: 'same-origin',
      cache: 'no-store',
    });
  } catch {
    $('login-error').textContent = 'taveno-web cannot be reached. Is it still running?';
    return;
  }
  if (r.status === 204 || r.ok) {
    $('password').value = '';
    $('login-why').textContent = LOGIN_HINT;
    link.everJoined = false;
    link.delay = RECONNECT_FIRST_MS;
    moveTo(Phase.OPENING, 'Logged in; opening the connection…', { show: true });
    connect('Logged in; opening the connection…');
    return;
  }
  let body = {};
  try { body = await r.json(); } catch { /* no JSON body */ }
  if (r.status === 429) {
    const seconds = Math.max(1, Math.ceil(Number(body.retry_after) || 1));
    $('login-error').textContent = body.error || `Too many wrong passwords: try again in ${seconds} s`;
    refuseLoginFor(seconds);
  } else if (r.status === 401) {
    $('login-error').textContent = body.error || 'Wrong password.';
    $('password').select();
  } else {
    $('login-error').textContent = body.error || `taveno-web answered ${r.status}.`;
  }
}

async function logOut() {
  moveTo(Phase.LOGGED_OUT);
  try { await fetch('logout', { method: 'POST', credentials: 'same-origin', cache: 'no-store' }); } catch { /* gone anyway */ }
  if (link.ws) link.ws.close();
  askPassword('Logged out.');
}

// ---- another phone ----

// "Add a phone": the address this phone uses, as a QR code for the next one
// to scan. A browser on the PC itself has no such address: the Connect page
// there shows the PC's.
const LOOPBACK_HOST = /^(localhost|127(\.\d{1,3}){3}|\[::1\])$/i;

async function showAddPhone() {
  const card = $('add-phone-card');
  card.hidden = false;
  const onThisPc = LOOPBACK_HOST.test(location.hostname);
  $('add-phone-pc').hidden = !onThisPc;
  $('add-phone-scan').hidden = onThisPc;
  $('add-phone-qr').replaceChildren();
  if (onThisPc) {
    $('add-phone-address').textContent = '';
    return;
  }
  const url = `${location.origin}/`;
  $('add-phone-address').textContent = url;
  try {
    const { drawQr } = await import('./qr.js');
    drawQr($('add-phone-qr'), url);
  } catch (e) {
    logLine('fail', `the QR code could not be drawn (${e.message}); type the address instead`);
  }
  card.scrollIntoView({ block: 'nearest' });
}

// ---- start ----

async function loadConfig() {
  try {
    const r = await fetch('buttons.json', { cache: 'no-store' });
    if (!r.ok) throw new Error(`status ${r.status}`);
    buildControls(await r.json());
  } catch (e) {
    logLine('fail', `the buttons file could not be read (${e.message}); the console still works`);
  }
}

function start() {
  $('login').addEventListener('submit', logIn);
  $('logout').addEventListener('click', logOut);
  $('console-form').addEventListener('submit', (event) => {
    event.preventDefault();
    const input = $('console-input');
    if (input.value === '') return;
    if (send(input.value)) input.value = '';   // a text that did not go stays, to send later
  });
  $('add-phone').addEventListener('click', showAddPhone);
  $('add-phone-close').addEventListener('click', () => { $('add-phone-card').hidden = true; });
  $('login-why').textContent = LOGIN_HINT;
  document.addEventListener('visibilitychange', wakeUp);
  window.addEventListener('online', wakeUp);
  window.addEventListener('pageshow', wakeUp);
  setButtonsEnabled(false);
  loadConfig().then(() => connect());
}

start();
