// The browser caller's page: an 80 x 25 terminal on xterm.js, joined to the node by a WebSocket
// (subprotocol "bbshost"). Frames both ways are binary. To the node, the first byte is the kind:
// 0x00 keys (UTF-8, escape sequences as an xterm sends them), 0x01 the window size (columns and
// rows, 16 bits each, big-endian). From the node: the terminal's bytes, UTF-8 and ANSI.
'use strict';

(function () {
  const COLUMNS = 80;
  const ROWS = 25;
  const KIND_KEYS = 0x00;
  const KIND_SIZE = 0x01;
  // The node closes the line on a larger frame; a long paste goes in pieces.
  const MAX_FRAME = 4096;
  const SMALLEST_FONT = 8;
  const LARGEST_FONT = 48;

  // The PC's 16 colours in ANSI's order: 0-7 as SGR 30-37 name them, 8-15 their bright halves.
  const PC_THEME = {
    foreground: '#aaaaaa',
    background: '#000000',
    cursor: '#aaaaaa',
    cursorAccent: '#000000',
    selectionBackground: '#aaaaaa',
    selectionForeground: '#000000',
    black: '#000000', // black
    red: '#aa0000', // red
    green: '#00aa00', // green
    yellow: '#aa5500', // brown
    blue: '#0000aa', // blue
    magenta: '#aa00aa', // magenta
    cyan: '#00aaaa', // cyan
    white: '#aaaaaa', // light grey
    brightBlack: '#555555', // dark grey
    brightRed: '#ff5555', // light red
    brightGreen: '#55ff55', // light green
    brightYellow: '#ffff55', // yellow
    brightBlue: '#5555ff', // light blue
    brightMagenta: '#ff55ff', // light magenta
    brightCyan: '#55ffff', // light cyan
    brightWhite: '#ffffff', // white
  };

  const term = new Terminal({
    cols: COLUMNS,
    rows: ROWS,
    // The screen is the BBS's 80 x 25: what scrolls off is gone, as on a PC.
    scrollback: 0,
    theme: PC_THEME,
    fontFamily: '"DejaVu Sans Mono", "Liberation Mono", "Noto Sans Mono", monospace',
    fontSize: 16,
    // A PC has no bold face: bold is the bright colour, drawn in the same weight.
    drawBoldTextInBrightColors: true,
    fontWeight: 'normal',
    fontWeightBold: 'normal',
    // CP437's line drawing, shades and blocks drawn by xterm.js itself, cell-exact in any font.
    customGlyphs: true,
    // Option-letter is Alt-letter (ESC letter) on a Mac too.
    macOptionIsMeta: true,
    cursorBlink: false,
    convertEol: false,
  });
  const fit = new FitAddon.FitAddon();
  term.loadAddon(fit);

  const stateText = document.getElementById('state');
  const reconnectButton = document.getElementById('reconnect');
  const screen = document.getElementById('screen');
  const encoder = new TextEncoder();

  let socket = null;
  let state = 'connecting';
  let closeReason = '';

  function showState(next, reason) {
    state = next;
    closeReason = reason || '';
    if (next === 'connecting') {
      stateText.textContent = 'connecting…';
    } else if (next === 'connected') {
      stateText.textContent = 'connected';
    } else {
      stateText.textContent = closeReason ? 'disconnected (' + closeReason + ') —' : 'disconnected —';
    }
    stateText.classList.toggle('lost', next === 'disconnected');
    reconnectButton.hidden = next !== 'disconnected';
  }

  function sendFrame(kind, bytes) {
    if (!socket || socket.readyState !== WebSocket.OPEN) return;
    const frame = new Uint8Array(bytes.length + 1);
    frame[0] = kind;
    frame.set(bytes, 1);
    socket.send(frame);
  }

  // Keys in frames of at most MAX_FRAME bytes, each cut between two UTF-8 characters.
  function sendKeys(bytes) {
    let start = 0;
    while (start < bytes.length) {
      let end = Math.min(bytes.length, start + MAX_FRAME - 1);
      while (end < bytes.length && end > start && (bytes[end] & 0xc0) === 0x80) end--;
      sendFrame(KIND_KEYS, bytes.subarray(start, end));
      start = end;
    }
  }

  function sendSize() {
    const c = term.cols;
    const r = term.rows;
    sendFrame(KIND_SIZE, new Uint8Array([c >> 8, c & 0xff, r >> 8, r & 0xff]));
  }

  // Cursor keys, Home and End as the node reads them, in the terminal's normal mode whatever mode
  // the stream left it in (application mode turns ESC [ into ESC O).
  const NORMAL_MODE_KEYS = {
    '\x1bOA': '\x1b[A', '\x1bOB': '\x1b[B', '\x1bOC': '\x1b[C', '\x1bOD': '\x1b[D',
    '\x1bOH': '\x1b[H', '\x1bOF': '\x1b[F',
  };
  term.onData((data) => {
    sendKeys(encoder.encode(NORMAL_MODE_KEYS[data] || data));
  });
  // Bytes xterm.js reports as such (mouse reports in the old encoding): one byte a character.
  term.onBinary((data) => {
    const bytes = new Uint8Array(data.length);
    for (let i = 0; i < data.length; i++) bytes[i] = data.charCodeAt(i) & 0xff;
    sendKeys(bytes);
  });
  term.onResize(sendSize);

  function copyText(text) {
    const fallback = () => document.execCommand('copy');
    if (navigator.clipboard && navigator.clipboard.writeText) {
      navigator.clipboard.writeText(text).catch(fallback);
    } else {
      fallback();
    }
  }

  // Copy and paste with the keys of a terminal window (Ctrl-Shift-C/V, Ctrl-/Shift-Insert), so that
  // Ctrl-C and Ctrl-V still reach the node. Where the page may not read the clipboard (plain HTTP
  // on another host), the browser's own paste goes on into xterm.js.
  term.attachCustomKeyEventHandler((ev) => {
    if (ev.type !== 'keydown') return true;
    const copy = (ev.ctrlKey && ev.shiftKey && ev.code === 'KeyC') ||
                 (ev.ctrlKey && !ev.shiftKey && ev.code === 'Insert');
    const paste = (ev.ctrlKey && ev.shiftKey && ev.code === 'KeyV') ||
                  (ev.shiftKey && !ev.ctrlKey && ev.code === 'Insert');
    if (copy) {
      if (term.hasSelection()) copyText(term.getSelection());
      ev.preventDefault();
      return false;
    }
    if (paste) {
      if (navigator.clipboard && navigator.clipboard.readText) {
        ev.preventDefault();
        navigator.clipboard.readText().then((text) => term.paste(text), () => {});
      }
      return false;
    }
    return true;
  });

  // 80 x 25 always: the font grows or shrinks until that fills the window, as the fit add-on
  // measures it.
  function fitFont() {
    for (let i = 0; i < 4; i++) {
      const dims = fit.proposeDimensions();
      if (!dims || !isFinite(dims.cols) || !isFinite(dims.rows) || dims.cols <= 0 || dims.rows <= 0) return;
      const size = term.options.fontSize;
      const scale = Math.min(dims.cols / COLUMNS, dims.rows / ROWS);
      let next = Math.floor(size * scale);
      next = Math.max(SMALLEST_FONT, Math.min(LARGEST_FONT, next));
      if (next === size) break;
      term.options.fontSize = next;
    }
    if (term.cols !== COLUMNS || term.rows !== ROWS) term.resize(COLUMNS, ROWS);
  }

  // xterm.js's DOM renderer puts its theme and cell sizes into <style> elements of its own, which
  // the page's Content-Security-Policy (style-src 'self') does not apply. Their text goes into a
  // constructed style sheet instead, which the policy allows, each time xterm.js changes it.
  function mirrorTerminalStyles() {
    const sheet = new CSSStyleSheet();
    document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];
    let applied = '';
    const sync = () => {
      const text = Array.from(term.element.querySelectorAll('style'), (s) => s.textContent).join('\n');
      if (text === applied) return;
      applied = text;
      sheet.replaceSync(text);
    };
    new MutationObserver(sync).observe(term.element, { subtree: true, childList: true, characterData: true });
    sync();
  }

  function socketAddress() {
    const url = new URL('ws', window.location.href);
    url.protocol = url.protocol === 'https:' ? 'wss:' : 'ws:';
    url.search = '';
    url.hash = '';
    return url.href;
  }

  function connect() {
    showState('connecting');
    const ws = new WebSocket(socketAddress(), 'bbshost');
    ws.binaryType = 'arraybuffer';
    socket = ws;
    ws.onopen = () => {
      if (socket !== ws) return;
      showState('connected');
      sendSize();
      term.focus();
    };
    ws.onmessage = (ev) => {
      if (socket !== ws || !(ev.data instanceof ArrayBuffer)) return;
      term.write(new Uint8Array(ev.data));
    };
    ws.onclose = (ev) => {
      if (socket !== ws) return;
      socket = null;
      showState('disconnected', ev.reason);
    };
  }

  reconnectButton.addEventListener('click', () => {
    term.reset();
    connect();
  });
  window.addEventListener('resize', fitFont);

  term.open(screen);
  mirrorTerminalStyles();
  fitFont();
  connect();

  // For the end-to-end tests and the bench: the terminal (its buffer through xterm.js's API) and
  // the line's state.
  window.bbs = {
    term,
    state: () => state,
  };
})();
