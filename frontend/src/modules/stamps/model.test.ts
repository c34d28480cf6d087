import { describe, expect, it } from 'vitest';
import { watermarkSettings, type DocumentMeta, type ItemKind, type PlacementDefaults } from '../../api/stamper';
import {
  buildPayload,
  contentBox,
  easeOut,
  initialState,
  loadDocument,
  markerBox,
  newPlacement,
  normalizeAngle,
  pageSizePx,
  pickDropped,
  placedKindOf,
  pointerToPoints,
  quarterTurns,
  allOpaque,
  resize,
  scanOptions,
  tickedItems,
  untickSection,
  itemKey,
  qrCaption,
  qrFormObject,
  watermarkChoice,
} from './model';

// What the backend sends (its own test holds it to the sizes it stamps with).
const DEFAULTS: PlacementDefaults = {
  frameDpi: 96,
  pointsPerInch: 72,
  frameWidthPx: 794,
  frameHeightPx: 1123,
  sealMm: 38,
  sealBoxPx: (38 * 96) / 25.4,
  boxWidthPx: 339,
  boxHeightPx: 113,
};

function a4Meta(pages: number): DocumentMeta {
  const a4 = { widthPt: 595, heightPt: 842 };
  return {
    pages,
    pageSizes: Array(pages).fill(a4),
    uiLayout: Array(pages).fill(a4),
    landscape: Array(pages).fill(false),
    pageRotate: Array(pages).fill(0),
    previewRotateToPortrait: Array(pages).fill(false),
  };
}

describe('pointer to page points', () => {
  const meta = a4Meta(1);
  const page = pageSizePx(DEFAULTS, meta, 0);

  it('gives the A4 centre as 297.5 / 421', () => {
    expect(page.w).toBeCloseTo(793.33, 2);
    expect(page.h).toBeCloseTo(1122.67, 2);
    const box = contentBox({ w: 794, h: 1123 }, { w: 794, h: 1123 });
    const p = pointerToPoints(box.width / 2, box.height / 2, box, page);
    expect(p!.xUi).toBeCloseTo(297.5, 6);
    expect(p!.yUi).toBeCloseTo(421, 6);
  });

  it.each([
    [0, 0, 0, 842],
    [794, 1123, 595, 0],
    [397, 0, 297.5, 842],
  ])('pixel (%d, %d) is (%d, %d) points', (x, y, xUi, yUi) => {
    const box = contentBox({ w: 794, h: 1123 }, { w: 794, h: 1123 });
    const p = pointerToPoints(x, y, box, page)!;
    expect(p.xUi).toBeCloseTo(xUi, 6);
    expect(p.yUi).toBeCloseTo(yUi, 6);
  });

  it('maps through a picture fitted with bars and refuses points beside it', () => {
    // A landscape picture in the portrait frame: bars above and below.
    const box = contentBox({ w: 1123, h: 794 }, { w: 794, h: 1123 });
    expect(box.width).toBeCloseTo(794, 6);
    expect(box.top).toBeGreaterThan(0);
    expect(pointerToPoints(10, box.top - 1, box, page)).toBeNull();
    expect(pointerToPoints(-1, box.top + 10, box, page)).toBeNull();
    const p = pointerToPoints(box.width / 2, box.top + box.height / 2, box, page)!;
    expect(p.xUi).toBeCloseTo(297.5, 6);
    expect(p.yUi).toBeCloseTo(421, 6);
  });

  it('follows the frame resolution it is given', () => {
    // At twice the resolution every pixel is half a point: the same pointer share, the same points.
    const fine = pageSizePx({ ...DEFAULTS, frameDpi: 192 }, meta, 0);
    expect(fine.w).toBeCloseTo(2 * page.w, 6);
    const box = contentBox({ w: 100, h: 141 }, { w: 100, h: 141 });
    const p = pointerToPoints(box.width / 4, box.height / 2, box, fine)!;
    expect(p.xUi).toBeCloseTo(595 / 4, 6);
    expect(p.yUi).toBeCloseTo(421, 6);
    // Without a layout the page is the frame.
    const bare = { ...meta, uiLayout: [] };
    expect(pageSizePx(DEFAULTS, bare, 0)).toMatchObject({ w: 794, h: 1123 });
  });

  it('turns the page size when the view is turned across', () => {
    const turned = pageSizePx(DEFAULTS, meta, 0, 90);
    expect(turned.w).toBeCloseTo(page.h, 6);
    expect(pageSizePx(DEFAULTS, meta, 0, 180).w).toBeCloseTo(page.w, 6);
    expect(quarterTurns(-90)).toBe(3);
    expect(quarterTurns(450)).toBe(1);
  });
});

describe('markers', () => {
  const page = pageSizePx(DEFAULTS, a4Meta(1), 0);
  it('puts the centre and size as page percentages', () => {
    const seal = newPlacement(DEFAULTS, 'stamp', 1, 297.5, 421, true);
    expect(seal.resizable).toBe(false);
    expect(seal.previewW).toBe(0);
    const m = markerBox(seal, page);
    expect(m.left).toBeCloseTo(50, 6);
    expect(m.top).toBeCloseTo(50, 6);
    // 38 mm of the page's width in millimetres (595 points).
    expect(m.width).toBeCloseTo((38 / ((595 / 72) * 25.4)) * 100, 6);
    const sign = newPlacement(DEFAULTS, 'signature', 2, 0, 842, true);
    expect([sign.previewW, sign.previewH, sign.aspectRatio]).toEqual([339, 113, 3]);
    const s = markerBox(sign, page);
    expect(s.left).toBeCloseTo(0, 6);
    expect(s.top).toBeCloseTo(0, 6);
    expect(s.aspect).toBe(3);
  });
});

describe('resizing', () => {
  const box = { previewW: 339, previewH: 113, aspectRatio: 3, xUi: 300, yUi: 400, rotationUi: 0 };
  const page = { pxPerPt: 2 };
  it.each([
    // handle, pointer move, turn → size, and the centre's move in points
    ['e', 100, 0, 0, 439, 146, 25, 0],
    ['se', 100, 50, 0, 439, 146, 25, -8.25],
    ['w', -100, 0, 0, 439, 146, -25, 0],
    ['s', 0, 100, 0, 639, 213, 0, -25],
    ['n', 0, -100, 0, 639, 213, 0, 25],
    // Turned a quarter clockwise, the box's right side faces down the screen.
    ['e', 0, 100, 90, 439, 146, 0, -25],
    ['w', 2000, 0, 0, 48, 24, 72.75, 0], // clamped: the proportions become 2 to 1
    ['e', 10000, 0, 0, 2000, 2000, 415.25, 0], // each side clamped on its own
  ] as const)('%s by (%d, %d) turned %d° gives %d × %d', (handle, dx, dy, turn, w, h, mx, my) => {
    const r = resize(handle, { ...box, rotationUi: turn }, dx, dy, page);
    expect([r.previewW, r.previewH]).toEqual([w, h]);
    expect(r.aspectRatio).toBeCloseTo(w / h, 12);
    expect(r.xUi - box.xUi).toBeCloseTo(mx, 9);
    expect(r.yUi - box.yUi).toBeCloseTo(my, 9);
  });

  it('the side across from the handle stays where it was, at any scale of the frame', () => {
    const r = resize('e', box, 50, 0, page, 0.5);
    // 50 screen pixels are 100 frame pixels; the left side stays at 300 - 339 / 2 / 2 points.
    expect(r.previewW).toBe(439);
    expect(r.xUi - r.previewW / 2 / page.pxPerPt).toBeCloseTo(box.xUi - box.previewW / 2 / page.pxPerPt, 9);
  });
});

describe('turning', () => {
  it('eases out and lands in 0..359', () => {
    expect(easeOut(0)).toBe(0);
    expect(easeOut(1)).toBe(1);
    expect(easeOut(0.5)).toBeCloseTo(0.875, 12);
    expect(normalizeAngle(0 - 90)).toBe(270);
    let a = 0;
    for (let i = 0; i < 4; i++) a = normalizeAngle(a + 90);
    expect(a).toBe(0);
  });
});

describe('state and payload', () => {
  it('sends only pages with placements, without screen-only fields, and one angle a page', () => {
    const s = initialState();
    expect(buildPayload(s)).toEqual({ pages: [], pageViewRotationDeg: [] });
    loadDocument(s, a4Meta(3), 'a.pdf');
    s.pageItems.set(2, [newPlacement(DEFAULTS, 'qr', 7, 10, 20, true)]);
    s.pageItems.set(0, [newPlacement(DEFAULTS, 'stamp', 1, 297.5, 421, false)]);
    s.pageItems.set(1, []);
    s.pageViewRotate[2] = 90;
    const p = buildPayload(s);
    expect(p.pageViewRotationDeg).toEqual([0, 0, 90]);
    expect(p.pages.map((x) => x.pageIndex)).toEqual([0, 2]);
    expect(p.pages[1].items[0]).toEqual({
      kind: 'qr',
      id: 7,
      xUi: 10,
      yUi: 20,
      rotationUi: 0,
      previewW: 339,
      previewH: 113,
    });
    // A new document drops every placement.
    loadDocument(s, a4Meta(2), 'b.pdf');
    expect(s.pageItems.size).toBe(0);
    expect(s.pageViewRotate).toEqual([0, 0]);
  });

  it.each([
    ['seal', 'stamp', false],
    ['signature', 'signature', true],
    ['mark', 'signature', true],
    ['qr', 'signature', true],
    // A row of a flat table has no kind.
    [undefined, 'signature', true],
  ] as const)('a picture of kind %s is placed as %s (resizable: %s)', (kind, placed, resizable) => {
    expect(placedKindOf(kind as ItemKind | undefined)).toEqual({ kind: placed, resizable });
  });

  it('offers ticked items that still exist and unticks a whole section', () => {
    const s = initialState();
    s.sections = [
      { id: 1, name: 'Печать', itemType: 'stamp', sortOrder: 0, builtin: true, kind: 'seal' },
      { id: 2, name: 'Подпись', itemType: 'signature', sortOrder: 1, builtin: true, kind: 'signature' },
    ];
    s.itemsBySection.set(1, [{ id: 10, name: 'Круглая' }]);
    s.itemsBySection.set(2, [{ id: 20, name: 'Директор' }]);
    s.selectedKeys = new Set([itemKey(1, 10), itemKey(2, 20), itemKey(2, 99)]);
    expect(tickedItems(s).map((t) => t.item.name)).toEqual(['Круглая', 'Директор']);
    untickSection(s, 2);
    expect([...s.selectedKeys]).toEqual(['1:10']);
  });

  it('takes the last dropped PDF or DOCX', () => {
    expect(pickDropped(['/a/x.PDF', '/a/y.png', '/a/z.DocX', '/a/w.txt'])).toBe('/a/z.DocX');
    expect(pickDropped(['/a/y.png'])).toBeNull();
    expect(pickDropped('nope')).toBeNull();
  });

  it('reads the scan options', () => {
    expect(scanOptions('200', '85', false, false)).toEqual({
      dpi: 200,
      jpegQuality: 85,
      grayscale: false,
      lightNoise: false,
    });
    expect(scanOptions('1000', '10', true, true)).toEqual({
      dpi: 400,
      jpegQuality: 40,
      grayscale: true,
      lightNoise: true,
    });
    expect(scanOptions('abc', '', false, false)).toEqual({
      dpi: 200,
      jpegQuality: 85,
      grayscale: false,
      lightNoise: false,
    });
    expect(scanOptions('150.6', '90.4', false, false)).toMatchObject({ dpi: 151, jpegQuality: 90 });
  });
});

describe('QR forms', () => {
  it.each([
    ['text', { content: '  https://example.org  ' }, { content: 'https://example.org' }],
    ['contact', { number: ' +7 900 ' }, { mode: 'phone', number: '+7 900' }],
    [
      'contact',
      { mode: 'email', address: 'a@b.ru', subject: ' Тема ', body: 'x', number: '1' },
      { mode: 'email', address: 'a@b.ru', subject: 'Тема', body: 'x' },
    ],
    ['contact', { mode: 'sms', smsNumber: '123', text: ' привет ' }, { mode: 'sms', number: '123', text: 'привет' }],
    ['wifi', { ssid: 'Office', password: 'p w' }, { ssid: 'Office', password: 'p w', auth: 'WPA' }],
    ['wifi', { ssid: '', auth: 'nopass' }, { ssid: '', password: '', auth: 'nopass' }],
    ['vcard', { name: 'Иван', org: 'ООО' }, { name: 'Иван', phone: '', email: '', org: 'ООО' }],
    [
      'payment',
      { name: ' ООО «Ромашка» ', sum: ' 1 500,50 ', bic: '044525225', other: 'x' },
      {
        name: 'ООО «Ромашка»',
        account: '',
        bank: '',
        bic: '044525225',
        corrAccount: '',
        inn: '',
        kpp: '',
        sum: '1 500,50',
        purpose: '',
      },
    ],
  ])('%s %o', (kind, fields, object) => {
    expect(qrFormObject(kind, fields as Record<string, string>)).toEqual(object);
  });

  it('labels kinds and captions', () => {
    expect(qrCaption({ name: '', kind: 'wifi' })).toBe('— · Wi-Fi');
    expect(qrCaption({ name: 'Сайт', kind: 'odd' })).toBe('Сайт · odd');
  });
});

describe('watermark settings from the controls', () => {
  it.each([
    [
      { opacity: 0.3, position: 'c', angle: 45, scale: '' },
      { opacity: 0.3, angle: 45, position: 'c' },
    ],
    [
      { opacity: 0.45, position: 'diagonal', angle: 90, scale: '' },
      { opacity: 0.45, diagonal: true },
    ],
    [
      { opacity: 0.3, position: 'br', angle: 0, scale: '3' },
      { opacity: 0.3, angle: 0, position: 'br', scale: 3 },
    ],
    [
      { opacity: 0.3, position: 'tl', angle: 0, scale: '0' },
      { opacity: 0.3, angle: 0, position: 'tl' },
    ],
    [
      { opacity: 0.3, position: 'tl', angle: 0, scale: 'abc' },
      { opacity: 0.3, angle: 0, position: 'tl' },
    ],
    [
      { opacity: 0.3, position: 'tl', angle: 0, scale: ' 0.9 ' },
      { opacity: 0.3, angle: 0, position: 'tl', scale: 0.9 },
    ],
  ])('%o → %o', (controls, settings) => {
    expect(watermarkSettings(watermarkChoice(controls))).toEqual(settings);
  });
});

describe('blending', () => {
  it('only pictures opaque in every pixel are multiplied', () => {
    expect(allOpaque(new Uint8ClampedArray([255, 255, 255, 255, 0, 0, 0, 255]))).toBe(true);
    expect(allOpaque(new Uint8ClampedArray([255, 255, 255, 255, 0, 0, 0, 254]))).toBe(false);
    expect(allOpaque(new Uint8ClampedArray([]))).toBe(true);
  });
});
