// The browser caller end to end: a real `bbshost listen --http-port` on a demo BBS, the page in
// headless Chromium, the terminal's screen read through xterm.js's API; a telnet caller beside
// it for the same screens.
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launchBrowser, waitForScreen, screenText, screenCells, cellDifferences, freePort, waitForSite, skip } from './browser.mjs';
import { TelnetCaller } from './telnet.mjs';

const program = process.env.BBSHOST_PROGRAM;
if (!program || !fs.existsSync(program)) skip(`no bbshost program at ${program} (BBSHOST_PROGRAM)`);
if (!execFileSync(program, ['listen', '--help'], { encoding: 'utf8' }).includes('--http-port'))
  skip('this bbshost has no --http-port (no browser line built in)');

const root = fs.mkdtempSync(path.join(os.tmpdir(), 'browser-e2e-'));
const dir = path.join(root, 'bbs');
execFileSync(program, ['demo', dir], { stdio: 'ignore' });
// Every browser calls from 127.0.0.1: room for the four callers at once (and the fifth) from it.
const config = path.join(dir, 'BBSHOST.CFG');
fs.writeFileSync(config, fs.readFileSync(config, 'latin1').replace(/^MaxPerAddress .*$/m, 'MaxPerAddress 8'), 'latin1');
const telnetPort = await freePort();
const httpPort = await freePort();
const out = fs.openSync(path.join(root, 'listen.out'), 'w');
const listener = spawn(program, ['listen', '--dir', dir, '--nodes', '1-4', '--no-console', '--port', String(telnetPort),
                                 '--http-port', String(httpPort)], { stdio: ['ignore', out, out] });
const site = `http://127.0.0.1:${httpPort}/`;
const browser = await launchBrowser();

test.before(() => waitForSite(site, listener, () => fs.readFileSync(path.join(root, 'listen.out'), 'utf8')));
test.after(async () => {
  await browser.close();
  listener.kill('SIGTERM');
  await new Promise((done) => (listener.exitCode !== null ? done() : listener.once('exit', done)));
  if (!process.env.KEEP_BROWSER_TEST) fs.rmSync(root, { recursive: true, force: true });
});

const log = () => fs.readFileSync(path.join(dir, 'bbshost.log'), 'utf8');
const user = (n) => JSON.parse(execFileSync(program, ['users', 'show', String(n), '--dir', dir, '--format', 'json'],
                                              { encoding: 'utf8' })).fields;

async function waitForLog(text, seconds = 10) {
  const end = Date.now() + seconds * 1000;
  while (!log().includes(text)) {
    if (Date.now() > end) throw new Error(`the log never says "${text}":\n${log()}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

async function openPage() {
  const context = await browser.newContext({ viewport: { width: 1024, height: 700 } });
  const page = await context.newPage();
  await page.goto(site);
  return page;
}

// Keys as a person types them: text, and "\r" as the Enter key.
async function type(page, keys) {
  for (const part of keys.split(/(\r)/)) {
    if (part === '\r') await page.keyboard.press('Enter');
    else if (part) await page.keyboard.type(part);
  }
}

// A known user from the name prompt to the menu.
async function logIn(page, name, password) {
  await waitForScreen(page, 'Your name:');
  await type(page, `${name}\r`);
  await waitForScreen(page, 'Password:');
  await type(page, `${password}\r`);
  await waitForScreen(page, 'Does it look right?');
  await type(page, 'y');
  await waitForScreen(page, 'Your choice:');
}

test('a new caller registers on the page, reads the welcome message and the title names the BBS', async () => {
  const page = await openPage();
  const title = await page.title();
  assert.ok(title && !title.includes('{{'), `the title: ${title}`);
  assert.equal(await page.evaluate(() => document.getElementById('name').textContent), title);
  await waitForScreen(page, 'Welcome!');
  await waitForScreen(page, 'Your name:');
  await type(page, 'Bea Browser\r');
  await waitForScreen(page, 'Are you a new user?');
  await type(page, 'y');
  await waitForScreen(page, 'Choose a password');
  await type(page, 'sesame42\r');
  await waitForScreen(page, 'once more');
  await type(page, 'sesame42\r');
  await waitForScreen(page, 'Your city');
  await type(page, 'Bergen\r');
  await waitForScreen(page, 'Your choice:');
  await type(page, 'a');
  for (const question of ['hear of this BBS', 'modem', 'areas interest', 'run a BBS']) {
    await waitForScreen(page, question);
    await type(page, `About ${question}\r`);
  }
  await waitForScreen(page, 'Does it look right?');
  await type(page, 'y');
  await waitForScreen(page, 'Main menu');
  await type(page, 'g');
  await page.waitForFunction(() => window.bbs.state() === 'disconnected');
  assert.ok(await page.isVisible('#reconnect'));

  const answers = fs.readFileSync(path.join(dir, 'ANSWERS', 'NEWUSER.ASW'), 'latin1');
  assert.ok(answers.includes('Bea Browser') && answers.includes('About modem'), 'the questionnaire answers');
  assert.ok(!log().includes('sesame42'), 'passwords are never logged');

  // The sysop validates her; the template's message waits for her next call.
  execFileSync(program, ['users', 'validate', 'Bea Browser', '--template', '1', '--dir', dir], { stdio: 'ignore' });
  await page.click('#reconnect');
  await logIn(page, 'bea browser', 'sesame42');
  await type(page, 'm');
  await waitForScreen(page, 'Welcome as a validated user');
  await type(page, '\r');
  await waitForScreen(page, 'Your choice:');
  await type(page, 'g');
  await page.waitForFunction(() => window.bbs.state() === 'disconnected');
  await page.context().close();
});

const pageKeys = (page) => (k) => (k === 'right' ? page.keyboard.press('ArrowRight') : type(page, k));

// Into KALDERUS as the sysop, four records on with the cursor key: the screen it shows then.
async function editorOnFifthRecord(caller, send, waitFor) {
  await waitFor('Your choice:');
  await send('k');
  await waitFor('Press [ENTER] to continue.');
  await send('\r');
  await waitFor('[S-N] Search-Next');
  const fifth = user(5).name;
  for (let i = 0; i < 4; i++) await send('right');
  await waitFor(`User Name......: ${fifth}`);
}

test('the sysop pages through KALDERUS with the cursor keys and sees what a telnet caller sees', async () => {
  const page = await openPage();
  await logIn(page, 'Sam Sysop', 'demo');
  await editorOnFifthRecord(page, pageKeys(page), (t) => waitForScreen(page, t));
  const shot = path.join(root, 'kalderus.png');
  await page.screenshot({ path: shot });
  assert.ok(fs.statSync(shot).size > 0);
  const inBrowser = await screenCells(page);
  await page.context().close();
  await waitForLog('Logged off: Sam Sysop');

  const telnet = new TelnetCaller(telnetPort);
  await telnet.ready;
  await telnet.waitFor('Your name:');
  telnet.send('Sam Sysop\r');
  await telnet.waitFor('Password:');
  telnet.send('demo\r');
  await telnet.waitFor('Does it look right?');
  telnet.send('y');
  await editorOnFifthRecord(telnet, (k) => telnet.send(k === 'right' ? '\x1b[C' : k), (t) => telnet.waitFor(t));
  const overTelnet = await telnet.cells();
  telnet.close();
  const differences = cellDifferences(inBrowser, overTelnet);
  assert.deepEqual(differences, [], `browser:\n${inBrowser.map((r) => r.map((c) => c.ch).join('')).join('\n')}`);
});

test('closing the tab in the middle of the editor is a lost line whose record is written back', async () => {
  const before = user(1).timesCalled;
  const page = await openPage();
  await logIn(page, 'Sam Sysop', 'demo');
  await editorOnFifthRecord(page, pageKeys(page), (t) => waitForScreen(page, t));
  const logOffs = log().split('Logged off: Sam Sysop').length;
  await page.context().close();
  await waitForLog('lost line');
  const end = Date.now() + 10000;
  while (log().split('Logged off: Sam Sysop').length === logOffs && Date.now() < end)
    await new Promise((r) => setTimeout(r, 50));
  assert.equal(user(1).timesCalled, before + 1, 'the call, counted at the write-back of the lost line');
});

test('three browsers and a telnet caller fill nodes 1-4; a fifth browser is told the lines are busy', async () => {
  const pages = [];
  for (let i = 0; i < 3; i++) {
    pages.push(await openPage());
    await waitForScreen(pages[i], 'Your name:');
  }
  const telnet = new TelnetCaller(telnetPort);
  await telnet.ready;
  await telnet.waitFor('Your name:');
  for (let i = 0; i < 3; i++) await type(pages[i], `Caller Number ${i + 1}\r`);
  for (let i = 0; i < 3; i++) {
    await waitForScreen(pages[i], 'Are you a new user?');
    const text = (await screenText(pages[i])).join('\n');
    for (let other = 1; other <= 3; other++)
      assert.equal(text.includes(`Caller Number ${other}`), other === i + 1, text);
  }
  const fifth = await openPage();
  await waitForScreen(fifth, 'All lines are busy');
  await fifth.waitForFunction(() => window.bbs.state() === 'disconnected');
  assert.ok(await fifth.isVisible('#reconnect'));
  telnet.close();
  for (const p of [...pages, fifth]) await p.context().close();
});
