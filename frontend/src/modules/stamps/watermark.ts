// The "Водяной знак" tab of the stamps screen: a text or picture watermark set up on the left,
// shown on the current page of a watermarked copy, leafed through and saved.
import * as api from '../../api/stamper';
import { openInExplorer } from '../../api/app';
import { h } from '../../ui/dom';
import { protectionCheckbox, protectionText, removeProtection } from '../../ui/protection';
import { baseName } from '../../ui/text';
import type { ScreenScope } from '../../launcher/screen';
import type { Latest } from '../../ui/latest';
import { watermarkChoice } from './model';
import { say, sayFailure, saySaved } from './notices';

/** What the tab needs of the screen around it. */
export interface WatermarkHost {
  scope: ScreenScope;
  /** The stage's pictures: a newer one (another page, the tab left) drops an older one. */
  pictures: Latest;
  hasDocument(): boolean;
  page(): number;
  /** Shows a page picture (Base64 PNG) without markers, framed by the dashed outline or not. */
  showPage(png: string, outlined: boolean): void;
  /** Shows the current page of the document itself, without markers. */
  showPlainPage(): Promise<void>;
}

const POSITIONS: [string, string][] = [
  ['c', 'По центру'],
  ['diagonal', 'Наискосок (диагональ)'],
  ['tl', 'Сверху слева'],
  ['tr', 'Сверху справа'],
  ['bl', 'Снизу слева'],
  ['br', 'Снизу справа'],
];

export class WatermarkTab {
  applied = false;
  private type: 'text' | 'image' = 'text';
  private imagePath = '';
  private text: HTMLInputElement | null = null;
  private angle: HTMLSelectElement | null = null;
  private opacity: HTMLInputElement | null = null;
  private position: HTMLSelectElement | null = null;
  private scale: HTMLInputElement | null = null;
  private applyBtn: HTMLButtonElement | null = null;
  private saveBtn: HTMLButtonElement | null = null;
  private readonly body = h('div', { class: 'st-wm-controls' });

  constructor(
    private readonly host: WatermarkHost,
    left: HTMLElement,
    right: HTMLElement,
  ) {
    left.append(h('h3', { text: 'Водяной знак' }), this.body);
    right.append(
      h('h3', { text: 'Водяной знак' }),
      h('p', {
        class: 'muted st-hint',
        text: 'Документ показан по центру в формате A4. Настройте водяной знак слева и нажмите «Применить» — он отобразится прямо на странице, область обведётся пунктиром.',
      }),
    );
  }

  private fail(err: unknown): void {
    sayFailure(err, this.host.scope.signal);
  }

  private say(text: string): void {
    say(text, this.host.scope.signal);
  }

  /** The controls with their first values; without a document only the note. */
  build(): void {
    this.applied = false;
    if (!this.host.hasDocument()) {
      this.body.replaceChildren(
        h('p', {
          class: 'muted',
          text: 'Откройте документ (кнопка «Открыть документ» сверху), чтобы наложить водяной знак.',
        }),
      );
      return;
    }
    const toggle = h('div', { class: 'st-wm-type', role: 'group' });
    for (const [value, label] of [
      ['text', 'Текст'],
      ['image', 'Картинка'],
    ] as const) {
      const b = h('button', { type: 'button', class: `st-seg${this.type === value ? ' active' : ''}`, text: label });
      b.addEventListener('click', () => {
        if (this.type === value) return;
        this.type = value;
        this.build();
      });
      toggle.append(b);
    }

    const parts: HTMLElement[] = [toggle];
    if (this.type === 'text') {
      this.text = h('input', { type: 'text', class: 'st-input', value: 'КОПИЯ', placeholder: 'КОПИЯ' });
      parts.push(h('label', { class: 'st-field' }, h('span', { text: 'Текст' }), this.text));
    } else {
      this.text = null;
      const name = h('span', {
        class: 'st-wm-file',
        text: this.imagePath ? baseName(this.imagePath) : 'Файл не выбран',
      });
      const choose = h('button', { type: 'button', class: 'btn btn--ghost', text: 'Выбрать изображение…' });
      choose.addEventListener('click', () => void this.chooseImage(name));
      parts.push(h('div', { class: 'st-field' }, h('span', { text: 'Изображение' }), choose, name));
    }

    this.angle = h('select', { class: 'st-select' });
    for (const a of [0, 45, 90]) this.angle.append(h('option', { value: a, text: `${a}°`, selected: a === 45 }));
    this.opacity = h('input', { type: 'range', min: 0.1, max: 0.6, step: 0.05, value: 0.3 });
    const opacityLabel = h('span', { class: 'st-wm-opacity', text: '0.3' });
    this.opacity.addEventListener('input', () => (opacityLabel.textContent = this.opacity!.value));
    this.position = h('select', { class: 'st-select' });
    for (const [value, label] of POSITIONS) this.position.append(h('option', { value, text: label }));
    this.position.addEventListener('change', () => {
      this.angle!.disabled = this.position!.value === 'diagonal';
    });
    this.scale = h('input', {
      type: 'number',
      class: 'st-input',
      min: 0.1,
      max: 2,
      step: 0.1,
      placeholder: 'напр. 0.9',
    });
    this.applyBtn = h('button', { type: 'button', class: 'btn btn--primary', text: 'Применить' });
    this.saveBtn = h('button', { type: 'button', class: 'btn btn--ghost', text: 'Сохранить', disabled: true });
    this.applyBtn.addEventListener('click', () => void this.apply());
    this.saveBtn.addEventListener('click', () => void this.save());
    parts.push(
      h('label', { class: 'st-field' }, h('span', { text: 'Угол' }), this.angle),
      h('label', { class: 'st-field' }, h('span', {}, 'Непрозрачность ', opacityLabel), this.opacity),
      h('label', { class: 'st-field' }, h('span', { text: 'Положение' }), this.position),
      h('label', { class: 'st-field' }, h('span', { text: 'Масштаб (необязательно)' }), this.scale),
      protectionCheckbox(this.host.scope.signal),
      h('div', { class: 'st-wm-buttons' }, this.applyBtn, this.saveBtn),
    );
    this.body.replaceChildren(...parts);
  }

  private async chooseImage(name: HTMLElement): Promise<void> {
    try {
      const path = await this.host.scope.guard(api.dialogOpenImage());
      if (!path) return;
      this.imagePath = path;
      name.textContent = baseName(path);
    } catch (err) {
      this.fail(err);
    }
  }

  private settings(): api.WatermarkSettings {
    return api.watermarkSettings(
      watermarkChoice({
        opacity: Number(this.opacity?.value ?? 0.3),
        position: this.position?.value ?? 'c',
        angle: Number(this.angle?.value ?? 45),
        scale: this.scale?.value ?? '',
      }),
    );
  }

  private async apply(): Promise<void> {
    if (!this.host.hasDocument()) {
      this.say('Сначала откройте документ.');
      return;
    }
    if (this.type === 'image' && !this.imagePath) {
      this.say('Выберите изображение для водяного знака.');
      return;
    }
    const text = this.text?.value.trim() ?? '';
    if (this.type === 'text' && text === '') {
      this.say('Укажите текст водяного знака.');
      return;
    }
    const button = this.applyBtn!;
    try {
      const settings = this.settings();
      const page = this.host.page();
      const png = await this.host.pictures.run(async () => {
        // Shown or dropped, the preview gives the button back.
        button.disabled = true;
        try {
          return await (this.type === 'image'
            ? api.previewImageWatermark(this.imagePath, settings, page)
            : api.previewTextWatermark(text, settings, page));
        } finally {
          button.disabled = false;
        }
      });
      this.applied = true;
      this.host.showPage(png, true);
      if (this.saveBtn) this.saveBtn.disabled = false;
    } catch (err) {
      this.fail(err);
    }
  }

  private async save(): Promise<void> {
    if (!this.applied) {
      this.say('Сначала нажмите «Применить».');
      return;
    }
    try {
      const saved = await this.host.scope.guard(api.saveWatermarked(removeProtection()));
      const path = saved.output;
      if (path) {
        const protection = protectionText(saved.protection);
        saySaved(
          'Файл с водяным знаком сохранён:',
          protection ? `${path} — ${protection}` : path,
          () => void openInExplorer(path).catch((e) => this.fail(e)),
          this.host.scope.signal,
        );
      }
    } catch (err) {
      this.fail(err);
    }
  }

  /** The current page: of the watermarked copy once applied, else of the document itself. */
  async pageChanged(): Promise<void> {
    if (!this.applied) {
      await this.host.showPlainPage();
      return;
    }
    try {
      const page = this.host.page();
      const png = await this.host.pictures.run(() => api.watermarkPreviewPageBase64(page));
      this.host.showPage(png, true);
    } catch (err) {
      this.fail(err);
    }
  }

  /** Leaving the tab: the copy is no longer shown. */
  leave(): void {
    this.applied = false;
    if (this.saveBtn) this.saveBtn.disabled = true;
  }
}
