// Lines per second of one channel over the last minutes, drawn on a canvas.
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
  const peak = Math.max(1, ...rates);
  const step = width / Math.max(1, rates.length - 1);
  context.strokeStyle = '#2a62c9';
  context.lineWidth = 1.5 * ratio;
  context.beginPath();
  rates.forEach((rate, i) => {
    const x = i * step;
    const y = height - 4 * ratio - (rate / peak) * (height - 18 * ratio);
    if (i === 0) {
      context.moveTo(x, y);
    } else {
      context.lineTo(x, y);
    }
  });
  context.stroke();
  context.fillStyle = '#445';
  context.font = `${11 * ratio}px sans-serif`;
  context.fillText(`peak ${peak}/s, now ${rates[rates.length - 1] || 0}/s, last ${rates.length} s`, 4 * ratio, 12 * ratio);
}
