// The compression tab: a list of PDFs, levels, a background run with progress, saving.
import * as runtime from '../../runtime';
import { h } from '../../ui/dom';
import { displayName, formatKB, message, showError } from './frame';

export interface CompressResult {
  input: string;
  output: string;
  origKb: number;
  finalKb: number;
  error?: string;
}

interface Row {
  path: string;
  name: string;
  kb: number;
  status: string;
  progress: number;
  result: string;
}

const HINT_EMPTY = 'Перетащите PDF в окно или сюда · нажмите для выбора';

/** Result text of one file: its final size, with the saving when it is at least 5 %. */
export function resultText(r: CompressResult): string {
  if (r.error) return 'копия оригинала';
  const saving = r.origKb > 0 ? ((r.origKb - r.finalKb) / r.origKb) * 100 : 0;
  return saving >= 5 ? `${formatKB(r.finalKb)} (−${saving.toFixed(1)}%)` : formatKB(r.finalKb);
}

/** The totals box: source sum, result sum and the delta line (null: hidden). */
export function totals(rows: { kb: number }[], results: CompressResult[]): { before: string; after: string; delta: string | null } {
  const sum = rows.reduce((s, r) => s + r.kb, 0);
  const before = rows.length ? formatKB(sum) : '—';
  const complete = rows.length > 0 && results.length === rows.length;
  const after = complete ? results.reduce((s, r) => s + (r.finalKb || 0), 0) : null;
  let delta: string | null = null;
  if (after !== null && sum > 0) {
    if (after < sum) delta = `Экономия: ${formatKB(sum - after)} (−${(((sum - after) / sum) * 100).toFixed(1)}%)`;
    else if (after > sum) delta = `Размер вырос на ${formatKB(after - sum)}`;
    else delta = 'Размер без изменений';
  }
  return { before, after: after === null ? '—' : formatKB(after), delta };
}

export interface CompressTab {
  add(paths: string[]): Promise<void>;
  lastPath(): string | null;
  destroy(): void;
}

export function mountCompressTab(panel: HTMLElement, addPdfs: (paths: string[]) => Promise<void>): CompressTab {
  let rows: Row[] = [];
  let results: CompressResult[] = [];
  let running = false;

  const hint = h('div', { class: 'pt-drop__hint', text: 'Отпустите PDF в эту область · нажмите для выбора из папки' });
  const drop = h(
    'div',
    { class: 'pt-drop', role: 'button', tabindex: 0 },
    h('div', { class: 'pt-drop__title', text: 'Перетащите PDF в эту область' }),
    hint,
  );
  const pick = async () => {
    try {
      const paths = await runtime.call<string[] | null>('PDFTools', 'DialogOpenPDFs');
      if (paths && paths.length) await addPdfs(paths);
    } catch (err) {
      showError(err);
    }
  };
  drop.addEventListener('click', () => void pick());
  drop.addEventListener('dragover', (ev) => ev.preventDefault());

  const level = h(
    'select',
    { class: 'pt-select', id: 'compress-level' },
    h('option', { value: 'recommended', text: 'Рекомендованный — мягко, обычно −20–40%' }),
    h('option', { value: 'balanced', text: 'Сбалансированный — −30–50%', selected: true }),
    h('option', { value: 'maximum', text: 'Максимальный — −40–60%' }),
  );
  const extreme = h('input', { type: 'checkbox', id: 'compress-extreme' });
  const tbody = h('tbody');
  const clearBtn = h('button', { type: 'button', class: 'btn btn--ghost', text: 'Очистить' });
  const saveBtn = h('button', { type: 'button', class: 'btn btn--ghost', text: 'Сохранить в папку', disabled: true });
  const zipBtn = h('button', { type: 'button', class: 'btn btn--ghost', text: 'ZIP архив', disabled: true });
  const runBtn = h('button', { type: 'button', class: 'btn btn--primary', text: 'Сжать', disabled: true });
  const before = h('b', { text: '—' });
  const after = h('b', { text: '—' });
  const delta = h('div', { class: 'pt-totals__delta', hidden: true });

  panel.append(
    drop,
    h(
      'div',
      { class: 'pt-options' },
      h('label', { class: 'pt-field', for: 'compress-level' }, h('span', { text: 'Уровень сжатия' }), level),
      h(
        'p',
        { class: 'pt-hint' },
        'Страницы переводятся в JPEG по выбранному режиму, затем PDF оптимизируется. ' +
          'Если размер почти не меняется (<5%), сохраняется исходный файл. Текст станет частью изображения.',
      ),
      h('label', { class: 'pt-check' }, extreme, h('span', { text: 'Экстремальный режим (сильнее ужать ресурсы)' })),
    ),
    h(
      'div',
      { class: 'pt-table-wrap' },
      h(
        'table',
        { class: 'pt-table' },
        h('thead', {}, h('tr', {}, ['Файл', 'Размер', 'Статус', 'Прогресс', 'Результат'].map((t) => h('th', { text: t })))),
        tbody,
      ),
    ),
    h('div', { class: 'pt-actions' }, clearBtn, saveBtn, zipBtn, runBtn),
    h(
      'div',
      { class: 'pt-totals' },
      h('div', {}, 'Всего исходных: ', before),
      h('div', {}, 'Всего после сжатия: ', after),
      delta,
    ),
  );

  const render = () => {
    tbody.replaceChildren(
      ...rows.map((r) =>
        h(
          'tr',
          {},
          h('td', { title: r.path, text: r.name }),
          h('td', { class: 'nowrap', text: formatKB(r.kb) }),
          h('td', { text: r.status }),
          h(
            'td',
            {},
            h('div', { class: 'pt-bar', role: 'progressbar', 'aria-valuenow': r.progress }, h('div', { class: 'pt-bar__fill', style: `width:${Math.max(0, Math.min(100, r.progress))}%` })),
          ),
          h('td', { text: r.result }),
        ),
      ),
    );
    runBtn.disabled = running || rows.length === 0;
    const t = totals(rows, results);
    before.textContent = t.before;
    after.textContent = t.after;
    delta.hidden = t.delta === null;
    delta.textContent = t.delta ?? '';
  };

  const setRunning = (on: boolean) => {
    running = on;
    clearBtn.disabled = on;
    level.disabled = on;
    extreme.disabled = on;
    render();
  };

  runBtn.addEventListener('click', async () => {
    setRunning(true);
    results = [];
    saveBtn.disabled = zipBtn.disabled = true;
    rows = rows.map((r) => ({ ...r, status: 'Ожидание', progress: 0, result: '—' }));
    render();
    try {
      await runtime.call('PDFTools', 'StartCompression', rows.map((r) => r.path), level.value, extreme.checked);
    } catch (err) {
      showError(err);
      setRunning(false);
    }
  });

  const onProgress = (ev: { index?: number; percent?: number; message?: string }) => {
    const row = rows[ev?.index ?? -1];
    if (!row) return;
    row.progress = ev.percent ?? 0;
    row.status = ev.message || '…';
    render();
  };
  const onDone = (ev: { results?: CompressResult[]; error?: string }) => {
    results = Array.isArray(ev?.results) ? ev.results : [];
    if (ev?.error) message(ev.error);
    results.forEach((r, i) => {
      const row = rows[i];
      if (!row) return;
      row.progress = 100;
      row.status = r.error ? 'Ошибка' : 'Готово';
      row.result = resultText(r);
    });
    setRunning(false);
    saveBtn.disabled = zipBtn.disabled = results.length === 0;
    if (!ev?.error) message(`Обработано файлов: ${results.length}`);
  };
  const stops = [runtime.on('compress-progress', onProgress), runtime.on('compress-done', onDone)];

  saveBtn.addEventListener('click', async () => {
    if (results.length === 0) return message('Нет готовых файлов');
    try {
      const folder = await runtime.call<string>('PDFTools', 'DialogPickFolder');
      if (!folder || !folder.trim()) return;
      const outputs = results.filter((r) => !r.error && r.output).map((r) => r.output);
      const n = await runtime.call<number>('PDFTools', 'CopyCompressedTo', outputs, folder);
      message(`Сохранено файлов: ${n} → ${folder}`);
    } catch (err) {
      showError(err);
    }
  });

  zipBtn.addEventListener('click', async () => {
    if (results.length === 0) return message('Нет готовых файлов');
    try {
      const path = await runtime.call<string>('PDFTools', 'DialogSaveZip', `compressed_${results.length}_files.zip`);
      if (!path || !path.trim()) return;
      const files = results.filter((r) => r.output).map((r) => r.output);
      await runtime.call('PDFTools', 'WriteZipArchive', files, files.map(displayName), path);
      message(`Архив: ${path}`);
    } catch (err) {
      showError(err);
    }
  });

  clearBtn.addEventListener('click', () => {
    rows = [];
    results = [];
    saveBtn.disabled = zipBtn.disabled = true;
    hint.textContent = HINT_EMPTY;
    render();
  });

  render();

  return {
    async add(paths) {
      let sizes: number[] = [];
      try {
        const got = await runtime.call<number[]>('PDFTools', 'StatPaths', paths);
        sizes = Array.isArray(got) ? got : [];
      } catch (err) {
        showError(err);
      }
      paths.forEach((p, i) => {
        if (rows.some((r) => r.path === p)) return;
        rows.push({ path: p, name: displayName(p), kb: sizes[i] ?? 0, status: 'Ожидание', progress: 0, result: '—' });
      });
      hint.textContent = `Добавлено файлов: ${rows.length} — можно ещё`;
      render();
    },
    lastPath() {
      return rows.length ? rows[rows.length - 1].path : null;
    },
    destroy() {
      stops.forEach((s) => s());
    },
  };
}
