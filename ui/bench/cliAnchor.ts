// The sqlite3 CLI as the anchor of a page figure: the statements the page
// sends while it computes the figure are recorded at the transport, then the
// CLI runs the very same statements (values written in) on the same file, in
// one process with the program's cache settings.

import { execFileSync } from "node:child_process";
import type { Transport } from "../src/platform/transport";

export interface Statement {
  query: string;
  values: unknown[];
}

/** A transport that hands every SQL statement it carries to `record` while recording is on. */
export class StatementRecorder {
  private sink: Statement[] | null = null;

  wrap(inner: Transport): Transport {
    return {
      invoke: (cmd, args) => {
        if (this.sink && (cmd === "sql_select" || cmd === "sql_execute")) {
          const a = args as { query?: string; values?: unknown[] };
          this.sink.push({ query: String(a.query ?? ""), values: a.values ?? [] });
        }
        return inner.invoke(cmd, args);
      },
      listen: (event, handler) => inner.listen(event, handler),
      fetchLocal: inner.fetchLocal?.bind(inner),
    };
  }

  /** The statements `run` sends. */
  async record(run: () => Promise<unknown>): Promise<Statement[]> {
    const sink: Statement[] = [];
    this.sink = sink;
    try {
      await run();
    } finally {
      this.sink = null;
    }
    return sink;
  }
}

function literal(v: unknown): string {
  if (v === null || v === undefined) return "NULL";
  if (typeof v === "number") return String(v);
  if (typeof v === "boolean") return v ? "1" : "0";
  return `'${String(v).replaceAll("'", "''")}'`;
}

/** The statement with its `$n` values written in (highest number first, so $1 never eats $10). */
export function inlined(s: Statement): string {
  let sql = s.query;
  for (let n = s.values.length; n >= 1; n--)
    sql = sql.replaceAll(`$${n}`, literal(s.values[n - 1]));
  return sql.trim().replace(/;$/, "");
}

/** The CLI's wall time for the statements on `file` (median of `runs`, ms). */
export function cliMs(file: string, statements: readonly Statement[], runs = 3): number {
  const script = [
    "PRAGMA cache_size = -65536;",
    "PRAGMA mmap_size = 268435456;",
    ...statements.map((s) => `${inlined(s)};`),
  ].join("\n");
  const samples: number[] = [];
  for (let i = 0; i < runs; i++) {
    const start = performance.now();
    execFileSync("sqlite3", ["-batch", file], {
      input: script,
      stdio: ["pipe", "ignore", "inherit"],
      maxBuffer: 1 << 28,
    });
    samples.push(performance.now() - start);
  }
  samples.sort((a, b) => a - b);
  return samples[Math.floor(runs / 2)] as number;
}
