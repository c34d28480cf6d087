// The stamps screen's rules without the DOM: placements and their geometry on the page frame,
// the pointer-to-points mapping, resizing and turning, the payload for the backend.
import type {
  ApplyPayload,
  DocumentMeta,
  Item,
  ItemKind,
  MarkKind,
  PlacedItem,
  PlacedKind,
  PlacementDefaults,
  ScanOptions,
  Section,
  WatermarkChoice,
  WatermarkPosition,
} from '../../api/stamper';

// The page frame's resolution and the sizes of seals and boxes come from the backend
// (PlacementDefaults), which stamps with the same ones.
export const BOX_MIN_W = 48;
export const BOX_MIN_H = 24;
export const BOX_MAX = 2000;
export const TURN_STEP = 90;
export const TURN_MS = 340;

/** A picture on a page as the screen keeps it. */
export interface Placement extends PlacedItem {
  /** Width to height of its box. */
  aspectRatio: number;
  resizable: boolean;
}

export type Handle = 'n' | 's' | 'e' | 'w' | 'ne' | 'nw' | 'se' | 'sw';
export const HANDLES: Handle[] = ['n', 's', 'e', 'w', 'ne', 'nw', 'se', 'sw'];

export interface Size {
  w: number;
  h: number;
}

/** A page as the frame shows it: its size in frame pixels and the frame's scale. */
export interface PageFrame extends Size {
  /** Frame pixels per PDF point. */
  pxPerPt: number;
  /** The side of a seal's square in frame pixels. */
  sealPx: number;
}

export interface Rect {
  left: number;
  top: number;
  width: number;
  height: number;
}

export interface StampsState {
  /** The frame and the mark sizes from the backend; null until they arrive. */
  defaults: PlacementDefaults | null;
  meta: DocumentMeta | null;
  page: number;
  sections: Section[];
  itemsBySection: Map<number, Item[]>;
  /** The office marks offered in «Отметки»: kind and title. */
  markKinds: { kind: MarkKind; title: string }[];
  selectedKeys: Set<string>;
  pageItems: Map<number, Placement[]>;
  pageViewRotate: number[];
  /** The file's base name for the pill; '' before a document. */
  fileName: string;
}

export function initialState(): StampsState {
  return {
    defaults: null,
    meta: null,
    page: 0,
    sections: [],
    itemsBySection: new Map(),
    markKinds: [],
    selectedKeys: new Set(),
    pageItems: new Map(),
    pageViewRotate: [],
    fileName: '',
  };
}

/** A document was loaded: its first page, no placements, unturned views. */
export function loadDocument(s: StampsState, meta: DocumentMeta, fileName: string): void {
  s.meta = meta;
  s.page = 0;
  s.pageItems = new Map();
  s.pageViewRotate = Array.from({ length: meta.pages }, () => 0);
  s.fileName = fileName;
}

export function itemKey(sectionId: number, itemId: number): string {
  return `${sectionId}:${itemId}`;
}

/** How a library picture of that kind is placed: a seal at its fixed size, every other kind
 * as a resizable mark. */
export function placedKindOf(kind: ItemKind | undefined): { kind: PlacedKind; resizable: boolean } {
  return kind === 'seal' ? { kind: 'stamp', resizable: false } : { kind: 'signature', resizable: true };
}

/** The section that offers the office marks' forms. */
export function isMarksSection(section: Section): boolean {
  return section.kind === 'mark';
}

/** The thumbnails to offer: every ticked key whose section and item still exist. */
export function tickedItems(s: StampsState): { section: Section; item: Item }[] {
  const out: { section: Section; item: Item }[] = [];
  for (const section of s.sections) {
    for (const item of s.itemsBySection.get(section.id) ?? []) {
      if (s.selectedKeys.has(itemKey(section.id, item.id))) out.push({ section, item });
    }
  }
  return out;
}

/** Unticks every key of a section. */
export function untickSection(s: StampsState, sectionId: number): void {
  for (const key of [...s.selectedKeys]) {
    if (key.startsWith(`${sectionId}:`)) s.selectedKeys.delete(key);
  }
}

/** Angle brought into 0..359. */
export function normalizeAngle(deg: number): number {
  return ((deg % 360) + 360) % 360;
}

/** Quarter turns of a page view for the preview. */
export function quarterTurns(deg: number): number {
  return Math.round(normalizeAngle(deg) / 90) % 4;
}

/** The page's size in frame pixels: its portrait layout (the frame without one), swapped when
 * the view is turned across. */
export function pageSizePx(d: PlacementDefaults, meta: DocumentMeta, page: number, viewDeg = 0): PageFrame {
  const pxPerPt = d.frameDpi / d.pointsPerInch;
  const layout = meta.uiLayout[page];
  const w = layout ? layout.widthPt * pxPerPt : d.frameWidthPx;
  const h = layout ? layout.heightPt * pxPerPt : d.frameHeightPx;
  const across = quarterTurns(viewDeg) % 2 === 1;
  return { ...(across ? { w: h, h: w } : { w, h }), pxPerPt, sealPx: d.sealBoxPx };
}

/** Where a picture of natural size sits inside a box it is fitted into, centred. */
export function contentBox(natural: Size, shown: Size): Rect {
  if (natural.w <= 0 || natural.h <= 0) return { left: 0, top: 0, width: shown.w, height: shown.h };
  const scale = Math.min(shown.w / natural.w, shown.h / natural.h);
  const width = natural.w * scale;
  const height = natural.h * scale;
  return { left: (shown.w - width) / 2, top: (shown.h - height) / 2, width, height };
}

/** A pointer at (x, y) pixels from the shown box's top-left corner as page points (y upwards
 * from the bottom edge), or null outside the page picture. */
export function pointerToPoints(
  x: number,
  y: number,
  content: Rect,
  page: PageFrame,
): { xUi: number; yUi: number } | null {
  const cx = x - content.left;
  const cy = y - content.top;
  if (cx < 0 || cy < 0 || cx > content.width || cy > content.height) return null;
  const px = (cx / content.width) * page.w;
  const py = (cy / content.height) * page.h;
  return { xUi: px / page.pxPerPt, yUi: (page.h - py) / page.pxPerPt };
}

/** A new placement at a page position: seals at their fixed size, others in the default box. */
export function newPlacement(
  d: PlacementDefaults,
  kind: PlacedKind,
  id: number,
  xUi: number,
  yUi: number,
  resizable: boolean,
): Placement {
  if (kind === 'stamp') {
    return { kind, id, xUi, yUi, rotationUi: 0, previewW: 0, previewH: 0, aspectRatio: 1, resizable: false };
  }
  return {
    kind,
    id,
    xUi,
    yUi,
    rotationUi: 0,
    previewW: d.boxWidthPx,
    previewH: d.boxHeightPx,
    aspectRatio: d.boxWidthPx / d.boxHeightPx,
    resizable,
  };
}

/** A marker's centre and box as percentages of the page in frame pixels. */
export function markerBox(p: Placement, page: PageFrame): { left: number; top: number; width: number; aspect: number } {
  const left = ((p.xUi * page.pxPerPt) / page.w) * 100;
  const top = ((page.h - p.yUi * page.pxPerPt) / page.h) * 100;
  if (p.kind === 'stamp') return { left, top, width: (page.sealPx / page.w) * 100, aspect: 1 };
  const aspect = p.aspectRatio > 0 ? p.aspectRatio : p.previewH > 0 ? p.previewW / p.previewH : 3;
  return { left, top, width: (p.previewW / page.w) * 100, aspect };
}

/** Which way each handle points from the box's centre, in the box's own axes (y down). */
const HANDLE_DIRECTION: Record<Handle, [number, number]> = {
  e: [1, 0],
  w: [-1, 0],
  s: [0, 1],
  n: [0, -1],
  ne: [1, -1],
  nw: [-1, -1],
  se: [1, 1],
  sw: [-1, 1],
};

/** The box after dragging a handle by (dx, dy) screen pixels from a start box: the handle
 * follows the pointer and the side or corner across from it stays where it was, the box
 * keeping its proportions and turn. scale is screen pixels per frame pixel. */
export function resize(
  handle: Handle,
  start: { previewW: number; previewH: number; aspectRatio: number; xUi: number; yUi: number; rotationUi: number },
  dx: number,
  dy: number,
  page: { pxPerPt: number },
  scale = 1,
): { previewW: number; previewH: number; aspectRatio: number; xUi: number; yUi: number } {
  const ar = start.aspectRatio > 0 ? start.aspectRatio : start.previewW / Math.max(start.previewH, 1);
  const rad = (start.rotationUi * Math.PI) / 180;
  const cos = Math.cos(rad);
  const sin = Math.sin(rad);
  // The pointer's move in the box's own axes, in frame pixels.
  const s = scale > 0 ? scale : 1;
  const lx = (cos * dx + sin * dy) / s;
  const ly = (-sin * dx + cos * dy) / s;
  const [hx, hy] = HANDLE_DIRECTION[handle];
  let w: number;
  let h: number;
  if (hx !== 0) {
    w = Math.round(start.previewW + hx * lx);
    h = Math.round(w / ar);
  } else {
    h = Math.round(start.previewH + hy * ly);
    w = Math.round(h * ar);
  }
  w = Math.min(BOX_MAX, Math.max(BOX_MIN_W, w));
  h = Math.min(BOX_MAX, Math.max(BOX_MIN_H, h));
  // The centre moves half the growth towards the handle, turned back onto the page.
  const cx = (hx * (w - start.previewW)) / 2;
  const cy = (hy * (h - start.previewH)) / 2;
  const px = cos * cx - sin * cy;
  const py = sin * cx + cos * cy;
  return {
    previewW: w,
    previewH: h,
    aspectRatio: w / h,
    xUi: start.xUi + px / page.pxPerPt,
    yUi: start.yUi - py / page.pxPerPt,
  };
}

/** Ease-out cubic progress of the turn animation. */
export function easeOut(p: number): number {
  const t = Math.min(1, Math.max(0, p));
  return 1 - (1 - t) ** 3;
}

/** The payload of "Применить ко всему документу": pages with placements, their screen-only
 * fields left out, and one view angle per page. */
export function buildPayload(s: StampsState): ApplyPayload {
  const pages = [...s.pageItems.entries()]
    .filter(([, items]) => items.length > 0)
    .sort(([a], [b]) => a - b)
    .map(([pageIndex, items]) => ({
      pageIndex,
      items: items.map(({ kind, id, xUi, yUi, rotationUi, previewW, previewH }) => ({
        kind,
        id,
        xUi,
        yUi,
        rotationUi,
        previewW,
        previewH,
      })),
    }));
  const count = s.meta?.pages ?? 0;
  return { pages, pageViewRotationDeg: Array.from({ length: count }, (_, i) => s.pageViewRotate[i] ?? 0) };
}

/** The last dropped path that is a PDF or DOCX, or null. */
export function pickDropped(paths: unknown): string | null {
  if (!Array.isArray(paths)) return null;
  let last: string | null = null;
  for (const p of paths) {
    if (typeof p !== 'string') continue;
    const lower = p.toLowerCase();
    if (lower.endsWith('.pdf') || lower.endsWith('.docx')) last = p;
  }
  return last;
}

/** Scan options from the save box's fields: numbers rounded and clamped, text that is no
 * number gives the default. */
export function scanOptions(dpi: string, quality: string, grayscale: boolean, lightNoise: boolean): ScanOptions {
  const read = (text: string, fallback: number, lo: number, hi: number) => {
    const v = Number.parseFloat(text);
    return Math.min(hi, Math.max(lo, Math.round(Number.isFinite(v) ? v : fallback)));
  };
  return { dpi: read(dpi, 200, 72, 400), jpegQuality: read(quality, 85, 40, 100), grayscale, lightNoise };
}

/** The page to go to, clamped into the document. */
export function clampPage(s: StampsState, page: number): number {
  const count = s.meta?.pages ?? 0;
  if (count <= 0 || !Number.isFinite(page)) return 0;
  return Math.min(count - 1, Math.max(0, Math.trunc(page)));
}

// ---- QR codes ----

export const QR_KIND_LABELS: Record<string, string> = {
  text: 'Текст / URL',
  contact: 'Контакт',
  wifi: 'Wi-Fi',
  vcard: 'Визитка',
  payment: 'Платёж',
};

/** The label of a QR kind; an unknown kind shows as itself. */
export function qrKindLabel(kind: string): string {
  return QR_KIND_LABELS[kind] ?? kind;
}

/** The caption of a saved QR code: its name ("—" when empty) and kind. */
export function qrCaption(item: { name: string; kind: string }): string {
  return `${item.name || '—'} · ${qrKindLabel(item.kind)}`;
}

export type ContactMode = 'phone' | 'email' | 'sms';

/** The form object of a QR kind from its fields (by field name), each trimmed. */
export function qrFormObject(kind: string, fields: Record<string, string>): Record<string, string> {
  const f = (name: string) => (fields[name] ?? '').trim();
  switch (kind) {
    case 'text':
      return { content: f('content') };
    case 'contact': {
      const mode = f('mode') || 'phone';
      if (mode === 'email') return { mode, address: f('address'), subject: f('subject'), body: f('body') };
      if (mode === 'sms') return { mode, number: f('smsNumber'), text: f('text') };
      return { mode, number: f('number') };
    }
    case 'wifi':
      return { ssid: f('ssid'), password: f('password'), auth: f('auth') || 'WPA' };
    case 'vcard':
      return { name: f('name'), phone: f('phone'), email: f('email'), org: f('org') };
    case 'payment': {
      const names = ['name', 'account', 'bank', 'bic', 'corrAccount', 'inn', 'kpp', 'sum', 'purpose'];
      return Object.fromEntries(names.map((n) => [n, f(n)]));
    }
  }
  return {};
}

// ---- watermark controls ----

/** What the watermark tab's controls hold. */
export interface WatermarkControls {
  opacity: number;
  /** "c", "tl", "tr", "bl", "br" or "diagonal". */
  position: string;
  angle: number;
  scale: string;
}

/** The watermark choice of the controls: the diagonal carries no angle or position, a scale
 * only when the field holds a number above 0. */
export function watermarkChoice(c: WatermarkControls): WatermarkChoice {
  const scale = Number.parseFloat(c.scale.trim());
  const diagonal = c.position === 'diagonal';
  return {
    opacity: c.opacity,
    diagonal,
    angle: c.angle,
    position: (diagonal ? 'c' : c.position) as WatermarkPosition,
    ...(c.scale.trim() !== '' && /^[+]?\d*\.?\d+(e[+-]?\d+)?$/i.test(c.scale.trim()) && scale > 0 ? { scale } : {}),
  };
}

/** Whether a picture's pixels (RGBA) are all opaque: such a picture, scanned on white paper,
 * is blended by multiplying so the page shows through its white, as the saved file does. */
export function allOpaque(rgba: Uint8ClampedArray): boolean {
  for (let i = 3; i < rgba.length; i += 4) if (rgba[i] < 255) return false;
  return true;
}
