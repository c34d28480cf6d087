// Files the end-to-end tests make for themselves, and reading pages back as pixels.
import { execFileSync } from 'node:child_process';
import { deflateSync } from 'node:zlib';

function crc32(buf: Buffer): number {
  let c = ~0;
  for (const byte of buf) {
    c ^= byte;
    for (let k = 0; k < 8; k++) c = c & 1 ? (c >>> 1) ^ 0xedb88320 : c >>> 1;
  }
  return ~c >>> 0;
}

/** An RGBA PNG with the colour of each pixel from pixel(x, y). */
export function rgbaPng(width: number, height: number, pixel: (x: number, y: number) => number[]): Buffer {
  const chunk = (type: string, data: Buffer) => {
    const len = Buffer.alloc(4);
    len.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(body));
    return Buffer.concat([len, body, crc]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8;
  ihdr[9] = 6;
  const rows = Array.from({ length: height }, (_, y) => {
    const row = Buffer.alloc(1 + width * 4);
    for (let x = 0; x < width; x++) row.set(pixel(x, y), 1 + x * 4);
    return row;
  });
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', deflateSync(Buffer.concat(rows))),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

/** A PDF of A4 pages with the given content streams; font F1 (Helvetica) is at hand. */
export function a4PdfOf(contents: string[]): Buffer {
  const objs = ['<< /Type /Catalog /Pages 2 0 R >>', '', '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>'];
  const kids: string[] = [];
  for (const content of contents) {
    const n = objs.length + 1;
    kids.push(`${n} 0 R`);
    objs.push(
      `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> /Contents ${n + 1} 0 R >>`,
    );
    objs.push(`<< /Length ${content.length} >>\nstream\n${content}\nendstream`);
  }
  objs[1] = `<< /Type /Pages /Kids [${kids.join(' ')}] /Count ${contents.length} >>`;
  let out = '%PDF-1.7\n';
  const offsets: number[] = [];
  objs.forEach((o, i) => {
    offsets.push(out.length);
    out += `${i + 1} 0 obj\n${o}\nendobj\n`;
  });
  const xref = out.length;
  out += `xref\n0 ${objs.length + 1}\n0000000000 65535 f \n`;
  for (const off of offsets) out += `${String(off).padStart(10, '0')} 00000 n \n`;
  out += `trailer\n<< /Size ${objs.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(out, 'latin1');
}

export interface Raster {
  w: number;
  h: number;
  /** RGB bytes, row by row. */
  px: Buffer;
}

/** Page n (from 1) of a PDF at 72 dpi: one pixel a point. */
export function renderPage(pdf: string, n: number): Raster {
  const ppm = execFileSync('pdftoppm', ['-r', '72', '-f', String(n), '-l', String(n), '-singlefile', pdf], {
    maxBuffer: 64 << 20,
  });
  // P6\n<w> <h>\n255\n<data>
  let pos = 0;
  const fields: string[] = [];
  while (fields.length < 4) {
    let end = pos;
    while (ppm[end] !== 0x0a && ppm[end] !== 0x20) end++;
    fields.push(ppm.subarray(pos, end).toString('ascii'));
    pos = end + 1;
  }
  return { w: Number(fields[1]), h: Number(fields[2]), px: ppm.subarray(pos) };
}

/** Count, bounds and centre of the pixels for which keep is true. */
export function pixelsWhere(img: Raster, keep: (r: number, g: number, b: number) => boolean) {
  let n = 0;
  let [sx, sy] = [0, 0];
  let [minX, minY, maxX, maxY] = [Infinity, Infinity, -1, -1];
  for (let y = 0; y < img.h; y++) {
    for (let x = 0; x < img.w; x++) {
      const i = (y * img.w + x) * 3;
      if (!keep(img.px[i], img.px[i + 1], img.px[i + 2])) continue;
      n++;
      sx += x;
      sy += y;
      minX = Math.min(minX, x);
      maxX = Math.max(maxX, x);
      minY = Math.min(minY, y);
      maxY = Math.max(maxY, y);
    }
  }
  return {
    n,
    minX,
    minY,
    maxX,
    maxY,
    x: sx / n + 0.5,
    y: sy / n + 0.5,
    width: maxX - minX + 1,
    height: maxY - minY + 1,
  };
}
