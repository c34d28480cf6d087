import { describe, expect, it } from 'vitest';
import { normalizeRow, type Row } from './model';
import { optionsView, readAcceptedText, renderColumns, renderSheet, renderWord } from './views';
import { normalizeSheet } from './model';

const eq = (text: string, more: object = {}) => normalizeRow({ leftText: text, rightText: text, ...more });
const add = (text: string, more: object = {}) =>
  normalizeRow({ leftType: 'empty', rightType: 'add', rightText: text, ...more });
const del = (text: string, more: object = {}) =>
  normalizeRow({ leftType: 'del', rightType: 'empty', leftText: text, ...more });
const change = (l: string, r: string, segs: [string, string][], more: object = {}) =>
  normalizeRow({
    leftType: 'change',
    rightType: 'change',
    leftText: l,
    rightText: r,
    segs: segs.map(([op, text]) => ({ op, text })),
    leftSegs: segs.filter(([op]) => op !== 'ins').map(([op, text]) => ({ op, text })),
    rightSegs: segs.filter(([op]) => op !== 'del').map(([op, text]) => ({ op, text })),
    ...more,
  });

function contract(): Row[] {
  return [
    change(
      'Договор № 15',
      'Договор № 16',
      [
        ['eq', 'Договор № 1'],
        ['del', '5'],
        ['ins', '6'],
      ],
      { rightHeading: 1, leftHeading: 1 },
    ),
    eq('Поставка партиями.', { rightNum: '1.', leftNum: '1.', rightNumLevel: 0 }),
    eq('Накладная.', { rightNum: '1.1.', leftNum: '1.1.', rightNumLevel: 1 }),
    add('Разгрузка за счёт Покупателя.', { rightNum: '4.' }),
    del('Этот абзац исключён.'),
    eq(''),
    eq('Наименование\tКол-во', { leftCells: ['Наименование', 'Кол-во'], rightCells: ['Наименование', 'Кол-во'] }),
    change(
      'Бумага\t100',
      'Бумага\t120',
      [
        ['eq', 'Бумага\t1'],
        ['del', '0'],
        ['ins', '2'],
        ['eq', '0'],
      ],
      {
        leftCells: ['Бумага', '100'],
        rightCells: ['Бумага', '120'],
      },
    ),
    del('Тонер\t5', { leftCells: ['Тонер', '5'] }),
    add('Картридж\t2', { rightCells: ['Картридж', '2'] }),
    eq('Приложение', {
      pageBreak: true,
      rightRuns: [{ text: 'Прил', bold: true }, { text: '' }, { text: 'ожение', italic: true }],
    }),
    eq('1) Срок действия.'),
  ];
}

describe('word view', () => {
  it('draws pages, tables, markers and changes', () => {
    const host = document.createElement('div');
    const { anchors, pages } = renderWord(contract(), host);
    expect(pages).toHaveLength(2);
    expect([...host.querySelectorAll('.cmp-page-label')].map((l) => l.textContent)).toEqual([
      '— Страница 1 из 2 —',
      '— Страница 2 из 2 —',
    ]);
    // heading, added item, removed paragraph, and three table rows
    expect(anchors.map((a) => a.tagName + ':' + a.dataset.change)).toEqual([
      'P:change',
      'P:add',
      'P:del',
      'TR:change',
      'TR:del',
      'TR:add',
    ]);
    const first = host.querySelector('.cmp-page')!;
    expect(first.querySelectorAll('table')).toHaveLength(1);
    expect(first.querySelectorAll('tr')).toHaveLength(4);
    expect(first.querySelector('.cmp-h1')?.innerHTML).toBe(
      'Договор № 1<del class="cmp-del">5</del><ins class="cmp-ins">6</ins>',
    );
    const nested = [...first.querySelectorAll<HTMLElement>('p')].find((p) => p.textContent?.includes('Накладная'))!;
    expect(nested.style.marginLeft).toBe('22px');
    expect(nested.querySelector('.cmp-marker')?.getAttribute('contenteditable')).toBe('false');
    expect(first.querySelectorAll('.cmp-gap')).toHaveLength(1);
    const cells = [...first.querySelectorAll('tr')[1].querySelectorAll('td')].map((td) => td.innerHTML);
    expect(cells).toEqual(['Бумага', '1<del class="cmp-del">0</del><ins class="cmp-ins">2</ins>0']);
    const second = host.querySelectorAll('.cmp-page')[1];
    expect(second.querySelector('p')?.innerHTML).toBe('<strong>Прил</strong><em>ожение</em>');
    expect(second.querySelectorAll('p')[1].classList.contains('cmp-p--hang')).toBe(true);
  });

  it('has no page labels for a single page', () => {
    const host = document.createElement('div');
    const { pages } = renderWord([eq('a'), add('b')], host);
    expect(pages).toHaveLength(1);
    expect(host.querySelector('.cmp-page-label')).toBeNull();
  });
});

describe('accepted text', () => {
  it('reads pages with deletions and removed rows left out', () => {
    const host = document.createElement('div');
    renderWord(contract(), host);
    expect(readAcceptedText(host).split('\n')).toEqual([
      'Договор № 16',
      '1. Поставка партиями.',
      '1.1. Накладная.',
      '4. Разгрузка за счёт Покупателя.',
      '',
      'Наименование\tКол-во',
      'Бумага\t120',
      'Картридж\t2',
      '\f',
      'Приложение',
      '1) Срок действия.',
    ]);
  });

  it('follows hand edits: a removed insertion and typed text', () => {
    const host = document.createElement('div');
    renderWord(
      [
        eq('Оплата в срок.'),
        change('Срок 10 дней', 'Срок 15 рабочих дней', [
          ['eq', 'Срок 1'],
          ['del', '0'],
          ['ins', '5 рабочих'],
          ['eq', ' дней'],
        ]),
      ],
      host,
    );
    host.querySelector('ins')!.remove();
    const first = host.querySelector('p')!;
    first.append('\u00a0Штраф.');
    first.insertAdjacentHTML('afterend', '<p>Новый<br>абзац</p>');
    expect(readAcceptedText(host)).toBe('Оплата в срок. Штраф.\nНовый\nабзац\nСрок 1 дней');
  });
});

describe('accepted text of lists', () => {
  const list = () => [
    eq('Обязанности', { leftNum: '1.', rightNum: '1.' }),
    eq('принять товар', { leftNum: 'а)', rightNum: 'а)', leftNumLevel: 1, rightNumLevel: 1 }),
    eq('оплатить', { leftNum: 'б)', rightNum: 'б)', leftNumLevel: 1, rightNumLevel: 1 }),
    del('вывезти тару', { leftNum: 'в)', leftNumLevel: 1 }),
    eq('Сроки', { leftNum: '2.', rightNum: '2.' }),
  ];

  it('leaves a removed list item out whole, marker included', () => {
    const host = document.createElement('div');
    renderWord(list(), host);
    expect(host.querySelector('.cmp-bar--del .cmp-marker')?.textContent).toBe('в)\u00a0');
    expect(readAcceptedText(host).split('\n')).toEqual([
      '1. Обязанности',
      'а) принять товар',
      'б) оплатить',
      '2. Сроки',
    ]);
  });

  it('keeps a removed list item that the user typed into, with its marker', () => {
    const host = document.createElement('div');
    renderWord(list(), host);
    host.querySelector('.cmp-bar--del')!.append('вернуть тару');
    expect(readAcceptedText(host).split('\n')[3]).toBe('в) вернуть тару');
  });
});

describe('options', () => {
  it('draws three clear boxes and reports every change with all of them', () => {
    const seen: unknown[] = [];
    const el = optionsView({ ignoreQuotes: false, ignoreYo: false, ignoreSpaces: false }, (o) => seen.push(o));
    document.body.append(el);
    const boxes = [...el.querySelectorAll('input')];
    expect(boxes.map((b) => [b.type, b.checked, b.parentElement?.textContent])).toEqual([
      ['checkbox', false, 'Не учитывать кавычки и тире'],
      ['checkbox', false, 'Не учитывать ё/е'],
      ['checkbox', false, 'Не учитывать пробелы'],
    ]);
    boxes[0].click();
    boxes[2].click();
    boxes[0].click();
    expect(seen).toEqual([
      { ignoreQuotes: true, ignoreYo: false, ignoreSpaces: false },
      { ignoreQuotes: true, ignoreYo: false, ignoreSpaces: true },
      { ignoreQuotes: false, ignoreYo: false, ignoreSpaces: true },
    ]);
    el.remove();
  });
});

describe('columns view', () => {
  it('tints cells, puts table cells side by side and remembers edits', () => {
    const rows = contract();
    const host = document.createElement('div');
    const { anchors, pages } = renderColumns(rows, host);
    expect(pages).toHaveLength(2);
    expect(anchors).toHaveLength(6);
    const lines = host.querySelectorAll('.cmp-crow');
    expect([...lines[0].children].map((c) => c.className)).toEqual([
      'cmp-cell cmp-cell--change cmp-h1',
      'cmp-cell cmp-cell--change cmp-h1',
    ]);
    expect(lines[0].children[0].querySelector('.cmp-edit')!.innerHTML).toBe(
      'Договор № 1<span class="cmp-hl cmp-hl--del">5</span>',
    );
    expect(lines[3].children[0].className).toBe('cmp-cell cmp-cell--empty');
    const tableRow = lines[7];
    expect([...tableRow.children[1].querySelectorAll('.cmp-subcell')].map((c) => c.innerHTML)).toEqual([
      'Бумага',
      '1<span class="cmp-hl cmp-hl--ins">2</span>0',
    ]);
    expect(tableRow.querySelector('[contenteditable]')).toBeNull();

    const edit = lines[2].children[1].querySelector<HTMLElement>('.cmp-edit')!;
    expect(edit.querySelector('.cmp-marker')?.textContent).toBe('1.1.\u00a0');
    edit.lastChild!.textContent = 'Накладная и счёт.';
    edit.dispatchEvent(new Event('input'));
    expect(rows[2].rightText).toBe('Накладная и счёт.');
    expect(rows[2].rightEdited).toBe(true);
    expect(rows[2].leftText).toBe('Накладная.');

    const again = document.createElement('div');
    renderColumns(rows, again);
    expect(again.querySelectorAll('.cmp-crow')[2].children[1].querySelector('.cmp-edit')!.textContent).toBe(
      '1.1.\u00a0Накладная и счёт.',
    );
  });
});

describe('workbook grid', () => {
  it('draws letters, numbers, tints, old values and anchors', () => {
    const sheet = normalizeSheet({
      name: 'Смета',
      cols: 3,
      rows: [
        [{ value: 'Позиция', type: 'equal', bold: true, fill: '#D9E1F2', align: 'center' }],
        [
          { value: 'Бумага', type: 'equal' },
          { value: '120', old: '100', type: 'change' },
          { value: '350', type: 'del' },
        ],
        [{}, { value: '2', type: 'add' }],
      ],
    });
    const host = document.createElement('div');
    const { anchors } = renderSheet(sheet, host);
    expect([...host.querySelectorAll('thead th')].map((t) => t.textContent)).toEqual(['', 'A', 'B', 'C']);
    expect([...host.querySelectorAll('tbody th')].map((t) => t.textContent)).toEqual(['1', '2', '3']);
    const rows = host.querySelectorAll('tbody tr');
    expect(rows[0].querySelectorAll('td')).toHaveLength(3);
    const head = rows[0].querySelector('td')!;
    expect([head.style.backgroundColor, head.style.fontWeight, head.style.textAlign]).toEqual([
      'rgb(217, 225, 242)',
      '700',
      'center',
    ]);
    expect(rows[0].querySelectorAll('td')[1].textContent).toBe('\u00a0');
    const changed = rows[1].querySelectorAll('td')[1];
    expect(changed.title).toBe('Было: 100');
    expect(changed.querySelector('.cmp-xc__old')?.textContent).toBe('100');
    expect(rows[1].querySelectorAll('td')[2].innerHTML).toBe('<s>350</s>');
    expect(anchors.map((a) => a.className)).toEqual([
      'cmp-xc cmp-xc--change',
      'cmp-xc cmp-xc--del',
      'cmp-xc cmp-xc--add',
    ]);
  });
});
