// The browser caller against a telnet caller, on `bbshost listen --http-port` over loopback, in
// one run (scripts/bench runs it after the C++ benchmarks):
// - keystroke to screen: the sysop in the user editor pages one record on (cursor right) one
//   key at a time. In the page, from performance.now() at the keydown to the last write xterm.js
//   parsed for that key's screen (its write callback) and to its last onRender (which waits for
//   the browser's next frame, up to 16.7 ms at 60 Hz); over telnet, from the key's write to the last byte of
//   its screen. Each screen ends at QUIET_MS without a render or a byte (not counted). p99 and
//   median side by side; target: browser p99 <= 2 x telnet's.
// - bytes on the line for the wire benchmark's editor session (K and the title, ten records on,
//   the name, city and level edited and saved, the editor left): every WebSocket frame from the
//   node with its header, against every byte from the telnet node in UTF-8 (commands included);
//   target <= 1.05. Each caller has a demo BBS of its own, so both edit the same records.
// Nothing is asserted.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launchBrowser, waitForScreen, freePort, waitForSite, skip } from '../tests/browser/browser.mjs';
import { TelnetCaller } from '../tests/browser/telnet.mjs';

const SAMPLES = Number(process.env.BROWSER_BENCH_SAMPLES || 200);
const QUIET_MS = 150;
const program = process.env.BBSHOST_PROGRAM;
if (!program || !fs.existsSync(program)) skip(`no bbshost program at ${program} (BBSHOST_PROGRAM)`);
if (!execFileSync(program, ['listen', '--help'], { encoding: 'utf8' }).includes('--http-port'))
  skip('this bbshost has no --http-port');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
function percentile(values, p) {
  const v = [...values].sort((a, b) => a - b);
  return v[Math.min(v.length, Math.max(1, Math.ceil(p * v.length))) - 1];
}

const root = fs.mkdtempSync(path.join(os.tmpdir(), 'browser-bench-'));
const listeners = [];
async function startBbs(name) {
  const dir = path.join(root, name);
  execFileSync(program, ['demo', dir], { stdio: 'ignore' });
  const telnetPort = await freePort();
  const httpPort = await freePort();
  const out = fs.openSync(path.join(root, `${name}.out`), 'w');
  const child = spawn(program, ['listen', '--dir', dir, '--nodes', '1-2', '--no-console', '--port', String(telnetPort),
                                '--http-port', String(httpPort)], { stdio: ['ignore', out, out] });
  listeners.push(child);
  const site = `http://127.0.0.1:${httpPort}/`;
  await waitForSite(site, child, () => fs.readFileSync(path.join(root, `${name}.out`), 'utf8'));
  return { dir, telnetPort, site };
}

// The keys of the wire benchmark's session, from the menu: "right" is the cursor key.
const SESSION = ['k', '\r', ...Array(10).fill('right'), 'E', '\r', 'Renamed User', '\r', '\r', 'Leeds', '\r',
                 '2', '2', '\r', '2500', '\r', 'Q', 'Y', 'Q'];

async function browserCaller(site) {
  const browser = await launchBrowser();
  const page = await (await browser.newContext({ viewport: { width: 1024, height: 700 } })).newPage();
  let wireBytes = 0;
  page.on('websocket', (ws) => ws.on('framereceived', ({ payload }) => {
    const n = typeof payload === 'string' ? Buffer.byteLength(payload) : payload.length;
    wireBytes += n + 2 + (n >= 126 ? (n >= 65536 ? 8 : 2) : 0);
  }));
  await page.goto(site);
  await page.evaluate(() => {
    window.lat = { t0: 0, last: 0, parsed: 0 };
    window.addEventListener('keydown', () => {
      Object.assign(window.lat, { t0: performance.now(), last: 0, parsed: 0 });
    }, true);
    window.bbs.term.onWriteParsed(() => { if (window.lat.t0) window.lat.parsed = performance.now(); });
    window.bbs.term.onRender(() => { if (window.lat.t0) window.lat.last = performance.now(); });
  });
  const press = (k) => (k === 'right' ? page.keyboard.press('ArrowRight') : k === '\r' ? page.keyboard.press('Enter')
                                                                         : page.keyboard.type(k));
  // Until QUIET_MS without a render: the milliseconds from the keydown to the last write parsed
  // (what write's callback reports) and to the last render.
  const settle = () => page.evaluate((quiet) => new Promise((done) => {
    const check = () => {
      const { t0, last, parsed } = window.lat;
      if (performance.now() - Math.max(t0, last, parsed) >= quiet)
        done({ parsed: parsed ? parsed - t0 : NaN, rendered: last ? last - t0 : NaN });
      else setTimeout(check, 10);
    };
    check();
  }), QUIET_MS);
  return { browser, page, press, settle, bytes: () => wireBytes, resetBytes: () => { wireBytes = 0; } };
}

function telnetCaller(port) {
  const c = new TelnetCaller(port);
  let t0 = 0;
  let last = 0;
  c.socket.on('data', () => { last = performance.now(); });
  const press = (k) => {
    t0 = performance.now();
    last = 0;
    c.send(k === 'right' ? '\x1b[C' : k);
  };
  const settle = async () => {
    while (performance.now() - Math.max(t0, last) < QUIET_MS) await sleep(5);
    return last ? last - t0 : NaN;
  };
  return { c, press, settle };
}

async function logInPage(b) {
  await waitForScreen(b.page, 'Your name:');
  for (const k of ['Sam Sysop', '\r']) await b.press(k);
  await waitForScreen(b.page, 'Password:');
  for (const k of ['demo', '\r']) await b.press(k);
  await waitForScreen(b.page, 'Does it look right?');
  await b.press('y');
  await waitForScreen(b.page, 'Your choice:');
}
async function logInTelnet(t) {
  await t.c.ready;
  await t.c.waitFor('Your name:');
  t.c.send('Sam Sysop\r');
  await t.c.waitFor('Password:');
  t.c.send('demo\r');
  await t.c.waitFor('Does it look right?');
  t.c.send('y');
  await t.c.waitFor('Your choice:');
}

try {
  const latencyBbs = await startBbs('latency');
  const b = await browserCaller(latencyBbs.site);
  await logInPage(b);
  for (const k of ['k', '\r']) { await b.press(k); await b.settle(); }
  const inBrowser = [];
  for (let i = 0; i < SAMPLES; i++) { await b.press('right'); inBrowser.push(await b.settle()); }
  await b.browser.close();

  const t = telnetCaller(latencyBbs.telnetPort);
  await logInTelnet(t);
  for (const k of ['k', '\r']) { t.press(k); await t.settle(); }
  const overTelnet = [];
  for (let i = 0; i < SAMPLES; i++) { t.press('right'); overTelnet.push(await t.settle()); }
  t.c.close();

  const show = (what, v) => console.log(`  ${what.padEnd(52)} median ${percentile(v, 0.5).toFixed(3)} ms, p99 ${percentile(v, 0.99).toFixed(3)} ms`);
  console.log(`keystroke (cursor right in the user editor) to its screen, ${SAMPLES} keys each:`);
  const parsed = inBrowser.map((s) => s.parsed);
  const rendered = inBrowser.map((s) => s.rendered);
  show('in the browser, keydown to the last write parsed:', parsed);
  show('in the browser, keydown to the last onRender:', rendered);
  show('over telnet on loopback, write to the last byte:', overTelnet);
  const ratio = (v) => (percentile(v, 0.99) / percentile(overTelnet, 0.99)).toFixed(3);
  console.log(`  ${'p99 browser (write parsed) / telnet:'.padEnd(52)} ${ratio(parsed)} (target <= 2)`);
  console.log(`  ${'p99 browser (rendered) / telnet:'.padEnd(52)} ${ratio(rendered)} (with the frame's wait)`);

  // The session's bytes, each caller on a BBS of its own.
  const wsBbs = await startBbs('bytes-ws');
  const telnetBbs = await startBbs('bytes-telnet');
  const wb = await browserCaller(wsBbs.site);
  await logInPage(wb);
  wb.resetBytes();
  for (const k of SESSION) { await wb.press(k); await wb.settle(); }
  const wsBytes = wb.bytes();
  await wb.browser.close();
  const wt = telnetCaller(telnetBbs.telnetPort);
  await logInTelnet(wt);
  const atMenu = wt.c.bytesIn;
  for (const k of SESSION) { wt.press(k); await wt.settle(); }
  const telnetBytes = wt.c.bytesIn - atMenu;
  wt.c.close();
  console.log("bytes on the line for the wire benchmark's editor session, from the menu:");
  console.log(`  ${'WebSocket frames (headers included):'.padEnd(52)} ${wsBytes}`);
  console.log(`  ${'telnet in UTF-8 (commands included):'.padEnd(52)} ${telnetBytes}`);
  console.log(`  ${'WebSocket / telnet:'.padEnd(52)} ${(wsBytes / telnetBytes).toFixed(3)} (target <= 1.05)`);
} finally {
  for (const l of listeners) l.kill('SIGTERM');
  fs.rmSync(root, { recursive: true, force: true });
}
