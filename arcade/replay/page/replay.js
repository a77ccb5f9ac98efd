'use strict';
// Plays a recorded arcade game on a canvas, drawn as a vector monitor would draw it, with the
// player's view over it where the recording holds one.
//
// The frames come deflated and in base64 in the element #replay-frames, in the layout that
// encode_page_data (arcade/replay/replay_data.hpp) writes; #replay-facts holds the game's
// facts, the frames where something happened and the ships lost with what hit them.

// --- The drawing -----------------------------------------------------------------------------
// The display and the player's view are drawn by the script the live page shares
// (watch/page/display.js), which comes before this one.

// Draws frame k of the game.
function drawFrame(context, game, k) {
  const start = game.listStart[k];
  drawList(context, frameWords(game.listWords.subarray(start, game.listStart[k + 1]), game.memory));
}

// Draws what the player believed after taking in frame k, over the frame.
function drawView(context, game, k) {
  drawPlayerView(context, game.view(k), game.expectedHits, game.firstIndex + k, game.facts.view_target_intruder);
}

// --- The frames ----------------------------------------------------------------------------

async function inflate(text) {
  const binary = atob(text.trim());
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
  const stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('deflate'));
  return new Uint8Array(await new Response(stream).arrayBuffer());
}

class ByteReader {
  constructor(bytes) {
    this.data = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    this.at = 0;
  }
  u8() { return this.data.getUint8(this.at++); }
  u16() { const v = this.data.getUint16(this.at, true); this.at += 2; return v; }
  u32() { const v = this.data.getUint32(this.at, true); this.at += 4; return v; }
  i32() { const v = this.data.getInt32(this.at, true); this.at += 4; return v; }
  text(length) {
    let s = '';
    for (let i = 0; i < length; ++i) s += String.fromCharCode(this.u8());
    return s;
  }
}

// Undoes the differences the page's data is written as; see encode_page_data.
function decodeGame(bytes, facts) {
  const read = new ByteReader(bytes);
  if (read.text(4) !== 'arpl') throw new Error('these are not a replay\'s frames');
  const version = read.u32();
  if (version !== 1) throw new Error(`frames of version ${version} cannot be read here`);
  const count = read.u32();
  const firstIndex = read.u32();
  const memory = new Uint16Array(MEMORY_WORDS);
  for (let i = 0; i < MEMORY_WORDS; ++i) memory[i] = read.u16();

  const buttons = new Uint8Array(count);
  for (let k = 0; k < count; ++k) buttons[k] = read.u8();
  const shipsLeft = new Uint8Array(count);
  for (let k = 0; k < count; ++k) shipsLeft[k] = read.u8();
  const score = new Int32Array(count);
  for (let k = 0, total = 0; k < count; ++k) score[k] = total = (total + read.i32()) | 0;

  const listStart = new Uint32Array(count + 1);
  for (let k = 0; k < count; ++k) listStart[k + 1] = listStart[k] + read.u16();
  const listWords = new Uint16Array(listStart[count]);
  for (let k = 0; k < count; ++k) {
    const before = k === 0 ? 0 : listStart[k] - listStart[k - 1];
    for (let i = 0; i < listStart[k + 1] - listStart[k]; ++i) {
      const previous = i < before ? listWords[listStart[k - 1] + i] : 0;
      listWords[listStart[k] + i] = (previous + read.u16()) & 0xffff;
    }
  }

  // The views, column by column, into one row of fields a frame.
  const viewFrames = read.u32();
  const scalarNames = facts.view_fields;
  const trackFields = facts.view_track_fields;
  const fields = scalarNames.length + facts.view_tracks * trackFields;
  const rows = new Int32Array(viewFrames * fields);
  for (let field = 0; field < fields && viewFrames > 0; ++field) {
    for (let k = 0, value = 0; k < viewFrames; ++k) {
      value = (value + read.i32()) | 0;
      rows[k * fields + field] = value;
    }
  }
  const view = (k) => {
    if (k >= viewFrames) return null;
    const row = rows.subarray(k * fields, (k + 1) * fields);
    const v = {};
    scalarNames.forEach((name, i) => { v[name] = row[i]; });
    v.tracks = [];
    for (let slot = 0; slot < facts.view_tracks; ++slot) {
      const at = scalarNames.length + slot * trackFields;
      const life = row[at];
      if (life === 0) continue;
      v.tracks.push({ slot, life, size_class: row[at + 1], x: row[at + 2], y: row[at + 3],
                      vx: row[at + 4], vy: row[at + 5] });
    }
    return v;
  };
  const expectedHits = [];
  for (let k = 0; k < viewFrames; ++k) {
    const v = view(k);
    if (v.present && v.expects_hit) {
      expectedHits.push({ decided: firstIndex + k, hitFrame: v.hit_frame, x: v.hit_x, y: v.hit_y });
    }
  }
  return { facts, count, firstIndex, memory, buttons, shipsLeft, score, listStart, listWords,
           view, hasViews: viewFrames > 0, expectedHits };
}

// --- The player ------------------------------------------------------------------------------

const SPEEDS = [0.25, 0.5, 1, 2, 4, 8];
const FRAMES_PER_SECOND = 60;
const MARK_COLOURS = { ship_lost: '#ff5a5a', wave: '#5aa8ff', intruder: '#ffc24a' };
// What the player's own recording adds, beneath the game's marks.
const SIDE_COLOURS = { missing: '#8a8f99', late: '#c07bff', out_of_order: '#4ad6c8', parted: '#ff4fd8' };
const LOSS_NOTICE_FRAMES = 90;  // how long the screen names what hit the ship
const MARK_REACH = 5;           // CSS pixels: a click this near a loss's mark goes to the loss

// The address names the frame shown: #frame=N, with &view for the player's view and &play.
function readAddress() {
  const words = new Map();
  for (const part of location.hash.replace(/^#/, '').split('&')) {
    const [key, value] = part.split('=');
    if (key) words.set(key, value ?? '');
  }
  const frame = Number.parseInt(words.get('frame'), 10);
  return { frame: Number.isFinite(frame) ? frame : null, view: words.has('view'), play: words.has('play') };
}

class Replay {
  constructor(game, ui) {
    this.game = game;
    this.ui = ui;
    this.context = ui.screen.getContext('2d');
    this.k = 0;
    this.playing = false;
    this.speed = 1;
    this.overlay = false;
    this.carry = 0;
    this.lastTime = null;
    ui.scrub.min = game.firstIndex;
    ui.scrub.max = game.firstIndex + game.count - 1;
    ui.frameLast.textContent = game.firstIndex + game.count - 1;
    // The recorded losses in frame order; none in a recording from before they were recorded.
    this.losses = [...(game.facts.losses ?? [])].sort((a, b) => a.frame - b.frame);
    // From the player's own recording: frames that never came, came late or out of order,
    // where its belief parted from the game (spans [first, last(, why)]).
    this.side = game.facts.player_side ?? null;
    if (!game.hasViews) {
      ui.overlay.disabled = true;
      ui.overlay.title = 'this recording holds the game alone (arcade-match --record holds the player\'s view)';
    }
    this.drawMarks();
  }

  get frame() { return this.game.firstIndex + this.k; }

  show(k) {
    this.k = Math.max(0, Math.min(this.game.count - 1, k));
    drawFrame(this.context, this.game, this.k);
    if (this.overlay) drawView(this.context, this.game, this.k);
    const ui = this.ui;
    ui.frameNumber.textContent = this.frame;
    ui.score.textContent = this.game.score[this.k];
    ui.ships.textContent = this.game.shipsLeft[this.k];
    ui.scrub.value = this.frame;
    ui.frameNote.textContent = this.frameNote();
    ui.frameNote.classList.toggle('off', ui.frameNote.textContent === '');
    const loss = this.lossShown();
    ui.lossNotice.textContent = loss ? `ship lost: ${loss.cause}` : '';
    ui.lossNotice.classList.toggle('off', !loss);
    for (const lamp of ui.lamps) {
      lamp.classList.toggle('on', (this.game.buttons[this.k] & Number(lamp.dataset.button)) !== 0);
    }
  }

  showFrame(frame) { this.show(frame - this.game.firstIndex); }

  // What the player's recording says of this frame, if anything.
  frameNote() {
    const side = this.side;
    if (!side) return '';
    const frame = this.frame;
    const within = (spans) => spans.find((span) => span[0] <= frame && frame <= span[1]);
    const notes = [];
    if (within(side.missing)) notes.push('this frame never came to the player');
    if (side.late.includes(frame)) notes.push('came late');
    if (side.out_of_order.includes(frame)) notes.push('came out of order');
    if (side.outbid.includes(frame)) notes.push('the second thread\'s command');
    const parted = within(side.parted);
    if (parted) notes.push(`parted: ${parted[2]}`);
    return notes.join('; ');
  }

  // The latest loss in this frame or the LOSS_NOTICE_FRAMES - 1 before it, if any.
  lossShown() {
    let shown = null;
    for (const loss of this.losses) {
      if (loss.frame > this.frame) break;
      if (this.frame - loss.frame < LOSS_NOTICE_FRAMES) shown = loss;
    }
    return shown;
  }

  // The timeline's x of a frame, in the marks canvas's pixels.
  markX(frame) {
    const span = Math.max(1, this.game.count - 1);
    return Math.round((frame - this.game.firstIndex) / span * (this.ui.marks.width - 2));
  }

  // The frame of the ship lost whose mark is nearest to a point of the timeline, if it is
  // within reach; otherwise null.
  lossNear(clientX) {
    const box = this.ui.marks.getBoundingClientRect();
    const x = (clientX - box.left) / box.width * this.ui.marks.width;
    const reach = MARK_REACH * this.ui.marks.width / box.width;
    let nearest = null;
    for (const frame of this.game.facts.markers.ship_lost) {
      const distance = Math.abs(this.markX(frame) + 1 - x);
      if (distance <= reach && (nearest === null || distance < nearest.distance)) nearest = { frame, distance };
    }
    return nearest?.frame ?? null;
  }

  // Writes the frame into the address without adding to the history.
  remember() {
    let address = `#frame=${this.frame}`;
    if (this.overlay) address += '&view';
    if (this.playing) address += '&play';
    history.replaceState(null, '', address);
  }

  step(frames) {
    this.pause();
    this.show(this.k + frames);
    this.remember();
  }

  play() {
    if (this.playing) return;
    if (this.k === this.game.count - 1) this.show(0);
    this.playing = true;
    this.carry = 0;
    this.lastTime = null;
    this.ui.play.textContent = 'pause';
    this.remember();
    requestAnimationFrame((time) => this.tick(time));
  }

  pause() {
    if (!this.playing) return;
    this.playing = false;
    this.ui.play.textContent = 'play';
    this.remember();
  }

  toggle() { if (this.playing) this.pause(); else this.play(); }

  tick(time) {
    if (!this.playing) return;
    if (this.lastTime !== null) {
      // A long gap (a hidden tab) is not made up for.
      this.carry += Math.min(time - this.lastTime, 250) / 1000 * FRAMES_PER_SECOND * this.speed;
    }
    this.lastTime = time;
    const whole = Math.floor(this.carry);
    if (whole > 0) {
      this.carry -= whole;
      this.show(this.k + whole);
      if (this.k === this.game.count - 1) {
        this.pause();
        return;
      }
    }
    requestAnimationFrame((t) => this.tick(t));
  }

  setSpeed(speed) {
    this.speed = speed;
    this.ui.speed.value = String(speed);
  }

  changeSpeed(steps) {
    const at = SPEEDS.indexOf(this.speed);
    this.setSpeed(SPEEDS[Math.max(0, Math.min(SPEEDS.length - 1, at + steps))]);
  }

  setOverlay(on) {
    this.overlay = on && this.game.hasViews;
    this.ui.overlay.setAttribute('aria-pressed', String(this.overlay));
    this.ui.viewLegend.classList.toggle('off', !this.overlay);
    this.show(this.k);
    this.remember();
  }

  // The next (or, going back, the previous) frame in which a ship was lost.
  jumpToLoss(forward) {
    const losses = this.game.facts.markers.ship_lost;
    const found = forward ? losses.find((f) => f > this.frame)
                          : [...losses].reverse().find((f) => f < this.frame);
    if (found === undefined) return;
    this.pause();
    this.showFrame(found);
    this.remember();
  }

  drawMarks() {
    const canvas = this.ui.marks;
    const context = canvas.getContext('2d');
    context.clearRect(0, 0, canvas.width, canvas.height);
    const rows = { wave: [0, 5], intruder: [5, 5], ship_lost: [10, 6] };
    for (const [kind, frames] of Object.entries(this.game.facts.markers)) {
      context.fillStyle = MARK_COLOURS[kind] ?? '#888';
      const [top, height] = rows[kind] ?? [0, 16];
      for (const frame of frames) context.fillRect(this.markX(frame), top, 2, height);
    }
    const side = this.side;
    if (!side) return;
    const spans = (list, colour, top, height) => {
      context.fillStyle = colour;
      for (const [first, last] of list) {
        const x = this.markX(first);
        context.fillRect(x, top, Math.max(2, this.markX(last) - x + 2), height);
      }
    };
    spans(side.missing, SIDE_COLOURS.missing, 16, 8);
    spans(side.parted, SIDE_COLOURS.parted, 20, 4);
    for (const [kind, top] of [['late', 16], ['out_of_order', 16]]) {
      context.fillStyle = SIDE_COLOURS[kind];
      for (const frame of side[kind]) context.fillRect(this.markX(frame), top, 2, 4);
    }
  }

  bind() {
    const ui = this.ui;
    ui.play.addEventListener('click', () => this.toggle());
    ui.back.addEventListener('click', () => this.step(-1));
    ui.forward.addEventListener('click', () => this.step(1));
    ui.speed.addEventListener('change', () => this.setSpeed(Number(ui.speed.value)));
    ui.overlay.addEventListener('click', () => this.setOverlay(!this.overlay));
    ui.nextLoss.addEventListener('click', () => this.jumpToLoss(true));
    ui.scrub.addEventListener('input', () => {
      this.pause();
      this.showFrame(Number(ui.scrub.value));
      this.remember();
    });
    ui.marks.addEventListener('click', (event) => {
      const box = ui.marks.getBoundingClientRect();
      const share = (event.clientX - box.left) / box.width;
      const loss = this.lossNear(event.clientX);
      this.pause();
      if (loss !== null) this.showFrame(loss);
      else this.show(Math.round(share * (this.game.count - 1)));
      this.remember();
    });
    ui.marks.addEventListener('mousemove', (event) => {
      const frame = this.lossNear(event.clientX);
      const cause = this.losses.find((loss) => loss.frame === frame)?.cause;
      ui.marks.title = frame === null ? '' : `frame ${frame}: ship lost${cause ? `: ${cause}` : ''}`;
    });
    // Keys act on the replay wherever the focus is; the controls take none of them.
    window.addEventListener('keydown', (event) => {
      if (event.ctrlKey || event.altKey || event.metaKey) return;
      const seconds = event.shiftKey ? FRAMES_PER_SECOND : 1;
      const actions = {
        ' ': () => this.toggle(),
        ArrowLeft: () => this.step(-seconds),
        ArrowRight: () => this.step(seconds),
        Home: () => this.step(-this.game.count),
        End: () => this.step(this.game.count),
        '[': () => this.changeSpeed(-1),
        ']': () => this.changeSpeed(1),
        o: () => this.setOverlay(!this.overlay),
        O: () => this.setOverlay(!this.overlay),
        n: () => this.jumpToLoss(true),
        N: () => this.jumpToLoss(false),
      };
      const action = actions[event.key];
      if (!action) return;
      event.preventDefault();
      event.stopPropagation();
      action();
    }, true);
    window.addEventListener('hashchange', () => {
      const address = readAddress();
      if (address.frame !== null && address.frame !== this.frame) this.showFrame(address.frame);
    });
  }
}

function describe(facts) {
  const parts = [`game ${facts.game}`, `seed ${facts.seed}`];
  if (facts.player) parts.push(`player ${facts.player}`);
  const side = facts.player_side;
  if (side?.alone) parts.push(`as the player saw it${side.server ? ` at ${side.server}` : ''}`);
  else if (side) parts.push('with what the player believed');
  parts.push(`${facts.frames} frames`, facts.end);
  return parts.join(', ');
}

// The player's recording in a line: what came, what it sent, what it left out.
function describeSide(side) {
  const count = (spans) => spans.reduce((sum, [first, last]) => sum + last - first + 1, 0);
  const parts = [`${count(side.missing)} frames never came`, `${side.late.length} late`,
                 `${side.out_of_order.length} out of order`];
  const keys = Object.entries(side.keys).filter(([, n]) => n > 0).map(([kind, n]) => `${n} ${kind}`);
  parts.push(`keys sent: ${keys.join(', ') || 'none'}`);
  if (!side.alone) parts.push(`${count(side.parted)} frames where the player believed otherwise`);
  const left = Object.entries(side.left_out).filter(([, n]) => n > 0).map(([what, n]) => `${n} ${what}`);
  if (left.length) parts.push(`left out of the recording: ${left.join(', ')}`);
  if (side.cut_short) parts.push('the recording ends cut short');
  return parts.join(', ');
}

async function start() {
  const ui = {
    screen: document.getElementById('screen'),
    marks: document.getElementById('marks'),
    scrub: document.getElementById('scrub'),
    back: document.getElementById('back'),
    play: document.getElementById('play'),
    forward: document.getElementById('forward'),
    speed: document.getElementById('speed'),
    frameNumber: document.getElementById('frame-number'),
    frameLast: document.getElementById('frame-last'),
    score: document.getElementById('score'),
    ships: document.getElementById('ships'),
    lamps: [...document.querySelectorAll('.lamp')],
    overlay: document.getElementById('overlay'),
    nextLoss: document.getElementById('next-loss'),
    lossNotice: document.getElementById('loss-notice'),
    frameNote: document.getElementById('frame-note'),
    viewLegend: document.getElementById('view-legend'),
    status: document.getElementById('status'),
    title: document.getElementById('title'),
  };
  try {
    const facts = JSON.parse(document.getElementById('replay-facts').textContent);
    ui.title.textContent = `Arcade replay: ${describe(facts)}`;
    document.title = `Replay: game ${facts.game}, seed ${facts.seed}`;
    const game = decodeGame(await inflate(document.getElementById('replay-frames').textContent), facts);
    const replay = new Replay(game, ui);
    replay.bind();
    const address = readAddress();
    replay.showFrame(address.frame ?? game.firstIndex);
    if (address.view) replay.setOverlay(true);
    ui.status.textContent = game.hasViews ? 'with the player\'s view (o)' : 'the game alone';
    document.querySelector('.player-only').classList.toggle('off', !facts.player_side);
    if (facts.player_side) ui.status.textContent += `; ${describeSide(facts.player_side)}`;
    window.replay = replay;  // for a look from the browser's console
    document.body.dataset.state = 'ready';
    if (address.play) replay.play();
  } catch (error) {
    ui.status.textContent = `This replay cannot be shown: ${error.message}`;
    document.body.dataset.state = 'failed';
    throw error;
  }
}

start();
