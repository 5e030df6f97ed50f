// The sysop's desk end to end: a real `bbshost listen --http-port` on a demo BBS, a new caller
// registering over telnet and staying on line, the sysop validating him from the desk in headless
// Chromium, then reverting it. Each desk page's screenshot is kept in DESK_TEST_ARTIFACTS (the
// build folder's browser-artifacts/desk when run from ctest); the test's output names the folder.
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launchBrowser, freePort, waitForSite, skip } from './browser.mjs';
import { TelnetCaller } from './telnet.mjs';

const program = process.env.BBSHOST_PROGRAM;
if (!program || !fs.existsSync(program)) skip(`no bbshost program at ${program} (BBSHOST_PROGRAM)`);
if (!execFileSync(program, ['listen', '--help'], { encoding: 'utf8' }).includes('--http-port'))
  skip('this bbshost has no --http-port (no browser line built in)');

const root = fs.mkdtempSync(path.join(os.tmpdir(), 'browser-desk-'));
const dir = path.join(root, 'bbs');
const artifacts = process.env.DESK_TEST_ARTIFACTS || path.join(root, 'artifacts');
fs.mkdirSync(artifacts, { recursive: true });
execFileSync(program, ['demo', dir], { stdio: 'ignore' });
const telnetPort = await freePort();
const httpPort = await freePort();
const out = fs.openSync(path.join(root, 'listen.out'), 'w');
const listener = spawn(program, ['listen', '--dir', dir, '--nodes', '1-2', '--no-console', '--port', String(telnetPort),
                                 '--http-port', String(httpPort)], { stdio: ['ignore', out, out] });
const site = `http://127.0.0.1:${httpPort}`;
const browser = await launchBrowser();

test.before(() => waitForSite(`${site}/`, listener, () => fs.readFileSync(path.join(root, 'listen.out'), 'utf8')));
test.after(async () => {
  await browser.close();
  listener.kill('SIGTERM');
  await new Promise((done) => (listener.exitCode !== null ? done() : listener.once('exit', done)));
  console.log(`the desk's screenshots: ${artifacts}`);
  if (!process.env.KEEP_BROWSER_TEST) fs.rmSync(root, { recursive: true, force: true });
});

const bbshost = (...args) => execFileSync(program, [...args, '--dir', dir], { encoding: 'utf8' });
const fields = (n) => JSON.parse(bbshost('users', 'show', String(n), '--format', 'json')).fields;

// The desk page's screenshot under the artifacts folder: whole, or (the queue of a demo BBS is
// tens of thousands of pixels long) what the window shows.
async function keep(page, name, fullPage = true) {
  const file = path.join(artifacts, `${name}.png`);
  await page.screenshot({ path: file, fullPage });
  assert.ok(fs.statSync(file).size > 0, file);
}

// A new caller over telnet, from the name prompt through the questionnaire to the main menu.
async function register(telnet, name, password, city, answers) {
  await telnet.waitFor('Your name:');
  telnet.send(`${name}\r`);
  await telnet.waitFor('Are you a new user?');
  telnet.send('y');
  await telnet.waitFor('Choose a password');
  telnet.send(`${password}\r`);
  await telnet.waitFor('once more');
  telnet.send(`${password}\r`);
  await telnet.waitFor('Your city');
  telnet.send(`${city}\r`);
  await telnet.waitFor('Your choice:');
  telnet.send('a');
  for (const [question, answer] of answers) {
    await telnet.waitFor(question);
    telnet.send(`${answer}\r`);
  }
  await telnet.waitFor('Does it look right?');
  telnet.send('y');
  await telnet.waitFor('Main menu');
}

test('the sysop validates a caller on line from the desk with "New caller" and reverts it', async () => {
  const answers = [['hear of this BBS', 'From a flyer at Nordnes'], ['modem', 'A USR Courier'],
                   ['areas interest', 'Fidonet echoes'], ['run a BBS', 'Not yet']];
  const telnet = new TelnetCaller(telnetPort);
  await telnet.ready;
  await register(telnet, 'Tor Telnet', 'fjord77', 'Stavanger', answers);
  const number = JSON.parse(bbshost('users', 'find', 'Tor Telnet', '--format', 'json')).matches[0]?.record;
  assert.ok(number > 0, 'the new record');
  const before = fields(number);

  const context = await browser.newContext({ viewport: { width: 1024, height: 768 } });
  const page = await context.newPage();
  await page.goto(`${site}/desk/`);
  await page.waitForSelector('form[action="/desk/login"]');
  await keep(page, '1-login');
  await page.fill('input[name="name"]', 'Sam Sysop');
  await page.fill('input[name="password"]', 'demo');
  await page.click('form[action="/desk/login"] button');
  await page.waitForSelector('#who');
  await page.waitForFunction(() => document.getElementById('who').textContent.includes('Tor Telnet'));
  await keep(page, '2-who');

  await page.click('nav a[href="/desk/queue"]');
  const caller = page.locator('section.caller', { hasText: 'Tor Telnet' });
  await caller.waitFor();
  const shown = await caller.innerText();
  for (const [, answer] of answers) assert.ok(shown.includes(answer), `the answer "${answer}" in:\n${shown}`);
  assert.ok(shown.includes('Stavanger'), shown);
  await keep(page, '3-queue', false);
  await caller.locator('button[name="template"]', { hasText: 'New caller' }).click();
  await page.waitForSelector(`p.done:has-text("Record ${number} is validated.")`);
  assert.equal(await page.locator('section.caller', { hasText: 'Tor Telnet' }).count(), 0, 'out of the queue');
  await keep(page, '4-queue-validated', false);

  // The template's values: level 10 and flag A.
  const after = fields(number);
  assert.equal(after.level, 10);
  assert.equal(before.flags, '');
  assert.equal(after.flags, 'A');
  const history = bbshost('users', 'history', String(number));
  assert.ok(history.includes('sysop Sam Sysop on the web desk'), history);

  // The caller, still on line, reads the template's message from the menu.
  telnet.send('m');
  await telnet.waitFor('Welcome as a validated user', 20);
  telnet.send('\r');
  await telnet.waitFor('Your choice:');

  await page.goto(`${site}/desk/user?user=${number}`);
  await page.waitForSelector('ol.history');
  const change = page.locator('ol.history > li', { hasText: 'on the web desk' }).first();
  assert.ok((await change.innerText()).includes('level'), await change.innerText());
  await keep(page, '5-user');
  await change.locator('button', { hasText: 'Revert this change' }).click();
  await page.waitForSelector('p.done:has-text("The change is reverted.")');
  await keep(page, '6-user-reverted');
  const reverted = fields(number);
  assert.equal(reverted.level, before.level);
  assert.equal(reverted.flags, before.flags);

  telnet.send('g');
  telnet.close();
  await context.close();
});
