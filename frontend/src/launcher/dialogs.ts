import * as runtime from '../runtime';
import * as appApi from '../api/app';
import { h } from '../ui/dom';
import { openModal } from '../ui/modal';

const HELP_TIPS: [string, string][] = [
  [
    'PDF-инструменты',
    'Перетащите PDF → выберите инструмент (сжать/разделить/повернуть…). Результат сохраняется в выбранную папку.',
  ],
  ['OCR', 'Откройте скан или фото с текстом → «Распознать». Можно сделать PDF с поиском.'],
  ['Сравнение', 'Выберите две версии (A и B) → «Сравнить». Различия подсвечены; ◀/▶ листают по изменениям.'],
  [
    'Штампы',
    'Откройте документ, добавьте печать/подпись в библиотеку и перетащите на страницу. QR и водяной знак — на вкладках.',
  ],
  ['Журнал', 'Все операции записываются — что, откуда, куда сохранено.'],
];

const ABOUT_MODULES: [string, string][] = [
  ['PDF-инструменты', 'сжать, объединить, разделить, повернуть, картинки↔PDF, редактор, вытащить текст'],
  ['OCR и сканы', 'распознавание (rus+eng), PDF с поиском'],
  ['Сравнение', 'PDF/DOCX/Excel с подсветкой различий и форматированием'],
  ['Штампы и оформление', 'печати/подписи, QR-код, водяной знак'],
  ['Журнал операций', 'история действий'],
];

const MAKER = 'Orvek Tools';

function tipList(items: [string, string][], sep: string): HTMLElement {
  return h(
    'ul',
    { class: 'modal__list' },
    items.map(([name, text]) => h('li', {}, h('b', { text: name }), sep + text)),
  );
}

export function openHelp(): void {
  openModal({
    title: 'Справка',
    subtitle: 'Как пользоваться',
    className: 'modal--help',
    body: [
      h('p', { text: 'Выберите модуль на главном экране или перетащите файл в окно.' }),
      tipList(HELP_TIPS, ': '),
      h('p', { class: 'muted', text: 'Темы оформления переключаются в правом верхнем углу.' }),
    ],
  });
}

async function checkUpdate(btn: HTMLButtonElement, out: HTMLElement): Promise<void> {
  if (!runtime.available()) return;
  btn.disabled = true;
  out.replaceChildren(h('span', { class: 'muted', text: 'Проверка…' }));
  try {
    const info = (await appApi.checkUpdate()) ?? {};
    if (info.newer) {
      const parts: Node[] = [
        h('div', { class: 'update__version', text: 'Доступна версия ' + (info.latest_version ?? '') }),
      ];
      if (info.changelog) parts.push(h('div', { class: 'update__changelog', text: info.changelog }));
      if (info.download_url) {
        const url = info.download_url;
        parts.push(
          h('button', {
            type: 'button',
            class: 'btn btn--primary',
            text: 'Скачать',
            onclick: () => runtime.openURL(url),
          }),
        );
      }
      out.replaceChildren(...parts);
    } else {
      out.replaceChildren(h('span', { text: 'У вас последняя версия' }));
    }
  } catch {
    out.replaceChildren(
      h('span', {
        class: 'update__error',
        text: 'Не удалось проверить обновления. Проверьте подключение к интернету.',
      }),
    );
  } finally {
    btn.disabled = false;
  }
}

export function openAbout(): void {
  const version = h('span', { class: 'about__version', text: 'Версия …' });
  const result = h('div', { class: 'update__result', 'aria-live': 'polite' });
  const updateBtn = h('button', { type: 'button', class: 'btn btn--ghost', text: 'Проверить обновления' });
  updateBtn.addEventListener('click', () => void checkUpdate(updateBtn, result));

  const modal = openModal({
    title: 'Orvek Toolkit',
    subtitle: 'Мощный редактор документов',
    className: 'modal--about',
    body: [
      h('p', {
        text: 'Работает полностью локально — без интернета, облака и передачи данных. Все инструменты встроены в программу.',
      }),
      h('p', {
        class: 'muted',
        text: 'PDF обрабатывается библиотекой PDFium, текст на сканах распознаёт Tesseract OCR.',
      }),
      tipList(ABOUT_MODULES, ' — '),
      h('div', { class: 'update' }, updateBtn, result),
      h('p', {
        class: 'about__legal',
        text: 'Программа предоставляется «как есть». Документы обрабатываются только на этом компьютере; ответственность за их содержание и использование несёт пользователь. Сторонние компоненты распространяются на условиях своих лицензий.',
      }),
      h('footer', { class: 'about__footer' }, version, h('span', { text: MAKER })),
    ],
  });
  if (!modal) return;
  // The maker's logo on its card goes above the title.
  const logo = h('div', { class: 'about__logo' }, h('img', { src: './orvek-tools-logo.svg', alt: 'Orvek Tools' }));
  modal.box.querySelector('.modal__title')?.before(logo);

  if (!runtime.available()) {
    version.textContent = 'Версия 1.0.0';
    updateBtn.disabled = true;
    return;
  }
  appApi
    .appVersion()
    .then((v) => (version.textContent = 'Версия ' + v))
    .catch(() => (version.textContent = 'Версия 1.0.0'));
}
