// The card on screen in the review session: the common parts (audio first,
// the "Why" after the reveal, the source label) around the view of the
// card's kind. Fields are read by the one card-fields reader; a view that
// throws falls back to the plain list of fields, so the card stays gradable.

import { Component, type ReactNode, useEffect, useState } from "react";
import { type CardContent, type ReadCard, readCardFields } from "../../capture/editor/cardFields";
import { renderTemplateSide } from "../../capture/editor/cardTemplates";
import { ObsidianSourceLink } from "../../obsidian/ObsidianOpenButton";
import { renderClozeHtml } from "../../reading/text/clozeMarkdown";
import { MarkdownContent } from "../../reading/text/MarkdownContent";
import { getTemplate } from "../../storage/repositories/templates";
import { CardAudioPlayer, OcclusionCardView, SliderCardView } from "./CardAudio";
import { choiceMarks, sourceLabel, typedVerdict } from "./cardRules";

export interface CardRow {
  id: string;
  fields: string;
  template_id: string | null;
  locator: string | null;
}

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

function Entries({ content, revealed }: { content: CardContent; revealed: boolean }) {
  if (content.kind !== "entries") return <p className="muted">(empty item)</p>;
  return (
    <dl className="card-entries">
      {content.entries.map((e, i) => (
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

function TypeView(props: { content: Extract<CardContent, { kind: "type" }>; revealed: boolean }) {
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
      {revealed ? (
        <>
          <p className={verdict.matched ? "card-right" : "card-wrong"}>
            Your answer: {typed.trim() === "" ? "(blank)" : typed} {verdict.matched ? "✓" : "✗"}
          </p>
          <hr />
          <MarkdownContent text={content.answer} />
          {verdict.alsoAccepted ? <p className="muted small">{verdict.alsoAccepted}</p> : null}
        </>
      ) : null}
    </div>
  );
}

function TemplateView(props: {
  content: Extract<CardContent, { kind: "template" }>;
  revealed: boolean;
}) {
  const { content, revealed } = props;
  const [texts, setTexts] = useState<{ front: string; back: string } | null>(null);
  useEffect(() => {
    let live = true;
    const stored = { front: content.storedFront, back: content.storedBack };
    if (!content.templateId) {
      setTexts(stored);
      return;
    }
    getTemplate(content.templateId).then(
      (row) => {
        if (!live) return;
        const template = row ? { front: row.front, back: row.back } : null;
        setTexts(
          template
            ? {
                front: renderTemplateSide(template, content.values, "front"),
                back: renderTemplateSide(template, content.values, "back"),
              }
            : stored,
        );
      },
      () => live && setTexts(stored),
    );
    return () => {
      live = false;
    };
  }, [content]);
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

function KindView({ card, row, revealed }: { card: ReadCard; row: CardRow; revealed: boolean }) {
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
      return <TypeView content={content} revealed={revealed} />;
    case "template":
      return <TemplateView content={content} revealed={revealed} />;
    case "sides":
      return <Sides front={content.front} back={content.back} revealed={revealed} />;
    default:
      return <Entries content={content} revealed={revealed} />;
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

/** The card of the review session, before or after the reveal. Keyed by card id by the caller. */
export function CardView({ row, revealed }: { row: CardRow; revealed: boolean }) {
  const card = readCardFields(row.fields, row.template_id);
  const source = sourceLabel(row.locator);
  const fallback = (
    <Entries content={readCardFields(row.fields, null).content} revealed={revealed} />
  );
  const wide = card.content.kind === "occlusion";
  return (
    <div className={`card-view${wide ? " card-view-wide" : ""}`}>
      <Audio clips={card.audioFront} />
      {revealed ? <Audio clips={card.audioBack} /> : null}
      <CardBoundary key={`${row.id}:${revealed}`} fallback={fallback}>
        <KindView card={card} row={row} revealed={revealed} />
      </CardBoundary>
      {revealed && card.why && card.content.kind !== "slider" ? (
        <div className="card-why">
          <strong>Why</strong>
          <MarkdownContent text={card.why} />
        </div>
      ) : null}
      {source ? (
        <p className="card-source muted small">
          ↗ {source} <ObsidianSourceLink locator={row.locator} />
        </p>
      ) : null}
    </div>
  );
}
