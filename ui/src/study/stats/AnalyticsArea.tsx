// "Analytics": review volume, retention, grades, card states, the due
// forecast, memory strength and the hardest cards over a chosen period. The
// first group of figures loads at once, the second when the page is idle (or
// after 250 ms); answers of an outdated period are dropped, and a failed load
// keeps the previous figures.

import { useEffect, useRef, useState } from "react";
import { whenIdle } from "../../shell/frame/whenIdle";
import { BarChart, labelEvery, retentionColor, StackedBar } from "./StatsCharts";
import { PERIODS, pct, retentionTargetLine } from "./statsTexts";
import { hardCardFront } from "./studyStats";
import "./stats.css";
import { type First, loadFirst, loadSecond, type Second } from "./statsViewData";

function Tile(props: { label: string; value: string; note: string }) {
  return (
    <div className="stats-tile">
      <div className="small muted">{props.label}</div>
      <div className="stats-tile-value">{props.value}</div>
      <div className="small muted">{props.note}</div>
    </div>
  );
}

const DASH = "—";
const shortDate = (key: string) => key.slice(5);

export default function AnalyticsArea() {
  const [days, setDays] = useState(30);
  const [first, setFirst] = useState<First | null>(null);
  const [second, setSecond] = useState<Second | null>(null);
  const [failed, setFailed] = useState(false);
  const request = useRef(0);

  useEffect(() => {
    const mine = ++request.current;
    const now = Date.now();
    loadFirst(days, now).then(
      (figures) => {
        if (request.current !== mine) return;
        setFirst(figures);
        setFailed(false);
      },
      (error) => {
        console.warn("[stats] figures failed to load", error);
        if (request.current === mine) setFailed(true);
      },
    );
    // The second group waits for idle time, at most 250 ms.
    const cancelWait = whenIdle(() => {
      loadSecond().then(
        (figures) => request.current === mine && setSecond(figures),
        (error) => console.warn("[stats] collection figures failed to load", error),
      );
    }, 250);
    return cancelWait;
  }, [days]);

  const f = first;
  const s = f?.summary;
  const noData = f !== null && s?.total === 0 && second !== null && second.collection.cards === 0;
  const upcoming = f ? f.forecast.days.reduce((n, d) => n + d.count, 0) : 0;
  const g = f?.grades;
  const graded = g ? g.again + g.hard + g.good + g.easy : 0;
  const st = second?.states;

  return (
    <div className="area stats-area">
      <header className="stats-head">
        <h1>Analytics</h1>
        <fieldset className="stats-periods" aria-label="Period">
          {PERIODS.map((p) => (
            <button
              type="button"
              key={p.days}
              aria-pressed={days === p.days}
              onClick={() => setDays(p.days)}
            >
              {p.label}
            </button>
          ))}
        </fieldset>
      </header>
      {failed ? <p className="small muted">Some figures could not be loaded.</p> : null}
      {noData ? (
        <p className="muted">No data yet — start reviewing to see your stats here.</p>
      ) : null}
      <section className="stats-tiles">
        <Tile
          label="Reviews"
          value={s ? s.total.toLocaleString() : DASH}
          note={`in ${days} days`}
        />
        <Tile label="Avg / day" value={s ? s.avgPerDay.toFixed(1) : DASH} note="" />
        <Tile
          label="Retention"
          value={s && s.retention !== null ? pct(s.retention) : DASH}
          note="recalled"
        />
        <Tile label="Best day" value={s ? s.bestDay.toLocaleString() : DASH} note="reviews" />
        <Tile
          label="Items studied"
          value={s ? s.items.toLocaleString() : DASH}
          note="distinct cards"
        />
        <Tile
          label="Streak"
          value={f ? (f.streak > 0 ? `${f.streak}d 🔥` : "0") : DASH}
          note={f && f.streak === 0 ? "no streak" : ""}
        />
      </section>

      <section>
        <h2>Collection</h2>
        <div className="stats-tiles">
          <Tile
            label="Sources"
            value={second ? second.collection.sources.toLocaleString() : DASH}
            note=""
          />
          <Tile
            label="Extracts"
            value={second ? second.collection.topics.toLocaleString() : DASH}
            note=""
          />
          <Tile
            label="Cards"
            value={second ? second.collection.cards.toLocaleString() : DASH}
            note=""
          />
          <Tile
            label="Active"
            value={st ? (st.new + st.learning + st.review + st.relearning).toLocaleString() : DASH}
            note="non-suspended"
          />
          <Tile label="Suspended" value={st ? st.suspended.toLocaleString() : DASH} note="" />
        </div>
        {st ? (
          <StackedBar
            name="Card states: new, learning, review, relearning and suspended cards"
            parts={[
              { label: "New", value: st.new, color: "var(--accent)" },
              { label: "Learning", value: st.learning, color: "var(--warn)" },
              { label: "Review", value: st.review, color: "var(--good)" },
              { label: "Relearning", value: st.relearning, color: "var(--danger)" },
              { label: "Suspended", value: st.suspended, color: "var(--text-faint)" },
            ]}
          />
        ) : null}
      </section>

      <section>
        <h2>Answer breakdown</h2>
        {g && graded > 0 ? (
          <>
            <StackedBar
              name={`Answer breakdown of ${graded.toLocaleString()} grades in ${days} days`}
              parts={[
                { label: "Again", value: g.again, color: "var(--danger)" },
                { label: "Hard", value: g.hard, color: "var(--warn)" },
                { label: "Good", value: g.good, color: "var(--good)" },
                { label: "Easy", value: g.easy, color: "var(--accent)" },
              ]}
            />
            <p className="small muted">
              Again {g.again.toLocaleString()} · Hard {g.hard.toLocaleString()} · Good{" "}
              {g.good.toLocaleString()} · Easy {g.easy.toLocaleString()} ·{" "}
              {pct((g.hard + g.good + g.easy) / graded)} recalled
            </p>
          </>
        ) : (
          <p className="muted small">{g ? "No grades in this period" : DASH}</p>
        )}
      </section>

      <section>
        <h2>Review volume — daily</h2>
        {f && s && s.total > 0 ? (
          <BarChart
            name={`Reviews per day over the last ${days} days`}
            bars={f.daily.map((d) => ({ label: d.date, value: d.count }))}
            every={labelEvery(f.daily.length)}
            shortLabel={shortDate}
          />
        ) : (
          <p className="muted small">{f ? "No reviews in this period" : DASH}</p>
        )}
      </section>

      <section>
        <h2>Retention by week</h2>
        {f && f.weeks.length > 0 ? (
          <>
            <BarChart
              name={`Share of reviews recalled per week, with the target ${pct(f.target)}`}
              bars={f.weeks.map((w) => ({
                label: w.week,
                value: w.recalled * 100,
                title: `${w.week}: ${pct(w.recalled)} of ${w.reviews.toLocaleString()} reviews`,
                color: retentionColor(w.recalled),
              }))}
              max={100}
              target={{ value: f.target * 100, label: `Target ${pct(f.target)}` }}
              every={1}
            />
            {s && s.retention !== null ? (
              <p className="small">
                {retentionTargetLine(f.target, s.retention, s.total, days) ?? ""}
              </p>
            ) : null}
          </>
        ) : (
          <p className="muted small">{f ? "No reviews in this period" : DASH}</p>
        )}
      </section>

      <section>
        <h2>Due forecast — next 30 days</h2>
        {f ? (
          <p className="small muted">
            {upcoming.toLocaleString()} cards upcoming
            {f.forecast.overdue > 0 ? ` · ${f.forecast.overdue.toLocaleString()} overdue` : ""}
          </p>
        ) : null}
        {f && upcoming + f.forecast.overdue > 0 ? (
          <BarChart
            name="Cards due per day over the next 30 days, overdue cards first"
            bars={[
              { label: "Overdue", value: f.forecast.overdue, marked: true },
              ...f.forecast.days.map((d) => ({ label: d.date, value: d.count })),
            ]}
            every={5}
            shortLabel={(l) => (l === "Overdue" ? l : shortDate(l))}
          />
        ) : (
          <p className="muted small">{f ? "No upcoming cards scheduled" : DASH}</p>
        )}
      </section>

      <section>
        <h2>Memory strength — non-suspended cards by stability</h2>
        {second?.strength.some((b) => b.count > 0) ? (
          <BarChart
            name="Non-suspended cards by memory stability"
            bars={second.strength.map((b) => ({ label: b.date, value: b.count }))}
            every={1}
          />
        ) : (
          <p className="muted small">{second ? "No cards yet" : DASH}</p>
        )}
      </section>

      <section>
        <h2>Hardest cards — most lapses</h2>
        {second ? (
          <ul className="stats-hardest">
            {second.hardest.map((c) => (
              <li key={c.id}>
                <span className="stats-lapses">✕{c.lapses}</span> {hardCardFront(c.fields)}
                {c.source_title ? <span className="muted small"> · {c.source_title}</span> : null}
                <span className="muted small"> · {c.reps} reps</span>
              </li>
            ))}
          </ul>
        ) : (
          <p className="muted small">{DASH}</p>
        )}
      </section>
    </div>
  );
}
