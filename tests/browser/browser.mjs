// What the browser tests and the bench share: playwright-core and @xterm/headless from the
// folder the build ran `npm ci` in, Debian's Chromium (headless), and the terminal's screen
// read through xterm.js's own API.
import { createRequire } from 'node:module';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';

// The exit code ctest reads as "skipped" (SKIP_RETURN_CODE).
export const SKIPPED = 77;

export function skip(reason) {
  console.log(`SKIPPED: ${reason}`);
  process.exit(SKIPPED);
}

const modules = process.env.BROWSER_TEST_MODULES;
export const requireModule = createRequire(path.join(modules || path.dirname(new URL(import.meta.url).pathname), 'package.json'));

// Chromium: the CHROMIUM setting, or chromium on the PATH (Debian's /usr/bin/chromium).
export function findChromium() {
  if (process.env.CHROMIUM) return fs.existsSync(process.env.CHROMIUM) ? process.env.CHROMIUM : '';
  for (const dir of (process.env.PATH || '').split(':')) {
    for (const name of ['chromium', 'chromium-browser']) {
      const file = path.join(dir, name);
      if (fs.existsSync(file)) return file;
    }
  }
  return '';
}

// Headless, with nothing of its own reaching out to the network (it has none here, and each try
// costs a refused connection).
export async function launchBrowser() {
  const executablePath = findChromium();
  if (!executablePath) skip('no Chromium (scripts/packages.sh installs Debian\'s chromium)');
  let playwright;
  try {
    playwright = requireModule('playwright-core');
  } catch (e) {
    skip(`playwright-core is not installed (${e.code || e.message}); the build runs npm ci for it`);
  }
  return playwright.chromium.launch({
    executablePath,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
  });
}

// The terminal's rows as text, from the page's xterm.js buffer.
export function screenText(page) {
  return page.evaluate(() => {
    const buffer = window.bbs.term.buffer.active;
    const rows = [];
    for (let y = 0; y < window.bbs.term.rows; y++) {
      const line = buffer.getLine(buffer.viewportY + y);
      rows.push(line ? line.translateToString(true) : '');
    }
    return rows;
  });
}

// Waits until the terminal shows text (seconds at most); the screen, for the failure's message.
export async function waitForScreen(page, text, seconds = 10) {
  try {
    await page.waitForFunction((wanted) => {
      const term = window.bbs && window.bbs.term;
      if (!term) return false;
      const buffer = term.buffer.active;
      for (let y = 0; y < term.rows; y++) {
        const line = buffer.getLine(buffer.viewportY + y);
        if (line && line.translateToString(true).includes(wanted)) return true;
      }
      return false;
    }, text, { timeout: seconds * 1000, polling: 50 });
  } catch {
    throw new Error(`"${text}" not on the screen:\n${(await screenText(page)).join('\n')}`);
  }
}

// Each cell of a terminal's screen: its character, colours (palette index or -1 for the default)
// and bold. Runs in the page as well as in Node, so it reaches nothing outside itself.
export function terminalCells(term) {
  const buffer = term.buffer.active;
  const cells = [];
  for (let y = 0; y < term.rows; y++) {
    const line = buffer.getLine(buffer.viewportY + y);
    const row = [];
    for (let x = 0; x < term.cols; x++) {
      const c = line.getCell(x);
      row.push({ ch: c.getChars() || ' ', fg: c.isFgDefault() ? -1 : c.getFgColor(),
                 bg: c.isBgDefault() ? -1 : c.getBgColor(), bold: !!c.isBold() });
    }
    cells.push(row);
  }
  return cells;
}

// The page's screen, cell by cell.
export function screenCells(page) {
  return page.evaluate(`(${terminalCells.toString()})(window.bbs.term)`);
}

// A free TCP port on loopback.
export function freePort() {
  return new Promise((done) => {
    const s = net.createServer().listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => done(port));
    });
  });
}

// Waits until the node's page answers at site (10 s at most, or until the listener exits).
export async function waitForSite(site, listener, describe) {
  for (let i = 0; ; i++) {
    try {
      if ((await fetch(site)).ok) return;
    } catch {}
    if (i >= 200 || listener.exitCode !== null) throw new Error(`the listener does not answer on ${site}:\n${describe()}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// The cells where two screens differ, as "row,col: a != b" (rows and columns from 1).
export function cellDifferences(a, b) {
  const out = [];
  for (let y = 0; y < Math.max(a.length, b.length); y++) {
    for (let x = 0; x < 80; x++) {
      const p = JSON.stringify((a[y] || [])[x]);
      const q = JSON.stringify((b[y] || [])[x]);
      if (p !== q) out.push(`${y + 1},${x + 1}: ${p} != ${q}`);
    }
  }
  return out;
}
