// The 14-day forecast: stacked topics and cards per study day, scaled to the
// busiest day, with an over-target mark and the legend.

import { forecastDayName, forecastTooltip } from "../landing/landingTexts";
import { studyDayStart } from "../scheduling/studyDay";
import type { ForecastDay } from "./forecast";

export function ForecastBars(props: {
  days: ForecastDay[];
  topicTarget: number;
  cardTarget: number;
}) {
  const { days, topicTarget, cardTarget } = props;
  const largest = Math.max(0, ...days.map((d) => d.topics + d.items));
  const dayStart = studyDayStart(Date.now());
  const topics = days.reduce((n, d) => n + d.topics, 0);
  const cards = days.reduce((n, d) => n + d.items, 0);
  if (largest === 0) return <p className="muted small study-forecast-empty">No upcoming load.</p>;
  return (
    <div className="study-forecast">
      <div className="study-forecast-bars">
        {days.map((day) => {
          const name = forecastDayName(day.dayOffset, dayStart);
          const over =
            (topicTarget > 0 && day.topics > topicTarget) ||
            (cardTarget > 0 && day.items > cardTarget);
          return (
            <div
              key={day.dayOffset}
              className={`study-forecast-col${over ? " study-forecast-over" : ""}`}
              title={forecastTooltip(day, name, topicTarget, cardTarget)}
            >
              <span className="study-forecast-count">{day.topics + day.items}</span>
              <div className="study-forecast-stack">
                <span
                  className="study-forecast-cards"
                  style={{ height: `${(day.items / largest) * 100}%` }}
                />
                <span
                  className="study-forecast-topics"
                  style={{ height: `${(day.topics / largest) * 100}%` }}
                />
              </div>
              <span className="study-forecast-day small muted">{name}</span>
            </div>
          );
        })}
      </div>
      <div className="study-forecast-legend small muted">
        <span>Topics {topics}</span>
        <span>Cards {cards}</span>
        <span>{topicTarget > 0 ? `Topic target ${topicTarget}/day` : "unlimited"}</span>
        <span>{cardTarget > 0 ? `Card target ${cardTarget}/day` : "unlimited"}</span>
      </div>
    </div>
  );
}
