// The page panel of the stamps screen: the pager, and the markers of the placed items over
// the page picture with their handles and turn buttons. Nothing here calls the backend.
import { h } from '../../ui/dom';
import { HANDLES, markerBox, type Handle, type PageFrame, type Placement, type StampsState } from './model';
import type { StampsView } from './views';

export function drawPager(v: StampsView, s: StampsState): void {
  const count = s.meta?.pages ?? 0;
  const has = count > 0;
  v.pageInput.value = String(has ? s.page + 1 : 1);
  v.pageInput.max = String(Math.max(1, count));
  v.total.textContent = has ? `/ ${count}` : '/ —';
  v.pageInput.disabled = !has;
  v.prev.disabled = !has;
  v.next.disabled = !has;
  v.dropHint.hidden = has;
  v.frame.hidden = !has;
}

export interface MarkerCallbacks {
  move(index: number, ev: PointerEvent): void;
  resize(index: number, handle: Handle, ev: PointerEvent): void;
  turn(index: number, delta: number): void;
}

/** Draws the markers of the page in list order, later ones on top. */
export function drawMarkers(
  v: StampsView,
  items: Placement[],
  page: PageFrame,
  imageOf: (p: Placement) => string | undefined,
  cb: MarkerCallbacks,
  multiplied: (p: Placement) => boolean = () => false,
): HTMLElement[] {
  const markers = items.map((p, index) => {
    const box = markerBox(p, page);
    const img = h('img', { alt: '', draggable: 'false' });
    const src = imageOf(p);
    if (src) img.src = `data:image/png;base64,${src}`;
    const kindClass = p.kind === 'stamp' ? 'st-marker--seal' : 'st-marker--other';
    const m = h('div', { class: `st-marker ${kindClass}`, 'data-index': index, 'data-kind': p.kind }, img);
    if (multiplied(p)) m.classList.add('st-marker--multiply');
    m.style.left = `${box.left}%`;
    m.style.top = `${box.top}%`;
    m.style.width = `${box.width}%`;
    m.style.aspectRatio = String(box.aspect);
    m.style.transform = `translate(-50%, -50%) rotate(${p.rotationUi}deg)`;
    const turnLeft = h('button', { type: 'button', class: 'st-turn', title: 'Поворот влево', text: '↺' });
    const turnRight = h('button', { type: 'button', class: 'st-turn', title: 'Поворот вправо', text: '↻' });
    turnLeft.addEventListener('click', (ev) => {
      ev.stopPropagation();
      cb.turn(index, -90);
    });
    turnRight.addEventListener('click', (ev) => {
      ev.stopPropagation();
      cb.turn(index, 90);
    });
    for (const b of [turnLeft, turnRight]) b.addEventListener('pointerdown', (ev) => ev.stopPropagation());
    m.append(h('div', { class: 'st-turns' }, turnLeft, turnRight));
    if (p.resizable) {
      for (const handle of HANDLES) {
        const el = h('span', { class: `st-handle st-handle--${handle}`, 'data-handle': handle });
        el.addEventListener('pointerdown', (ev) => {
          ev.stopPropagation();
          ev.preventDefault();
          cb.resize(index, handle, ev);
        });
        m.append(el);
      }
    }
    m.addEventListener('pointerdown', (ev) => {
      if (ev.button !== 0) return;
      ev.preventDefault();
      cb.move(index, ev);
    });
    m.addEventListener('click', (ev) => ev.stopPropagation());
    return m;
  });
  v.overlay.replaceChildren(...markers);
  return markers;
}

/** Sets the overlay over the part of the frame the page picture takes. */
export function placeOverlay(
  v: StampsView,
  content: { left: number; top: number; width: number; height: number },
): void {
  v.overlay.style.left = `${content.left}px`;
  v.overlay.style.top = `${content.top}px`;
  v.overlay.style.width = `${content.width}px`;
  v.overlay.style.height = `${content.height}px`;
}
