// The Connect page: draws the address a phone opens as a QR code; a tap on
// one of the PC's other addresses shows that one instead.
import { drawQr } from './qr.js';

const box = document.getElementById('qr');
const address = document.getElementById('address');

function show(url) {
  drawQr(box, url);
  box.dataset.url = url;
  address.href = url;
  address.textContent = url;
}

if (box) {
  show(box.dataset.url);
  for (const b of document.querySelectorAll('#other-addresses button')) {
    b.addEventListener('click', () => show(b.dataset.url));
  }
}
