// The card on screen in the review session and the drill: the common parts
// (audio first, the "Why" after the reveal, the source link) around the view
// of the card's kind, inside the reading typography. Fields are read by the
// one card-fields reader; a view that throws falls back to the plain list of
// fields, so the card stays gradable. The drill draws some kinds more plainly
// (no typed-answer matching, template cards from their stored sides).

import { Component, type ReactNode, useEffect, useMemo, useState } from "react";
import {
  type CardContent,
  parseFieldRecord,
  type ReadCard,
  readCardFields,
} from "../../capture/editor/cardFields";
import { renderTemplateSide } from "../../capture/editor/cardTemplates";
import { ObsidianSourceLink } from "../../obsidian/ObsidianOpenButton";
import { parseObsidianLocator } from "../../obsidian/uri";
import { ReaderTypographyButton } from "../../reading/frame/ReaderTypographyButton";
import { useExtractReaderStylePrefs } from "../../reading/frame/useExtractReaderStylePrefs";
import { renderClozeHtml } from "../../reading/text/clozeMarkdown";
import { openForReview } from "../../reading/text/linkActions";
import { MarkdownContent } from "../../reading/text/MarkdownContent";
import { getTemplate } from "../../storage/repositories/templates";
import { CardAudioPlayer, OcclusionCardView, SliderCardView } from "./CardAudio";
import { choiceMarks, sourceLabel, typedVerdict } from "./cardRules";
import "./cards.css";

export interface CardRow {
  id: string;
  fields: string;
  template_id: string | null;
  locator: string | null;
  /** Where "↗ source" opens: the card's source, at the card's place under its parent topic. */
  source_id?: string | null;
  parent_id?: string | null;
}

/** The review session judges and renders everything; the drill presents plainly. */
export type CardViewMode = "review" | "drill";

function Audio({ clips }: { clips: string[] }) {
  return (
    <>
      {clips.map((clip, i) => (
        // biome-ignore lint/suspicious/noArrayIndexKey: the same clip may play twice in a row
        <CardAudioPlayer key={`${i}:${clip}`} path={clip} autoPlay={i === 0} />
      ))}
    </>
  );
}

function Entries(props: { content: CardContent; revealed: boolean; mode: CardViewMode }) {
  const { content, revealed, mode } = props;
  if (content.kind !== "entries")
    return <p className="muted">{mode === "drill" ? "(empty card)" : "(empty item)"}</p>;
  // The drill shows only the first field until the reveal; the session hints at the others.
  const shown = mode === "drill" && !revealed ? content.entries.slice(0, 1) : content.entries;
  return (
    <dl className="card-entries">
      {shown.map((e, i) => (
        <div key={e.key}>
          <dt>{e.key}</dt>
          <dd>{revealed || i === 0 ? e.text : "•••"}</dd>
        </div>
      ))}
    </dl>
  );
}

function ChoiceView(props: {
  content: Extract<CardContent, { kind: "choice" }>;
  revealed: boolean;
}) {
  const [selected, setSelected] = useState<number | null>(null);
  const marks = choiceMarks(
    props.content.options.length,
    props.content.correctIndex,
    selected,
    props.revealed,
  );
  return (
    <div className="card-choice">
      <MarkdownContent text={props.content.prompt} />
      <ol className="card-options">
        {props.content.options.map((option, i) => (
          // biome-ignore lint/suspicious/noArrayIndexKey: options may repeat; their place is their identity
          <li key={`${i}:${option}`}>
            <button
              type="button"
              className={`card-option${selected === i ? " card-option-selected" : ""}${marks[i] ? ` card-option-${marks[i]}` : ""}`}
              onClick={() => !props.revealed && setSelected(i)}
            >
              <span className="card-option-letter">{String.fromCharCode(65 + i)}</span>
              <MarkdownContent text={option} />
            </button>
          </li>
        ))}
      </ol>
    </div>
  );
}

function TypeView(props: {
  content: Extract<CardContent, { kind: "type" }>;
  revealed: boolean;
  judge: boolean;
}) {
  const [typed, setTyped] = useState("");
  const { content, revealed } = props;
  const verdict = typedVerdict(typed, content.answer, content.accepted);
  return (
    <div className="card-type">
      <MarkdownContent text={content.prompt} />
      <input
        className="card-type-input"
        placeholder="Type your answer"
        aria-label="Type your answer"
        value={typed}
        disabled={revealed}
        onChange={(e) => setTyped(e.target.value)}
      />
      {revealed && props.judge ? (
        <p className={verdict.matched ? "card-right" : "card-wrong"}>
          Your answer: {typed.trim() === "" ? "(blank)" : typed} {verdict.matched ? "✓" : "✗"}
        </p>
      ) : null}
      {revealed ? (
        <>
          <hr />
          <MarkdownContent text={content.answer} />
          {props.judge && verdict.alsoAccepted ? (
            <p className="muted small">{verdict.alsoAccepted}</p>
          ) : null}
        </>
      ) : null}
    </div>
  );
}

type TemplateTexts = { front: string; back: string };

/**
 * A template card's sides from its template. The template is read once per
 * card: the view is drawn again many times while it is on screen (the reveal,
 * the auto-reveal countdown), and none of that reads it again.
 */
function TemplateView(props: {
  content: Extract<CardContent, { kind: "template" }>;
  revealed: boolean;
}) {
  const { content, revealed } = props;
  const { templateId } = content;
  // undefined while it is read; null when the card has none or it is gone.
  const [template, setTemplate] = useState<TemplateTexts | null | undefined>(undefined);
  useEffect(() => {
    let live = true;
    setTemplate(templateId ? undefined : null);
    if (!templateId) return;
    getTemplate(templateId).then(
      (row) => live && setTemplate(row ? { front: row.front, back: row.back } : null),
      () => live && setTemplate(null),
    );
    return () => {
      live = false;
    };
  }, [templateId]);
  const texts = useMemo<TemplateTexts | null>(() => {
    if (template === undefined) return null;
    if (template === null) return { front: content.storedFront, back: content.storedBack };
    return {
      front: renderTemplateSide(template, content.values, "front"),
      back: renderTemplateSide(template, content.values, "back"),
    };
  }, [template, content]);
  if (!texts) return null;
  return <Sides front={texts.front} back={texts.back} revealed={revealed} />;
}

function Sides({ front, back, revealed }: { front: string; back: string; revealed: boolean }) {
  return (
    <div className="card-sides">
      <MarkdownContent text={front} className="card-front" />
      {revealed ? (
        <>
          <hr />
          <MarkdownContent text={back} className="card-back" />
        </>
      ) : null}
    </div>
  );
}

function KindView(props: { card: ReadCard; row: CardRow; revealed: boolean; mode: CardViewMode }) {
  const { card, row, revealed, mode } = props;
  const [guess, setGuess] = useState(50);
  const content = card.content;
  switch (content.kind) {
    case "occlusion":
      return <OcclusionCardView fields={row.fields} revealed={revealed} />;
    case "slider":
    case "invalid-slider":
      return (
        <SliderCardView
          fields={row.fields}
          revealed={revealed}
          guess={guess}
          onGuessChange={setGuess}
        />
      );
    case "cloze":
      return (
        <MarkdownContent text={renderClozeHtml(content.text, revealed)} className="card-cloze" />
      );
    case "choice":
      return <ChoiceView content={content} revealed={revealed} />;
    case "type":
      return <TypeView content={content} revealed={revealed} judge={mode === "review"} />;
    case "template":
      return mode === "drill" ? (
        <Sides front={content.storedFront} back={content.storedBack} revealed={revealed} />
      ) : (
        <TemplateView content={content} revealed={revealed} />
      );
    case "sides":
      return <Sides front={content.front} back={content.back} revealed={revealed} />;
    default:
      return <Entries content={content} revealed={revealed} mode={mode} />;
  }
}

/** Shows the plain field list when a kind's view fails to draw. */
class CardBoundary extends Component<
  { fallback: ReactNode; children: ReactNode },
  { failed: boolean }
> {
  override state = { failed: false };
  static getDerivedStateFromError() {
    return { failed: true };
  }
  override componentDidCatch(error: unknown) {
    console.warn("[review] a card view failed; showing its fields", error);
  }
  override render() {
    return this.state.failed ? this.props.fallback : this.props.children;
  }
}

/**
 * The source line: a card from a vault offers only its "Open in Obsidian"
 * button; any other card with a source opens it in Contents at the card's
 * own place, and comes back to the review afterwards.
 */
function SourceLink({ row }: { row: CardRow }) {
  const label = sourceLabel(row.locator);
  if (!label) return null;
  if (parseObsidianLocator(row.locator)) {
    return (
      <p className="card-source muted small">
        ↗ <ObsidianSourceLink locator={row.locator} />
      </p>
    );
  }
  const sourceId = row.source_id;
  if (!sourceId) return <p className="card-source muted small">↗ {label}</p>;
  return (
    <p className="card-source muted small">
      <button
        type="button"
        className="link-btn card-source-open"
        onClick={() => openForReview({ sourceId, topicId: row.parent_id ?? null, cardId: row.id })}
      >
        ↗ {label}
      </button>
    </p>
  );
}

/**
 * The card before or after the reveal. Keyed by card id by the caller: the
 * reveal itself never remounts the view, so a slider guess, a typed answer
 * and a chosen option stay to be judged.
 */
export function CardView({
  row,
  revealed,
  mode = "review",
}: {
  row: CardRow;
  revealed: boolean;
  mode?: CardViewMode;
}) {
  // Read once per card's fields, so the views below see the same content
  // however often the session draws the card again.
  const card = useMemo(
    () => readCardFields(row.fields, row.template_id),
    [row.fields, row.template_id],
  );
  const { readerStyle, typographyStyle, patchReaderStyle } = useExtractReaderStylePrefs();
  const fallback = (
    <Entries content={readCardFields(row.fields, null).content} revealed={revealed} mode={mode} />
  );
  const wide = card.content.kind === "occlusion";
  // An occlusion card is mostly its picture: the typography control only when it has text.
  const record = wide ? parseFieldRecord(row.fields) : null;
  const hasText =
    !wide || (typeof record?.question === "string" && record.question !== "") || card.why !== null;
  return (
    <div
      className={`card-view card-shell${wide ? " card-view-wide" : ""}`}
      style={hasText ? typographyStyle : undefined}
    >
      {hasText ? (
        <div className="card-shell-tools">
          <ReaderTypographyButton
            readerStyle={readerStyle}
            patchReaderStyle={patchReaderStyle}
            title="Flashcard reading settings"
            mode="typography"
          />
        </div>
      ) : null}
      <Audio clips={card.audioFront} />
      {revealed ? <Audio clips={card.audioBack} /> : null}
      <CardBoundary fallback={fallback}>
        <KindView card={card} row={row} revealed={revealed} mode={mode} />
      </CardBoundary>
      {mode === "review" && revealed && card.why && card.content.kind !== "slider" ? (
        <div className="card-why">
          <strong>Why</strong>
          <MarkdownContent text={card.why} />
        </div>
      ) : null}
      {mode === "review" ? <SourceLink row={row} /> : null}
    </div>
  );
}
