'use strict';
// The feed's frame numbers, until the page draws the frames.
const socket = new WebSocket('ws://' + location.host + '/feed');
socket.binaryType = 'arraybuffer';
socket.onmessage = (event) => {
  const data = new DataView(event.data);
  if (data.getUint8(0) !== 2) return;
  const frame = data.getUint32(1, true);
  document.getElementById('frame-number').textContent = String(frame);
  document.body.dataset.state = 'watching';
  document.body.dataset.frame = String(frame);
};
socket.onclose = () => { document.body.dataset.state = 'ended'; };
