// A stand-in for taveno-web that serves the real page files and speaks the
// same browser API, scripted by the test: the page's own behaviour (the
// buttons file, the states, the session ending, reconnecting) is tested
// here without the module. The end-to-end tests use the real programs.
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { WebSocketServer } from 'ws';

const top = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const pageDir = path.join(top, 'programs/web/page');
// The QR encoder as the build makes it (from Debian's node-qrcode-generator).
const builtFiles = {
  'qrcode.js': path.join(process.env.TAVENO_NATIVE_DIR || path.join(top, 'build/native'),
    'programs/web/page-library/qrcode.js'),
};
const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.css': 'text/css; charset=utf-8',
  '.json': 'application/json', '.webmanifest': 'application/manifest+json', '.svg': 'image/svg+xml', '.png': 'image/png',
};

// buttons: the buttons file to serve instead of the page's own (an object, or a string as it is).
export async function startFakeBridge({ password = 'demo', buttons = null } = {}) {
  const sessions = new Set();
  const sockets = new Set();
  const bridge = {
    received: [],            // every {"send"} a page sent, in order
    joins: 0,                // WebSockets opened
    sessionChecks: 0,        // GET /session: the page asking why its socket was refused
    retryAfter: 0,           // > 0: POST /login answers 429
    refuseSockets: false,    // true: every /ws upgrade is answered 503
    onJoin: (ws) => ws.send(JSON.stringify({ state: 'connected' })),
    onSend: (ws, m) => ws.send(JSON.stringify({ sent: m.id })),
    push(message) { for (const ws of sockets) ws.send(JSON.stringify(message)); },
    dropSockets() { for (const ws of sockets) ws.terminate(); },
    endSessions() { sessions.clear(); },
    get socketCount() { return sockets.size; },
  };

  const cookieOf = (req) => /(?:^|;\s*)session=([^;]+)/.exec(req.headers.cookie || '')?.[1];
  const server = http.createServer((req, res) => {
    res.setHeader('Content-Security-Policy', "default-src 'self'");
    res.setHeader('Cache-Control', 'no-store');
    if (req.method === 'POST' && req.url === '/login') {
      let body = '';
      req.on('data', (d) => { body += d; });
      req.on('end', () => {
        if (bridge.retryAfter > 0) {
          res.writeHead(429, { 'Content-Type': 'application/json' });
          res.end(JSON.stringify({ error: `too many wrong passwords: try again in ${bridge.retryAfter} s`, retry_after: bridge.retryAfter }));
          return;
        }
        let given;
        try { given = JSON.parse(body).password; } catch { given = undefined; }
        if (given !== password) {
          res.writeHead(401, { 'Content-Type': 'application/json' });
          res.end(JSON.stringify({ error: 'wrong password' }));
          return;
        }
        const id = Math.random().toString(36).slice(2);
        sessions.add(id);
        res.writeHead(204, { 'Set-Cookie': `session=${id}; HttpOnly; SameSite=Strict; Path=/` });
        res.end();
      });
      return;
    }
    if (req.url === '/session') {
      bridge.sessionChecks++;
      res.writeHead(sessions.has(cookieOf(req)) ? 204 : 401);
      res.end();
      return;
    }
    if (req.method === 'POST' && req.url === '/logout') {
      sessions.delete(cookieOf(req));
      res.writeHead(204);
      res.end();
      return;
    }
    const name = req.url === '/' ? 'index.html' : decodeURIComponent(req.url.slice(1).split('?')[0]);
    if (name === 'buttons.json' && buttons) {
      res.writeHead(200, { 'Content-Type': TYPES['.json'] });
      res.end(typeof buttons === 'string' ? buttons : JSON.stringify(buttons));
      return;
    }
    const file = builtFiles[name] ?? path.join(pageDir, name);
    if (name.includes('/') || !fs.existsSync(file)) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, { 'Content-Type': TYPES[path.extname(name)] || 'application/octet-stream' });
    res.end(fs.readFileSync(file));
  });

  const wss = new WebSocketServer({ noServer: true });
  server.on('upgrade', (req, socket, head) => {
    if (bridge.refuseSockets || !sessions.has(cookieOf(req))) {
      socket.end(`HTTP/1.1 ${bridge.refuseSockets ? '503 Service Unavailable' : '403 Forbidden'}\r\nContent-Length: 0\r\n\r\n`);
      return;
    }
    wss.handleUpgrade(req, socket, head, (ws) => {
      sockets.add(ws);
      ws.on('close', () => sockets.delete(ws));
      ws.on('message', (data) => {
        const m = JSON.parse(String(data));
        bridge.received.push(m.send);
        bridge.onSend(ws, m);
      });
      bridge.joins++;
      bridge.onJoin(ws);
    });
  });

  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  bridge.url = `http://127.0.0.1:${server.address().port}/`;
  bridge.close = () => {
    for (const ws of sockets) ws.terminate();
    return new Promise((resolve) => server.close(resolve));
  };
  return bridge;
}
