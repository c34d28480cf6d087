// The compression tab: a list of PDFs, levels, a background run with progress, saving. The
// list and its rules live in model.ts, the drawing in compressviews.ts; this wires them to the
// backend.
import * as appApi from '../../api/app';
import * as pdfApi from '../../api/pdftools';
import { explainError, jobKind } from '../../ui/errors';
import { baseName } from '../../ui/text';
import { protectionCheckbox, removeProtection } from '../../ui/protection';
import {
  addFiles,
  applyDone,
  applyProgress,
  archiveFiles,
  clearFiles,
  compressState,
  doneSummary,
  savableOutputs,
  startRun,
  targetMb,
} from './model';
import { buildCompressView, drawCompress, readCompressChoice, type CompressView } from './compressviews';
import { message, showError, type TabContext } from './views';
import { PDFTOOLS_KINDS, PDFTOOLS_MESSAGES } from './messages';

/** The end of a run with its failures said in Russian: the run's error, and each failed
 * file's reason (its row shows it) by its kind or, without one, by its text. */
export function wordedDone(ev: unknown): unknown {
  if (!ev || typeof ev !== 'object') return ev;
  const e = ev as { results?: unknown; error?: unknown; errorKind?: unknown };
  const results = Array.isArray(e.results)
    ? e.results.map((r: pdfApi.CompressResult & { errorKind?: unknown }) => {
        if (!r || typeof r !== 'object' || !r.error) return r;
        // The row shows the file already: without a kind, the program's own words stay as
        // they are, and only library text is said by its cause.
        const kind = jobKind(r.errorKind);
        const file = kind && typeof r.input === 'string' ? r.input : '';
        const { message } = explainError(r.reason || r.error, { kind, file, words: PDFTOOLS_KINDS });
        return { ...r, reason: message };
      })
    : e.results;
  const error =
    typeof e.error === 'string' && e.error !== ''
      ? explainError(e.error, { kind: jobKind(e.errorKind), words: PDFTOOLS_KINDS }).message
      : e.error;
  return { ...e, results, error };
}

export interface CompressTab {
  add(paths: string[]): Promise<void>;
  /** The path of the list's last entry, "" for an empty list. */
  lastPath(): string;
}

class CompressController implements CompressTab {
  private readonly s = compressState();
  private readonly v: CompressView;

  constructor(
    panel: HTMLElement,
    private readonly ctx: TabContext,
    private readonly addPdfs: (paths: string[]) => Promise<void>,
  ) {
    const { scope } = ctx;
    this.v = buildCompressView(
      panel,
      {
        pick: () => void this.pick(),
        run: () => void this.run(),
        save: () => void this.save(),
        zip: () => void this.zip(),
        clear: () => {
          clearFiles(this.s);
          this.draw();
        },
        keepTextChanged: () => {
          this.draw();
          appApi.saveCompressKeepText(this.v.keepText.checked).catch(showError);
        },
      },
      protectionCheckbox(scope.signal),
    );
    scope.on(pdfApi.onCompressProgress, (ev) => {
      if (applyProgress(this.s, ev)) this.draw();
    });
    scope.on(pdfApi.onCompressDone, (ev) => {
      const error = applyDone(this.s, wordedDone(ev));
      if (error) message(error);
      this.draw();
      if (!error) message(doneSummary(this.s.results));
    });
    this.draw();
    // The mode chosen last time; unticked until then.
    scope
      .guard(appApi.loadCompressKeepText())
      .then((keep) => {
        this.v.keepText.checked = keep === true;
        this.draw();
      })
      .catch(showError);
  }

  async add(paths: string[]): Promise<void> {
    let sizes: number[] = [];
    try {
      const got = await this.ctx.scope.guard(pdfApi.statPaths(paths));
      sizes = Array.isArray(got) ? got : [];
    } catch (err) {
      showError(err);
    }
    addFiles(this.s, paths, sizes);
    this.draw();
  }

  lastPath(): string {
    return this.s.rows.at(-1)?.path ?? '';
  }

  private draw(): void {
    drawCompress(this.v, this.s);
  }

  private async pick(): Promise<void> {
    try {
      const paths = await this.ctx.scope.guard(pdfApi.dialogOpenPdfs());
      if (paths && paths.length) await this.addPdfs(paths);
    } catch (err) {
      showError(err);
    }
  }

  private async run(): Promise<void> {
    const { scope } = this.ctx;
    const s = this.s;
    const c = readCompressChoice(this.v);
    const paths = s.rows.map((r) => r.path);
    startRun(s);
    this.draw();
    try {
      // The run cannot ask for passwords; a file left locked fails in its own row.
      await scope.guard(appApi.unlockPdfs(paths)).catch((err) => {
        if (scope.signal.aborted) throw err;
      });
      await scope.guard(
        pdfApi.startCompressionWith(paths, {
          level: c.level,
          extreme: c.extreme,
          keepText: c.keepText,
          targetMb: targetMb(c.target),
          removeProtection: removeProtection(),
        }),
      );
    } catch (err) {
      showError(err);
      s.running = false;
      this.draw();
    }
  }

  private async save(): Promise<void> {
    const s = this.s;
    if (s.results.length === 0) return message(PDFTOOLS_MESSAGES.noReadyFiles);
    try {
      const folder = await this.ctx.scope.guard(pdfApi.dialogPickFolder());
      if (!folder || !folder.trim()) return;
      const n = await this.ctx.scope.guard(pdfApi.copyCompressedTo(savableOutputs(s), folder));
      message(PDFTOOLS_MESSAGES.savedFiles(n, folder));
    } catch (err) {
      showError(err);
    }
  }

  private async zip(): Promise<void> {
    const s = this.s;
    if (s.results.length === 0) return message(PDFTOOLS_MESSAGES.noReadyFiles);
    try {
      const path = await this.ctx.scope.guard(pdfApi.dialogSaveZip(`compressed_${s.results.length}_files.zip`));
      if (!path || !path.trim()) return;
      const files = archiveFiles(s);
      await this.ctx.scope.guard(pdfApi.writeZipArchive(files, files.map(baseName), path));
      message(`Архив: ${path}`);
    } catch (err) {
      showError(err);
    }
  }
}

export function mountCompressTab(
  panel: HTMLElement,
  ctx: TabContext,
  addPdfs: (paths: string[]) => Promise<void>,
): CompressTab {
  return new CompressController(panel, ctx, addPdfs);
}
