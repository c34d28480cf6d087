// The OCR screen: recognising a scan page by page with word boxes over the page picture, and
// making a searchable PDF in a background job with a progress bar. This file wires the state
// (model.ts) and the drawing (views.ts) to the backend.
import * as ocrApi from '../../api/ocr';
import { record, type Payload } from '../../api/events';
import { onFilesDropped, openInExplorer, unlockPdfs } from '../../api/app';
import { errorDetail, errorText } from '../../ui/text';
import { explainError, type Explained, jobKind } from '../../ui/errors';
import { OCR_KINDS, OCR_MESSAGES } from './messages';
import { notify, FADE_MS, type NoticeAction, type NoticeKind } from '../../ui/notify';
import { screenModule, type ScreenScope } from '../../launcher/screen';
import {
  closeDocument,
  initialState,
  jobOutcome,
  pickDropped,
  unsupportedDropMessage,
  progressMessage,
  progressPercent,
  setFile,
  startCount,
  takePage,
  turnTarget,
  type OcrState,
  type Tab,
} from './model';
import {
  buildOcrView,
  clearPageView,
  closeViewer,
  drawBar,
  drawControls,
  drawPage,
  drawStopping,
  drawTab,
  drawUnavailable,
  languageOf,
  showBar,
  type OcrView,
} from './views';

// Messages are gone 6 s after they appear, their fade-out included.
const MESSAGE_TOTAL_MS = 6000;

class OcrScreen {
  private readonly s: OcrState = initialState();
  private readonly v: OcrView;

  constructor(
    container: HTMLElement,
    private readonly scope: ScreenScope,
  ) {
    this.v = buildOcrView(container, {
      switchTab: (tab) => this.switchTab(tab),
      pick: (tab) => void this.chooseFile(tab),
      recognize: () => void this.recognize(),
      saveText: () => void this.saveText(),
      toggleHighlight: () => this.toggleHighlight(),
      turnPage: (delta) => void this.turnPage(delta),
      copyPage: () => void this.copyPage(),
      makeSearchable: () => void this.makeSearchable(),
      cancel: () => void this.cancel(),
    });
    this.switchTab('recognize');
    this.refresh();
    scope.on(ocrApi.onOcrProgress, (ev) => this.onProgress(ev));
    scope.on(ocrApi.onSearchableDone, (ev) => this.onSearchableDone(ev));
    scope.on(onFilesDropped, (paths) => this.onDropped(paths));
  }

  async start(): Promise<void> {
    try {
      const ok = await this.scope.guard(ocrApi.ocrOk());
      if (ok === false) {
        this.s.unavailable = true;
        drawUnavailable(this.v);
        this.refresh();
      }
    } catch (err) {
      // Without an answer the tools stay on; their own calls will say what is wrong.
      console.error('OCROK failed', err);
    }
  }

  // ---- small pieces ----

  /** A message in the corner, gone when the screen is; an action removes it once it ran. */
  private sayError(err: unknown): void {
    this.sayFailure({ message: errorText(err, OCR_KINDS), detail: errorDetail(err, OCR_KINDS) });
  }

  private sayFailure({ message, detail }: Explained): void {
    notify(message, {
      kind: 'error',
      detail: detail || undefined,
      showMs: MESSAGE_TOTAL_MS - FADE_MS,
      className: 'ocr-toast',
      signal: this.scope.signal,
    });
  }

  private say(message: string, kind: NoticeKind = 'info', action?: NoticeAction): void {
    notify(message, {
      kind,
      action,
      showMs: MESSAGE_TOTAL_MS - FADE_MS,
      className: 'ocr-toast',
      signal: this.scope.signal,
    });
  }

  private openFolderAction(path: string): NoticeAction {
    return {
      label: 'Открыть папку',
      run: () => {
        openInExplorer(path).catch((err) => console.error('OpenInExplorer failed', err));
      },
    };
  }

  private refresh(): void {
    drawControls(this.v, this.s);
  }

  private switchTab(tab: Tab): void {
    this.s.activeTab = tab;
    drawTab(this.v, tab);
  }

  private setSpinner(on: boolean): void {
    this.v.viewer.spinner.hidden = !on;
  }

  private clearPage(): void {
    clearPageView(this.v.viewer);
    this.s.pageText = '';
  }

  /** Ends the view of a document: nothing shown, nothing to page or save. */
  private clearViewer(): void {
    closeDocument(this.s);
    closeViewer(this.v.viewer);
    this.refresh();
  }

  private showPage(index: number, r: ocrApi.PageResult): void {
    takePage(this.s, index, r);
    drawPage(this.v.viewer, r, this.s.pageText);
    this.refresh();
  }

  // ---- actions ----

  private async chooseFile(tab: Tab): Promise<void> {
    if (this.s.busy || this.s.unavailable) return;
    try {
      const path = await this.scope.guard(ocrApi.dialogOpenOcrSource());
      if (typeof path !== 'string' || path.trim() === '') return;
      this.setFile(tab, path.trim());
    } catch (err) {
      this.sayError(err);
    }
  }

  private setFile(tab: Tab, path: string): void {
    if (setFile(this.s, tab, path)) this.clearViewer();
    this.refresh();
  }

  private onDropped(paths: unknown): void {
    const p = pickDropped(paths);
    if (p === null) {
      const message = unsupportedDropMessage(paths);
      if (message) this.say(message);
      return;
    }
    this.setFile(this.s.activeTab, p);
  }

  private async recognize(): Promise<void> {
    const s = this.s;
    if (s.busy) return;
    if (!s.recognizeFile) {
      this.say(OCR_MESSAGES.chooseFileFirst);
      return;
    }
    const file = s.recognizeFile;
    const langs = languageOf(this.v.rec);
    s.busy = true;
    this.setSpinner(true);
    this.v.viewer.box.hidden = false;
    this.clearPage();
    this.refresh();
    try {
      const count = await this.scope.guard(ocrApi.ocrDocPageCount(file));
      s.viewedDoc = file;
      s.viewedLangs = langs;
      s.pageCount = startCount(count);
      s.page = 0;
      this.refresh();
      const r = await this.scope.guard(ocrApi.ocrDocPage(file, 0, langs));
      this.showPage(0, r);
    } catch (err) {
      this.sayError(err);
      s.busy = false;
      this.clearViewer();
    } finally {
      s.busy = false;
      this.setSpinner(false);
      this.refresh();
    }
  }

  private async turnPage(delta: number): Promise<void> {
    const s = this.s;
    if (s.busy || !s.viewedDoc) return;
    const target = turnTarget(s, delta);
    if (target === null) return;
    s.busy = true;
    this.setSpinner(true);
    this.refresh();
    try {
      const r = await this.scope.guard(ocrApi.ocrDocPage(s.viewedDoc, target, s.viewedLangs));
      this.showPage(target, r);
    } catch (err) {
      // The old page stays shown.
      this.sayError(err);
    } finally {
      s.busy = false;
      this.setSpinner(false);
      this.refresh();
    }
  }

  private toggleHighlight(): void {
    this.s.highlight = !this.s.highlight;
    this.refresh();
  }

  private async copyPage(): Promise<void> {
    if (this.s.pageText.trim() === '') {
      this.say(OCR_MESSAGES.noTextToCopy);
      return;
    }
    try {
      if (!navigator.clipboard?.writeText) throw new Error('clipboard unavailable');
      await this.scope.guard(navigator.clipboard.writeText(this.s.pageText));
      this.say(OCR_MESSAGES.pageTextCopied, 'ok');
    } catch {
      this.v.viewer.text.focus();
      this.v.viewer.text.select();
      this.say(OCR_MESSAGES.copyByHand);
    }
  }

  private async saveText(): Promise<void> {
    const s = this.s;
    if (s.busy) return;
    if (!s.viewedDoc) {
      this.say(OCR_MESSAGES.noTextToSave);
      return;
    }
    s.busy = true;
    // Pages not viewed yet are recognised now, which takes a while: the block shows how far
    // it got and can stop it.
    s.textRunning = true;
    s.cancelRequested = false;
    showBar(this.v.textProgress, true);
    this.refresh();
    let text: string;
    try {
      text = await this.scope.guard(ocrApi.ocrDocAllText(s.viewedDoc, s.viewedLangs));
    } catch (err) {
      if (s.cancelRequested) this.say(OCR_MESSAGES.textSaveCancelled);
      else this.sayError(err);
      this.endTextRun();
      return;
    }
    this.endTextRun(true);
    try {
      if (typeof text !== 'string' || text.trim() === '') {
        this.say(OCR_MESSAGES.noTextToSave);
        return;
      }
      const path = await this.scope.guard(ocrApi.saveText(text));
      if (typeof path === 'string' && path !== '')
        this.say(OCR_MESSAGES.saved(path), 'ok', this.openFolderAction(path));
    } catch (err) {
      this.sayError(err);
    } finally {
      s.busy = false;
      this.refresh();
    }
  }

  /** The reading of the whole text is over; busy stays while its saving follows. */
  private endTextRun(saving = false): void {
    this.s.textRunning = false;
    this.s.cancelRequested = false;
    showBar(this.v.textProgress, false);
    if (!saving) this.s.busy = false;
    this.refresh();
  }

  private showProgress(on: boolean): void {
    this.s.jobRunning = on;
    this.s.cancelRequested = false;
    showBar(this.v.progress, on);
  }

  private async cancel(): Promise<void> {
    const s = this.s;
    if (!s.jobRunning && !s.textRunning) return;
    s.cancelRequested = true;
    drawStopping(s.jobRunning ? this.v.progress : this.v.textProgress);
    try {
      await this.scope.guard(ocrApi.cancelOcr());
    } catch (err) {
      s.cancelRequested = false;
      this.sayError(err);
    }
  }

  private async makeSearchable(): Promise<void> {
    const s = this.s;
    if (s.busy) return;
    if (!s.searchableFile) {
      this.say(OCR_MESSAGES.chooseFileFirst);
      return;
    }
    const langs = languageOf(this.v.srch);
    let out: string;
    try {
      out = await this.scope.guard(ocrApi.dialogSaveSearchablePdfDownloads());
    } catch (err) {
      this.sayError(err);
      return;
    }
    if (s.busy || typeof out !== 'string' || out === '') return;
    s.busy = true;
    this.showProgress(true);
    this.refresh();
    try {
      // The job runs in the background and cannot ask for a password itself.
      await this.scope.guard(unlockPdfs([s.searchableFile]));
      await this.scope.guard(ocrApi.startSearchablePdf(s.searchableFile, out, langs));
    } catch (err) {
      s.busy = false;
      this.showProgress(false);
      this.refresh();
      this.sayError(err);
    }
  }

  private onProgress(ev: Payload<ocrApi.OcrProgress>): void {
    const e = record(ev);
    if (!e) return;
    const target = this.s.jobRunning ? this.v.progress : this.s.textRunning ? this.v.textProgress : null;
    if (target === null || this.s.cancelRequested) return;
    drawBar(target, progressPercent(e), progressMessage(e));
  }

  private onSearchableDone(ev: unknown): void {
    // Only the job this screen started ends its progress block.
    if (!this.s.jobRunning) return;
    this.s.busy = false;
    this.showProgress(false);
    this.refresh();
    const { error, errorKind, output, cancelled } = jobOutcome(ev);
    if (cancelled) this.say(OCR_MESSAGES.searchableCancelled);
    else if (error !== '' || errorKind !== '')
      this.sayFailure(explainError(error, { kind: jobKind(errorKind), words: OCR_KINDS }));
    else this.say(OCR_MESSAGES.searchableReady(output), 'ok', this.openFolderAction(output));
  }
}

export const ocrModule = screenModule('ocr', (container, scope) => new OcrScreen(container, scope).start());
