// The crop tab's geometry without the DOM: fitting the preview, the selection in display
// pixels of the zoomed preview, its gestures and clamps, zooming around a point, and the
// selection mapped back to pixels of the preview picture.
import type { Point, Rect } from './geometry';

export type { Point, Rect };

export interface Size {
  w: number;
  h: number;
}

export type Handle = 'nw' | 'n' | 'ne' | 'e' | 'se' | 's' | 'sw' | 'w';
export const HANDLES: Handle[] = ['nw', 'n', 'ne', 'e', 'se', 's', 'sw', 'w'];

export const MIN_SIDE = 8;
export const DEFAULT_SHARE = 0.7;
export const ZOOM_MIN = 0.2;
export const ZOOM_MAX = 6;
export const WHEEL_FACTOR = 1.15;
export const BUTTON_FACTOR = 1.25;

/** The preview's size on screen at zoom 1: as wide as the viewport allows, the picture's shape. */
export function fitBase(viewportInnerWidth: number, imgW: number, imgH: number): Size {
  const w = Math.max(40, viewportInnerWidth - 4);
  // A picture whose size is unknown is shown square rather than not at all.
  const h = imgW > 0 && imgH > 0 ? Math.round((w * imgH) / imgW) : w;
  return { w, h };
}

/** The zoomed preview's size, at least a pixel each way. */
export function displaySize(base: Size, zoom: number): Size {
  return { w: Math.max(1, Math.round(base.w * zoom)), h: Math.max(1, Math.round(base.h * zoom)) };
}

/** 70 % of the display each way, centred. */
export function defaultSelection(d: Size): Rect {
  const w = Math.round(DEFAULT_SHARE * d.w);
  const h = Math.round(DEFAULT_SHARE * d.h);
  return { x: Math.round((d.w - w) / 2), y: Math.round((d.h - h) / 2), w, h };
}

/** At least 8 pixels each way, no larger than the display, and inside it. */
export function clampSelection(r: Rect, d: Size): Rect {
  const w = Math.max(MIN_SIDE, Math.min(r.w, d.w));
  const h = Math.max(MIN_SIDE, Math.min(r.h, d.h));
  return { x: Math.max(0, Math.min(r.x, d.w - w)), y: Math.max(0, Math.min(r.y, d.h - h)), w, h };
}

/** The four dark areas around the selection: full-width bands above and below, and the two
 * sides between them. */
export function masks(r: Rect, d: Size): { top: Rect; bottom: Rect; left: Rect; right: Rect } {
  return {
    top: { x: 0, y: 0, w: d.w, h: r.y },
    bottom: { x: 0, y: r.y + r.h, w: d.w, h: Math.max(0, d.h - r.y - r.h) },
    left: { x: 0, y: r.y, w: r.x, h: r.h },
    right: { x: r.x + r.w, y: r.y, w: Math.max(0, d.w - r.x - r.w), h: r.h },
  };
}

/** A negative width or height flips the rectangle over its edge instead. */
export function turnRound(r: Rect): Rect {
  const out = { ...r };
  if (out.w < 0) {
    out.x += out.w;
    out.w = -out.w;
  }
  if (out.h < 0) {
    out.y += out.h;
    out.h = -out.h;
  }
  return out;
}

/** The starting rectangle with one handle moved by (dx, dy). */
export function resizeFrom(handle: Handle, start: Rect, dx: number, dy: number): Rect {
  const r = { ...start };
  if (handle.includes('e')) r.w += dx;
  if (handle.includes('s')) r.h += dy;
  if (handle.includes('w')) {
    r.x += dx;
    r.w -= dx;
  }
  if (handle.includes('n')) {
    r.y += dy;
    r.h -= dy;
  }
  return turnRound(r);
}

export function moveFrom(start: Rect, dx: number, dy: number): Rect {
  return { ...start, x: start.x + dx, y: start.y + dy };
}

/** The rectangle spanned from the press to the pointer. */
export function spanFrom(from: Point, to: Point): Rect {
  return {
    x: Math.min(from.x, to.x),
    y: Math.min(from.y, to.y),
    w: Math.abs(to.x - from.x),
    h: Math.abs(to.y - from.y),
  };
}

/** The part of a rectangle inside the display. */
export function insideDisplay(r: Rect, d: Size): Rect {
  const x = Math.max(0, r.x);
  const y = Math.max(0, r.y);
  return { x, y, w: Math.max(0, Math.min(r.x + r.w, d.w) - x), h: Math.max(0, Math.min(r.y + r.h, d.h) - y) };
}

/** A pointer gesture on the preview: where it started and, for a move or a resize, the
 * selection at that moment. */
export type Drag =
  | { type: 'create'; from: Point }
  | { type: 'move'; from: Point; start: Rect }
  | { type: 'resize'; handle: Handle; from: Point; start: Rect };

/** The selection while the pointer is at p. Drawing and resizing stop at the preview's edges
 * (an edge dragged past one does not push the whole selection back); a moved selection is
 * kept inside by the clamp. */
export function dragRect(g: Drag, p: Point, d: Size): Rect {
  if (g.type === 'create') return insideDisplay(spanFrom(g.from, p), d);
  const dx = p.x - g.from.x;
  const dy = p.y - g.from.y;
  if (g.type === 'move') return moveFrom(g.start, dx, dy);
  return insideDisplay(resizeFrom(g.handle, g.start, dx, dy), d);
}

/** What a finished gesture leaves: a rectangle too small to work with (a click on an empty
 * spot, say) gives way to the default selection. */
export function settleSelection(raw: Rect, d: Size): Rect {
  return raw.w < MIN_SIDE || raw.h < MIN_SIDE ? defaultSelection(d) : clampSelection(raw, d);
}

/** The selection as shares of the display, so it survives a change of size. */
export function toFractions(r: Rect, d: Size): Rect {
  return { x: r.x / d.w, y: r.y / d.h, w: r.w / d.w, h: r.h / d.h };
}

export function fromFractions(f: Rect, d: Size): Rect {
  return { x: f.x * d.w, y: f.y * d.h, w: f.w * d.w, h: f.h * d.h };
}

export function clampZoom(z: number): number {
  return Math.max(ZOOM_MIN, Math.min(ZOOM_MAX, z));
}

export function zoomLabel(zoom: number): string {
  return `${Math.round(zoom * 100)}%`;
}

/** The zoom after wheel steps over the viewport: up (negative deltaY) zooms in. */
export function wheelZoom(zoom: number, deltaY: number): number {
  if (deltaY === 0) return zoom;
  return deltaY < 0 ? zoom * WHEEL_FACTOR : zoom / WHEEL_FACTOR;
}

/** The scroll offset that keeps the content point under the anchor when the zoom goes from
 * `from` to `to`; the anchor is a position within the viewport. */
export function scrollForZoom(scroll: Point, anchor: Point, from: number, to: number): Point {
  const k = to / from;
  return { x: (scroll.x + anchor.x) * k - anchor.x, y: (scroll.y + anchor.y) * k - anchor.y };
}

/** The view the crop is drawn on: the preview's base size, the zoom and the selection. */
export interface CropView {
  base: Size;
  zoom: number;
  sel: Rect | null;
}

export function display(v: CropView): Size {
  return displaySize(v.base, v.zoom);
}

/** Fits the preview to the viewport at zoom 1, keeping the selection's shares or, with none,
 * taking the default one. */
export function refit(v: CropView, viewportInnerWidth: number, imgW: number, imgH: number): void {
  const f = v.sel ? toFractions(v.sel, display(v)) : null;
  v.base = fitBase(viewportInnerWidth, imgW, imgH);
  v.zoom = 1;
  const d = display(v);
  v.sel = clampSelection(f ? fromFractions(f, d) : defaultSelection(d), d);
}

/** Zooms to z (kept within 0.2…6) around the anchor, keeping the selection's shares. Returns
 * the new scroll offset, or null when the zoom does not change. */
export function zoomView(v: CropView, z: number, scroll: Point, anchor: Point): Point | null {
  const to = clampZoom(z);
  if (to === v.zoom) return null;
  const from = v.zoom;
  const f = v.sel ? toFractions(v.sel, display(v)) : null;
  v.zoom = to;
  const d = display(v);
  if (f) v.sel = clampSelection(fromFractions(f, d), d);
  return scrollForZoom(scroll, anchor, from, to);
}

/** The selection in pixels of the preview picture (what the backend and the result get). */
export function toPreviewPixels(sel: Rect, d: Size, imgW: number, imgH: number): Rect {
  const r = clampSelection(sel, d);
  return {
    x: Math.round((r.x / d.w) * imgW),
    y: Math.round((r.y / d.h) * imgH),
    w: Math.round((r.w / d.w) * imgW),
    h: Math.round((r.h / d.h) * imgH),
  };
}

/** The part of the picture a preview-pixel rectangle covers, cut to the picture (rounding may
 * reach a pixel past its edge). */
export function sourceRect(r: Rect, imgW: number, imgH: number): Rect {
  const x = Math.max(0, Math.min(r.x, imgW));
  const y = Math.max(0, Math.min(r.y, imgH));
  return { x, y, w: Math.max(0, Math.min(r.x + r.w, imgW) - x), h: Math.max(0, Math.min(r.y + r.h, imgH) - y) };
}

/** How a file is cropped, by its name: "image", "pdf", or null for anything else. */
export function cropKind(path: string): 'image' | 'pdf' | null {
  const p = path.toLowerCase();
  if (p.endsWith('.pdf')) return 'pdf';
  if (p.endsWith('.png') || p.endsWith('.jpg') || p.endsWith('.jpeg')) return 'image';
  return null;
}

/** The data URL of a preview's bytes: JPEG for a JPEG file, else PNG (a PDF page is one). */
export function pictureUrl(path: string, base64: string): string {
  const p = path.toLowerCase();
  const type = p.endsWith('.jpg') || p.endsWith('.jpeg') ? 'image/jpeg' : 'image/png';
  return `data:${type};base64,${base64}`;
}

/** The page row: its label and which turns are possible. */
export function pageRow(page0: number, pages: number): { label: string; prev: boolean; next: boolean } {
  return { label: `Стр ${page0 + 1} / ${pages}`, prev: page0 > 0, next: page0 < pages - 1 };
}
