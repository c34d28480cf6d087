// The page editor's elements and its canvas drawing. Nothing here calls the backend.
import { h, icon, ICONS } from '../../ui/dom';
import { TAB_ICONS } from './icons';
import { compactDrop } from './views';
import {
  DEFAULT_THICKNESS,
  FIRST_STATUS,
  HANDLE_RADIUS,
  SWATCHES,
  TOOLS,
  ellipseOf,
  handlesOf,
  isDegenerate,
  shapeBox,
  type Shape,
  type Stroke,
  type Tool,
} from './editmodel';
import '../../styles/pdfedit.css';

const ICON: Record<Tool | 'undo' | 'redo' | 'duplicate', string> = {
  pencil: 'M17 3a2.8 2.8 0 0 1 4 4L7.5 20.5 2 22l1.5-5.5z',
  eraser: 'M7 21h10M5.5 15.5l9-9a2 2 0 0 1 2.8 0l2.2 2.2a2 2 0 0 1 0 2.8L12 19H8z',
  rect: 'M4 5h16v14H4z',
  ellipse: 'M12 19c4.4 0 8-3.1 8-7s-3.6-7-8-7-8 3.1-8 7 3.6 7 8 7z',
  undo: 'M9 14L4 9l5-5M4 9h11a5 5 0 0 1 0 10h-3',
  redo: 'M15 14l5-5-5-5M20 9H9a5 5 0 0 0 0 10h3',
  duplicate: 'M9 9h11v11H9zM5 15H4V4h11v1',
};

export interface EditorView {
  openBtn: HTMLButtonElement;
  prevBtn: HTMLButtonElement;
  nextBtn: HTMLButtonElement;
  pageLabel: HTMLElement;
  toolBtns: Map<Tool, HTMLButtonElement>;
  swatches: HTMLButtonElement[];
  fill: HTMLInputElement;
  thickness: HTMLInputElement;
  thicknessValue: HTMLElement;
  undoBtn: HTMLButtonElement;
  redoBtn: HTMLButtonElement;
  duplicateBtn: HTMLButtonElement;
  deleteBtn: HTMLButtonElement;
  clearBtn: HTMLButtonElement;
  saveBtn: HTMLButtonElement;
  status: HTMLElement;
  viewport: HTMLElement;
  stage: HTMLElement;
  picture: HTMLImageElement;
  surface: HTMLCanvasElement;
  drop: HTMLElement;
}

const iconButton = (d: string, tooltip: string, cls = '') =>
  h('button', { type: 'button', class: `btn btn--ghost pe-icon-btn ${cls}`, title: tooltip, disabled: true }, icon(d));

/** Builds the tab's elements; the controller wires them. onPick runs on a click on the drop area. */
export function buildEditorView(panel: HTMLElement, onPick: () => void): EditorView {
  const drop = compactDrop('Открыть PDF для правок', 'Перетащите файл сюда или нажмите для выбора', onPick);
  drop.classList.add('pe-drop');
  drop.replaceChildren(
    icon(TAB_ICONS.filePen, 'icon pe-drop__icon'),
    h('div', { class: 'pe-drop__text' }, ...drop.children),
  );

  const openBtn = h('button', { type: 'button', class: 'btn btn--ghost', text: 'Открыть PDF…' });
  const prevBtn = h('button', {
    type: 'button',
    class: 'btn btn--ghost pe-nav',
    'aria-label': 'Предыдущая страница',
    text: '←',
    disabled: true,
  });
  const nextBtn = h('button', {
    type: 'button',
    class: 'btn btn--ghost pe-nav',
    'aria-label': 'Следующая страница',
    text: '→',
    disabled: true,
  });
  const pageLabel = h('span', { class: 'pe-page-label', text: '—' });

  const toolBtns = new Map<Tool, HTMLButtonElement>();
  const tools = h('div', { class: 'pe-group', role: 'group', 'aria-label': 'Инструмент рисования' });
  for (const t of TOOLS) {
    const b = h(
      'button',
      {
        type: 'button',
        class: `pe-tool${t.tool === 'pencil' ? ' active' : ''}`,
        title: t.tooltip,
        'aria-pressed': t.tool === 'pencil' ? 'true' : 'false',
        'data-tool': t.tool,
      },
      icon(ICON[t.tool]),
      h('span', { text: t.label }),
    );
    toolBtns.set(t.tool, b);
    tools.append(b);
  }

  const swatches = SWATCHES.map((s, i) =>
    h('button', {
      type: 'button',
      class: `pe-swatch${i === 0 ? ' active' : ''}`,
      title: s.name,
      'aria-label': s.name,
      'aria-pressed': i === 0 ? 'true' : 'false',
      'data-color': s.color,
      style: `--swatch:${s.color}`,
    }),
  );
  const fill = h('input', { type: 'checkbox', role: 'switch', class: 'pe-switch__input' });
  const fillLabel = h(
    'label',
    { class: 'pe-switch', title: 'Заливать фигуры выбранным цветом' },
    fill,
    h('span', { class: 'pe-switch__track', 'aria-hidden': 'true' }),
    h('span', { text: 'Заливка' }),
  );
  const thickness = h('input', {
    type: 'range',
    class: 'pe-thickness',
    min: 1,
    max: 22,
    step: 1,
    value: DEFAULT_THICKNESS,
    title: 'Толщина линии карандаша и фигур',
    'aria-label': 'Толщина линии',
  });
  const thicknessValue = h('span', { class: 'pe-thickness__value', text: String(DEFAULT_THICKNESS) });
  const style = h(
    'div',
    { class: 'pe-group', role: 'group', 'aria-label': 'Цвет и стиль' },
    h('div', { class: 'pe-swatches' }, swatches),
    fillLabel,
    h('div', { class: 'pe-thickness-wrap' }, thickness, thicknessValue),
  );

  const undoBtn = iconButton(ICON.undo, 'Отменить (Ctrl+Z)');
  const redoBtn = iconButton(ICON.redo, 'Вернуть (Ctrl+Y)');
  const duplicateBtn = iconButton(ICON.duplicate, 'Дублировать выбранную фигуру (Ctrl+D)');
  const deleteBtn = iconButton(ICONS.trash, 'Удалить выбранную фигуру (Del)', 'pe-danger');
  const actions = h(
    'div',
    { class: 'pe-group', role: 'group', 'aria-label': 'Действия' },
    undoBtn,
    redoBtn,
    duplicateBtn,
    deleteBtn,
  );
  const clearBtn = h('button', {
    type: 'button',
    class: 'btn btn--ghost',
    title: 'Стереть все правки на текущей странице',
    text: 'Очистить страницу',
  });
  const saveBtn = h('button', { type: 'button', class: 'btn btn--primary', text: 'Сохранить PDF…', disabled: true });

  const status = h('p', { class: 'pe-status', text: FIRST_STATUS });
  const picture = h('img', { class: 'pe-picture', alt: '', draggable: 'false' });
  const surface = h('canvas', { class: 'pe-surface', width: 0, height: 0 });
  const stage = h('div', { class: 'pe-stage', hidden: true }, picture, surface);
  const viewport = h('div', { class: 'pe-viewport pe-viewport--empty' }, stage);

  panel.classList.add('pe-panel');
  panel.append(
    drop,
    h(
      'div',
      { class: 'pe-toolbar' },
      h(
        'div',
        { class: 'pe-row' },
        openBtn,
        h('div', { class: 'pe-pager' }, prevBtn, pageLabel, nextBtn),
        actions,
        h('div', { class: 'pe-spacer' }),
        clearBtn,
        saveBtn,
      ),
      h('div', { class: 'pe-row' }, tools, style),
    ),
    status,
    viewport,
  );
  return {
    openBtn,
    prevBtn,
    nextBtn,
    pageLabel,
    toolBtns,
    swatches,
    fill,
    thickness,
    thicknessValue,
    undoBtn,
    redoBtn,
    duplicateBtn,
    deleteBtn,
    clearBtn,
    saveBtn,
    status,
    viewport,
    stage,
    picture,
    surface,
    drop,
  };
}

export function drawActiveTool(v: EditorView, tool: Tool): void {
  for (const [t, b] of v.toolBtns) {
    b.classList.toggle('active', t === tool);
    b.setAttribute('aria-pressed', t === tool ? 'true' : 'false');
  }
}

export function drawActiveSwatch(v: EditorView, active: HTMLButtonElement): void {
  for (const b of v.swatches) {
    b.classList.toggle('active', b === active);
    b.setAttribute('aria-pressed', b === active ? 'true' : 'false');
  }
}

/** Shows the stage at a zoom: both the picture and the surface scale from the top-left corner. */
export function drawZoom(v: EditorView, zoom: number): void {
  v.stage.style.width = `${v.surface.width * zoom}px`;
  v.stage.style.height = `${v.surface.height * zoom}px`;
  v.stage.dataset.zoom = String(zoom);
}

/** A freehand stroke: drawn in one path, so that its joins show no seams. */
/** Paints (or erases) a stroke with round caps and joins; the eraser starts with a dot. */
export function drawStroke(g: CanvasRenderingContext2D, s: Stroke): void {
  const [first, ...rest] = s.points;
  if (!first) return;
  g.save();
  g.globalCompositeOperation = s.erase ? 'destination-out' : 'source-over';
  g.strokeStyle = g.fillStyle = s.color;
  g.lineWidth = s.width;
  g.lineCap = 'round';
  g.lineJoin = 'round';
  if (s.erase) {
    g.beginPath();
    g.arc(first.x, first.y, s.width / 2, 0, Math.PI * 2);
    g.fill();
  }
  if (rest.length > 0) {
    g.beginPath();
    g.moveTo(first.x, first.y);
    for (const p of rest) g.lineTo(p.x, p.y);
    g.stroke();
  }
  g.restore();
}

/** Shapes in order: a filled shape is filled first, then outlined. Thin ones are skipped. */
export function drawShapes(g: CanvasRenderingContext2D, shapes: Shape[]): void {
  for (const s of shapes) {
    if (isDegenerate(s)) continue;
    const b = shapeBox(s);
    g.save();
    g.lineWidth = s.lineWidth;
    g.strokeStyle = s.color;
    g.fillStyle = s.color;
    g.lineJoin = 'miter';
    g.beginPath();
    if (s.type === 'rect') {
      g.rect(b.x, b.y, b.w, b.h);
    } else {
      const e = ellipseOf(b);
      g.ellipse(e.cx, e.cy, e.rx, e.ry, 0, 0, Math.PI * 2);
    }
    if (s.fill) g.fill();
    g.stroke();
    g.restore();
  }
}

/** The selection marks: the box dashed, and a round handle at the middle of each side. */
export function drawSelection(g: CanvasRenderingContext2D, s: Shape): void {
  const b = shapeBox(s);
  g.save();
  g.lineWidth = 1;
  // Dark dashes in the gaps of the light ones keep the box visible on white paper.
  g.setLineDash([4, 6]);
  g.lineDashOffset = -6;
  g.strokeStyle = '#1f2937';
  g.strokeRect(b.x + 0.5, b.y + 0.5, b.w, b.h);
  g.setLineDash([6, 4]);
  g.lineDashOffset = 0;
  g.strokeStyle = 'rgba(255,255,255,0.85)';
  g.strokeRect(b.x + 0.5, b.y + 0.5, b.w, b.h);
  g.setLineDash([]);
  for (const hd of handlesOf(s)) {
    g.beginPath();
    g.arc(hd.x, hd.y, HANDLE_RADIUS, 0, Math.PI * 2);
    g.fillStyle = '#ffffff';
    g.fill();
    g.strokeStyle = '#1f2937';
    g.stroke();
  }
  g.restore();
}

/** A picture from a URL, decoded. */
export async function loadImage(url: string): Promise<HTMLImageElement> {
  const img = new Image();
  img.src = url;
  await img.decode();
  return img;
}
