// The page editor's state and rules without the DOM: shapes and their geometry, gestures on the
// drawing surface, per-page edits with their undo and redo, zoom, status texts and shortcuts.
// Freehand layers are kept as PNG data URLs for the surface (the controller turns them into
// bitmaps) and as their strokes for saving, where they are written as paths.
import type { EditedPage } from '../../api/pdftools';
import type { Point, Rect } from './geometry';

export type { Point };
/** A shape's box. */
export type Box = Rect;

export type Tool = 'pencil' | 'eraser' | 'rect' | 'ellipse';
export type ShapeType = 'rect' | 'ellipse';
export type HandleName = 'left' | 'right' | 'top' | 'bottom';
export type GestureMode = 'none' | 'pen' | 'erase' | 'create' | 'move' | 'resize';

/** A pencil or eraser stroke in surface pixels; the eraser clears what the pencil drew. */
export interface Stroke {
  /** Clears pixels instead of painting them. */
  erase: boolean;
  color: string;
  width: number;
  points: { x: number; y: number }[];
}

/** A rectangle or ellipse given by two opposite corners (surface pixels, any order). */
export interface Shape {
  type: ShapeType;
  x1: number;
  y1: number;
  x2: number;
  y2: number;
  color: string;
  lineWidth: number;
  fill: boolean;
}

export const RENDER_DPI = 132;
export const ZOOM_MIN = 0.35;
export const ZOOM_MAX = 4;
export const ZOOM_STEP = 0.08;
export const HANDLE_RADIUS = 7;
export const HANDLE_HIT = 11;
export const DUPLICATE_OFFSET = 18;
export const NUDGE_MERGE_MS = 800;
export const HISTORY_LIMIT = 30;
export const MIN_SHAPE = 0.5;
export const MIN_RADIUS = 0.8;
export const DEFAULT_COLOR = '#1e293b';
export const DEFAULT_THICKNESS = 5;
/** What the thickness is when the slider gives no number. */
export const FALLBACK_THICKNESS = 4;

export const SWATCHES: { color: string; name: string }[] = [
  { color: '#1e293b', name: 'Тёмно-серый' },
  { color: '#dc2626', name: 'Красный' },
  { color: '#2563eb', name: 'Синий' },
  { color: '#16a34a', name: 'Зелёный' },
  { color: '#eab308', name: 'Жёлтый' },
  { color: '#ffffff', name: 'Белый' },
];

export const TOOLS: { tool: Tool; label: string; tooltip: string }[] = [
  { tool: 'pencil', label: 'Карандаш', tooltip: 'Карандаш — рисование от руки' },
  { tool: 'eraser', label: 'Ластик', tooltip: 'Ластик — стирает линии карандаша' },
  { tool: 'rect', label: 'Квадрат', tooltip: 'Прямоугольник — клик по фигуре выбирает и двигает её' },
  { tool: 'ellipse', label: 'Эллипс', tooltip: 'Эллипс — клик по фигуре выбирает и двигает её' },
];

export const FIRST_STATUS = 'Откройте документ. Страница показывается в масштабе 100%. Ctrl + колёсико мыши — масштаб.';

const SHAPE_HINT =
  'Клик по фигуре — выбрать и перетащить. Точки по краям — размер. Del — удалить, Ctrl+D — дублировать, стрелки — сдвиг, Esc — снять выделение.';
const HINTS: Record<Tool, string> = {
  pencil: 'Рисуйте мышью. Ctrl+Z — отменить, Ctrl+Y — вернуть.',
  eraser: 'Ластик стирает линии карандаша. Фигуры удаляются кнопкой корзины или клавишей Del.',
  rect: SHAPE_HINT,
  ellipse: SHAPE_HINT,
};

/** The status line for a tool: its name, its hint and the zoom reminder. */
export function statusText(tool: Tool): string {
  const name = TOOLS.find((t) => t.tool === tool)!.label;
  return `${name}. ${HINTS[tool]} Ctrl + колёсико — масштаб.`;
}

export function isShapeTool(tool: Tool): tool is ShapeType {
  return tool === 'rect' || tool === 'ellipse';
}

// ---- geometry ----

export function shapeBox(s: Shape): Box {
  return { x: Math.min(s.x1, s.x2), y: Math.min(s.y1, s.y2), w: Math.abs(s.x2 - s.x1), h: Math.abs(s.y2 - s.y1) };
}

/** Too thin or too low to draw or to hit. */
export function isDegenerate(s: Shape): boolean {
  const b = shapeBox(s);
  return b.w < MIN_SHAPE || b.h < MIN_SHAPE;
}

/** Centre and radii of the ellipse in a box; radii never below MIN_RADIUS. */
export function ellipseOf(b: Box): { cx: number; cy: number; rx: number; ry: number } {
  return {
    cx: b.x + b.w / 2,
    cy: b.y + b.h / 2,
    rx: Math.max(b.w / 2, MIN_RADIUS),
    ry: Math.max(b.h / 2, MIN_RADIUS),
  };
}

/** The midpoints of the box's sides. */
export function handlesOf(s: Shape): { name: HandleName; x: number; y: number }[] {
  const b = shapeBox(s);
  const cx = b.x + b.w / 2;
  const cy = b.y + b.h / 2;
  return [
    { name: 'left', x: b.x, y: cy },
    { name: 'right', x: b.x + b.w, y: cy },
    { name: 'top', x: cx, y: b.y },
    { name: 'bottom', x: cx, y: b.y + b.h },
  ];
}

/** The handle within HANDLE_HIT of the point (the nearest when several are), or null. */
export function handleAt(s: Shape, x: number, y: number): HandleName | null {
  let best: HandleName | null = null;
  let bestDist = Infinity;
  for (const hd of handlesOf(s)) {
    const d = Math.hypot(hd.x - x, hd.y - y);
    if (d <= HANDLE_HIT && d < bestDist) {
      best = hd.name;
      bestDist = d;
    }
  }
  return best;
}

export function hitsShape(s: Shape, x: number, y: number): boolean {
  if (isDegenerate(s)) return false;
  const b = shapeBox(s);
  if (s.type === 'rect') return x >= b.x && x <= b.x + b.w && y >= b.y && y <= b.y + b.h;
  const e = ellipseOf(b);
  return ((x - e.cx) / e.rx) ** 2 + ((y - e.cy) / e.ry) ** 2 <= 1;
}

/** The index of the topmost shape under the point (the last drawn wins), or -1. */
export function topmostAt(shapes: Shape[], x: number, y: number): number {
  for (let i = shapes.length - 1; i >= 0; i--) if (hitsShape(shapes[i], x, y)) return i;
  return -1;
}

/** Corners put in order (x1 ≤ x2, y1 ≤ y2): the box stays, and each side handle then owns
 * one coordinate. */
export function normalized(s: Shape): Shape {
  const b = shapeBox(s);
  return { ...s, x1: b.x, y1: b.y, x2: b.x + b.w, y2: b.y + b.h };
}

/** The shape with the side of a handle moved to the pointer. */
export function resizedBy(s: Shape, handle: HandleName, x: number, y: number): Shape {
  switch (handle) {
    case 'left':
      return { ...s, x1: x };
    case 'right':
      return { ...s, x2: x };
    case 'top':
      return { ...s, y1: y };
    case 'bottom':
      return { ...s, y2: y };
  }
}

export function movedBy(s: Shape, dx: number, dy: number): Shape {
  return { ...s, x1: s.x1 + dx, y1: s.y1 + dy, x2: s.x2 + dx, y2: s.y2 + dy };
}

/** Eraser width for a line thickness. */
export function eraserWidth(thickness: number): number {
  return Math.max(3 * thickness, 16);
}

/** The slider's value as a thickness. */
export function thicknessOf(value: string): number {
  const n = Number.parseFloat(value);
  return Number.isFinite(n) ? n : FALLBACK_THICKNESS;
}

/** One wheel notch with Ctrl: in when the wheel turns away from the user, out towards. */
export function zoomAfterWheel(zoom: number, deltaY: number): number {
  if (deltaY === 0) return zoom;
  const next = zoom + (deltaY < 0 ? ZOOM_STEP : -ZOOM_STEP);
  // Rounded so that repeated steps do not drift away from the hundredths.
  return Math.round(Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, next)) * 100) / 100;
}

/** A pointer's client position as surface pixels: by the ratio of the surface's bitmap size to
 * its shown size, so drawing does not depend on the zoom. */
export function toSurface(
  clientX: number,
  clientY: number,
  shown: { left: number; top: number; width: number; height: number },
  bitmap: { width: number; height: number },
): Point {
  const sx = shown.width > 0 ? bitmap.width / shown.width : 1;
  const sy = shown.height > 0 ? bitmap.height / shown.height : 1;
  return { x: (clientX - shown.left) * sx, y: (clientY - shown.top) * sy };
}

/** The cursor over the surface when no gesture runs ('' leaves the surface's own). */
export function cursorFor(tool: Tool, shapes: Shape[], selected: number, x: number, y: number): string {
  if (tool === 'eraser') return 'crosshair';
  if (!isShapeTool(tool)) return '';
  const sel = shapes[selected];
  const hd = sel ? handleAt(sel, x, y) : null;
  if (hd === 'left' || hd === 'right') return 'ew-resize';
  if (hd === 'top' || hd === 'bottom') return 'ns-resize';
  return topmostAt(shapes, x, y) >= 0 ? 'move' : '';
}

// ---- keyboard ----

export type KeyCommand =
  | { kind: 'undo' }
  | { kind: 'redo' }
  | { kind: 'duplicate' }
  | { kind: 'delete' }
  | { kind: 'deselect' }
  | { kind: 'nudge'; dx: number; dy: number };

export interface KeyLike {
  key: string;
  code?: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey?: boolean;
}

/** A letter key by its character or, for other keyboard layouts, by its place. */
function letter(ev: KeyLike, ch: string): boolean {
  return ev.key.toLowerCase() === ch || ev.code === `Key${ch.toUpperCase()}`;
}

const ARROWS: Record<string, [number, number]> = {
  ArrowLeft: [-1, 0],
  ArrowRight: [1, 0],
  ArrowUp: [0, -1],
  ArrowDown: [0, 1],
};

/** What a key press asks of the editor; Cmd counts as Ctrl. */
export function keyCommand(ev: KeyLike): KeyCommand | null {
  if (ev.ctrlKey || ev.metaKey) {
    if (letter(ev, 'z')) return ev.shiftKey ? { kind: 'redo' } : { kind: 'undo' };
    if (letter(ev, 'y')) return { kind: 'redo' };
    if (letter(ev, 'd')) return { kind: 'duplicate' };
    return null;
  }
  if (ev.key === 'Delete') return { kind: 'delete' };
  if (ev.key === 'Escape') return { kind: 'deselect' };
  const arrow = ARROWS[ev.key];
  if (arrow) {
    const step = ev.shiftKey ? 10 : 1;
    return { kind: 'nudge', dx: arrow[0] * step, dy: arrow[1] * step };
  }
  return null;
}

export interface FocusLike {
  tagName: string;
  isContentEditable?: boolean;
  type?: string;
}

const NON_TEXT_INPUTS = new Set(['button', 'checkbox', 'color', 'file', 'image', 'radio', 'range', 'reset', 'submit']);

/** Keys typed here belong to the field: text inputs, text areas, list boxes, editable content. */
export function isTypingTarget(el: FocusLike | null): boolean {
  if (!el) return false;
  if (el.isContentEditable) return true;
  const tag = el.tagName.toUpperCase();
  if (tag === 'TEXTAREA' || tag === 'SELECT') return true;
  return tag === 'INPUT' && !NON_TEXT_INPUTS.has((el.type ?? 'text').toLowerCase());
}

// ---- pages, history and gestures ----

/** An undo entry: the freehand layer (null: empty), its strokes and a copy of the shapes. */
export interface Snapshot {
  layer: string | null;
  strokes: Stroke[];
  shapes: Shape[];
}

export interface PageEdits {
  /** The freehand layer as a PNG data URL; null until something is drawn. */
  layer: string | null;
  /** What the layer was drawn from, in order; a stroke is never changed once made. */
  strokes: Stroke[];
  shapes: Shape[];
  undo: Snapshot[];
  redo: Snapshot[];
}

interface Gesture {
  mode: GestureMode;
  handle: HandleName | null;
  /** The shape at the start of a move. */
  startShape: Shape | null;
  moveRecorded: boolean;
  start: Point;
}

const NO_GESTURE: Gesture = {
  mode: 'none',
  handle: null,
  startShape: null,
  moveRecorded: false,
  start: { x: 0, y: 0 },
};

const copyShapes = (shapes: Shape[]) => shapes.map((s) => ({ ...s }));

/** The editor's document: its pages' edits, the current page, the selection, the current tool
 * and style, and the gesture on the surface. */
export class EditModel {
  path = '';
  pageCount = 0;
  page = 0;
  zoom = 1;
  tool: Tool = 'pencil';
  color = DEFAULT_COLOR;
  thickness = DEFAULT_THICKNESS;
  fill = false;
  selected = -1;
  readonly edited = new Set<number>();
  private pages = new Map<number, PageEdits>();
  private gesture: Gesture = NO_GESTURE;
  private lastNudge = -Infinity;

  get isOpen(): boolean {
    return this.path !== '' && this.pageCount > 0;
  }

  get mode(): GestureMode {
    return this.gesture.mode;
  }

  /** A document starts afresh: no edits, no history, page 0, zoom 1. */
  open(path: string, pageCount: number): void {
    this.path = path;
    this.pageCount = pageCount;
    this.dropEdits();
    this.page = 0;
  }

  /** Forgets every page's layer, shapes, edited mark and history. */
  dropEdits(): void {
    this.pages = new Map();
    this.edited.clear();
    this.selected = -1;
    this.gesture = NO_GESTURE;
    this.lastNudge = -Infinity;
    this.zoom = 1;
  }

  edits(page = this.page): PageEdits {
    let e = this.pages.get(page);
    if (!e) {
      e = { layer: null, strokes: [], shapes: [], undo: [], redo: [] };
      this.pages.set(page, e);
    }
    return e;
  }

  get shapes(): Shape[] {
    return this.edits().shapes;
  }

  /** Makes a page current: the gesture ends, the selection goes, zoom 1. */
  goTo(page: number): void {
    this.gesture = NO_GESTURE;
    this.selected = -1;
    this.lastNudge = -Infinity;
    this.page = page;
    this.zoom = 1;
  }

  get canUndo(): boolean {
    return this.isOpen && this.edits().undo.length > 0;
  }

  get canRedo(): boolean {
    return this.isOpen && this.edits().redo.length > 0;
  }

  /** The selected shape as the user sees it: only shape tools show (and act on) a selection. */
  get visibleSelection(): Shape | null {
    return isShapeTool(this.tool) ? (this.shapes[this.selected] ?? null) : null;
  }

  /** Pages to send on saving, ascending. */
  editedPages(): number[] {
    return [...this.edited].sort((a, b) => a - b);
  }

  /** Records the current page's state for undo (before a change); redo is emptied. */
  record(): void {
    this.pushUndo();
    this.lastNudge = -Infinity;
  }

  private pushUndo(): void {
    const e = this.edits();
    e.undo.push({ layer: e.layer, strokes: [...e.strokes], shapes: copyShapes(e.shapes) });
    if (e.undo.length > HISTORY_LIMIT) e.undo.shift();
    e.redo = [];
  }

  private changed(): void {
    this.edited.add(this.page);
  }

  /** Keeps the freehand layer drawn on the surface at the end of a pen or eraser gesture, and
   * the stroke that gesture drew. */
  storeLayer(dataUrl: string, stroke: Stroke): void {
    const e = this.edits();
    e.layer = dataUrl;
    e.strokes = [...e.strokes, stroke];
  }

  undo(): boolean {
    return this.step('undo', 'redo');
  }

  redo(): boolean {
    return this.step('redo', 'undo');
  }

  private step(from: 'undo' | 'redo', to: 'undo' | 'redo'): boolean {
    if (!this.isOpen) return false;
    const e = this.edits();
    const entry = e[from].pop();
    if (!entry) return false;
    e[to].push({ layer: e.layer, strokes: [...e.strokes], shapes: copyShapes(e.shapes) });
    if (e[to].length > HISTORY_LIMIT) e[to].shift();
    e.layer = entry.layer;
    e.strokes = entry.strokes;
    e.shapes = copyShapes(entry.shapes);
    this.selected = -1;
    this.gesture = NO_GESTURE;
    this.lastNudge = -Infinity;
    this.changed();
    return true;
  }

  /** Clears the page: an undo entry, then no layer and no shapes. */
  clearPage(): boolean {
    if (!this.isOpen) return false;
    this.record();
    const e = this.edits();
    e.layer = null;
    e.strokes = [];
    e.shapes = [];
    this.selected = -1;
    this.changed();
    return true;
  }

  // ---- gestures ----

  /** A press at a surface point: starts the gesture of the current tool and returns its mode. */
  press(p: Point): GestureMode {
    if (!this.isOpen) return 'none';
    const g: Gesture = { ...NO_GESTURE, start: p };
    if (this.tool === 'pencil' || this.tool === 'eraser') {
      this.selected = -1;
      this.record();
      g.mode = this.tool === 'pencil' ? 'pen' : 'erase';
      // The eraser clears a dot at once; the pencil draws only when it moves.
      if (g.mode === 'erase') this.changed();
      this.gesture = g;
      return g.mode;
    }
    const shapes = this.shapes;
    const sel = shapes[this.selected];
    const handle = sel ? handleAt(sel, p.x, p.y) : null;
    if (sel && handle) {
      this.record();
      shapes[this.selected] = normalized(sel);
      g.mode = 'resize';
      g.handle = handle;
    } else {
      const hit = topmostAt(shapes, p.x, p.y);
      if (hit >= 0) {
        this.selected = hit;
        this.fill = shapes[hit].fill;
        g.mode = 'move';
        g.startShape = { ...shapes[hit] };
      } else {
        this.record();
        shapes.push({
          type: this.tool as ShapeType,
          x1: p.x,
          y1: p.y,
          x2: p.x,
          y2: p.y,
          color: this.color,
          lineWidth: this.thickness,
          fill: this.fill,
        });
        this.selected = shapes.length - 1;
        g.mode = 'create';
        this.changed();
      }
    }
    this.gesture = g;
    return g.mode;
  }

  /** The pointer moved during a gesture; returns its mode ('none' without one). Pen and eraser
   * strokes are the controller's to draw. */
  drag(p: Point): GestureMode {
    const g = this.gesture;
    const shapes = this.shapes;
    const s = shapes[this.selected];
    switch (g.mode) {
      case 'none':
        return 'none';
      case 'pen':
      case 'erase':
        this.changed();
        return g.mode;
      case 'create':
        if (s) shapes[this.selected] = { ...s, x2: p.x, y2: p.y };
        break;
      case 'resize':
        if (s && g.handle) shapes[this.selected] = resizedBy(s, g.handle, p.x, p.y);
        break;
      case 'move': {
        const dx = p.x - g.start.x;
        const dy = p.y - g.start.y;
        if (!s || !g.startShape || (dx === 0 && dy === 0 && !g.moveRecorded)) return g.mode;
        if (!g.moveRecorded) {
          this.record();
          g.moveRecorded = true;
        }
        this.shapes[this.selected] = movedBy(g.startShape, dx, dy);
        break;
      }
    }
    this.changed();
    return g.mode;
  }

  /** Ends the gesture and returns the mode it had. */
  release(): GestureMode {
    const mode = this.gesture.mode;
    this.gesture = NO_GESTURE;
    return mode;
  }

  // ---- commands on the selection and the style ----

  deselect(): void {
    this.selected = -1;
  }

  deleteSelected(): boolean {
    if (!this.visibleSelection) return false;
    this.record();
    this.shapes.splice(this.selected, 1);
    this.selected = -1;
    this.changed();
    return true;
  }

  duplicateSelected(): boolean {
    const s = this.visibleSelection;
    if (!s) return false;
    this.record();
    this.shapes.push(movedBy(s, DUPLICATE_OFFSET, DUPLICATE_OFFSET));
    this.selected = this.shapes.length - 1;
    this.changed();
    return true;
  }

  /** Moves the selection by the arrow keys; presses less than NUDGE_MERGE_MS apart share one
   * undo entry. now in milliseconds. */
  nudge(dx: number, dy: number, now: number): boolean {
    const s = this.visibleSelection;
    if (!s) return false;
    if (now - this.lastNudge > NUDGE_MERGE_MS) this.pushUndo();
    this.lastNudge = now;
    this.shapes[this.selected] = movedBy(s, dx, dy);
    this.changed();
    return true;
  }

  /** Applies a style change to the selected shape, with an undo entry unless record is false
   * (a slider being dragged records once); false without a selection. */
  private restyle(change: Partial<Shape>, record = true): boolean {
    const s = this.visibleSelection;
    if (!s) return false;
    if (record) this.record();
    this.shapes[this.selected] = { ...s, ...change };
    this.changed();
    return true;
  }

  setColor(color: string): boolean {
    this.color = color || '#000';
    return this.restyle({ color: this.color });
  }

  setThickness(thickness: number, record = true): boolean {
    this.thickness = thickness;
    return this.restyle({ lineWidth: thickness }, record);
  }

  setFill(fill: boolean): boolean {
    this.fill = fill;
    return this.restyle({ fill });
  }

  setTool(tool: Tool): void {
    this.tool = tool;
  }
}

/** A page's marks as the backend writes them: strokes in order, then the shapes, in pixels of
 * the page's picture at resolution dpi, to the hundredth. */
export function editedPage(pageIndex: number, e: PageEdits, resolution: number): EditedPage {
  const r = (v: number) => Math.round(v * 100) / 100;
  return {
    pageIndex,
    resolution,
    strokes: e.strokes.map((s) => ({
      erase: s.erase,
      color: s.color,
      width: r(s.width),
      points: s.points.flatMap((p) => [r(p.x), r(p.y)]),
    })),
    shapes: e.shapes.map((s) => ({
      kind: s.type,
      x1: r(s.x1),
      y1: r(s.y1),
      x2: r(s.x2),
      y2: r(s.y2),
      color: s.color,
      lineWidth: r(s.lineWidth),
      fill: s.fill,
    })),
  };
}
