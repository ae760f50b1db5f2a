// Lines per second of one channel over the last minutes, drawn on a canvas with its scale: the
// vertical axis in lines/s up to a round number above the peak, the horizontal one in seconds
// before now.

// The smallest of 1, 2, 5, 10, 20, 50, ... that is at least value.
function roundUp(value) {
  let scale = 1;
  while (true) {
    for (const step of [1, 2, 5]) {
      if (step * scale >= value) {
        return step * scale;
      }
    }
    scale *= 10;
  }
}

export function drawRate(canvas, rates) {
  const ratio = window.devicePixelRatio || 1;
  const width = canvas.clientWidth * ratio;
  const height = canvas.clientHeight * ratio;
  if (canvas.width !== width || canvas.height !== height) {
    canvas.width = width;
    canvas.height = height;
  }
  const context = canvas.getContext('2d');
  context.clearRect(0, 0, width, height);
  const top = Math.max(1, roundUp(Math.max(0, ...rates)));
  const plot = {left: 44 * ratio, right: width - 18 * ratio, top: 16 * ratio, bottom: height - 14 * ratio};
  const x = (i) => plot.left + (i / Math.max(1, rates.length - 1)) * (plot.right - plot.left);
  const y = (rate) => plot.bottom - (rate / top) * (plot.bottom - plot.top);

  context.font = `${10 * ratio}px sans-serif`;
  context.fillStyle = '#445';
  context.strokeStyle = '#c9ccd3';
  context.lineWidth = ratio;
  context.textAlign = 'right';
  context.textBaseline = 'middle';
  for (const tick of [0, top / 2, top]) {
    context.beginPath();
    context.moveTo(plot.left, y(tick));
    context.lineTo(plot.right, y(tick));
    context.stroke();
    context.fillText(`${tick}/s`, plot.left - 4 * ratio, y(tick));
  }
  context.textAlign = 'center';
  context.textBaseline = 'top';
  for (let secondsAgo = rates.length; secondsAgo >= 0; secondsAgo -= 60) {
    const at = x(Math.min(rates.length - 1, rates.length - secondsAgo));
    context.fillText(secondsAgo === 0 ? 'now' : `-${secondsAgo} s`, at, plot.bottom + 2 * ratio);
  }

  context.strokeStyle = '#2a62c9';
  context.lineWidth = 1.5 * ratio;
  context.beginPath();
  rates.forEach((rate, i) => {
    if (i === 0) {
      context.moveTo(x(i), y(rate));
    } else {
      context.lineTo(x(i), y(rate));
    }
  });
  context.stroke();
  context.textAlign = 'left';
  context.fillStyle = '#445';
  context.fillText(`lines/s, last ${rates.length} s: peak ${Math.max(0, ...rates)}/s, now ${rates[rates.length - 1] || 0}/s`,
    plot.left, 2 * ratio);
  canvas.dataset.scaleTop = String(top);
}
