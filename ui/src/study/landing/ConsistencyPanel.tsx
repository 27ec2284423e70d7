// The "Consistency" panel: the review streak and a 13-week calendar of
// review counts, Sunday to Saturday, ending with the week that holds today.

import { counted } from "../scheduling/counted";
import { activityWeeks, type DayReviewCount } from "../stats/reviewActivity";

const DAY_LABELS = ["S", "M", "T", "W", "T", "F", "S"];

export function ConsistencyPanel(props: { activity: DayReviewCount[] | null; streak: number }) {
  const weeks = activityWeeks(props.activity ?? []);
  return (
    <section className="panel study-consistency" aria-label="Consistency">
      <h2>Consistency</h2>
      <p className="study-streak">
        {props.streak > 0
          ? `🔥 ${counted(props.streak, "day")}`
          : "No streak yet — review today to start one"}
      </p>
      <div className="study-calendar">
        <div className="study-calendar-labels small muted">
          {DAY_LABELS.map((label, i) => (
            // biome-ignore lint/suspicious/noArrayIndexKey: fixed labels, two share a letter
            <span key={i}>{label}</span>
          ))}
        </div>
        {weeks.map((week) => (
          <div className="study-calendar-week" key={week[0]?.date}>
            {week.map((cell) => (
              <span
                key={cell.date}
                className={`study-calendar-cell study-level-${cell.level}${cell.today ? " study-calendar-today" : ""}${cell.future ? " study-calendar-future" : ""}`}
                title={`${cell.date}: ${counted(cell.count, "review")}`}
              />
            ))}
          </div>
        ))}
      </div>
      <div className="study-calendar-legend small muted">
        <span>Less</span>
        {[0, 1, 2, 3].map((level) => (
          <span key={level} className={`study-calendar-cell study-level-${level}`} />
        ))}
        <span>More</span>
      </div>
    </section>
  );
}
