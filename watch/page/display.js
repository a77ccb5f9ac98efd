'use strict';
// The drawing of the game's vector display and of the player's view over it, shared by the
// replay page (arcade/replay/page/replay.js) and the live page (watch/page/live.js). It knows
// neither page: each hands it a frame as a function that reads the vector memory, and a view
// as a plain object.
//
// A frame's display list runs through a small interpreter of the vector instructions that
// follows calls into the shapes (the vector memory the page carries) and applies the scales,
// as the beam of a vector monitor would; the lines it draws are stroked bright and thin with a
// soft glow on black.

// --- The display ---------------------------------------------------------------------------

// Display units: x 0..1023 to the right, y upwards; the play field covers y 128..895, which
// fills the 1024 x 768 canvas.
const DISPLAY_TOP = 895;
const LIST_WORDS = 512;       // the display list's part of the vector memory
const MEMORY_WORDS = 4096;
const MOST_INSTRUCTIONS = 4096;
const MOST_CALL_DEPTH = 8;
const JUMP_FIRST_BUFFER = 0xe001;
const JUMP_SECOND_BUFFER = 0xe201;

const canvasX = (x) => x;
const canvasY = (y) => DISPLAY_TOP - y;

// A 10-bit size with its sign in bit 10.
function signedSize(word) {
  const size = word & 0x3ff;
  return (word & 0x400) ? -size : size;
}

// The word reader of a frame: its display list (words 0..511, zero past its end) in front of
// the vector memory behind it.
function frameWords(list, memory) {
  return (address) => {
    address &= 0xfff;
    if (address < LIST_WORDS) return address < list.length ? list[address] : 0;
    return memory[address];
  };
}

// Runs a frame's list from word 0, following calls and returns, and hands each visible vector
// to draw(x0, y0, x1, y1, brightness) in display units; a visible vector of length zero is a
// dot. Stops at a halt, a return from the list itself, a jump other than the two that open a
// frame, or after 4096 instructions.
function traceList(wordAt, draw) {
  const stack = [];
  let pc = 0;
  let x = 0;
  let y = 0;
  let exponent = 16;  // 16 for global scale 0, else the scale itself
  const move = (dx, dy, brightness) => {
    if (brightness !== 0) draw(x, y, x + dx, y + dy, brightness);
    x += dx;
    y += dy;
  };
  for (let executed = 0; executed < MOST_INSTRUCTIONS; ++executed) {
    const w1 = wordAt(pc++);
    const opcode = w1 >> 12;
    if (opcode <= 9) {
      // Long vector: (dx, dy) * 2^(opcode + e - 28) display units.
      const w2 = wordAt(pc++);
      const unit = 2 ** (opcode + exponent - 28);
      move(signedSize(w2) * unit, signedSize(w1) * unit, w2 >> 12);
    } else if (opcode === 0xa) {
      const w2 = wordAt(pc++);
      y = w1 & 0x3ff;
      x = w2 & 0x3ff;
      const scale = w2 >> 12;
      exponent = scale === 0 ? 16 : scale;
    } else if (opcode === 0xb) {
      break;
    } else if (opcode === 0xc) {
      if (stack.length === MOST_CALL_DEPTH) break;
      stack.push(pc);
      pc = w1 & 0xfff;
    } else if (opcode === 0xd) {
      if (stack.length === 0) break;
      pc = stack.pop();
    } else if (opcode === 0xe) {
      if (w1 !== JUMP_FIRST_BUFFER && w1 !== JUMP_SECOND_BUFFER) break;
    } else {
      // Short vector: (dx, dy) * 2^(e - 14) display units, sizes 0..7.
      const unit = 2 ** (exponent - 14);
      const dy = ((w1 >> 8) & 7) * ((w1 & 0x800) ? -1 : 1);
      const dx = (w1 & 7) * ((w1 & 0x8) ? -1 : 1);
      move(dx * unit, dy * unit, (w1 >> 4) & 0xf);
    }
  }
}

// Draws a frame: the lines grouped by brightness, each group stroked three times, two wide
// faint halos and a thin bright core, added up as light adds up on the tube. (Wide strokes
// make the glow; a blur would cost far more on a browser that draws without a GPU.)
const HALOS = [
  { width: 7, alpha: 0.07, colour: '110, 170, 255' },
  { width: 3.5, alpha: 0.18, colour: '130, 185, 255' },
  { width: 1.3, alpha: 1, colour: '235, 245, 255' },
];

function drawList(context, wordAt) {
  const { width, height } = context.canvas;
  context.globalCompositeOperation = 'source-over';
  context.fillStyle = '#000';
  context.fillRect(0, 0, width, height);

  const groups = [];
  traceList(wordAt, (x0, y0, x1, y1, brightness) => {
    let group = groups[brightness];
    if (!group) group = groups[brightness] = { lines: new Path2D(), dots: new Path2D() };
    // A dot is a stroke a hundredth of a unit long: its round caps make it a disc, a little
    // wider than a line so that it shows. (Of length zero it would vanish where it is a
    // group's only dot: a browser may pass over a path whose bounds are empty.)
    const dot = x0 === x1 && y0 === y1;
    const path = dot ? group.dots : group.lines;
    path.moveTo(canvasX(x0), canvasY(y0));
    path.lineTo(canvasX(x1) + (dot ? 0.01 : 0), canvasY(y1));
  });

  context.globalCompositeOperation = 'lighter';
  context.lineCap = 'round';
  context.lineJoin = 'round';
  for (const halo of HALOS) {
    groups.forEach((group, brightness) => {
      if (!group) return;
      const level = 0.35 + 0.65 * brightness / 15;
      context.strokeStyle = `rgba(${halo.colour}, ${halo.alpha * level})`;
      context.lineWidth = halo.width;
      context.stroke(group.lines);
      context.lineWidth = halo.width + 1.5;
      context.stroke(group.dots);
    });
  }
  context.globalCompositeOperation = 'source-over';
}

// --- The player's view -----------------------------------------------------------------

const VIEW_COLOUR = '#ffb040';
const THREAT_COLOUR = '#ff5a5a';
const VIEW_TARGET_INTRUDER = 27;  // the target that is the intruder, not a track

const fineToDisplayX = (x) => x / 8;
const fineToDisplayY = (y) => y / 8 + 128;
// Ring radius by size class (display units): the rock's outline fits inside.
const TARGET_RING = [11, 18, 32];

// Draws what the player believed after taking in a frame, over the frame: its tracks with a
// velocity tick, its ship, the target ringed and the hits it expects of shots in flight.
// The view holds the recorded view's fields by name and its tracks as a list of
// { slot, life, size_class, x, y, vx, vy }; each expected hit is { decided, hitFrame, x, y }
// (frames in the view's numbers), drawn from its decision up to `frame`, the frame shown.
// intruderTarget is the target number that means the intruder.
function drawPlayerView(context, view, expectedHits, frame, intruderTarget = VIEW_TARGET_INTRUDER) {
  if (!view || !view.present) return;
  context.save();
  context.globalCompositeOperation = 'source-over';
  context.lineWidth = 1.2;
  context.strokeStyle = context.fillStyle = VIEW_COLOUR;
  context.font = '11px system-ui, sans-serif';

  const mark = (fineX, fineY) => [canvasX(fineToDisplayX(fineX)), canvasY(fineToDisplayY(fineY))];
  for (const track of view.tracks) {
    const [x, y] = mark(track.x, track.y);
    context.globalAlpha = track.life === 100 ? 1 : 0.45;
    context.beginPath();
    context.moveTo(x - 4, y); context.lineTo(x + 4, y);
    context.moveTo(x, y - 4); context.lineTo(x, y + 4);
    if (track.life === 100) {
      // Where it will be 8 frames on: vx fine units a frame are vx display units in 8.
      context.moveTo(x, y);
      context.lineTo(x + track.vx, y - track.vy);
    }
    context.stroke();
  }
  context.globalAlpha = 1;

  if (view.ship_tracked) {
    const [x, y] = mark(view.ship_x, view.ship_y);
    context.beginPath();
    context.moveTo(x, y - 6); context.lineTo(x + 6, y); context.lineTo(x, y + 6); context.lineTo(x - 6, y);
    context.closePath();
    // The headings it can have: 256 to the turn, 0 along +x, 64 along +y.
    for (const heading of [view.heading_min, view.heading_max]) {
      const angle = heading / 256 * 2 * Math.PI;
      context.moveTo(x, y);
      context.lineTo(x + 16 * Math.cos(angle), y - 16 * Math.sin(angle));
    }
    // Velocity over 32 frames: 1/256 fine unit a frame, 8 fine units to a display unit.
    context.moveTo(x, y);
    context.lineTo(x + view.ship_vx / 64, y - view.ship_vy / 64);
    context.stroke();
  }

  if (view.intruder_visible) {
    const [x, y] = mark(view.intruder_x, view.intruder_y);
    context.strokeRect(x - 5, y - 4, 10, 8);
    context.beginPath();
    context.moveTo(x, y);
    context.lineTo(x + view.intruder_dx, y - view.intruder_dy);
    context.stroke();
  }

  // A decision that fires drops its target for the frame after (its next shot is two frames
  // off): ring the target it fired at then.
  const target = view.has_target ? view.target : view.expects_hit ? view.hit_target : null;
  if (target !== null) {
    let ring = null;
    if (target === intruderTarget) {
      if (view.intruder_visible) ring = [...mark(view.intruder_x, view.intruder_y), 20];
    } else {
      const track = view.tracks.find((t) => t.slot === target);
      if (track) ring = [...mark(track.x, track.y), TARGET_RING[track.size_class] ?? 11];
    }
    if (ring) {
      context.strokeStyle = view.has_target && view.target_urgency > 0 ? THREAT_COLOUR : VIEW_COLOUR;
      context.lineWidth = 1.6;
      context.beginPath();
      context.arc(ring[0], ring[1], ring[2], 0, 2 * Math.PI);
      context.stroke();
    }
  }

  // The shots fired and still expected to hit: from the decision to the last frame the shot
  // is seen in, an x where it should then be, with the frames still to go.
  context.strokeStyle = context.fillStyle = VIEW_COLOUR;
  context.lineWidth = 1.4;
  for (const hit of expectedHits) {
    if (hit.decided > frame || hit.hitFrame <= frame) continue;
    const [x, y] = mark(hit.x, hit.y);
    context.beginPath();
    context.moveTo(x - 5, y - 5); context.lineTo(x + 5, y + 5);
    context.moveTo(x - 5, y + 5); context.lineTo(x + 5, y - 5);
    context.stroke();
    context.fillText(String(hit.hitFrame - 1 - frame), x + 7, y - 6);
  }
  context.restore();
}
