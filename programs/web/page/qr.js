// Draws a text as a QR code: an SVG built with DOM calls, since the page's
// policy lets no markup or style in from a string. The encoder is the
// qrcode-generator library, served beside this file.
import qrcode from './qrcode.js';

const QUIET_CELLS = 4;   // the blank border a camera needs around the code

qrcode.stringToBytes = qrcode.stringToBytesFuncs['UTF-8'];

// Replaces the container's content with the code; returns the <svg>. Its
// size comes from the page's CSS (it scales: the viewBox counts cells).
export function drawQr(container, text) {
  const qr = qrcode(0, 'M');
  qr.addData(text);
  qr.make();
  const cells = qr.getModuleCount();
  const side = cells + 2 * QUIET_CELLS;
  let path = '';
  for (let row = 0; row < cells; row++) {
    for (let col = 0; col < cells; col++) {
      if (qr.isDark(row, col)) path += `M${col + QUIET_CELLS} ${row + QUIET_CELLS}h1v1h-1z`;
    }
  }
  const ns = 'http://www.w3.org/2000/svg';
  const svg = document.createElementNS(ns, 'svg');
  svg.setAttribute('viewBox', `0 0 ${side} ${side}`);
  svg.setAttribute('shape-rendering', 'crispEdges');
  svg.setAttribute('role', 'img');
  svg.setAttribute('aria-label', `QR code: ${text}`);
  svg.classList.add('qr');
  const paper = document.createElementNS(ns, 'rect');
  paper.setAttribute('width', side);
  paper.setAttribute('height', side);
  paper.setAttribute('fill', '#fff');
  const ink = document.createElementNS(ns, 'path');
  ink.setAttribute('d', path);
  ink.setAttribute('fill', '#000');
  svg.append(paper, ink);
  container.replaceChildren(svg);
  return svg;
}
