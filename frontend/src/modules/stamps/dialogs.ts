// The stamps screen's dialogs: the questions (a name, an office mark's fields, the save
// options), the page preview and the help. Nothing here calls the backend.
import type { MarkTemplate, SaveMode, ScanOptions } from '../../api/stamper';
import { h } from '../../ui/dom';
import { openModal, type Modal } from '../../ui/modal';
import { protectionCheckbox } from '../../ui/protection';
import { errorText } from '../../ui/text';
import { STAMPS_KINDS } from './messages';
import { markerBox, scanOptions, type PageFrame, type Placement } from './model';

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
        error.textContent = errorText(err, STAMPS_KINDS);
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
    // The shared choice of the tools; the box follows it while the window is open.
    const open = new AbortController();
    const modal = openModal({
      title: 'Сохранение результата',
      className: 'st-save-box',
      body: [
        scan,
        normal,
        scanBlock,
        protectionCheckbox(open.signal),
        h('div', { class: 'st-box-buttons' }, cancel, go),
      ],
    });
    if (!modal) {
      resolve(null);
      return;
    }
    const radios = modal.box.querySelectorAll<HTMLInputElement>('input[name="st-save-mode"]');
    const sync = () => {
      // Kept in the layout while hidden: the buttons below must not move under the pointer.
      scanBlock.style.visibility = (radios[0]?.checked ?? true) ? '' : 'hidden';
    };
    radios.forEach((r) => r.addEventListener('change', sync));
    const finish = answerOnce<{ mode: SaveMode; options: ScanOptions }>(modal, (value) => {
      open.abort();
      resolve(value);
    });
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
          h('b', { text: '«Сохранить»' }),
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
        entry('Просмотр', ': проверка текущей страницы в отдельном окне.'),
        entry('Отменить', ': убрать последний добавленный объект.'),
        entry('Очистить', ': убрать все объекты с текущей страницы.'),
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
