// The tray of saved extracts beside or under the page; a click on a page or
// an extract shows that page.

import type { Tray } from "./pdfTray";

export function PdfTray({ tray, onPage }: { tray: Tray; onPage: (page: number) => void }) {
  return (
    <aside className="pdf-tray" aria-label="PDF extracts">
      <div className="pdf-tray-head small muted">{tray.head}</div>
      {tray.groups.map((group) => (
        <div key={group.page} className="pdf-tray-group">
          <button type="button" className="pdf-tray-page" onClick={() => onPage(group.page)}>
            p.{group.page}
          </button>
          {group.entries.map((entry) => (
            <button
              type="button"
              key={entry.id}
              className="pdf-tray-entry"
              onClick={() => onPage(group.page)}
            >
              <span className="pdf-tray-kind small muted">{entry.kind}</span>{" "}
              <span className="pdf-tray-title">{entry.title}</span>
              {entry.preview ? (
                <span className="pdf-tray-preview small muted">{entry.preview}</span>
              ) : null}
            </button>
          ))}
          {group.more > 0 ? <span className="small muted">+{group.more} more</span> : null}
        </div>
      ))}
    </aside>
  );
}
