import * as runtime from '../../runtime';
import { clearOperations, listOperations, openInExplorer, type OperationEntry } from '../../api/app';
import { confirmDialog } from '../../ui/confirm';
import { notify } from '../../ui/notify';
import { screenModule, type ScreenScope } from '../../launcher/screen';
import { historyRows } from './model';
import { historyPanel, historyTable, message, type HeadParts } from './views';

class HistoryScreen {
  private readonly ui: HeadParts;
  /** The last list received; the switch redraws it without asking again. */
  private entries: OperationEntry[] = [];

  constructor(
    container: HTMLElement,
    private readonly scope: ScreenScope,
  ) {
    this.ui = historyPanel({
      clear: () => void this.clear(),
      reload: () => void this.load(),
      filesOnly: () => this.draw(),
    });
    container.append(this.ui.panel);
  }

  async load(): Promise<void> {
    const { status, host } = this.ui;
    status.textContent = 'Загрузка…';
    try {
      const got = await this.scope.guard(listOperations(200));
      this.entries = Array.isArray(got) ? (got as OperationEntry[]) : [];
    } catch (err) {
      status.textContent = '';
      this.entries = [];
      host.replaceChildren(message('Не удалось загрузить журнал.'));
      console.error('ListOperations failed', err);
      return;
    }
    status.textContent = '';
    this.draw();
  }

  private draw(): void {
    const { host, filesOnly } = this.ui;
    if (this.entries.length === 0) {
      host.replaceChildren(message('Журнал пуст'));
      return;
    }
    const rows = historyRows(this.entries, filesOnly.checked);
    if (rows.length === 0) {
      host.replaceChildren(
        message('Операций с файлами нет. Выключите «Только операции с файлами», чтобы увидеть все записи.'),
      );
      return;
    }
    const open = (path: string) => void openInExplorer(path).catch(() => undefined);
    host.replaceChildren(historyTable(rows, open));
  }

  private async clear(): Promise<void> {
    const btn = this.ui.clear;
    if (!(await this.scope.guard(confirmDialog('Очистить весь журнал операций?')))) return;
    const signal = this.scope.signal;
    if (!runtime.available()) {
      notify('Журнал недоступен', { kind: 'error', signal });
      return;
    }
    btn.disabled = true;
    try {
      await this.scope.guard(clearOperations());
      await this.load();
      notify('Журнал очищен', { kind: 'ok', signal });
    } catch (err) {
      console.error('ClearOperations failed', err);
      notify('Не удалось очистить журнал', { kind: 'error', signal });
    } finally {
      btn.disabled = false;
    }
  }
}

export const historyModule = screenModule('history', (container, scope) => new HistoryScreen(container, scope).load());
