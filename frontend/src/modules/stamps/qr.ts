// The "QR-код" tab of the stamps screen: saved codes to place on pages like signatures, the
// builder of new codes, and the saved list with export and deletion.
import * as api from '../../api/stamper';
import { openInExplorer } from '../../api/app';
import { confirmDialog } from '../../ui/confirm';
import { h } from '../../ui/dom';
import { errorText } from '../../ui/text';
import { STAMPS_KINDS } from './messages';
import type { ScreenScope } from '../../launcher/screen';
import { qrCaption, qrFormObject, qrKindLabel } from './model';
import { drawThumbs, type Thumb } from './libraryviews';
import { sayFailure, saySaved } from './notices';

/** What the tab needs of the screen around it. */
export interface QrHost {
  scope: ScreenScope;
  images: Map<string, string>;
  armedKey(): string | null;
  arm(t: Thumb | null): void;
}

interface Field {
  name: string;
  label: string;
  placeholder: string;
  area?: number; // rows of a text area
}

const KINDS: { value: api.QRKind; label: string }[] = [
  { value: 'text', label: 'Текст / URL' },
  { value: 'contact', label: 'Контакт (телефон / email / SMS)' },
  { value: 'wifi', label: 'Wi-Fi' },
  { value: 'vcard', label: 'Визитка (vCard)' },
  { value: 'payment', label: 'Платёж (ГОСТ Р 56042)' },
];

// The payment details a banking app reads from the code, in the order of a bill.
const PAYMENT_FIELDS: Field[] = [
  { name: 'name', label: 'Получатель', placeholder: 'ООО «Ромашка»' },
  { name: 'inn', label: 'ИНН', placeholder: '10 или 12 цифр' },
  { name: 'kpp', label: 'КПП', placeholder: '9 знаков, если есть' },
  { name: 'account', label: 'Счёт', placeholder: '20 цифр' },
  { name: 'bank', label: 'Банк', placeholder: 'ПАО Сбербанк' },
  { name: 'bic', label: 'БИК', placeholder: '9 цифр' },
  { name: 'corrAccount', label: 'Корр. счёт', placeholder: '20 цифр' },
  { name: 'sum', label: 'Сумма, ₽', placeholder: 'Например, 1500,50' },
  { name: 'purpose', label: 'Назначение', placeholder: 'Оплата по счёту № … от …', area: 2 },
];

const PHONE = '+7 900 000-00-00';
const CONTACT_FIELDS: Record<string, Field[]> = {
  phone: [{ name: 'number', label: 'Номер телефона', placeholder: PHONE }],
  email: [
    { name: 'address', label: 'Email', placeholder: 'name@example.com' },
    { name: 'subject', label: 'Тема', placeholder: 'Необязательно' },
    { name: 'body', label: 'Сообщение', placeholder: 'Необязательно', area: 2 },
  ],
  sms: [
    { name: 'smsNumber', label: 'Номер телефона', placeholder: PHONE },
    { name: 'text', label: 'Текст сообщения', placeholder: 'Текст SMS', area: 2 },
  ],
};

export class QrTab {
  private codes: api.QRItem[] = [];
  private readonly placing = h('div', { class: 'st-thumbs st-qr-placing' });
  private readonly placingNote = h('p', { class: 'muted st-hint' });
  private readonly kind = h('select', { class: 'st-select', 'aria-label': 'Тип QR-кода' });
  private readonly form = h('div', { class: 'st-qr-form' });
  private readonly saved = h('div', { class: 'st-qr-saved' });
  private fields = new Map<string, HTMLInputElement | HTMLTextAreaElement | HTMLSelectElement>();

  constructor(
    private readonly host: QrHost,
    left: HTMLElement,
    right: HTMLElement,
  ) {
    left.append(h('h3', { text: 'QR на документ' }), this.placing, this.placingNote);
    for (const k of KINDS) this.kind.append(h('option', { value: k.value, text: k.label }));
    this.kind.addEventListener('change', () => this.buildForm());
    const create = h('button', { type: 'button', class: 'btn btn--primary st-qr-create', text: 'Создать QR' });
    create.addEventListener('click', () => void this.create());
    right.append(
      h('h3', { text: 'Создать QR-код' }),
      h('label', { class: 'st-field' }, h('span', { text: 'Тип QR-кода' }), this.kind),
      this.form,
      create,
      h('h3', { text: 'Сохранённые QR-коды' }),
      this.saved,
    );
    this.buildForm();
  }

  private input(f: Field): HTMLElement {
    const el = f.area
      ? h('textarea', { rows: f.area, placeholder: f.placeholder, class: 'st-input', 'data-field': f.name })
      : h('input', { type: 'text', placeholder: f.placeholder, class: 'st-input', 'data-field': f.name });
    this.fields.set(f.name, el);
    return h('label', { class: 'st-field' }, h('span', { text: f.label }), el);
  }

  private select(name: string, label: string, options: [string, string][], onChange?: () => void): HTMLElement {
    const el = h('select', { class: 'st-select', 'data-field': name });
    for (const [value, text] of options) el.append(h('option', { value, text }));
    if (onChange) el.addEventListener('change', onChange);
    this.fields.set(name, el);
    return h('label', { class: 'st-field' }, h('span', { text: label }), el);
  }

  /** A fresh form of the chosen kind. */
  private buildForm(): void {
    this.fields = new Map();
    const kind = this.kind.value as api.QRKind;
    const parts: HTMLElement[] = [];
    if (kind === 'text') {
      parts.push(
        this.input({
          name: 'content',
          label: 'Текст или ссылка',
          placeholder: 'https://example.org или любой текст',
          area: 3,
        }),
      );
    } else if (kind === 'contact') {
      const modeHost = h('div', { class: 'st-qr-mode' });
      const showMode = () => {
        const mode = this.fields.get('mode')!.value;
        for (const [m, list] of Object.entries(CONTACT_FIELDS)) {
          for (const f of list) {
            const label = this.fields.get(f.name)?.closest('label');
            if (label) label.hidden = m !== mode;
          }
        }
      };
      parts.push(
        this.select(
          'mode',
          'Тип контакта',
          [
            ['phone', 'Телефон'],
            ['email', 'Email'],
            ['sms', 'SMS'],
          ],
          showMode,
        ),
        modeHost,
      );
      for (const list of Object.values(CONTACT_FIELDS)) for (const f of list) modeHost.append(this.input(f));
      showMode();
    } else if (kind === 'wifi') {
      parts.push(
        this.input({ name: 'ssid', label: 'Имя сети (SSID)', placeholder: 'MyWiFi' }),
        this.input({ name: 'password', label: 'Пароль', placeholder: 'Пароль' }),
        this.select('auth', 'Тип защиты', [
          ['WPA', 'WPA/WPA2'],
          ['WEP', 'WEP'],
          ['nopass', 'Без пароля'],
        ]),
      );
    } else if (kind === 'payment') {
      for (const f of PAYMENT_FIELDS) parts.push(this.input(f));
    } else {
      parts.push(
        this.input({ name: 'name', label: 'Имя', placeholder: 'Иван Иванов' }),
        this.input({ name: 'phone', label: 'Телефон', placeholder: PHONE }),
        this.input({ name: 'email', label: 'Email', placeholder: 'name@example.com' }),
        this.input({ name: 'org', label: 'Организация', placeholder: 'Компания' }),
      );
    }
    this.form.replaceChildren(...parts);
  }

  private get signal(): AbortSignal {
    return this.host.scope.signal;
  }

  private fail(err: unknown): void {
    sayFailure(err, this.signal);
  }

  private async create(): Promise<void> {
    const kind = this.kind.value as api.QRKind;
    const values: Record<string, string> = {};
    for (const [name, el] of this.fields) values[name] = el.value;
    try {
      await this.host.scope.guard(api.createQR(kind, qrFormObject(kind, values)));
    } catch (err) {
      this.fail(err);
      return;
    }
    this.buildForm();
    await this.reload();
  }

  private async picture(id: number): Promise<string | undefined> {
    const key = `qr:${id}`;
    const cached = this.host.images.get(key);
    if (cached !== undefined) return cached;
    try {
      const b64 = await this.host.scope.guard(api.qrCodeImageBase64(id));
      this.host.images.set(key, b64);
      return b64;
    } catch {
      return undefined;
    }
  }

  /** Reads the saved codes and draws both lists. */
  async reload(): Promise<void> {
    try {
      this.codes = await this.host.scope.guard(api.listQRCodes());
    } catch (err) {
      this.codes = [];
      this.placing.replaceChildren();
      this.placingNote.textContent = errorText(err, STAMPS_KINDS);
      this.saved.replaceChildren(h('p', { class: 'st-error', text: errorText(err, STAMPS_KINDS) }));
      return;
    }
    for (const c of this.codes) await this.picture(c.id);
    this.drawPlacing();
    this.drawSaved();
  }

  private thumbs(): Thumb[] {
    return this.codes.map((c) => ({
      key: `qr:${c.id}`,
      kind: 'qr',
      id: c.id,
      resizable: true,
      caption: qrCaption(c),
      image: this.host.images.get(`qr:${c.id}`),
    }));
  }

  /** The placing list, with the armed code highlighted. */
  drawPlacing(): void {
    drawThumbs(this.placing, this.thumbs(), this.host.armedKey(), (t) =>
      this.host.arm(this.host.armedKey() === t.key ? null : t),
    );
    this.placingNote.textContent =
      this.codes.length === 0
        ? 'Создайте QR справа, чтобы перетащить его на документ.'
        : 'Перетащите QR на страницу. Или кликните по QR, затем по странице (Esc — отмена).';
  }

  private drawSaved(): void {
    if (this.codes.length === 0) {
      this.saved.replaceChildren(h('p', { class: 'muted', text: 'Сохранённых QR пока нет.' }));
      return;
    }
    this.saved.replaceChildren(
      ...this.codes.map((c) => {
        const img = h('img', { alt: '' });
        const src = this.host.images.get(`qr:${c.id}`);
        if (src) img.src = `data:image/png;base64,${src}`;
        const exp = h('button', { type: 'button', class: 'btn btn--ghost', text: 'Экспорт PNG' });
        const del = h('button', { type: 'button', class: 'btn btn--ghost st-danger', text: 'Удалить' });
        exp.addEventListener('click', () => void this.exportPng(c));
        del.addEventListener('click', () => void this.remove(c));
        return h(
          'div',
          { class: 'st-qr-card', 'data-id': c.id },
          h('div', { class: 'st-qr-pic' }, img),
          h(
            'div',
            { class: 'st-qr-info' },
            h('b', { text: c.name || '—' }),
            h('span', { class: 'muted', text: qrKindLabel(c.kind) }),
            h('div', { class: 'st-qr-buttons' }, exp, del),
          ),
        );
      }),
    );
  }

  private async exportPng(c: api.QRItem): Promise<void> {
    try {
      const path = await this.host.scope.guard(api.exportQRPng(c.id));
      if (path) saySaved('QR сохранён:', path, () => void openInExplorer(path).catch((e) => this.fail(e)), this.signal);
    } catch (err) {
      this.fail(err);
    }
  }

  private async remove(c: api.QRItem): Promise<void> {
    if (!(await confirmDialog(`Удалить QR «${c.name}»?`, 'Удалить'))) return;
    try {
      await this.host.scope.guard(api.deleteQRCode(c.id));
      this.host.images.delete(`qr:${c.id}`);
      if (this.host.armedKey() === `qr:${c.id}`) this.host.arm(null);
    } catch (err) {
      this.fail(err);
    }
    await this.reload();
  }
}
