'use strict';
// Draws the game as it is played, from the feed at /feed: a WebSocket whose first message is
// the shapes (the vector memory the display lists call into) and each later one the newest
// frame, with what the side that sends it knows of it. The bytes are described in
// watch/feed.hpp. The drawing is display.js's, the replay page's too.
//
// The page draws the newest frame at each of the browser's animation frames; frames the feed
// sends faster than that are passed over, as are those the server of the feed did not send
// because this page was still busy with one (it counts them for the page: "skipped").

const FEED_VERSION = 1;
const KIND_SHAPES = 1;
const KIND_FRAME = 2;
const SIDE_SERVER = 1;
const DATAGRAM_BYTES = 1026;  // the display list's 1024 bytes, the frame number, the ping echo
const SHIPS_UNKNOWN = -1;
const ROUND_TRIP_UNKNOWN = -1;
const MOST_EXPECTED_HITS = 64;

class FeedReader {
  constructor(buffer) {
    this.data = new DataView(buffer);
    this.at = 0;
  }
  u8() { return this.data.getUint8(this.at++); }
  i8() { return this.data.getInt8(this.at++); }
  u16() { const v = this.data.getUint16(this.at, true); this.at += 2; return v; }
  i16() { const v = this.data.getInt16(this.at, true); this.at += 2; return v; }
  u32() { const v = this.data.getUint32(this.at, true); this.at += 4; return v; }
  i32() { const v = this.data.getInt32(this.at, true); this.at += 4; return v; }
  words(count) {
    const words = new Uint16Array(count);
    for (let i = 0; i < count; ++i) words[i] = this.u16();
    return words;
  }
  text() {
    const length = this.u8();
    const bytes = new Uint8Array(this.data.buffer, this.at, length);
    this.at += length;
    return new TextDecoder().decode(bytes);
  }
}

function readShapes(read) {
  const version = read.u8();
  if (version !== FEED_VERSION) throw new Error(`a feed of version ${version} cannot be read here`);
  const side = read.u8();
  const fps = read.u16();
  const memory = read.words(MEMORY_WORDS);
  return { side, fps, memory, server: read.text() };
}

// The view as the recording writes it, with the names the drawing knows.
function readView(read) {
  const v = { present: true };
  v.frame = read.u32();
  v.ship_tracked = read.u8() !== 0;
  v.ship_x = read.i32(); v.ship_y = read.i32(); v.ship_vx = read.i32(); v.ship_vy = read.i32();
  v.heading_min = read.u8(); v.heading_max = read.u8();
  v.intruder_visible = read.u8() !== 0;
  v.intruder_x = read.i32(); v.intruder_y = read.i32(); v.intruder_dx = read.i32(); v.intruder_dy = read.i32();
  v.has_target = read.u8() !== 0;
  v.target = read.u8();
  v.target_urgency = read.i32();
  v.expects_hit = read.u8() !== 0;
  v.fire_frame = read.u32();
  v.hit_frame = read.u32();
  v.hit_target = read.u8();
  v.hit_x = read.i32(); v.hit_y = read.i32();
  v.tracks = [];
  for (let count = read.u8(); count > 0; --count) {
    v.tracks.push({ slot: read.u8(), life: read.i8(), size_class: read.u8(),
                    x: read.i32(), y: read.i32(), vx: read.i32(), vy: read.i32() });
  }
  return v;
}

function readFrame(read) {
  const f = {};
  f.frame = read.u32();
  f.skipped = read.u32();
  f.keys = read.u8();
  f.score = read.i32();
  f.ships = read.i16();
  f.late = read.u32();
  f.missing = read.u32();
  f.roundTrip = read.i32();
  const list = new Uint16Array(LIST_WORDS);
  for (let i = 0; i < LIST_WORDS; ++i) list[i] = read.u16();
  f.list = list;
  f.number = read.u8();
  f.echo = read.u8();
  f.view = read.u8() !== 0 ? readView(read) : null;
  return f;
}

class Live {
  constructor(ui) {
    this.ui = ui;
    this.context = ui.screen.getContext('2d');
    this.shapes = null;
    this.newest = null;   // the newest frame come
    this.shown = null;    // the frame on the screen
    this.held = false;
    this.overlay = false;
    this.drawPending = false;
    this.expectedHits = [];
  }

  take(buffer) {
    const read = new FeedReader(buffer);
    const kind = read.u8();
    if (kind === KIND_SHAPES) {
      this.shapes = readShapes(read);
      const who = this.shapes.side === SIDE_SERVER ? 'as the server runs it' : 'as the player sees it';
      this.ui.title.textContent = `Live: the game at ${this.shapes.server}, ${who}`;
      document.title = `Live: ${this.shapes.server}`;
      if (this.shapes.side === SIDE_SERVER) {
        this.ui.overlay.disabled = true;
        this.ui.overlay.title = 'the server\'s page shows the game alone';
        this.ui.path.classList.add('off');
      }
      this.setStatus();
      return;
    }
    if (kind !== KIND_FRAME || !this.shapes) return;
    const frame = readFrame(read);
    if (this.newest && frame.frame <= this.newest.frame) return;
    this.newest = frame;
    const view = frame.view;
    if (view && view.expects_hit) {
      this.expectedHits.push({ decided: view.frame, hitFrame: view.hit_frame, x: view.hit_x, y: view.hit_y });
    }
    this.expectedHits = this.expectedHits.filter((hit) => hit.hitFrame > frame.frame).slice(-MOST_EXPECTED_HITS);
    this.ui.skipped.textContent = frame.skipped;
    if (document.body.dataset.state !== 'watching') {
      document.body.dataset.state = 'watching';
      this.setStatus();
    }
    if (!this.held) this.drawSoon();
  }

  drawSoon() {
    if (this.drawPending) return;
    this.drawPending = true;
    requestAnimationFrame(() => {
      this.drawPending = false;
      if (!this.held) this.show(this.newest);
    });
  }

  show(frame) {
    if (!frame) return;
    this.shown = frame;
    drawList(this.context, frameWords(frame.list, this.shapes.memory));
    if (this.overlay) drawPlayerView(this.context, frame.view, this.expectedHits, frame.frame);
    const ui = this.ui;
    ui.frameNumber.textContent = frame.frame;
    ui.score.textContent = frame.score;
    ui.ships.textContent = frame.ships === SHIPS_UNKNOWN ? '?' : frame.ships;
    ui.late.textContent = frame.late;
    ui.missing.textContent = frame.missing;
    ui.roundTrip.textContent = frame.roundTrip === ROUND_TRIP_UNKNOWN ? '-' : `${(frame.roundTrip / 1000).toFixed(1)} ms`;
    for (const lamp of ui.lamps) lamp.classList.toggle('on', (frame.keys & Number(lamp.dataset.button)) !== 0);
    document.body.dataset.frame = String(frame.frame);
    document.body.dataset.number = String(frame.number);  // the datagram's own frame number, 8 bits
    document.body.dataset.view = frame.view ? 'true' : 'false';
  }

  setStatus(text) {
    if (text) {
      this.ui.status.textContent = text;
      return;
    }
    const parts = [];
    if (this.shapes) parts.push(`${this.shapes.fps} frames a second`);
    if (this.held && this.shown) parts.push(`held at frame ${this.shown.frame} (space goes on)`);
    this.ui.status.textContent = parts.join('; ');
  }

  setHeld(held) {
    this.held = held;
    this.ui.hold.setAttribute('aria-pressed', String(held));
    this.ui.hold.textContent = held ? 'go on' : 'hold';
    document.body.dataset.held = String(held);
    if (!held) this.drawSoon();
    this.setStatus();
  }

  setOverlay(on) {
    this.overlay = on && !this.ui.overlay.disabled;
    this.ui.overlay.setAttribute('aria-pressed', String(this.overlay));
    this.ui.viewLegend.classList.toggle('off', !this.overlay);
    if (this.shown) this.show(this.shown);
  }

  ended(why) {
    document.body.dataset.state = why ? 'failed' : 'ended';
    this.setStatus(why ? `The feed cannot be shown: ${why}` :
      `The game's feed has ended${this.shown ? ` at frame ${this.shown.frame}` : ''}.`);
  }

  bind() {
    const ui = this.ui;
    ui.hold.addEventListener('click', () => this.setHeld(!this.held));
    ui.overlay.addEventListener('click', () => this.setOverlay(!this.overlay));
    window.addEventListener('keydown', (event) => {
      if (event.ctrlKey || event.altKey || event.metaKey) return;
      const actions = {
        ' ': () => this.setHeld(!this.held),
        o: () => this.setOverlay(!this.overlay),
        O: () => this.setOverlay(!this.overlay),
      };
      const action = actions[event.key];
      if (!action) return;
      event.preventDefault();
      event.stopPropagation();
      action();
    }, true);
  }
}

function start() {
  const ui = {
    screen: document.getElementById('screen'),
    title: document.getElementById('title'),
    status: document.getElementById('status'),
    hold: document.getElementById('hold'),
    frameNumber: document.getElementById('frame-number'),
    score: document.getElementById('score'),
    ships: document.getElementById('ships'),
    lamps: [...document.querySelectorAll('.lamp')],
    overlay: document.getElementById('overlay'),
    path: document.getElementById('path'),
    late: document.getElementById('late'),
    missing: document.getElementById('missing'),
    roundTrip: document.getElementById('round-trip'),
    skipped: document.getElementById('skipped'),
    viewLegend: document.getElementById('view-legend'),
  };
  const live = new Live(ui);
  live.bind();
  window.live = live;  // for a look from the browser's console
  const scheme = location.protocol === 'https:' ? 'wss:' : 'ws:';
  const socket = new WebSocket(`${scheme}//${location.host}/feed`);
  socket.binaryType = 'arraybuffer';
  let failed = null;
  socket.onmessage = (event) => {
    try {
      live.take(event.data);
    } catch (error) {
      failed = error.message;
      socket.close();
    }
  };
  socket.onclose = (event) => {
    if (!failed && event.code !== 1000 && event.code !== 1005 && !live.shown) {
      failed = event.reason || 'the feed could not be opened (at most 8 watch at a time)';
    }
    live.ended(failed);
  };
}

start();
