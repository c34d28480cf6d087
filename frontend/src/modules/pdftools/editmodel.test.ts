import { describe, expect, it } from 'vitest';
import {
  EditModel,
  cursorFor,
  eraserWidth,
  handleAt,
  handlesOf,
  hitsShape,
  isTypingTarget,
  keyCommand,
  resizedBy,
  shapeBox,
  statusText,
  thicknessOf,
  toSurface,
  topmostAt,
  zoomAfterWheel,
  editedPage,
  type Shape,
  type Stroke,
  type Tool,
} from './editmodel';

const rect = (x1: number, y1: number, x2: number, y2: number, extra: Partial<Shape> = {}): Shape => ({
  type: 'rect',
  x1,
  y1,
  x2,
  y2,
  color: '#1e293b',
  lineWidth: 5,
  fill: false,
  ...extra,
});
const ellipse = (x1: number, y1: number, x2: number, y2: number): Shape => ({
  ...rect(x1, y1, x2, y2),
  type: 'ellipse',
});

/** An open three-page document with the given tool. */
function opened(tool: Tool = 'rect'): EditModel {
  const m = new EditModel();
  m.open('/docs/a.pdf', 3);
  m.setTool(tool);
  return m;
}

/** A shape drawn by a press and a drag with the current tool. */
function drawShape(m: EditModel, from: [number, number], to: [number, number]): void {
  expect(m.press({ x: from[0], y: from[1] })).toBe('create');
  m.drag({ x: to[0], y: to[1] });
  m.release();
}

/** A pencil stroke as the controller runs it: press, move, and the layer kept at the end
 * with the stroke, named by the layer. */
function stroke(m: EditModel, layer: string): void {
  expect(m.press({ x: 10, y: 10 })).toBe('pen');
  m.drag({ x: 20, y: 20 });
  m.release();
  m.storeLayer(layer, ink(layer));
}

const ink = (color: string, erase = false): Stroke => ({
  erase,
  color,
  width: 4,
  points: [
    { x: 10, y: 10 },
    { x: 20, y: 20 },
  ],
});

describe('shape geometry', () => {
  it.each([
    ['corners top-left first', rect(10, 20, 110, 70)],
    ['corners bottom-right first', rect(110, 70, 10, 20)],
    ['corners crossed', rect(110, 20, 10, 70)],
  ])('the box and handles do not depend on the corner order: %s', (_name, s) => {
    expect(shapeBox(s)).toEqual({ x: 10, y: 20, w: 100, h: 50 });
    expect(handlesOf(s)).toEqual([
      { name: 'left', x: 10, y: 45 },
      { name: 'right', x: 110, y: 45 },
      { name: 'top', x: 60, y: 20 },
      { name: 'bottom', x: 60, y: 70 },
    ]);
  });

  it.each([
    // shape, point, hit
    [rect(10, 10, 110, 60), [10, 10], true], // the border counts
    [rect(10, 10, 110, 60), [110, 60], true],
    [rect(10, 10, 110, 60), [111, 30], false],
    [ellipse(0, 0, 100, 50), [50, 25], true],
    [ellipse(0, 0, 100, 50), [100, 25], true], // on the curve
    [ellipse(0, 0, 100, 50), [5, 5], false], // inside the box, outside the curve
    [rect(10, 10, 110, 10.4), [50, 10.2], false], // lower than half a pixel
    [rect(10, 10, 10.4, 60), [10.2, 30], false],
    [rect(10, 10, 110, 10.5), [50, 10.2], true],
  ] as [Shape, [number, number], boolean][])('hit of %o at %o is %s', (s, [x, y], hit) => {
    expect(hitsShape(s, x, y)).toBe(hit);
  });

  it('the topmost of overlapping shapes is hit, the lower one where only it lies', () => {
    const shapes = [rect(0, 0, 100, 100), rect(50, 50, 150, 150)];
    expect(topmostAt(shapes, 75, 75)).toBe(1);
    expect(topmostAt(shapes, 25, 25)).toBe(0);
    expect(topmostAt(shapes, 200, 200)).toBe(-1);
  });

  it.each([
    [[10, 45], 'left'],
    [[10 + 11, 45], 'left'], // exactly the hit radius
    [[10 + 11.1, 45], null],
    [[60, 20 - 7], 'top'],
    [[60, 78], 'bottom'],
    [[117, 50], 'right'],
  ] as [[number, number], string | null][])('a press at %o finds the handle %s', ([x, y], name) => {
    expect(handleAt(rect(10, 20, 110, 70), x, y)).toBe(name);
  });

  it.each([
    ['left', [30, 999], { x1: 30, y1: 20, x2: 110, y2: 70 }],
    ['right', [150, 999], { x1: 10, y1: 20, x2: 150, y2: 70 }],
    ['top', [999, 0], { x1: 10, y1: 0, x2: 110, y2: 70 }],
    ['bottom', [999, 90], { x1: 10, y1: 20, x2: 110, y2: 90 }],
  ] as const)('the %s handle moves only its side', (handle, [x, y], corners) => {
    expect(resizedBy(rect(10, 20, 110, 70), handle, x, y)).toMatchObject(corners);
  });

  it('resizing a shape drawn from the bottom right moves the side that was grabbed', () => {
    const m = opened();
    drawShape(m, [110, 70], [10, 20]); // x2 < x1
    expect(m.press({ x: 10, y: 45 })).toBe('resize'); // the left handle
    m.drag({ x: 0, y: 45 });
    m.release();
    expect(shapeBox(m.shapes[0])).toEqual({ x: 0, y: 20, w: 110, h: 50 });
  });
});

describe('small rules', () => {
  it.each([
    [1, 16],
    [5, 16],
    [6, 18],
    [22, 66],
  ])('the eraser for thickness %d is %d wide', (t, w) => {
    expect(eraserWidth(t)).toBe(w);
  });

  it.each([
    ['7', 7],
    ['', 4],
    ['abc', 4],
  ])('the slider value %j is thickness %d', (v, t) => {
    expect(thicknessOf(v)).toBe(t);
  });

  it('the wheel zooms by 0.08 a notch and stops at 0.35 and 4', () => {
    expect(zoomAfterWheel(1, -100)).toBe(1.08);
    expect(zoomAfterWheel(1, 100)).toBe(0.92);
    expect(zoomAfterWheel(1, 0)).toBe(1);
    let z = 1;
    for (let i = 0; i < 60; i++) z = zoomAfterWheel(z, 100);
    expect(z).toBe(0.35);
    for (let i = 0; i < 60; i++) z = zoomAfterWheel(z, -53);
    expect(z).toBe(4);
    expect(zoomAfterWheel(0.36, 1)).toBe(0.35);
  });

  it.each([
    // zoom of the shown surface, client point, expected surface pixel
    [1, [100 + 50, 200 + 80], { x: 50, y: 80 }],
    [0.5, [100 + 50, 200 + 80], { x: 100, y: 160 }],
    [2.5, [100 + 250, 200 + 500], { x: 100, y: 200 }],
  ] as [number, [number, number], { x: number; y: number }][])(
    'at zoom %d the pointer maps to the pixel under it',
    (zoom, [cx, cy], want) => {
      const bitmap = { width: 1091, height: 1544 };
      const shown = { left: 100, top: 200, width: bitmap.width * zoom, height: bitmap.height * zoom };
      const p = toSurface(cx, cy, shown, bitmap);
      expect(p.x).toBeCloseTo(want.x, 6);
      expect(p.y).toBeCloseTo(want.y, 6);
    },
  );

  it.each([
    ['pencil', 'Карандаш. Рисуйте мышью. Ctrl+Z — отменить, Ctrl+Y — вернуть. Ctrl + колёсико — масштаб.'],
    [
      'eraser',
      'Ластик. Ластик стирает линии карандаша. Фигуры удаляются кнопкой корзины или клавишей Del. Ctrl + колёсико — масштаб.',
    ],
    [
      'rect',
      'Квадрат. Клик по фигуре — выбрать и перетащить. Точки по краям — размер. Del — удалить, Ctrl+D — дублировать, стрелки — сдвиг, Esc — снять выделение. Ctrl + колёсико — масштаб.',
    ],
    [
      'ellipse',
      'Эллипс. Клик по фигуре — выбрать и перетащить. Точки по краям — размер. Del — удалить, Ctrl+D — дублировать, стрелки — сдвиг, Esc — снять выделение. Ctrl + колёсико — масштаб.',
    ],
  ] as [Tool, string][])('the status for %s', (tool, text) => {
    expect(statusText(tool)).toBe(text);
  });

  it.each([
    ['eraser', -1, [0, 0], 'crosshair'],
    ['pencil', -1, [50, 45], ''],
    ['rect', 0, [10, 45], 'ew-resize'],
    ['rect', 0, [110, 44], 'ew-resize'],
    ['ellipse', 0, [60, 21], 'ns-resize'],
    ['rect', -1, [10, 45], 'move'], // no handles without a selection
    ['rect', -1, [300, 300], ''],
  ] as [Tool, number, [number, number], string][])('the cursor for %s (selected %d) at %o is %j', (tool, sel, p, c) => {
    expect(cursorFor(tool, [rect(10, 20, 110, 70)], sel, p[0], p[1])).toBe(c);
  });
});

describe('keyboard', () => {
  const key = (k: string, mods: Partial<{ ctrl: boolean; meta: boolean; shift: boolean; code: string }> = {}) => ({
    key: k,
    code: mods.code,
    ctrlKey: !!mods.ctrl,
    metaKey: !!mods.meta,
    shiftKey: !!mods.shift,
  });

  it.each([
    [key('z', { ctrl: true }), { kind: 'undo' }],
    [key('Z', { meta: true }), { kind: 'undo' }],
    [key('я', { ctrl: true, code: 'KeyZ' }), { kind: 'undo' }], // a Russian layout
    [key('Z', { ctrl: true, shift: true }), { kind: 'redo' }],
    [key('y', { ctrl: true }), { kind: 'redo' }],
    [key('d', { ctrl: true }), { kind: 'duplicate' }],
    [key('Delete'), { kind: 'delete' }],
    [key('Escape'), { kind: 'deselect' }],
    [key('ArrowLeft'), { kind: 'nudge', dx: -1, dy: 0 }],
    [key('ArrowDown', { shift: true }), { kind: 'nudge', dx: 0, dy: 10 }],
    [key('ArrowUp'), { kind: 'nudge', dx: 0, dy: -1 }],
    [key('a', { ctrl: true }), null],
    [key('Delete', { ctrl: true }), null],
    [key('ArrowLeft', { ctrl: true }), null],
    [key('Backspace'), null],
    [key('z'), null],
  ])('%o means %o', (ev, cmd) => {
    expect(keyCommand(ev)).toEqual(cmd);
  });

  it.each([
    [{ tagName: 'INPUT', type: 'text' }, true],
    [{ tagName: 'INPUT', type: 'search' }, true],
    [{ tagName: 'INPUT', type: 'password' }, true],
    [{ tagName: 'input' }, true],
    [{ tagName: 'TEXTAREA' }, true],
    [{ tagName: 'SELECT' }, true],
    [{ tagName: 'DIV', isContentEditable: true }, true],
    [{ tagName: 'INPUT', type: 'range' }, false],
    [{ tagName: 'INPUT', type: 'checkbox' }, false],
    [{ tagName: 'BUTTON' }, false],
    [{ tagName: 'BODY' }, false],
    [null, false],
  ])('typing in %o: %s', (el, typing) => {
    expect(isTypingTarget(el)).toBe(typing);
  });
});

describe('undo and redo', () => {
  it('thirty-one strokes leave thirty undo steps; the first can no longer be undone', () => {
    const m = opened('pencil');
    for (let i = 1; i <= 31; i++) stroke(m, `layer-${i}`);
    let steps = 0;
    while (m.undo()) steps++;
    expect(steps).toBe(30);
    // What the oldest kept entry restores is the state after the first stroke.
    expect(m.edits().layer).toBe('layer-1');
    expect(m.canUndo).toBe(false);
    for (let i = 0; i < 30; i++) expect(m.redo()).toBe(true);
    expect(m.edits().layer).toBe('layer-31');
    expect(m.redo()).toBe(false);
  });

  it('undo and redo walk the page back and forth; a new change empties redo', () => {
    const m = opened('rect');
    drawShape(m, [10, 10], [60, 60]);
    m.setTool('pencil');
    stroke(m, 'ink');
    expect(m.undo()).toBe(true);
    expect(m.edits()).toMatchObject({ layer: null, shapes: [{ x2: 60 }] });
    expect(m.undo()).toBe(true);
    expect(m.edits()).toMatchObject({ layer: null, shapes: [] });
    expect(m.canUndo).toBe(false);
    expect(m.redo()).toBe(true);
    expect(m.shapes).toHaveLength(1);
    expect(m.canRedo).toBe(true);
    stroke(m, 'other ink');
    expect(m.canRedo).toBe(false);
    expect(m.edited).toEqual(new Set([0]));
  });

  it('history entries are copies: later changes to the live shapes do not reach them', () => {
    const m = opened('rect');
    drawShape(m, [10, 10], [60, 60]);
    drawShape(m, [100, 100], [150, 150]);
    m.shapes[0].x1 = 999;
    m.undo();
    expect(m.shapes).toEqual([expect.objectContaining({ x1: 10 })]);
    m.shapes[0].x1 = 555;
    m.redo();
    m.undo();
    expect(m.shapes[0].x1).toBe(555);
  });

  it('pages keep their own edits and histories', () => {
    const m = opened('pencil');
    m.goTo(1);
    stroke(m, 'page-2 ink');
    m.goTo(2);
    expect(m.canUndo).toBe(false);
    expect(m.undo()).toBe(false);
    m.goTo(1);
    expect(m.edits().layer).toBe('page-2 ink');
    expect(m.canUndo).toBe(true);
    expect(m.editedPages()).toEqual([1]);
  });

  it('clearing a page drops its layer and shapes and can be undone', () => {
    const m = opened('rect');
    drawShape(m, [10, 10], [60, 60]);
    m.setTool('pencil');
    stroke(m, 'ink');
    expect(m.clearPage()).toBe(true);
    expect(m.edits()).toMatchObject({ layer: null, strokes: [], shapes: [] });
    m.undo();
    expect(m.edits()).toMatchObject({ layer: 'ink', strokes: [{ color: 'ink' }], shapes: [{ x1: 10 }] });
  });

  it('the eraser touches only the freehand layer: shapes stay, undo brings the strokes back', () => {
    const m = opened('rect');
    drawShape(m, [10, 10], [60, 60]);
    m.setTool('ellipse');
    drawShape(m, [100, 100], [160, 140]);
    m.setTool('pencil');
    stroke(m, 'ink');
    m.setTool('eraser');
    expect(m.press({ x: 30, y: 30 })).toBe('erase');
    expect(m.selected).toBe(-1);
    expect(m.drag({ x: 120, y: 120 })).toBe('erase');
    expect(m.release()).toBe('erase');
    m.storeLayer('ink, erased', ink('#ffffff', true));
    expect(m.shapes.map((s) => s.type)).toEqual(['rect', 'ellipse']);
    expect(m.edits().strokes.map((s) => [s.color, s.erase])).toEqual([
      ['ink', false],
      ['#ffffff', true],
    ]);
    m.undo();
    expect(m.edits().layer).toBe('ink');
    expect(m.edits().strokes.map((s) => s.color)).toEqual(['ink']);
    expect(m.shapes).toHaveLength(2);
    m.redo();
    expect(m.edits().strokes).toHaveLength(2);
  });

  it.each([
    ['pencil', false],
    ['eraser', true],
  ] as [Tool, boolean][])('a %s press without a move edits the page: %s', (tool, edited) => {
    const m = opened(tool);
    m.press({ x: 5, y: 5 });
    m.release();
    expect(m.edited.has(0)).toBe(edited);
  });

  it('opening a document forgets every page and history', () => {
    const m = opened('pencil');
    m.goTo(2);
    stroke(m, 'ink');
    m.zoom = 2;
    m.open('/docs/b.pdf', 5);
    expect(m).toMatchObject({ page: 0, zoom: 1, pageCount: 5, path: '/docs/b.pdf' });
    expect(m.editedPages()).toEqual([]);
    m.goTo(2);
    expect(m.edits().layer).toBe(null);
    expect(m.canUndo).toBe(false);
  });
});

describe('shape gestures', () => {
  it('a press and drag creates a shape of the tool with the current style, selected', () => {
    const m = opened('ellipse');
    m.setColor('#dc2626');
    m.setThickness(9);
    m.setFill(true);
    drawShape(m, [40, 50], [10, 20]);
    expect(m.shapes).toEqual([
      { type: 'ellipse', x1: 40, y1: 50, x2: 10, y2: 20, color: '#dc2626', lineWidth: 9, fill: true },
    ]);
    expect(m.selected).toBe(0);
    expect(m.edited.has(0)).toBe(true);
    expect(m.edits().undo).toHaveLength(1);
  });

  it('a handle of the selection wins over a shape lying on top of it', () => {
    const m = opened('rect');
    drawShape(m, [10, 10], [110, 110]); // handles: right at (110, 60)
    drawShape(m, [200, 80], [90, 40]); // covers the first one's right handle
    m.press({ x: 150, y: 60 }); // select the top shape ...
    m.release();
    m.press({ x: 50, y: 20 }); // ... then the lower one where only it lies
    m.release();
    expect(m.selected).toBe(0);
    expect(m.press({ x: 112, y: 62 })).toBe('resize');
    m.drag({ x: 130, y: 62 });
    m.release();
    expect(shapeBox(m.shapes[0])).toEqual({ x: 10, y: 10, w: 120, h: 100 });
    expect(shapeBox(m.shapes[1])).toEqual({ x: 90, y: 40, w: 110, h: 40 });
  });

  it('a press elsewhere on the topmost of two overlapping shapes selects it and takes its fill', () => {
    const m = opened('rect');
    m.setFill(true);
    drawShape(m, [10, 10], [110, 110]);
    m.deselect(); // else the switch would change the new shape
    m.setFill(false);
    drawShape(m, [160, 160], [60, 60]);
    m.deselect();
    m.setFill(true);
    expect(m.press({ x: 80, y: 80 })).toBe('move');
    expect(m.selected).toBe(1);
    expect(m.fill).toBe(false);
    m.release();
    m.press({ x: 20, y: 20 });
    expect(m.selected).toBe(0);
    expect(m.fill).toBe(true);
  });

  it('a move follows the pointer from the press and is one undo entry, recorded only when it moves', () => {
    const m = opened('rect');
    drawShape(m, [10, 10], [60, 40]);
    const before = m.edits().undo.length;
    m.press({ x: 20, y: 20 });
    m.release();
    expect(m.edits().undo.length).toBe(before);
    expect(m.edited.size).toBe(1);
    m.press({ x: 20, y: 20 });
    m.drag({ x: 25, y: 23 });
    m.drag({ x: 50, y: 35 });
    m.release();
    expect(m.shapes[0]).toMatchObject({ x1: 40, y1: 25, x2: 90, y2: 55 });
    expect(m.edits().undo.length).toBe(before + 1);
    m.undo();
    expect(m.shapes[0]).toMatchObject({ x1: 10, y1: 10, x2: 60, y2: 40 });
  });

  it('duplicating twice gives copies 18 and 36 px away, the last one selected', () => {
    const m = opened('rect');
    drawShape(m, [10, 20], [60, 70]);
    expect(m.duplicateSelected()).toBe(true);
    expect(m.duplicateSelected()).toBe(true);
    expect(m.shapes.map((s) => [s.x1, s.y1, s.x2, s.y2])).toEqual([
      [10, 20, 60, 70],
      [28, 38, 78, 88],
      [46, 56, 96, 106],
    ]);
    expect(m.selected).toBe(2);
  });

  it('delete removes the selection; commands without a visible selection do nothing', () => {
    const m = opened('rect');
    drawShape(m, [10, 20], [60, 70]);
    m.setTool('pencil'); // the selection is not shown with the pencil
    expect(m.visibleSelection).toBe(null);
    expect(m.deleteSelected()).toBe(false);
    expect(m.duplicateSelected()).toBe(false);
    expect(m.nudge(1, 0, 0)).toBe(false);
    m.setTool('rect');
    expect(m.deleteSelected()).toBe(true);
    expect(m.shapes).toEqual([]);
    expect(m.selected).toBe(-1);
    expect(m.deleteSelected()).toBe(false);
  });

  it.each([
    ['colour', (m: EditModel) => m.setColor('#16a34a'), { color: '#16a34a' }],
    ['thickness', (m: EditModel) => m.setThickness(12), { lineWidth: 12 }],
    ['fill', (m: EditModel) => m.setFill(true), { fill: true }],
  ])('the selected shape takes a new %s with an undo entry', (_name, change, want) => {
    const m = opened('rect');
    drawShape(m, [10, 20], [60, 70]);
    expect(change(m)).toBe(true);
    expect(m.shapes[0]).toMatchObject(want);
    m.undo();
    expect(m.shapes[0]).toMatchObject({ color: '#1e293b', lineWidth: 5, fill: false });
  });

  it('a slider drag records once: the moves after the first change the shape without new entries', () => {
    const m = opened('rect');
    drawShape(m, [10, 20], [60, 70]);
    const before = m.edits().undo.length;
    for (const [t, first] of [
      [6, true],
      [9, false],
      [14, false],
    ] as const)
      m.setThickness(t, first);
    expect(m.shapes[0].lineWidth).toBe(14);
    expect(m.edits().undo.length).toBe(before + 1);
    m.undo();
    expect(m.shapes[0].lineWidth).toBe(5);
  });

  it('a swatch without a colour gives black', () => {
    const m = opened('rect');
    m.setColor('');
    expect(m.color).toBe('#000');
  });

  it.each([
    ['within 800 ms share one entry', [0, 300, 700], 1],
    ['a second apart are one entry each', [0, 1000, 2000], 3],
    ['just 800 ms apart still share one', [0, 800, 1600], 1],
  ])('nudges %s', (_name, times, entries) => {
    const m = opened('rect');
    drawShape(m, [10, 20], [60, 70]);
    const before = m.edits().undo.length;
    for (const t of times) m.nudge(1, 0, 5000 + t);
    expect(m.shapes[0].x1).toBe(13);
    expect(m.edits().undo.length - before).toBe(entries);
    for (let i = 0; i < entries; i++) m.undo();
    expect(m.shapes[0].x1).toBe(10);
  });

  it('another change between nudges starts a new nudge entry', () => {
    const m = opened('rect');
    drawShape(m, [10, 20], [60, 70]);
    m.nudge(10, 0, 1000);
    m.setColor('#dc2626');
    m.nudge(10, 0, 1100);
    m.undo();
    expect(m.shapes[0]).toMatchObject({ x1: 20, color: '#dc2626' });
  });

  it('nothing happens on the surface without a document', () => {
    const m = new EditModel();
    expect(m.press({ x: 1, y: 1 })).toBe('none');
    expect(m.drag({ x: 5, y: 5 })).toBe('none');
    expect(m.clearPage()).toBe(false);
    expect(m.undo()).toBe(false);
  });
});

describe('what a page sends on saving', () => {
  it('its strokes in order and then its shapes, in surface pixels to the hundredth', () => {
    const m = opened('pencil');
    m.goTo(1);
    m.press({ x: 10.123, y: 20 });
    m.drag({ x: 30, y: 40.456 });
    m.release();
    m.storeLayer('ink', {
      erase: false,
      color: '#dc2626',
      width: 5,
      points: [
        { x: 10.123, y: 20 },
        { x: 30, y: 40.456 },
      ],
    });
    m.storeLayer('erased', { erase: true, color: '#dc2626', width: 20, points: [{ x: 15, y: 25 }] });
    m.setTool('ellipse');
    m.setColor('#2563eb');
    m.setThickness(3);
    drawShape(m, [100, 120], [50, 60.005]);
    expect(editedPage(1, m.edits(), 132)).toEqual({
      pageIndex: 1,
      resolution: 132,
      strokes: [
        { erase: false, color: '#dc2626', width: 5, points: [10.12, 20, 30, 40.46] },
        { erase: true, color: '#dc2626', width: 20, points: [15, 25] },
      ],
      shapes: [{ kind: 'ellipse', x1: 100, y1: 120, x2: 50, y2: 60.01, color: '#2563eb', lineWidth: 3, fill: false }],
    });
  });
});
