// The text export and password protection tabs: one document each, chosen by the dialog or a
// drop, worked on by one bound call. The state and its rules live in textprotectmodel.ts, the
// drawing in textprotectviews.ts; this wires them to the backend.
import * as pdfApi from '../../api/pdftools';
import { Latest } from '../../ui/latest';
import {
  loadProtected,
  protectLook,
  protectRun,
  protectState,
  textLook,
  textState,
  unprotectRun,
  type ProtectMode,
} from './textprotectmodel';
import {
  buildProtectView,
  buildTextView,
  clearPasswords,
  drawProtect,
  drawText,
  readProtectChoice,
  type ProtectView,
  type TextView,
} from './textprotectviews';
import { clearResultLine, message, openFolder, resultLine, showError, type TabContext } from './views';

export interface FileTab {
  load(path: string): void | Promise<void>;
}

class TextController implements FileTab {
  private readonly s = textState();
  private readonly v: TextView;

  constructor(
    panel: HTMLElement,
    private readonly ctx: TabContext,
  ) {
    this.v = buildTextView(panel, {
      pick: () => void this.pick(),
      extract: () => void this.extract(),
      save: () => void this.save(),
    });
    this.draw();
  }

  load(path: string): void {
    this.s.path = path;
    clearResultLine(this.v.result);
    this.draw();
  }

  private draw(): void {
    drawText(this.v, textLook(this.s), this.s.text);
  }

  private async pick(): Promise<void> {
    try {
      const p = await this.ctx.scope.guard(pdfApi.dialogOpenTextSource());
      if (p && p.trim()) this.load(p);
    } catch (err) {
      showError(err);
    }
  }

  private async extract(): Promise<void> {
    const path = this.s.path;
    if (!path) {
      message('Сначала выберите файл');
      return;
    }
    try {
      this.s.text = await this.ctx.scope.guard(this.ctx.busy.run('Извлечение текста…', () => pdfApi.extractText(path)));
      this.draw();
      message('Готово');
    } catch (err) {
      showError(err);
    }
  }

  private async save(): Promise<void> {
    const text = this.s.text;
    if (text === '') {
      message('Нет текста для сохранения');
      return;
    }
    try {
      const written = await this.ctx.scope.guard(this.ctx.busy.run('Сохранение текста…', () => pdfApi.saveText(text)));
      if (!written) return;
      resultLine(this.v.result, 'Сохранено', written, openFolder);
      message(`Сохранено: ${written}`);
    } catch (err) {
      showError(err);
    }
  }
}

class ProtectController implements FileTab {
  private readonly s = protectState();
  private readonly v: ProtectView;
  /** A newer document drops the answer about an older one's password. */
  private readonly checks: Latest;

  constructor(
    panel: HTMLElement,
    private readonly ctx: TabContext,
  ) {
    this.checks = new Latest(ctx.scope);
    this.v = buildProtectView(panel, {
      pick: () => void this.pick(),
      mode: (mode: ProtectMode) => {
        this.s.mode = mode;
        this.draw();
      },
      protect: () => void this.protect(),
      unprotect: () => void this.unprotect(),
    });
    this.draw();
  }

  async load(path: string): Promise<void> {
    loadProtected(this.s, path);
    clearResultLine(this.v.protectResult);
    clearResultLine(this.v.unprotectResult);
    this.draw();
    try {
      this.s.locked = await this.checks.run(() => pdfApi.pdfIsEncrypted(path));
    } catch {
      this.s.locked = null;
    }
    this.draw();
  }

  private draw(): void {
    drawProtect(this.v, this.s.mode, protectLook(this.s));
  }

  private async pick(): Promise<void> {
    try {
      const p = await this.ctx.scope.guard(pdfApi.dialogOpenProtectPdf());
      if (p && p.trim()) await this.load(p);
    } catch (err) {
      showError(err);
    }
  }

  /** Runs a protect or unprotect call with the buttons off and the busy overlay; its path, or
   * "" when nothing was written. */
  private async write(what: string, call: () => Promise<string>): Promise<string> {
    this.s.busy = true;
    this.draw();
    try {
      return await this.ctx.scope.guard(this.ctx.busy.run(what, call));
    } finally {
      this.s.busy = false;
      this.draw();
    }
  }

  private async protect(): Promise<void> {
    const mode = this.s.mode;
    const r = protectRun(this.s, readProtectChoice(this.v, mode));
    if (r.kind === 'refused') return message(r.message);
    const path = this.s.path;
    try {
      const written = await this.write('Установка пароля…', () =>
        pdfApi.encryptPdfTo(path, r.user, r.owner, r.allowPrint, r.allowCopy),
      );
      if (written) {
        resultLine(this.v.protectResult, 'Готово', written, openFolder);
        message('Готово');
        clearPasswords(this.v.passwords[mode]);
      }
    } catch (err) {
      showError(err);
    }
  }

  private async unprotect(): Promise<void> {
    const r = unprotectRun(this.s, this.v.current.value);
    if (r.kind === 'refused') return message(r.message);
    const path = this.s.path;
    try {
      const written = await this.write('Снятие защиты…', () => pdfApi.decryptPdfTo(path, r.password));
      if (written) {
        resultLine(this.v.unprotectResult, 'Готово', written, openFolder);
        message('Защита снята');
        clearPasswords([this.v.current]);
      }
    } catch (err) {
      showError(err);
    }
  }
}

export function mountTextTab(panel: HTMLElement, ctx: TabContext): FileTab {
  return new TextController(panel, ctx);
}

export function mountProtectTab(panel: HTMLElement, ctx: TabContext): FileTab {
  return new ProtectController(panel, ctx);
}
