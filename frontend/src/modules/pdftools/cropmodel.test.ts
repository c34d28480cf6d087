import { describe, expect, it } from 'vitest';
import {
  BUTTON_FACTOR,
  clampSelection,
  clampZoom,
  cropKind,
  defaultSelection,
  display,
  dragRect,
  fitBase,
  masks,
  moveFrom,
  pageRow,
  pictureUrl,
  refit,
  resizeFrom,
  settleSelection,
  sourceRect,
  spanFrom,
  toFractions,
  toPreviewPixels,
  wheelZoom,
  zoomLabel,
  zoomView,
  type CropView,
  type Drag,
  type Handle,
  type Rect,
} from './cropmodel';

const area = (r: Rect) => r.w * r.h;

describe('fitting and the default selection', () => {
  it.each([
    // viewport inner width, picture, base size
    [1004, 4000, 3000, { w: 1000, h: 750 }],
    [804, 1157, 1637, { w: 800, h: 1132 }],
    [30, 100, 50, { w: 40, h: 20 }],
    [504, 0, 0, { w: 500, h: 500 }],
  ])('viewport %d, picture %d × %d', (vw, iw, ih, base) => {
    expect(fitBase(vw, iw, ih)).toEqual(base);
  });

  it.each([
    [
      { w: 1000, h: 750 },
      { x: 150, y: 113, w: 700, h: 525 },
    ],
    [
      { w: 41, h: 9 },
      { x: 6, y: 2, w: 29, h: 6 },
    ],
  ])('the default selection of %o is 70 %% centred', (d, sel) => {
    expect(defaultSelection(d)).toEqual(sel);
  });

  it('refits to zoom 1 keeping the selection as shares of the display', () => {
    const v: CropView = { base: { w: 1000, h: 750 }, zoom: 2.5, sel: { x: 500, y: 375, w: 1250, h: 750 } };
    const before = toFractions(v.sel!, display(v));
    refit(v, 604, 4000, 3000);
    expect(v.base).toEqual({ w: 600, h: 450 });
    expect(v.zoom).toBe(1);
    expect(v.sel).toEqual({ x: 120, y: 90, w: 300, h: 180 });
    expect(toFractions(v.sel!, display(v))).toEqual(before);
  });

  it('a first fit takes the default selection', () => {
    const v: CropView = { base: { w: 1, h: 1 }, zoom: 3, sel: null };
    refit(v, 1004, 4000, 3000);
    expect(v.sel).toEqual(defaultSelection({ w: 1000, h: 750 }));
  });
});

describe('clamping and masks', () => {
  const d = { w: 400, h: 300 };
  it.each([
    ['inside stays', { x: 10, y: 20, w: 100, h: 50 }, { x: 10, y: 20, w: 100, h: 50 }],
    ['too small grows to 8', { x: 10, y: 20, w: 2, h: 0 }, { x: 10, y: 20, w: 8, h: 8 }],
    ['too large shrinks to the display', { x: -50, y: -50, w: 900, h: 900 }, { x: 0, y: 0, w: 400, h: 300 }],
    ['past the right and bottom is pushed back', { x: 380, y: 290, w: 100, h: 50 }, { x: 300, y: 250, w: 100, h: 50 }],
    ['above and left is pushed in', { x: -5, y: -7, w: 30, h: 30 }, { x: 0, y: 0, w: 30, h: 30 }],
  ])('%s', (_name, r, want) => {
    expect(clampSelection(r, d)).toEqual(want);
  });

  it('the masks cover exactly what the selection does not', () => {
    const sel = { x: 50, y: 40, w: 100, h: 60 };
    const m = masks(sel, d);
    expect(m.top).toEqual({ x: 0, y: 0, w: 400, h: 40 });
    expect(m.bottom).toEqual({ x: 0, y: 100, w: 400, h: 200 });
    expect(m.left).toEqual({ x: 0, y: 40, w: 50, h: 60 });
    expect(m.right).toEqual({ x: 150, y: 40, w: 250, h: 60 });
    const covered = area(m.top) + area(m.bottom) + area(m.left) + area(m.right);
    expect(covered + area(sel)).toBe(d.w * d.h);
  });

  it('a selection filling the display leaves empty masks', () => {
    const m = masks({ x: 0, y: 0, w: 400, h: 300 }, d);
    expect([m.top, m.bottom, m.left, m.right].map(area)).toEqual([0, 0, 0, 0]);
  });
});

describe('gestures', () => {
  const start = { x: 100, y: 100, w: 200, h: 100 };
  it.each<[Handle, number, number, Rect]>([
    ['e', 30, 99, { x: 100, y: 100, w: 230, h: 100 }],
    ['s', 99, 20, { x: 100, y: 100, w: 200, h: 120 }],
    ['w', 30, 99, { x: 130, y: 100, w: 170, h: 100 }],
    ['n', 99, 20, { x: 100, y: 120, w: 200, h: 80 }],
    ['se', 10, -10, { x: 100, y: 100, w: 210, h: 90 }],
    ['nw', -10, -20, { x: 90, y: 80, w: 210, h: 120 }],
    ['ne', 10, 10, { x: 100, y: 110, w: 210, h: 90 }],
    ['sw', 10, 10, { x: 110, y: 100, w: 190, h: 110 }],
    // Across the opposite edge the rectangle turns round instead of going negative.
    ['w', 300, 0, { x: 300, y: 100, w: 100, h: 100 }],
    ['n', 0, 150, { x: 100, y: 200, w: 200, h: 50 }],
    ['nw', 260, 130, { x: 300, y: 200, w: 60, h: 30 }],
    ['e', -250, 0, { x: 50, y: 100, w: 50, h: 100 }],
    ['s', 0, -160, { x: 100, y: 40, w: 200, h: 60 }],
  ])('handle %s moved by (%d, %d)', (handle, dx, dy, want) => {
    const r = resizeFrom(handle, start, dx, dy);
    expect(r).toEqual(want);
    expect(r.w).toBeGreaterThanOrEqual(0);
    expect(r.h).toBeGreaterThanOrEqual(0);
  });

  it('moving shifts the starting rectangle and keeps its size', () => {
    expect(moveFrom(start, -40, 25)).toEqual({ x: 60, y: 125, w: 200, h: 100 });
  });

  it.each([
    [
      { x: 50, y: 60 },
      { x: 10, y: 100 },
      { x: 10, y: 60, w: 40, h: 40 },
    ],
    [
      { x: 10, y: 10 },
      { x: 90, y: 30 },
      { x: 10, y: 10, w: 80, h: 20 },
    ],
    [
      { x: 70, y: 70 },
      { x: 70, y: 70 },
      { x: 70, y: 70, w: 0, h: 0 },
    ],
  ])('creating from %o to %o', (from, to, want) => {
    expect(spanFrom(from, to)).toEqual(want);
  });

  const shown = { w: 400, h: 300 };
  const sel = { x: 100, y: 100, w: 200, h: 100 };
  it.each<[string, Drag, { x: number; y: number }, Rect]>([
    [
      'drawing stops at the edges',
      { type: 'create', from: { x: 300, y: 200 } },
      { x: 900, y: -50 },
      { x: 300, y: 0, w: 100, h: 200 },
    ],
    [
      'drawing from the corner outwards',
      { type: 'create', from: { x: 0, y: 0 } },
      { x: -30, y: -30 },
      { x: 0, y: 0, w: 0, h: 0 },
    ],
    [
      'the right edge dragged past the border keeps the left one',
      { type: 'resize', handle: 'e', from: { x: 300, y: 150 }, start: sel },
      { x: 800, y: 170 },
      { x: 100, y: 100, w: 300, h: 100 },
    ],
    [
      'the top edge dragged past the border',
      { type: 'resize', handle: 'n', from: { x: 200, y: 100 }, start: sel },
      { x: 200, y: -90 },
      { x: 100, y: 0, w: 200, h: 200 },
    ],
    [
      'the left edge across the right one turns round and stops at the border',
      { type: 'resize', handle: 'w', from: { x: 100, y: 150 }, start: sel },
      { x: 700, y: 150 },
      { x: 300, y: 100, w: 100, h: 100 },
    ],
    [
      'a move is left to the clamp',
      { type: 'move', from: { x: 150, y: 150 }, start: sel },
      { x: 450, y: 100 },
      { x: 400, y: 50, w: 200, h: 100 },
    ],
  ])('%s', (_name, g, p, want) => {
    expect(dragRect(g, p, shown)).toEqual(want);
  });

  const d = { w: 1000, h: 750 };
  it.each([
    ['a click without dragging', { x: 300, y: 200, w: 0, h: 0 }, defaultSelection(d)],
    ['7 pixels wide', { x: 300, y: 200, w: 7, h: 300 }, defaultSelection(d)],
    ['7 pixels high', { x: 300, y: 200, w: 300, h: 7 }, defaultSelection(d)],
    ['8 × 8 stays', { x: 300, y: 200, w: 8, h: 8 }, { x: 300, y: 200, w: 8, h: 8 }],
    ['dragged past the edge is clamped', { x: 900, y: 700, w: 300, h: 100 }, { x: 700, y: 650, w: 300, h: 100 }],
  ])('releasing: %s', (_name, raw, want) => {
    expect(settleSelection(raw, d)).toEqual(want);
  });
});

describe('zoom', () => {
  const view = (zoom: number): CropView => ({
    base: { w: 1000, h: 750 },
    zoom,
    sel: { x: 150, y: 113, w: 700, h: 525 },
  });

  it.each([
    [0.1, 0.2],
    [0.2, 0.2],
    [1.5, 1.5],
    [6, 6],
    [9, 6],
  ])('%d is kept as %d', (z, want) => {
    expect(clampZoom(z)).toBe(want);
  });

  it.each([
    ['in', -100, 6],
    ['out', 100, 0.2],
  ])('wheel steps %s stop at the limit and then change nothing', (_dir, deltaY, limit) => {
    const v = view(1);
    let steps = 0;
    while (zoomView(v, wheelZoom(v.zoom, deltaY), { x: 0, y: 0 }, { x: 0, y: 0 }) !== null) steps++;
    expect(v.zoom).toBe(limit);
    expect(steps).toBeGreaterThan(1);
    expect(zoomView(v, wheelZoom(v.zoom, deltaY), { x: 0, y: 0 }, { x: 0, y: 0 })).toBeNull();
  });

  it('one wheel step is 1.15 and one button step 1.25, either way', () => {
    expect(wheelZoom(2, -1)).toBeCloseTo(2.3, 12);
    expect(wheelZoom(2.3, 1)).toBeCloseTo(2, 12);
    expect(wheelZoom(2, 0)).toBe(2);
    expect(2 * BUTTON_FACTOR).toBe(2.5);
  });

  it.each([
    // zoom from, zoom to, scroll, anchor
    [1, 1.15, { x: 0, y: 0 }, { x: 300, y: 200 }],
    [2, 1.6, { x: 400, y: 120 }, { x: 50, y: 260 }],
    [1, 6, { x: 0, y: 0 }, { x: 480, y: 300 }],
  ])('zooming %d → %d keeps the point under the anchor', (from, to, scroll, anchor) => {
    const v = view(from);
    const pointBefore = { x: (scroll.x + anchor.x) / from, y: (scroll.y + anchor.y) / from };
    const next = zoomView(v, to, scroll, anchor)!;
    expect(v.zoom).toBe(to);
    expect((next.x + anchor.x) / to).toBeCloseTo(pointBefore.x, 9);
    expect((next.y + anchor.y) / to).toBeCloseTo(pointBefore.y, 9);
  });

  it('zooming keeps the selection on the same part of the picture', () => {
    const v = view(1);
    const before = toPreviewPixels(v.sel!, display(v), 4000, 3000);
    zoomView(v, 2.5, { x: 0, y: 0 }, { x: 0, y: 0 });
    expect(display(v)).toEqual({ w: 2500, h: 1875 });
    expect(toPreviewPixels(v.sel!, display(v), 4000, 3000)).toEqual(before);
  });

  it.each([
    [1, '100%'],
    [1.15, '115%'],
    [1.25 * 1.25, '156%'],
    [0.2, '20%'],
    [6, '600%'],
  ])('zoom %d reads %s', (z, label) => {
    expect(zoomLabel(z)).toBe(label);
  });
});

describe('the selection in preview pixels', () => {
  it.each([
    // display, selection, picture, rectangle in picture pixels
    [
      'right half of 4000 × 3000 at 1000 wide',
      { w: 1000, h: 750 },
      { x: 500, y: 0, w: 500, h: 750 },
      [4000, 3000],
      { x: 2000, y: 0, w: 2000, h: 3000 },
    ],
    [
      'the same at zoom 2',
      { w: 2000, h: 1500 },
      { x: 1000, y: 0, w: 1000, h: 1500 },
      [4000, 3000],
      { x: 2000, y: 0, w: 2000, h: 3000 },
    ],
    [
      'the whole A4 preview',
      { w: 800, h: 1132 },
      { x: 0, y: 0, w: 800, h: 1132 },
      [1157, 1637],
      { x: 0, y: 0, w: 1157, h: 1637 },
    ],
    [
      'a selection past the edge is clamped first',
      { w: 1000, h: 750 },
      { x: 900, y: -20, w: 300, h: 100 },
      [4000, 3000],
      { x: 2800, y: 0, w: 1200, h: 400 },
    ],
  ])('%s', (_name, d, sel, [iw, ih], want) => {
    expect(toPreviewPixels(sel, d, iw, ih)).toEqual(want);
  });

  it.each([
    [
      { x: 10, y: 10, w: 50, h: 50 },
      { x: 10, y: 10, w: 50, h: 50 },
    ],
    [
      { x: 90, y: 60, w: 11, h: 5 },
      { x: 90, y: 60, w: 10, h: 4 },
    ],
    [
      { x: 120, y: 0, w: 5, h: 5 },
      { x: 100, y: 0, w: 0, h: 5 },
    ],
  ])('the part of a 100 × 64 picture under %o', (r, want) => {
    expect(sourceRect(r, 100, 64)).toEqual(want);
  });
});

describe('files and pages', () => {
  it.each([
    ['/a/b.PDF', 'pdf'],
    ['/a/b.png', 'image'],
    ['C:\\a\\b.JPG', 'image'],
    ['/a/b.jpeg', 'image'],
    ['/a/b.gif', null],
    ['/a/pdf', null],
  ])('%s opens as %s', (p, kind) => {
    expect(cropKind(p)).toBe(kind);
  });

  it.each([
    ['/a/b.png', 'data:image/png;base64,QUJD'],
    ['/a/b.JPEG', 'data:image/jpeg;base64,QUJD'],
    ['/a/b.jpg', 'data:image/jpeg;base64,QUJD'],
    ['/a/b.pdf', 'data:image/png;base64,QUJD'],
  ])('%s previews as %s', (p, url) => {
    expect(pictureUrl(p, 'QUJD')).toBe(url);
  });

  it.each([
    [0, 3, { label: 'Стр 1 / 3', prev: false, next: true }],
    [1, 3, { label: 'Стр 2 / 3', prev: true, next: true }],
    [2, 3, { label: 'Стр 3 / 3', prev: true, next: false }],
  ])('page %d of %d', (page0, pages, want) => {
    expect(pageRow(page0, pages)).toEqual(want);
  });
});
