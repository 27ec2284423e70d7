// The OCR parts of a reader: the "OCR" control (quality, prompt preset and
// model override) and the draft being edited, with a rerun candidate beside
// it and the rerun, save and discard buttons.

import type { ReactNode } from "react";
import { modelDisplayName } from "./modelCatalog";
import { OCR_PROMPT_PRESETS, ocrTiers, storedTierOverrides } from "./ocrChoices";
import type { OcrSession } from "./useOcrSession";
import type { OcrDraft } from "./workflow";

export function OcrControl<R>({
  session,
  title,
  children,
}: {
  session: OcrSession<R>;
  title?: string;
  children?: ReactNode;
}) {
  const tiers = ocrTiers(storedTierOverrides());
  const current = session.model();
  return (
    <details className="ocr-control">
      <summary title={`OCR model: ${current}`}>
        OCR · <span className="ocr-control-model">{modelDisplayName(current)}</span>{" "}
        <span className="ai-credit-mark">uses AI credits</span>
      </summary>
      <fieldset className="ocr-control-body" aria-label={title}>
        {children ? <div className="ocr-control-runs">{children}</div> : null}
        <fieldset>
          <legend>Quality</legend>
          {tiers.map((tier) => (
            <button
              type="button"
              key={tier.id}
              aria-pressed={tier.model === current}
              title={tier.description}
              onClick={() => session.setModelOverride(tier.model)}
            >
              {tier.label}
            </button>
          ))}
        </fieldset>
        <label>
          Prompt
          <select
            value={session.promptPresetId}
            onChange={(e) => session.setPromptPresetId(e.target.value)}
          >
            {OCR_PROMPT_PRESETS.map((p) => (
              <option key={p.id} value={p.id} title={p.hint}>
                {p.label}
              </option>
            ))}
          </select>
        </label>
        <label>
          Model
          <input
            type="text"
            value={session.modelOverride}
            placeholder={current}
            spellCheck={false}
            onChange={(e) => session.setModelOverride(e.target.value)}
          />
        </label>
        <p className="muted small">Runs only when you choose OCR image or OCR region.</p>
      </fieldset>
    </details>
  );
}

function DraftFields<R>(props: {
  draft: OcrDraft<R>;
  onChange?: (draft: OcrDraft<R>) => void;
  label: string;
}) {
  const { draft, onChange } = props;
  return (
    <fieldset className="ocr-draft-fields" aria-label={props.label}>
      <input
        type="text"
        aria-label={`${props.label} title`}
        value={draft.title}
        readOnly={!onChange}
        onChange={(e) => onChange?.({ ...draft, title: e.target.value })}
      />
      <textarea
        aria-label={`${props.label} text`}
        value={draft.text}
        readOnly={!onChange}
        rows={10}
        onChange={(e) => onChange?.({ ...draft, text: e.target.value })}
      />
      <p className="muted small">
        {modelDisplayName(draft.model)}
        {draft.language ? ` · ${draft.language}` : ""}
        {draft.existingTopic ? ` · updates “${draft.existingTopic.title}”` : ""}
      </p>
      {draft.warnings.map((w) => (
        <p key={w} className="ocr-warning small">
          ⚠ {w}
        </p>
      ))}
    </fieldset>
  );
}

export function OcrDraftPanel<R>(props: {
  session: OcrSession<R>;
  saving: boolean;
  onRerun: (model: string, stronger: boolean) => void;
  onSave: (draft: OcrDraft<R>) => void;
}) {
  const { session } = props;
  const { draft, candidate } = session.state;
  if (!draft && !session.running) return null;
  const reruns = draft ? session.reruns(draft.model) : { next: null, alternate: null };
  return (
    <section className="ocr-draft" aria-label="OCR draft">
      {session.running ? (
        <p className="ocr-running">
          Reading text…{" "}
          <button type="button" onClick={session.cancel}>
            Cancel OCR
          </button>
        </p>
      ) : null}
      {draft ? (
        <div className="ocr-draft-columns">
          <DraftFields draft={draft} label="OCR draft" onChange={(d) => session.setDraft(d)} />
          {candidate ? (
            <div className="ocr-candidate">
              <DraftFields draft={candidate} label="OCR candidate" />
              <button type="button" onClick={session.acceptCandidate}>
                Accept candidate
              </button>
              <button type="button" onClick={session.discardCandidate}>
                Discard candidate
              </button>
            </div>
          ) : null}
        </div>
      ) : null}
      {draft ? (
        <div className="ocr-draft-actions">
          <button
            type="button"
            disabled={session.running}
            onClick={() => props.onRerun(draft.model, false)}
          >
            Rerun {modelDisplayName(draft.model)}
          </button>
          {reruns.next ? (
            <button
              type="button"
              disabled={session.running}
              onClick={() => props.onRerun(reruns.next as string, true)}
            >
              Try {modelDisplayName(reruns.next)}
            </button>
          ) : null}
          {reruns.alternate ? (
            <button
              type="button"
              disabled={session.running}
              onClick={() => props.onRerun(reruns.alternate as string, true)}
            >
              Try {modelDisplayName(reruns.alternate)}
            </button>
          ) : null}
          <button type="button" onClick={session.discardDraft}>
            Discard
          </button>
          <button
            type="button"
            className="primary"
            disabled={props.saving}
            onClick={() => props.onSave(draft)}
          >
            Save OCR
          </button>
        </div>
      ) : null}
    </section>
  );
}
