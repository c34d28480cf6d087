// Drawing of the stamps screen: the frame, the library, the thumbnails, the page with its
// markers and the boxes it asks and tells with. Nothing here calls the backend.
import type { Item, MarkKind, MarkTemplate, Section, SaveMode, ScanOptions } from '../../api/stamper';
import { h, icon, ICONS } from '../../ui/dom';
import { openModal, type Modal } from '../../ui/modal';
import { errorDetail, errorText } from '../../ui/text';
import {
  HANDLES,
  isMarksSection,
  markerBox,
  scanOptions,
  type Handle,
  type PageFrame,
  type Placement,
  type StampsState,
} from './model';

export type Tab = 'doc' | 'qr' | 'wm';
export const TABS: { id: Tab; label: string }[] = [
  { id: 'doc', label: 'Документ' },
  { id: 'qr', label: 'QR-код' },
  { id: 'wm', label: 'Водяной знак' },
];

export interface StampsView {
  root: HTMLElement;
  tabs: Map<Tab, HTMLButtonElement>;
  open: HTMLButtonElement;
  apply: HTMLButtonElement;
  save: HTMLButtonElement;
  undo: HTMLButtonElement;
  clear: HTMLButtonElement;
  help: HTMLButtonElement;
  dbWarning: HTMLElement;
  filePill: HTMLElement;
  newSection: HTMLButtonElement;
  sections: HTMLElement;
  preview: HTMLButtonElement;
  prev: HTMLButtonElement;
  pageInput: HTMLInputElement;
  total: HTMLElement;
  next: HTMLButtonElement;
  stage: HTMLElement;
  dropHint: HTMLElement;
  frame: HTMLElement;
  image: HTMLImageElement;
  overlay: HTMLElement;
  outline: HTMLElement;
  thumbs: HTMLElement;
  panels: Map<Tab, { left: HTMLElement; right: HTMLElement }>;
}

const TOOL_ICONS = {
  open: 'M3 7a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z',
  apply: 'M20 6 9 17l-5-5',
  save: 'M5 3h11l3 3v13a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2zM7 3v6h8V3M7 21v-7h10v7',
  undo: 'M9 14 4 9l5-5M4 9h11a5 5 0 0 1 0 10h-3',
  clear: ICONS.trash,
  eye: 'M2 12s4-7 10-7 10 7 10 7-4 7-10 7S2 12 2 12zM12 15a3 3 0 1 0 0-6 3 3 0 0 0 0 6z',
  plus: 'M12 5v14M5 12h14',
  pen: 'M4 20h4L19 9l-4-4L4 16v4z',
  chevron: 'M9 6l6 6-6 6',
};

function toolButton(label: string, path: string, cls = 'st-tool'): HTMLButtonElement {
  return h('button', { type: 'button', class: cls }, icon(path), h('span', { text: label }));
}

export function buildStampsView(container: HTMLElement): StampsView {
  const tabs = new Map<Tab, HTMLButtonElement>();
  const tabBar = h('div', { class: 'st-tabs', role: 'tablist', 'data-sidebar': 'tools' });
  for (const t of TABS) {
    const b = h('button', { type: 'button', class: 'st-tab', role: 'tab', 'data-tab': t.id, text: t.label });
    tabs.set(t.id, b);
    tabBar.append(b);
  }

  const open = toolButton('Открыть документ', TOOL_ICONS.open, 'st-tool st-tool--primary');
  const apply = toolButton('Применить ко всему документу', TOOL_ICONS.apply);
  const save = toolButton('Сохранить', TOOL_ICONS.save, 'st-tool st-tool--save');
  const undo = toolButton('Отменить', TOOL_ICONS.undo);
  const clear = toolButton('Очистить', TOOL_ICONS.clear);
  const help = h(
    'button',
    { type: 'button', class: 'st-tool st-tool--help' },
    h('b', { text: '?' }),
    h('span', { text: 'Справка' }),
  );
  const toolbar = h(
    'div',
    { class: 'st-toolbar' },
    open,
    apply,
    save,
    undo,
    clear,
    h('span', { class: 'st-spacer' }),
    help,
  );

  const dbWarning = h('div', { class: 'st-db-warning', hidden: true });
  const filePill = h('div', { class: 'st-file', text: 'Файл не выбран' });
  const newSection = h(
    'button',
    { type: 'button', class: 'btn btn--ghost st-new-section' },
    icon(TOOL_ICONS.plus),
    h('span', { text: 'Новый раздел' }),
  );
  const sections = h('div', { class: 'st-sections' });
  const docLeft = h('aside', { class: 'st-side st-left' }, dbWarning, filePill, newSection, sections);

  const preview = h(
    'button',
    { type: 'button', class: 'btn btn--ghost st-preview' },
    icon(TOOL_ICONS.eye),
    h('span', { text: 'Просмотр' }),
  );
  const prev = h('button', { type: 'button', class: 'st-page-btn', title: 'Предыдущая страница', text: '‹' });
  const next = h('button', { type: 'button', class: 'st-page-btn', title: 'Следующая страница', text: '›' });
  const pageInput = h('input', { type: 'number', class: 'st-page-input', min: 1, value: 1, 'aria-label': 'Страница' });
  const total = h('span', { class: 'st-total', text: '/ —' });
  const pager = h('div', { class: 'st-pager' }, prev, h('span', { text: 'Страница' }), pageInput, total, next);
  const head = h(
    'div',
    { class: 'st-center-head' },
    h('h2', { text: 'Документ' }),
    preview,
    h('span', { class: 'st-spacer' }),
    pager,
  );

  const dropHint = h(
    'div',
    { class: 'st-drop-hint' },
    icon(ICONS.upload, 'icon st-drop-icon'),
    h('p', { class: 'st-drop-title', text: 'Перетащите PDF или DOCX сюда' }),
    h('p', { class: 'muted', text: 'или нажмите «Открыть документ»' }),
  );
  const image = h('img', { class: 'st-page', alt: '', draggable: 'false' });
  const overlay = h('div', { class: 'st-overlay' });
  const outline = h('div', { class: 'st-wm-outline', hidden: true });
  const frame = h('div', { class: 'st-frame', hidden: true }, image, overlay, outline);
  const stage = h('div', { class: 'st-stage' }, dropHint, frame);
  const center = h('main', { class: 'st-center' }, head, stage);

  const thumbs = h('div', { class: 'st-thumbs' });
  const docRight = h(
    'aside',
    { class: 'st-side st-right' },
    h('h3', { text: 'Панель предпросмотра' }),
    thumbs,
    h('p', {
      class: 'muted st-hint',
      text: 'Отметьте элементы слева и перетащите миниатюру на страницу. Или кликните по миниатюре, затем по странице (Esc — отмена).',
    }),
  );

  const panels = new Map<Tab, { left: HTMLElement; right: HTMLElement }>();
  panels.set('doc', { left: docLeft, right: docRight });
  // The QR and watermark tabs fill their own panels.
  for (const t of ['qr', 'wm'] as const) {
    panels.set(t, {
      left: h('aside', { class: `st-side st-left st-${t}-left`, hidden: true }),
      right: h('aside', { class: `st-side st-right st-${t}-right`, hidden: true }),
    });
  }
  const body = h(
    'div',
    { class: 'st-body' },
    h('div', { class: 'st-col' }, ...[...panels.values()].map((p) => p.left)),
    center,
    h('div', { class: 'st-col' }, ...[...panels.values()].map((p) => p.right)),
  );
  const root = h('section', { class: 'st' }, tabBar, toolbar, body);
  container.append(root);
  return {
    root,
    tabs,
    open,
    apply,
    save,
    undo,
    clear,
    help,
    dbWarning,
    filePill,
    newSection,
    sections,
    preview,
    prev,
    pageInput,
    total,
    next,
    stage,
    dropHint,
    frame,
    image,
    overlay,
    outline,
    thumbs,
    panels,
  };
}

export function drawTab(v: StampsView, tab: Tab): void {
  for (const [id, b] of v.tabs) {
    b.classList.toggle('active', id === tab);
    b.setAttribute('aria-selected', String(id === tab));
  }
  for (const [id, p] of v.panels) {
    p.left.hidden = id !== tab;
    p.right.hidden = id !== tab;
  }
}

export function drawDbWarning(v: StampsView, ok: boolean, dbPath: string, dbError: string): void {
  v.dbWarning.hidden = ok;
  if (ok) return;
  v.dbWarning.replaceChildren(
    h('b', { text: 'База не открыта.' }),
    ' Файл библиотеки ',
    h('code', { text: 'stamps.db' }),
    ': ',
    h('span', { class: 'st-db-path', text: dbPath || '—' }),
    ...(dbError ? [h('div', { class: 'st-db-error', text: dbError })] : []),
  );
}

export function drawFile(v: StampsView, name: string): void {
  v.filePill.textContent = name || 'Файл не выбран';
  v.filePill.title = name;
}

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

export interface LibraryCallbacks {
  toggleFold(section: Section, open: boolean): void;
  add(section: Section): void;
  rename(section: Section): void;
  remove(section: Section): void;
  tick(section: Section, item: Item, ticked: boolean): void;
  removeItem(section: Section, item: Item): void;
  makeMark(kind: MarkKind): void;
}

export function drawLibraryError(v: StampsView, text: string): void {
  v.sections.replaceChildren(h('p', { class: 'st-error', text }));
}

export function drawSections(
  v: StampsView,
  s: StampsState,
  unfolded: (id: number) => boolean,
  cb: LibraryCallbacks,
): void {
  if (s.sections.length === 0) {
    v.sections.replaceChildren(
      h('p', {
        class: 'muted st-empty',
        text: 'Разделов пока нет. Нажмите «Новый раздел» или положите готовый файл библиотеки stamps.db в папку программы.',
      }),
    );
    return;
  }
  v.sections.replaceChildren(
    ...s.sections.map((section) => {
      const open = unfolded(section.id);
      const tools = h(
        'div',
        { class: 'st-sec-tools' },
        h(
          'button',
          {
            type: 'button',
            class: 'st-icon-btn',
            title: 'Добавить',
            'aria-label': 'Добавить',
            onclick: () => cb.add(section),
          },
          icon(TOOL_ICONS.plus),
        ),
        section.builtin
          ? null
          : h(
              'button',
              {
                type: 'button',
                class: 'st-icon-btn',
                title: 'Переименовать',
                'aria-label': 'Переименовать',
                onclick: () => cb.rename(section),
              },
              icon(TOOL_ICONS.pen),
            ),
        section.builtin
          ? null
          : h(
              'button',
              {
                type: 'button',
                class: 'st-icon-btn st-icon-btn--danger',
                title: 'Удалить',
                'aria-label': 'Удалить',
                onclick: () => cb.remove(section),
              },
              icon(ICONS.trash),
            ),
      );
      const headBtn = h(
        'button',
        { type: 'button', class: 'st-sec-head', 'aria-expanded': String(open) },
        icon(TOOL_ICONS.chevron, 'icon st-chevron'),
        h('span', { class: 'st-sec-name', text: section.name }),
      );
      const items = s.itemsBySection.get(section.id) ?? [];
      // «Отметки» offers its templates first; a mark made from one is listed below them.
      const templates =
        isMarksSection(section) && s.markKinds.length > 0
          ? h(
              'li',
              { class: 'st-mark-kinds' },
              ...s.markKinds.map((m) =>
                h('button', {
                  type: 'button',
                  class: 'st-mark-kind',
                  'data-kind': m.kind,
                  text: m.title,
                  onclick: () => cb.makeMark(m.kind),
                }),
              ),
            )
          : null;
      const body = h(
        'ul',
        { class: 'st-sec-items', hidden: !open },
        templates,
        items.length === 0
          ? h('li', { class: 'muted st-sec-empty', text: templates ? 'Выберите отметку и заполните её поля' : 'Пусто' })
          : items.map((item) => {
              const box = h('input', { type: 'checkbox', checked: s.selectedKeys.has(`${section.id}:${item.id}`) });
              box.addEventListener('change', () => cb.tick(section, item, box.checked));
              return h(
                'li',
                { class: 'st-item' },
                h('label', { class: 'st-item-label' }, box, h('span', { text: item.name })),
                h(
                  'button',
                  {
                    type: 'button',
                    class: 'st-icon-btn st-icon-btn--danger',
                    title: 'Удалить',
                    'aria-label': `Удалить ${item.name}`,
                    onclick: () => cb.removeItem(section, item),
                  },
                  icon(ICONS.trash),
                ),
              );
            }),
      );
      const block = h(
        'div',
        { class: `st-sec${open ? ' st-sec--open' : ''}`, 'data-section': section.id },
        h('div', { class: 'st-sec-bar' }, headBtn, tools),
        body,
      );
      headBtn.addEventListener('click', () => {
        const now = body.hidden;
        body.hidden = !now;
        block.classList.toggle('st-sec--open', now);
        headBtn.setAttribute('aria-expanded', String(now));
        cb.toggleFold(section, now);
      });
      return block;
    }),
  );
}

export interface Thumb {
  key: string;
  kind: string;
  id: number;
  resizable: boolean;
  caption: string;
  image: string | undefined;
}

export function drawThumbs(host: HTMLElement, thumbs: Thumb[], armed: string | null, onArm: (t: Thumb) => void): void {
  host.replaceChildren(
    ...thumbs.map((t) => {
      const img = h('img', { alt: '', draggable: 'false' });
      if (t.image) img.src = `data:image/png;base64,${t.image}`;
      const el = h(
        'div',
        {
          class: `st-thumb${armed === t.key ? ' st-thumb--armed' : ''}`,
          draggable: 'true',
          'data-key': t.key,
          title: t.caption,
        },
        h('div', { class: 'st-thumb-pic' }, img),
        h('span', { class: 'st-thumb-caption', text: t.caption }),
      );
      el.addEventListener('dragstart', (ev) => {
        ev.dataTransfer?.setData('application/x-kind', t.kind);
        ev.dataTransfer?.setData('application/x-id', String(t.id));
        ev.dataTransfer?.setData('application/x-resizable', t.resizable ? '1' : '0');
        if (ev.dataTransfer) ev.dataTransfer.effectAllowed = 'copy';
      });
      el.addEventListener('click', () => onArm(t));
      return el;
    }),
  );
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
): HTMLElement[] {
  const markers = items.map((p, index) => {
    const box = markerBox(p, page);
    const img = h('img', { alt: '', draggable: 'false' });
    const src = imageOf(p);
    if (src) img.src = `data:image/png;base64,${src}`;
    const kindClass = p.kind === 'stamp' ? 'st-marker--seal' : 'st-marker--other';
    const m = h('div', { class: `st-marker ${kindClass}`, 'data-index': index, 'data-kind': p.kind }, img);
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

/** The A4 frame in frame pixels, shrunk with the window when the stage is narrower; placement
 * works in page points, so the scale does not matter. */
export function sizeFrame(v: StampsView, widthPx: number, heightPx: number): void {
  v.frame.style.maxWidth = `${widthPx}px`;
  v.frame.style.aspectRatio = `${widthPx} / ${heightPx}`;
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

// ---- boxes ----

/** Waits while a box that was just answered is still leaving: one box is shown at a time, and
 * questions often follow each other. */
async function afterClosingBoxes(): Promise<void> {
  for (let i = 0; i < 40 && document.querySelector('.modal-backdrop--closing'); i++) {
    await new Promise((r) => setTimeout(r, 20));
  }
}

/** The message box; a failure's own text, when given, waits behind «Подробнее». */
export async function showMessage(text: string, title = 'Сообщение', detail = ''): Promise<void> {
  await afterClosingBoxes();
  const ok = h('button', { type: 'button', class: 'btn btn--primary', text: 'OK' });
  const more = detail
    ? h('details', { class: 'st-message-detail' }, h('summary', { text: 'Подробнее' }), h('pre', { text: detail }))
    : null;
  const modal = openModal({
    title,
    className: 'st-message',
    body: [
      h('p', { class: 'st-message-text', text }),
      ...(more ? [more] : []),
      h('div', { class: 'st-box-buttons' }, ok),
    ],
  });
  if (!modal) return;
  ok.addEventListener('click', () => modal.close());
  ok.focus();
}

/** What a failed call means, in the message box. */
export function showFailure(err: unknown): Promise<void> {
  return showMessage(errorText(err), 'Сообщение', errorDetail(err));
}

/** The one way a box answers: finish(value) closes it with that answer; Escape, the close
 * button and a click beside the box close it with null. */
function answerOnce<T>(modal: Modal, resolve: (value: T | null) => void): (value: T | null) => void {
  let done = false;
  const finish = (value: T | null) => {
    if (done) return;
    done = true;
    observer.disconnect();
    modal.close();
    resolve(value);
  };
  const observer = new MutationObserver(() => {
    if (!modal.box.isConnected) finish(null);
  });
  observer.observe(document.body, { childList: true });
  return finish;
}

/** A question with one text field; the trimmed answer, or null when cancelled or empty. */
export async function askText(title: string, placeholder: string, value = ''): Promise<string | null> {
  await afterClosingBoxes();
  return new Promise((resolve) => {
    const input = h('input', { type: 'text', class: 'st-ask-input', placeholder, value });
    const cancel = h('button', { type: 'button', class: 'btn btn--ghost', text: 'Отмена' });
    const ok = h('button', { type: 'button', class: 'btn btn--primary', text: 'OK' });
    const modal = openModal({
      title,
      className: 'st-ask',
      body: [input, h('div', { class: 'st-box-buttons' }, cancel, ok)],
    });
    if (!modal) {
      resolve(null);
      return;
    }
    const finish = answerOnce<string>(modal, resolve);
    const answer = (text: string | null) => {
      const t = text?.trim() ?? '';
      finish(t === '' ? null : t);
    };
    ok.addEventListener('click', () => answer(input.value));
    cancel.addEventListener('click', () => answer(null));
    input.addEventListener('keydown', (ev) => {
      if (ev.key === 'Enter') {
        ev.preventDefault();
        answer(input.value);
      }
    });
    input.focus();
    input.select();
  });
}

/** The form of an office mark. create is called with the entered texts: when it fails, its
 * message is shown in the box and the texts stay; when it succeeds, the box closes with its
 * answer. Null when the box is closed without one. */
export async function askMark<T>(
  template: MarkTemplate,
  create: (values: Record<string, string>) => Promise<T>,
): Promise<T | null> {
  await afterClosingBoxes();
  return new Promise((resolve) => {
    const inputs = template.fields.map((f) =>
      h('input', { type: 'text', class: 'st-input', 'data-field': f.name, value: f.value }),
    );
    const error = h('p', { class: 'st-error', role: 'alert', hidden: true });
    const cancel = h('button', { type: 'button', class: 'btn btn--ghost', text: 'Отмена' });
    const ok = h('button', { type: 'button', class: 'btn btn--primary', text: 'Создать' });
    const modal = openModal({
      title: template.title,
      subtitle: 'Пустое поле останется линией, чтобы заполнить его от руки.',
      className: 'st-mark-form',
      body: [
        ...template.fields.map((f, i) => h('label', { class: 'st-field' }, h('span', { text: f.label }), inputs[i]!)),
        error,
        h('div', { class: 'st-box-buttons' }, cancel, ok),
      ],
    });
    if (!modal) {
      resolve(null);
      return;
    }
    const finish = answerOnce<T>(modal, resolve);
    const submit = async () => {
      if (ok.disabled) return;
      ok.disabled = true;
      const values: Record<string, string> = {};
      template.fields.forEach((f, i) => (values[f.name] = inputs[i]!.value));
      try {
        finish(await create(values));
      } catch (err) {
        error.textContent = errorText(err);
        error.hidden = false;
      } finally {
        ok.disabled = false;
      }
    };
    ok.addEventListener('click', () => void submit());
    cancel.addEventListener('click', () => finish(null));
    for (const input of inputs) {
      input.addEventListener('keydown', (ev) => {
        if (ev.key === 'Enter') {
          ev.preventDefault();
          void submit();
        }
      });
    }
    inputs[0]?.focus();
  });
}

/** The save options box; the chosen mode and options, or null when cancelled. */
export async function askSaveOptions(): Promise<{ mode: SaveMode; options: ScanOptions } | null> {
  await afterClosingBoxes();
  return new Promise((resolve) => {
    const choice = (value: SaveMode, text: string, checked: boolean) =>
      h(
        'label',
        { class: 'st-save-choice' },
        h('input', { type: 'radio', name: 'st-save-mode', value, checked }),
        h('span', { text }),
      );
    const scan = choice(
      'scan',
      'Как скан (рекомендуется) — страница целиком в JPEG: печати и подписи сливаются с документом, их нельзя выделить или убрать в PDF-редакторе',
      true,
    );
    const normal = choice(
      'normal',
      'Обычный PDF — векторный, как после «Применить»; печати остаются отдельными объектами',
      false,
    );
    const dpi = h('input', { type: 'number', min: 72, max: 400, value: 200, class: 'st-num' });
    const quality = h('input', { type: 'number', min: 40, max: 100, value: 85, class: 'st-num' });
    const grey = h('input', { type: 'checkbox' });
    const noise = h('input', { type: 'checkbox' });
    const scanBlock = h(
      'div',
      { class: 'st-scan-options' },
      h('p', { class: 'muted', text: 'Страницы растрируются в JPEG; штампы и текст сливаются с фоном.' }),
      h('label', { class: 'st-field' }, h('span', { text: 'DPI' }), dpi),
      h('label', { class: 'st-field' }, h('span', { text: 'Качество JPEG' }), quality),
      h('label', { class: 'st-check' }, grey, h('span', { text: 'Оттенки серого' })),
      h('label', { class: 'st-check' }, noise, h('span', { text: 'Лёгкий шум (как у сканера)' })),
    );
    const cancel = h('button', { type: 'button', class: 'btn btn--ghost', text: 'Отмена' });
    const go = h('button', { type: 'button', class: 'btn btn--primary', text: 'Сохранить…' });
    const modal = openModal({
      title: 'Сохранение результата',
      className: 'st-save-box',
      body: [scan, normal, scanBlock, h('div', { class: 'st-box-buttons' }, cancel, go)],
    });
    if (!modal) {
      resolve(null);
      return;
    }
    const radios = modal.box.querySelectorAll<HTMLInputElement>('input[name="st-save-mode"]');
    const sync = () => {
      scanBlock.hidden = !(radios[0]?.checked ?? true);
    };
    radios.forEach((r) => r.addEventListener('change', sync));
    const finish = answerOnce<{ mode: SaveMode; options: ScanOptions }>(modal, resolve);
    cancel.addEventListener('click', () => finish(null));
    go.addEventListener('click', () => {
      const isScan = radios[0]?.checked ?? true;
      finish(
        isScan
          ? { mode: 'scan', options: scanOptions(dpi.value, quality.value, grey.checked, noise.checked) }
          : { mode: 'normal', options: {} },
      );
    });
  });
}

/** The "Готово" box of a saved file, with a button that shows its folder. */
export async function showDone(text: string, path: string, openFolder: () => void): Promise<void> {
  await afterClosingBoxes();
  const open = h('button', { type: 'button', class: 'btn btn--ghost', text: 'Открыть папку' });
  const ok = h('button', { type: 'button', class: 'btn btn--primary', text: 'OK' });
  const modal = openModal({
    title: 'Готово',
    className: 'st-done',
    body: [
      h('p', { text }),
      h('p', { class: 'st-done-path', text: path }),
      h('div', { class: 'st-box-buttons' }, open, ok),
    ],
  });
  if (!modal) return;
  open.addEventListener('click', () => {
    openFolder();
    modal.close();
  });
  ok.addEventListener('click', () => modal.close());
}

/** The page preview with its placements drawn at their places, without tools. */
export function showPagePreview(
  pageNumber: number,
  png: string,
  items: Placement[],
  page: PageFrame,
  imageOf: (p: Placement) => string | undefined,
): void {
  const img = h('img', { class: 'st-pv-page', alt: '', src: `data:image/png;base64,${png}` });
  const layer = h('div', { class: 'st-pv-layer' });
  for (const p of items) {
    const box = markerBox(p, page);
    const pic = h('img', { alt: '' });
    const src = imageOf(p);
    if (src) pic.src = `data:image/png;base64,${src}`;
    const m = h('div', { class: 'st-pv-mark' }, pic);
    m.style.left = `${box.left}%`;
    m.style.top = `${box.top}%`;
    m.style.width = `${box.width}%`;
    m.style.aspectRatio = String(box.aspect);
    m.style.transform = `translate(-50%, -50%) rotate(${p.rotationUi}deg)`;
    layer.append(m);
  }
  const close = h('button', { type: 'button', class: 'btn btn--primary', text: 'Закрыть' });
  const modal = openModal({
    title: `Предпросмотр страницы ${pageNumber}`,
    className: 'st-pv',
    body: [
      ...(items.length === 0 ? [h('p', { class: 'muted', text: 'На этой странице нет печатей и подписей.' })] : []),
      h('div', { class: 'st-pv-sheet' }, img, layer),
      h('div', { class: 'st-box-buttons' }, close),
    ],
  });
  close.addEventListener('click', () => modal?.close());
}

/** The help box. */
export function showHelp(): void {
  const entry = (name: string, text: string) => h('li', {}, h('b', { text: name }), text);
  openModal({
    title: 'Инструкция Orvek',
    className: 'st-help',
    body: [
      h('p', {
        text: 'Orvek Toolkit помогает быстро поставить печати, подписи и другие штампы на PDF/DOCX и сохранить результат ровно в том виде, как вы видите на экране.',
      }),
      h('h3', { text: 'Быстрый старт' }),
      h(
        'ol',
        {},
        h('li', {}, 'Нажмите ', h('b', { text: '«Открыть документ»' }), ' и выберите PDF или DOCX.'),
        h('li', { text: 'Отметьте нужные элементы слева и перетащите их на страницу.' }),
        h('li', { text: 'Перемещайте, поворачивайте и изменяйте размер (для подписи/другого штампа).' }),
        h('li', {}, 'Нажмите ', h('b', { text: '«Применить ко всему документу»' }), '.'),
        h(
          'li',
          {},
          'Нажмите ',
          h('b', { text: '«Сохранить результат»' }),
          ' — обычный PDF или как скан (каждая страница JPEG, вложения сливаются с фоном).',
        ),
      ),
      h('h3', { text: 'Кнопки и действия' }),
      h(
        'ul',
        {},
        entry('Открыть документ', ': загрузка PDF/DOCX.'),
        entry('+', ' в разделах: добавить картинку в библиотеку.'),
        entry('↺ ↻ на объекте', ': поворот конкретной печати/подписи/штампа.'),
        entry('Ручки вокруг объекта', ': изменение размера подписи и других штампов.'),
        entry('Просмотр страницы', ': проверка текущей страницы в отдельном окне.'),
        entry('Отменить последнюю', ': убрать последний добавленный объект.'),
        entry('Очистить страницу', ': убрать все объекты с текущей страницы.'),
      ),
      h('h3', { text: 'Важно' }),
      h(
        'ul',
        {},
        h('li', { text: 'Поворот печати или подписи — кнопками ↺ ↻ на маркере на странице.' }),
        h(
          'li',
          {},
          'Сохраняется именно то положение, угол и размер, которые выставлены перед кнопкой ',
          h('b', { text: '«Применить»' }),
          '.',
        ),
      ),
    ],
  });
}

export function drawSaveState(v: StampsView, ready: boolean): void {
  v.save.classList.toggle('st-tool--ready', ready);
  v.save.setAttribute('aria-disabled', String(!ready));
  v.save.title = ready ? 'Выберите обычный PDF или режим «как скан»' : 'Сначала нажмите «Применить ко всему документу»';
}
