// The page on its own, in headless Chromium: served from the built folder with the node's
// headers, its WebSocket replaced by a stand-in in the page that records each frame the page
// sends and hands it the node's bytes. The page with the real node: e2e_test.mjs.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { launchBrowser, waitForScreen, skip } from './browser.mjs';

const webDir = process.env.BBSHOST_WEB;
if (!webDir || !fs.existsSync(path.join(webDir, 'index.html'))) skip(`no page files in ${webDir} (BBSHOST_WEB)`);

const CSP = "default-src 'none'; script-src 'self'; style-src 'self'; font-src 'self'; img-src 'self'; " +
            "connect-src 'self' ws: wss:";
const TYPES = { '.js': 'text/javascript', '.css': 'text/css', '.html': 'text/html; charset=utf-8' };
// localhost: a secure context, where the page may use the clipboard.
const ORIGIN = 'http://localhost:8023';
const BBS_NAME = 'Tom &amp; Jerry&#39;s &lt;BBS&gt;';

// The page's WebSocket: records what is sent, opens, receives and closes when the test says.
function fakeSocket() {
  window.sockets = [];
  class FakeSocket {
    constructor(url, protocol) {
      this.url = url;
      this.protocol = protocol;
      this.readyState = FakeSocket.CONNECTING;
      this.sent = [];
      window.sockets.push(this);
    }
    send(data) {
      this.sent.push(Array.from(new Uint8Array(data.buffer, data.byteOffset, data.byteLength)));
    }
    close() {}
    open() {
      this.readyState = FakeSocket.OPEN;
      this.onopen({});
    }
    receive(bytes) {
      this.onmessage({ data: new Uint8Array(bytes).buffer });
    }
    shut(code, reason) {
      this.readyState = FakeSocket.CLOSED;
      this.onclose({ code, reason });
    }
  }
  Object.assign(FakeSocket, { CONNECTING: 0, OPEN: 1, CLOSING: 2, CLOSED: 3 });
  window.WebSocket = FakeSocket;
  window.violations = [];
  document.addEventListener('securitypolicyviolation', (e) => window.violations.push(e.violatedDirective));
}

const browser = await launchBrowser();
test.after(() => browser.close());

async function openPage(options = {}) {
  const context = await browser.newContext({ viewport: { width: 1024, height: 700 }, ...options });
  const page = await context.newPage();
  await page.route(`${ORIGIN}/**`, (route) => {
    const url = new URL(route.request().url());
    const file = url.pathname === '/' ? 'index.html' : url.pathname.replace(/^\/assets\//, 'assets/');
    const full = path.join(webDir, file);
    const headers = { 'Content-Security-Policy': CSP, 'X-Content-Type-Options': 'nosniff' };
    if (!fs.existsSync(full) || file.includes('..')) return route.fulfill({ status: 404, headers, body: '' });
    let body = fs.readFileSync(full);
    if (file === 'index.html') body = body.toString().replaceAll('{{BBS_NAME}}', BBS_NAME);
    return route.fulfill({ status: 200, headers: { ...headers, 'Content-Type': TYPES[path.extname(file)] }, body });
  });
  await page.addInitScript(fakeSocket);
  await page.goto(`${ORIGIN}/`);
  await page.waitForFunction(() => window.bbs && window.sockets.length === 1);
  return page;
}
const sent = (page) => page.evaluate(() => window.sockets[window.sockets.length - 1].sent);
const clearSent = (page) => page.evaluate(() => { window.sockets[window.sockets.length - 1].sent = []; });
const state = (page) => page.evaluate(() => document.getElementById('state').textContent);

test('the page opens the node\'s socket, says connecting, then sends the window size', async () => {
  const page = await openPage();
  assert.equal(await page.title(), "Tom & Jerry's <BBS>");
  assert.equal(await page.evaluate(() => document.getElementById('name').textContent), "Tom & Jerry's <BBS>");
  assert.deepEqual(await page.evaluate(() => [window.sockets[0].url, window.sockets[0].protocol]),
                   ['ws://localhost:8023/ws', 'bbshost']);
  assert.equal(await state(page), 'connecting…');
  assert.ok(await page.evaluate(() => document.getElementById('reconnect').hidden));
  await page.evaluate(() => window.sockets[0].open());
  assert.deepEqual(await sent(page), [[0x01, 0, 80, 0, 25]]);
  assert.deepEqual(await page.evaluate(() => [window.bbs.term.cols, window.bbs.term.rows]), [80, 25]);
  await page.context().close();
});

test('the screen stays 80 x 25 in any window, the font scaled to it', async () => {
  for (const viewport of [{ width: 640, height: 420 }, { width: 1600, height: 1000 }]) {
    const page = await openPage({ viewport });
    const [cols, rows, width, height] = await page.evaluate(() => {
      const box = document.querySelector('#screen .xterm-screen').getBoundingClientRect();
      return [window.bbs.term.cols, window.bbs.term.rows, box.width, box.height];
    });
    assert.deepEqual([cols, rows], [80, 25], JSON.stringify(viewport));
    assert.ok(width <= viewport.width && height <= viewport.height, `${width} x ${height} in ${JSON.stringify(viewport)}`);
    assert.ok(width >= viewport.width * 0.75 || height >= (viewport.height - 40) * 0.75,
              `${width} x ${height} fills too little of ${JSON.stringify(viewport)}`);
    await page.context().close();
  }
});

// The keys as a BBS reads them from an xterm: kind 0x00, then the bytes.
const kKeys = [
  { name: 'cursor up', key: 'ArrowUp', bytes: '\x1b[A' },
  { name: 'cursor down', key: 'ArrowDown', bytes: '\x1b[B' },
  { name: 'cursor right', key: 'ArrowRight', bytes: '\x1b[C' },
  { name: 'cursor left', key: 'ArrowLeft', bytes: '\x1b[D' },
  { name: 'Home', key: 'Home', bytes: '\x1b[H' },
  { name: 'End', key: 'End', bytes: '\x1b[F' },
  { name: 'PgUp', key: 'PageUp', bytes: '\x1b[5~' },
  { name: 'PgDn', key: 'PageDown', bytes: '\x1b[6~' },
  { name: 'Ins', key: 'Insert', bytes: '\x1b[2~' },
  { name: 'Del', key: 'Delete', bytes: '\x1b[3~' },
  { name: 'F1', key: 'F1', bytes: '\x1bOP' },
  { name: 'F2', key: 'F2', bytes: '\x1bOQ' },
  { name: 'F3', key: 'F3', bytes: '\x1bOR' },
  { name: 'F4', key: 'F4', bytes: '\x1bOS' },
  { name: 'F5', key: 'F5', bytes: '\x1b[15~' },
  { name: 'F6', key: 'F6', bytes: '\x1b[17~' },
  { name: 'F7', key: 'F7', bytes: '\x1b[18~' },
  { name: 'F8', key: 'F8', bytes: '\x1b[19~' },
  { name: 'F9', key: 'F9', bytes: '\x1b[20~' },
  { name: 'F10', key: 'F10', bytes: '\x1b[21~' },
  { name: 'F11', key: 'F11', bytes: '\x1b[23~' },
  { name: 'F12', key: 'F12', bytes: '\x1b[24~' },
  { name: 'Alt-V', key: 'Alt+v', bytes: '\x1bv' },
  { name: 'Alt-X', key: 'Alt+x', bytes: '\x1bx' },
  { name: 'Enter', key: 'Enter', bytes: '\r' },
  { name: 'Backspace', key: 'Backspace', bytes: '\x7f' },
  { name: 'Esc', key: 'Escape', bytes: '\x1b' },
  { name: 'Ctrl-C', key: 'Control+c', bytes: '\x03' },
  { name: 'Ctrl-V', key: 'Control+v', bytes: '\x16' },
];

test('each key reaches the node as the bytes an xterm sends for it', async () => {
  const page = await openPage();
  await page.evaluate(() => window.sockets[0].open());
  // Application cursor mode, as a stream may leave it: the keys still go in normal mode.
  for (const mode of ['', '\x1b[?1h']) {
    await page.evaluate((m) => new Promise((done) => window.bbs.term.write(m, done)), mode);
    for (const c of kKeys) {
      await clearSent(page);
      await page.keyboard.press(c.key);
      const expected = [[0x00, ...Buffer.from(c.bytes, 'latin1')]];
      assert.deepEqual(await sent(page), expected, `${c.name}${mode ? ' in application mode' : ''}`);
    }
  }
  // Text in UTF-8.
  await clearSent(page);
  await page.keyboard.insertText('Grüße ░');
  assert.deepEqual(Buffer.from((await sent(page)).flatMap((f) => f.slice(1))).toString('utf8'), 'Grüße ░');
  await page.context().close();
});

test('the node\'s bytes show in the PC\'s colours, bright where the stream says bold', async () => {
  const page = await openPage();
  await page.evaluate(() => window.sockets[0].open());
  // ESC [ 0;1;34m light blue, ESC [ 0;33;41m brown on red, ESC [ 1;37;44m white on blue, UTF-8 blocks.
  const stream = Buffer.from('\x1b[0;1;34mLB\x1b[0;33;41mBR\x1b[1;37;44mWB\x1b[0m ░▒▓█▀▄─│┌┐', 'utf8');
  await page.evaluate((bytes) => window.sockets[0].receive(bytes), Array.from(stream));
  await waitForScreen(page, 'LBBRWB ░▒▓█▀▄─│┌┐');
  // What the page paints, read off the rendered spans.
  await page.waitForTimeout(100);
  const colours = await page.evaluate(() => {
    const row = document.querySelector('.xterm-rows > div');
    return Array.from(row.querySelectorAll('span')).slice(0, 3).map((s) => {
      const style = getComputedStyle(s);
      return [s.textContent, style.color, style.backgroundColor, style.fontWeight];
    });
  });
  assert.deepEqual(colours, [
    ['LB', 'rgb(85, 85, 255)', 'rgba(0, 0, 0, 0)', '400'],
    ['BR', 'rgb(170, 85, 0)', 'rgb(170, 0, 0)', '400'],
    ['WB', 'rgb(255, 255, 255)', 'rgb(0, 0, 170)', '400'],
  ]);
  assert.deepEqual(await page.evaluate(() => window.violations.filter((v) => !v.startsWith('style-src'))), []);
  await page.context().close();
});

test('a long paste reaches the node whole, in frames the node takes', async () => {
  const page = await openPage({ permissions: ['clipboard-read', 'clipboard-write'] });
  await page.evaluate(() => window.sockets[0].open());
  await clearSent(page);
  const text = 'Zeile für Zeile ─ '.repeat(400) + '\nline two';
  await page.evaluate((t) => navigator.clipboard.writeText(t), text);
  await page.click('#screen');
  await page.keyboard.press('Control+Shift+V');
  await page.waitForFunction(() => window.sockets[0].sent.length > 1);
  const frames = await sent(page);
  for (const f of frames) {
    assert.equal(f[0], 0x00);
    assert.ok(f.length <= 4096, `a frame of ${f.length} bytes`);
  }
  const bytes = Buffer.from(frames.flatMap((f) => f.slice(1)));
  assert.equal(bytes.toString('utf8'), text.replace('\n', '\r'));
  await page.context().close();
});

test('a selection is copied with Ctrl-Shift-C, and Ctrl-C still goes to the node', async () => {
  const page = await openPage({ permissions: ['clipboard-read', 'clipboard-write'] });
  await page.evaluate(() => window.sockets[0].open());
  await page.evaluate((bytes) => window.sockets[0].receive(bytes), Array.from(Buffer.from('Your name: Sam Sysop')));
  await waitForScreen(page, 'Sam Sysop');
  await page.evaluate(() => window.bbs.term.select(11, 0, 9));
  await clearSent(page);
  await page.keyboard.press('Control+Shift+C');
  await page.waitForFunction(async () => (await navigator.clipboard.readText()) === 'Sam Sysop');
  assert.deepEqual(await sent(page), [], 'the copy key is not sent');
  await page.keyboard.press('Control+c');
  assert.deepEqual(await sent(page), [[0x00, 0x03]]);
  await page.context().close();
});

test('a closed line shows the notice and its reason, and reconnect calls again', async () => {
  const page = await openPage();
  await page.evaluate(() => window.sockets[0].open());
  assert.equal(await state(page), 'connected');
  await page.evaluate((bytes) => window.sockets[0].receive(bytes), Array.from(Buffer.from('All lines are busy.\r\n')));
  await page.evaluate(() => window.sockets[0].shut(1000, 'busy'));
  await waitForScreen(page, 'All lines are busy.');
  assert.equal(await state(page), 'disconnected (busy) —');
  assert.ok(await page.isVisible('#reconnect'));
  assert.equal(await page.textContent('#reconnect'), 'reconnect');
  // Keys after the close go nowhere.
  await page.keyboard.press('a');
  assert.deepEqual(await sent(page), [[0x01, 0, 80, 0, 25]]);
  await page.click('#reconnect');
  assert.equal(await page.evaluate(() => window.sockets.length), 2);
  assert.equal(await state(page), 'connecting…');
  assert.ok(!(await page.isVisible('#reconnect')));
  assert.ok(!(await page.evaluate(() => window.bbs.term.buffer.active.getLine(0).translateToString(true))).includes('busy'),
            'the screen starts anew');
  await page.context().close();
});
