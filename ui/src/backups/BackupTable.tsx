// A list of backups as the Backups section shows it: date (with the label
// when there is one), size, and a column for the row's action.

import type { ReactNode } from "react";
import { formatBackupDate, formatBackupSize } from "./backupFormat";
import type { BackupEntry } from "./snapshots";

export function BackupTable(props: {
  entries: readonly BackupEntry[];
  rowAction?: (entry: BackupEntry) => ReactNode;
}) {
  return (
    <table className="settings-backup-table">
      <thead>
        <tr>
          <th>Date</th>
          <th>Size</th>
          <th />
        </tr>
      </thead>
      <tbody>
        {props.entries.map((entry) => (
          <tr key={entry.name}>
            <td>
              {formatBackupDate(entry.timestamp_secs)}
              {entry.label !== "" ? (
                <span className="muted small">{` — ${entry.label}`}</span>
              ) : null}
            </td>
            <td>{formatBackupSize(entry.size_kb)}</td>
            <td>{props.rowAction?.(entry)}</td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}
