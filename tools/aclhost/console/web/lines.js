// A received line for the page: key/value pairs when it has the quoted-pairs shape, else raw.
// The server has already shown control bytes and invalid UTF-8 as \xNN; the text goes in as text.
import { element } from './controls.js';
import { formatTime } from './time.js';

const PAIRS_SHAPE = /^\{(?:"[^"]*":"[^"]*"(?:,"[^"]*":"[^"]*")*)?\}$/;
const PAIR = /"([^"]*)":"([^"]*)"/g;

export function renderLine(line) {
  const item = element('li', {'data-number': line.number});
  // The console keeps the first bytes of a long line; its length is the whole line's.
  const shown = line.shown_bytes < line.length ? `, first ${line.shown_bytes} shown` : '';
  item.append(element('span', {class: 'when'}, `${formatTime(line.time_ms)} #${line.number} (${line.length} bytes${shown})`));
  if (PAIRS_SHAPE.test(line.text) && line.text !== '{}') {
    const pairs = element('dl', {class: 'pairs'});
    for (const match of line.text.matchAll(PAIR)) {
      pairs.append(element('dt', {}, match[1]), element('dd', {}, match[2]));
    }
    item.append(pairs);
  } else {
    item.append(element('pre', {class: 'raw'}, line.text));
  }
  return item;
}
