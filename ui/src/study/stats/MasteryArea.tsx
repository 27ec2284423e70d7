// "Mastery": tags ranked by clean recall, calibration alerts (predicted
// against actual recall per tag, source and deck), cards forgotten many
// times, and drills of weak tags. Read-only but for re-activating a card and
// rewriting it in the card editor (which puts it back in the queue).

import { lazy, Suspense, useCallback, useEffect, useRef, useState } from "react";
import { parseFieldRecord } from "../../capture/editor/cardFields";
import { failureText } from "../../platform";
import type { ItemRow } from "../../storage/repositories/items";
import { listObjectTags } from "../../storage/repositories/tags";
import { DrillSession } from "../drill/DrillSession";
import { setCardQueueStatus } from "../scheduling/gradeStorage";
import {
  calibrationLine,
  kindLabel,
  leechIntro,
  pct,
  recallStanding,
  severityLabel,
  tagRowCounts,
  weakBarLead,
  weakBarNames,
  weakSpotsHeader,
} from "./statsTexts";
import {
  calibrationAlerts,
  collectWeakAreaCards,
  filterWeakTags,
  leechLabel,
  listCardsByTag,
} from "./studyStats";
import "./stats.css";
import { loadMasteryFigures, type MasteryFigures } from "./statsViewData";

const CardEditor = lazy(() =>
  import("../../capture/editor/CardEditor").then((m) => ({ default: m.CardEditor })),
);

interface Drill {
  title: string;
  load: () => Promise<ItemRow[]>;
}

export default function MasteryArea() {
  // Each group of figures shows as soon as it is in; a reload keeps the
  // previous ones until their new values arrive, and answers of a load that
  // a later one replaced are dropped.
  const [figures, setFigures] = useState<Partial<MasteryFigures>>({});
  const [error, setError] = useState<string | null>(null);
  const [drill, setDrill] = useState<Drill | null>(null);
  const [rewrite, setRewrite] = useState<{ card: ItemRow; tags: string[] } | null>(null);
  const latest = useRef(0);

  const reload = useCallback(() => {
    const load = ++latest.current;
    const current = () => load === latest.current;
    loadMasteryFigures((part) => {
      if (current()) setFigures((f) => ({ ...f, ...part }));
    }).then(
      () => {
        if (current()) setError(null);
      },
      (e) => {
        if (current()) setError(failureText(e));
      },
    );
  }, []);
  useEffect(reload, [reload]);

  if (drill) {
    return (
      <DrillSession
        title={drill.title}
        loadItems={drill.load}
        onExit={() => {
          setDrill(null);
          reload();
        }}
      />
    );
  }

  const drillTag = (tag: { tag_id: string; name: string }) =>
    setDrill({ title: tag.name, load: () => listCardsByTag(tag.tag_id) });
  const { tags, groups, settings, threshold, leeches } = figures;
  const weak = tags && settings ? filterWeakTags(tags, settings) : [];
  const alerts = groups ? calibrationAlerts(groups) : [];
  const weakSpots = tags
    ? tags.filter((t) => recallStanding(t.correct / Math.max(1, t.reviews)) === "weak").length
    : 0;

  const reactivate = (card: ItemRow) =>
    void setCardQueueStatus(card.id, "normal").then(reload, (e) => setError(failureText(e)));
  const openRewrite = async (card: ItemRow) => {
    const tags = (await listObjectTags("item", card.id)).map((t) => t.name);
    setRewrite({ card, tags });
  };

  return (
    <div className="area mastery-area">
      <h1>Mastery</h1>
      {error ? <p role="alert">{error}</p> : null}
      {settings && weak.length > 0 ? (
        <div className="mastery-weak-bar">
          <span>{weakBarLead(weak.length, settings.threshold)}</span>
          <span className="muted">{weakBarNames(weak.map((t) => t.name))}</span>
          <button
            type="button"
            className="primary"
            onClick={() =>
              setDrill({ title: "Weak areas", load: () => collectWeakAreaCards(weak) })
            }
          >
            Drill my weak areas ▶
          </button>
        </div>
      ) : null}

      <section>
        <h2>Calibration Alerts</h2>
        {!groups ? (
          <p className="muted small">Measuring...</p>
        ) : groups.length === 0 ? (
          <p className="muted small">
            Calibration will appear after enough reviewed cards have FSRS predictions.
          </p>
        ) : alerts.length === 0 ? (
          <p className="muted small">No calibration alerts right now.</p>
        ) : (
          <ul className="mastery-list">
            {alerts.map((row) => (
              <li key={`${row.kind}:${row.id}`} className="mastery-row">
                <span className="small muted">{kindLabel[row.kind]}</span>
                <div className="mastery-row-main">
                  <div>{row.name}</div>
                  <div className="small">{calibrationLine(row)}</div>
                  <div className="small muted">Status: {severityLabel(row)}</div>
                </div>
                {row.kind === "tag" ? (
                  <button
                    type="button"
                    onClick={() => drillTag({ tag_id: row.id, name: row.name })}
                  >
                    Drill
                  </button>
                ) : null}
              </li>
            ))}
          </ul>
        )}
      </section>

      <section>
        <h2>
          Per-tag recall{" "}
          {tags ? <span className="small muted">· {weakSpotsHeader(weakSpots)}</span> : null}
        </h2>
        {tags && tags.length === 0 ? (
          <p className="muted small">
            No graded reviews yet. Tag some cards (the “Tags” field in the card editor), review them
            in the queue, and your weakest areas will surface here.
          </p>
        ) : (
          <ul className="mastery-list">
            {(tags ?? []).map((t) => {
              const share = t.correct / Math.max(1, t.reviews);
              const standing = recallStanding(share);
              const color =
                standing === "weak"
                  ? "var(--danger)"
                  : standing === "shaky"
                    ? "var(--warn)"
                    : "var(--good)";
              return (
                <li key={t.tag_id} className={`mastery-row mastery-${standing}`}>
                  <div className="mastery-row-main">
                    <div>{t.name}</div>
                    <div className="small muted">{tagRowCounts(t.cards, t.reviews)}</div>
                  </div>
                  <div
                    className="mastery-bar"
                    role="img"
                    aria-label={`${t.name}: ${pct(share)} clean recall`}
                  >
                    <span style={{ width: pct(share), background: color }} />
                  </div>
                  <span>{pct(share)}</span>
                  <span className="small muted">Again {t.again.toLocaleString()}</span>
                  <button type="button" onClick={() => drillTag(t)}>
                    Drill ▶
                  </button>
                </li>
              );
            })}
          </ul>
        )}
      </section>

      <section>
        <h2>Repeated misses</h2>
        {threshold !== undefined ? <p className="small muted">{leechIntro(threshold)}</p> : null}
        <ul className="mastery-list">
          {(leeches ?? []).map((card) => {
            const occlusion = parseFieldRecord(card.fields).kind === "occlusion";
            return (
              <li key={card.id} className="mastery-row">
                <span className="mastery-lapses">✕{card.lapses}</span>
                <div className="mastery-row-main">{leechLabel(card.fields)}</div>
                {card.queue_status === "suspended" ? (
                  <span className="small muted">suspended</span>
                ) : null}
                {occlusion ? null : (
                  <button type="button" onClick={() => void openRewrite(card)}>
                    Rewrite ✎
                  </button>
                )}
                {card.queue_status === "suspended" ? (
                  <button type="button" onClick={() => reactivate(card)}>
                    Re-activate
                  </button>
                ) : null}
              </li>
            );
          })}
        </ul>
      </section>

      {rewrite ? (
        <Suspense fallback={null}>
          <CardEditor
            itemId={rewrite.card.id}
            initialFields={rewrite.card.fields}
            initialTemplateId={rewrite.card.template_id}
            initialTags={rewrite.tags}
            locator={rewrite.card.locator}
            contextHint="Rewrite hard card"
            onSaved={() => {
              const id = rewrite.card.id;
              setRewrite(null);
              void setCardQueueStatus(id, "normal").then(reload, (e) => setError(failureText(e)));
            }}
            onCancel={() => setRewrite(null)}
          />
        </Suspense>
      ) : null}
    </div>
  );
}
