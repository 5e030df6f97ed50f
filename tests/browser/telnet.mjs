// A telnet caller from Node: a plain socket that answers the node's options as a terminal
// program does (TTYPE "xterm", NAWS 80 x 25, BINARY and SGA, the node's ECHO), and a headless
// xterm.js that reads the data bytes into the same kind of screen the page has.
import net from 'node:net';
import { requireModule, terminalCells } from './browser.mjs';

const IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;
const BINARY = 0, ECHO = 1, SGA = 3, TTYPE = 24, NAWS = 31;

export class TelnetCaller {
  constructor(port) {
    const { Terminal } = requireModule('@xterm/headless');
    this.term = new Terminal({ cols: 80, rows: 25, scrollback: 0, allowProposedApi: true });
    this.command = [];
    this.closed = false;
    this.bytesIn = 0;
    this.socket = net.connect(port, '127.0.0.1');
    this.socket.on('data', (chunk) => this.take(chunk));
    this.socket.on('close', () => { this.closed = true; });
    this.socket.on('error', () => { this.closed = true; });
    this.ready = new Promise((done, fail) => {
      this.socket.once('connect', done);
      this.socket.once('error', fail);
    });
  }

  take(chunk) {
    this.bytesIn += chunk.length;
    const data = [];
    for (const b of chunk) {
      if (this.command.length === 0) {
        if (b === IAC) this.command.push(b); else data.push(b);
        continue;
      }
      const c = this.command;
      c.push(b);
      if (c.length === 2 && c[1] === IAC) {
        data.push(IAC);
        c.length = 0;
      } else if (c.length === 2 && c[1] !== SB && (c[1] < WILL || c[1] > DONT)) {
        c.length = 0;
      } else if (c.length === 3 && c[1] >= WILL && c[1] <= DONT) {
        const option = c[2];
        if (c[1] === DO) {
          const will = [TTYPE, NAWS, BINARY, SGA].includes(option);
          this.socket.write(Buffer.from([IAC, will ? WILL : WONT, option]));
          if (option === NAWS) this.socket.write(Buffer.from([IAC, SB, NAWS, 0, 80, 0, 25, IAC, SE]));
        } else if (c[1] === WILL) {
          this.socket.write(Buffer.from([IAC, [ECHO, SGA, BINARY].includes(option) ? DO : DONT, option]));
        }
        c.length = 0;
      } else if (c[1] === SB && c.length >= 4 && c[c.length - 2] === IAC && c[c.length - 1] === SE) {
        if (c[2] === TTYPE) this.socket.write(Buffer.concat([Buffer.from([IAC, SB, TTYPE, 0]), Buffer.from('xterm'), Buffer.from([IAC, SE])]));
        c.length = 0;
      }
    }
    if (data.length) this.term.write(Uint8Array.from(data));
  }

  send(text) {
    // A data byte 255 goes doubled; our keys never hold one.
    this.socket.write(Buffer.from(text, 'utf8'));
  }

  // Everything written so far parsed into the screen.
  settle() {
    return new Promise((done) => this.term.write('', done));
  }

  rows() {
    const buffer = this.term.buffer.active;
    const out = [];
    for (let y = 0; y < this.term.rows; y++) out.push(buffer.getLine(buffer.viewportY + y).translateToString(true));
    return out;
  }

  async waitFor(text, seconds = 10) {
    const end = Date.now() + seconds * 1000;
    for (;;) {
      await this.settle();
      if (this.rows().some((r) => r.includes(text))) return;
      if (this.closed || Date.now() > end) throw new Error(`"${text}" not on the telnet screen:\n${this.rows().join('\n')}`);
      await new Promise((r) => setTimeout(r, 20));
    }
  }

  async cells() {
    await this.settle();
    return terminalCells(this.term);
  }

  close() {
    this.socket.destroy();
  }
}
